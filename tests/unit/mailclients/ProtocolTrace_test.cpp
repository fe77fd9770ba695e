// The protocol trace: prefixes, directions, and that no secret of a log-on reaches the file.

#include "MailPeers.h"

#include "network/transfer/ProtocolTrace.h"

#include <gtest/gtest.h>

namespace {

using mailtest::Lines;
using mailtest::ReadBytes;
using mailtest::TempDir;
using zendpost::ProtocolTrace;

// On takes these prefixes as given, and each expected line is one of them followed by the traced
// text, so the test checks that the prefix is written exactly as passed.
const std::string kSend = "ZENDPOST;;;POP_TRACE;0;send: ";
const std::string kRecv = "ZENDPOST;;;POP_TRACE;0;recv: ";

// One line of a dialogue. `sent` picks between Sent and Received and between the two prefixes.
// `text` has no line end, because the test appends CRLF.
struct Step {
    bool sent;
    std::string text;
    std::string traced; // the line as the file shows it, after the prefix
};

struct DialogueCase {
    const char* name;
    std::vector<Step> steps;
};

class TraceDialogue : public ::testing::TestWithParam<DialogueCase> {};

// Each case replays its steps in order through a single trace, so any masking that depends on
// earlier lines is checked in sequence. Examples are a challenge after AUTH and the answer after a
// challenge. The expected lines are built alongside, as the direction's prefix plus `traced`.
TEST_P(TraceDialogue, EveryLineBehindItsPrefixWithSecretsMasked)
{
    TempDir dir;
    ProtocolTrace trace;
    // Both booleans are true, so both directions are traced. DirectionsAndOffAreRespected shows
    // that the first one switches the sent side.
    trace.On(dir.file("trace.txt"), true, true, kSend, kRecv);
    std::vector<std::string> expected;
    for (const Step& step : GetParam().steps) {
        if (step.sent)
            trace.Sent(step.text + "\r\n");
        else
            trace.Received(step.text + "\r\n");
        expected.push_back((step.sent ? kSend : kRecv) + step.traced);
    }
    // The file is read while the trace is still on, so each line must already be in the file when
    // Sent or Received returns.
    const std::string written = ReadBytes(dir.file("trace.txt"));
    EXPECT_EQ(Lines(written), expected);
    // At least one CRLF survives in the file, and the file ends with a newline: the line ends
    // handed in are written out, not rewritten.
    EXPECT_EQ(written.back(), '\n');
    EXPECT_NE(written.find("\r\n"), std::string::npos);
}

// Across these cases, a bare "+ " continuation is traced as "+". The text of a 334 or "+"
// challenge and any line sent after a challenge become ********. A secret argument of AUTH, APOP,
// LOGIN or AUTHENTICATE is masked after its visible keywords. Ordinary commands after a success or
// failure reply pass unchanged. In LowerCaseCommands, "pass" is traced upper-cased as "PASS",
// while "auth login" keeps its case.
INSTANTIATE_TEST_SUITE_P(
    Dialogues, TraceDialogue,
    ::testing::Values(
        DialogueCase{"UserPass",
                     {{false, "+OK Dovecot ready.", "+OK Dovecot ready."},
                      {true, "USER bob", "USER bob"},
                      {false, "+OK", "+OK"},
                      {true, "PASS s3cret word", "PASS ********"},
                      {false, "+OK Logged in.", "+OK Logged in."},
                      {true, "STAT", "STAT"}}},
        DialogueCase{"Pop3AuthPlain",
                     {{true, "AUTH PLAIN", "AUTH PLAIN"},
                      {false, "+ ", "+"},
                      {true, "AGJvYgBzM2NyZXQ=", "********"},
                      {false, "+OK Logged in.", "+OK Logged in."},
                      {true, "TOP 1 0", "TOP 1 0"}}},
        DialogueCase{"SmtpAuthLogin",
                     {{true, "AUTH LOGIN", "AUTH LOGIN"},
                      {false, "334 VXNlcm5hbWU6", "334 ********"},
                      {true, "Ym9i", "********"},
                      {false, "334 UGFzc3dvcmQ6", "334 ********"},
                      {true, "czNjcmV0", "********"},
                      {false, "235 2.7.0 Authentication successful", "235 2.7.0 Authentication successful"},
                      {true, "MAIL FROM:<a@example.com>", "MAIL FROM:<a@example.com>"}}},
        DialogueCase{"InitialResponse",
                     {{true, "AUTH PLAIN AGJvYgBzM2NyZXQ=", "AUTH PLAIN ********"},
                      {false, "535 5.7.8 Authentication credentials invalid",
                       "535 5.7.8 Authentication credentials invalid"},
                      {true, "QUIT", "QUIT"}}},
        DialogueCase{"Apop",
                     {{true, "APOP bob c4c9334bac560ecc979e58001b3e22fb", "APOP bob ********"},
                      {false, "+OK", "+OK"}}},
        DialogueCase{"ImapLogin",
                     {{true, "A001 LOGIN bob s3cret", "A001 LOGIN bob ********"},
                      {false, "A001 OK Logged in", "A001 OK Logged in"},
                      {true, "A002 EXAMINE \"INBOX\"", "A002 EXAMINE \"INBOX\""}}},
        DialogueCase{"ImapAuthenticateWithARefusedToken",
                     {{true, "A002 AUTHENTICATE XOAUTH2 dXNlcj1ib2IBYXV0aD1CZWFyZXIgdG9rAQE=",
                       "A002 AUTHENTICATE XOAUTH2 ********"},
                      {false, "+ eyJzdGF0dXMiOiJpbnZhbGlkX3Rva2VuIn0=", "+ ********"},
                      {true, "AQ==", "********"},
                      {false, "A002 NO [AUTHENTICATIONFAILED] Authentication failed.",
                       "A002 NO [AUTHENTICATIONFAILED] Authentication failed."},
                      {true, "A003 CAPABILITY", "A003 CAPABILITY"}}},
        DialogueCase{"LowerCaseCommands",
                     {{true, "pass s3cret", "PASS ********"},
                      {true, "auth login", "auth login"},
                      {false, "334 VXNlcm5hbWU6", "334 ********"},
                      {true, "Ym9i", "********"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The file already holds a line, so On must append rather than truncate. A single Received call
// with three CRLF-ended lines gives three traced lines, each with its own prefix.
TEST(ProtocolTrace, MultiLineBlocksAreSplitAndAppended)
{
    TempDir dir;
    mailtest::WriteBytes(dir.file("trace.txt"), "earlier line\r\n");
    ProtocolTrace trace;
    trace.On(dir.file("trace.txt"), true, true, "S: ", "R: ");
    trace.Received("250-zendpost-test\r\n250-AUTH LOGIN PLAIN\r\n250 HELP\r\n");
    EXPECT_EQ(Lines(ReadBytes(dir.file("trace.txt"))),
              (std::vector<std::string>{"earlier line", "R: 250-zendpost-test", "R: 250-AUTH LOGIN PLAIN",
                                        "R: 250 HELP"}));
}

// Send is switched off, so "NOOP" never appears. After Off, IsOn is false and Received writes
// nothing, which leaves only "R: +OK".
TEST(ProtocolTrace, DirectionsAndOffAreRespected)
{
    TempDir dir;
    ProtocolTrace trace;
    trace.On(dir.file("trace.txt"), false, true, "S: ", "R: ");
    trace.Sent("NOOP\r\n");
    trace.Received("+OK\r\n");
    trace.Off();
    EXPECT_FALSE(trace.IsOn());
    trace.Received("+OK gone\r\n");
    EXPECT_EQ(Lines(ReadBytes(dir.file("trace.txt"))), (std::vector<std::string>{"R: +OK"}));
}

// Sent is called while the trace is off, yet it still advances the masking state. Because of that
// AUTH LOGIN, the challenge and answer that arrive after On are both masked.
TEST(ProtocolTrace, AnExchangeBegunWhileOffStaysMaskedWhenSwitchedOn)
{
    TempDir dir;
    ProtocolTrace trace;
    trace.Sent("AUTH LOGIN\r\n");
    trace.On(dir.file("trace.txt"), true, true, "S: ", "R: ");
    trace.Received("334 UGFzc3dvcmQ6\r\n");
    trace.Sent("czNjcmV0\r\n");
    EXPECT_EQ(Lines(ReadBytes(dir.file("trace.txt"))), (std::vector<std::string>{"R: 334 ********", "S: ********"}));
}

// NewConnection drops the exchange begun by AUTH LOGIN, so the next sent line is traced as it is
// instead of being masked as an answer.
TEST(ProtocolTrace, ANewConnectionEndsAnUnfinishedExchange)
{
    TempDir dir;
    ProtocolTrace trace;
    trace.On(dir.file("trace.txt"), true, true, "S: ", "R: ");
    trace.Sent("AUTH LOGIN\r\n");
    trace.NewConnection();
    trace.Sent("EHLO host\r\n");
    EXPECT_EQ(Lines(ReadBytes(dir.file("trace.txt"))), (std::vector<std::string>{"S: AUTH LOGIN", "S: EHLO host"}));
}

} // namespace
