// What a GSM modem answers to an AT command, as it comes off the line in pieces: echo, lines,
// final result codes, the prompt, and the standard texts of the error codes.

#include "network/AtReplies.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace zendpost;
using Final = AtReplies::Final;

// Each case is one stream of replies to "AT+CMGS=23", split into the pieces the port delivers; all
// four expectations are checked only after the last piece has been fed.
struct ReplyCase {
    const char* name;
    std::vector<std::string> pieces; // as the port delivers them
    Final final;
    std::string errorText;
    bool prompt;
    std::vector<std::string> lines; // every complete line, echo included
};

// gtest prints a case by its name alone when it reports a failing parameter.
std::ostream& operator<<(std::ostream& out, const ReplyCase& c) { return out << c.name; }

class AtReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(AtReply, ReadsTheAnswerToOneCommand)
{
    const ReplyCase& c = GetParam();
    AtReplies replies;
    // Expect hands over the command, so its echo can be told apart from an answer: the echo still
    // shows up among the lines but sets no final result.
    replies.Expect("AT+CMGS=23");
    std::vector<std::string> lines;
    // Lines are gathered from every Feed call, so a line split over pieces, as "O" and "K\r\n" in
    // OkAfterTheEcho, appears once and whole.
    for (const std::string& piece : c.pieces) {
        // Nothing is final before its line has ended.
        for (const std::string& line : replies.Feed(piece)) lines.push_back(line);
    }
    // The error text is built only for error finals: for a known code it gets the standard text in
    // parentheses, as 38 becomes "(Network out of order)"; an unknown code such as 999, or an
    // error given in words, gets the line alone.
    EXPECT_EQ(replies.final(), c.final);
    EXPECT_EQ(replies.ErrorText(), c.errorText);
    EXPECT_EQ(replies.Prompt(), c.prompt);
    EXPECT_EQ(lines, c.lines);
}

// The prompt "> " counts without a line end and gives no line, while a half line gives nothing;
// bare "\n" also ends a line and a stray escape byte is dropped. The case names become the test
// names, so they must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Answers, AtReply,
    ::testing::Values(
        ReplyCase{"EchoIsNoAnswer", {"AT+CMGS=23\r"}, Final::None, "", false, {"AT+CMGS=23"}},
        ReplyCase{"OkAfterTheEcho", {"AT+CMGS=23\r", "\r\nO", "K\r\n"}, Final::Ok, "", false, {"AT+CMGS=23", "OK"}},
        ReplyCase{"PromptWithoutLineEnd", {"\r\n> "}, Final::None, "", true, {}},
        ReplyCase{"HalfALineIsNothingYet", {"\r\n+CMS ERR"}, Final::None, "", false, {}},
        ReplyCase{"MessageServiceErrorByNumber", {"\r\n+CMS ERROR: 38\r\n"}, Final::CmsError,
                  "+CMS ERROR: 38 (Network out of order)", false, {"+CMS ERROR: 38"}},
        ReplyCase{"MessageServiceErrorOfTheMessage", {"\r\n+CMS ERROR: 330\r\n"}, Final::CmsError,
                  "+CMS ERROR: 330 (SMSC address unknown)", false, {"+CMS ERROR: 330"}},
        ReplyCase{"EquipmentErrorByNumber", {"\r\n+CME ERROR: 16\r\n"}, Final::CmeError,
                  "+CME ERROR: 16 (incorrect password)", false, {"+CME ERROR: 16"}},
        ReplyCase{"EquipmentErrorInWords", {"\r\n+CME ERROR: SIM PIN required\r\n"}, Final::CmeError,
                  "+CME ERROR: SIM PIN required", false, {"+CME ERROR: SIM PIN required"}},
        ReplyCase{"CodeWithoutAText", {"\r\n+CMS ERROR: 999\r\n"}, Final::CmsError, "+CMS ERROR: 999", false,
                  {"+CMS ERROR: 999"}},
        ReplyCase{"PlainError", {"\r\nERROR\r\n"}, Final::Error, "ERROR", false, {"ERROR"}},
        ReplyCase{"StrayEscapeAndBareLineEnds", {"\x1B\nOK\n"}, Final::Ok, "", false, {"OK"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AtReplies, InformationLinesByTheirPrefix)
{
    AtReplies replies;
    replies.Expect("AT+CMGS=23");
    replies.Feed("\r\n+CMGS: 1");
    // "+CMGS: 1" has not ended yet, so there is no value; once the line ends, the value is what
    // follows the prefix and its space, "17,...", with its quotes kept.
    EXPECT_EQ(replies.Info("+CMGS:"), std::nullopt);
    replies.Feed("7,\"24/01/31\"\r\n\r\nOK\r\n");
    EXPECT_EQ(replies.Info("+CMGS:"), "17,\"24/01/31\"");
    EXPECT_EQ(replies.final(), Final::Ok);

    // The last of them counts: an unsolicited one before the answer is passed over.
    replies.Expect("AT+CREG?");
    // Two "+CREG:" lines come before OK: the later "0,5" is returned, not "2".
    replies.Feed("\r\n+CREG: 2\r\n\r\n+CREG: 0,5\r\n\r\nOK\r\n");
    EXPECT_EQ(replies.Info("+CREG:"), "0,5");
    EXPECT_EQ(replies.Info("+CPIN:"), std::nullopt);

    // A new command forgets what came before.
    replies.Expect("AT+CPIN?");
    // Expect clears the final result, the information lines and the prompt all together.
    EXPECT_EQ(replies.final(), Final::None);
    EXPECT_EQ(replies.Info("+CREG:"), std::nullopt);
    EXPECT_FALSE(replies.Prompt());
}

TEST(AtReplies, ErrorTexts)
{
    EXPECT_EQ(CmeErrorText(10), "SIM not inserted");
    EXPECT_EQ(CmeErrorText(12), "SIM PUK required");
    // Codes without a standard text, such as 8 here and 2 below, give an empty string rather than
    // a placeholder.
    EXPECT_EQ(CmeErrorText(8), "");
    EXPECT_EQ(CmsErrorText(1), "Unassigned (unallocated) number");
    EXPECT_EQ(CmsErrorText(195), "Invalid SME address");
    EXPECT_EQ(CmsErrorText(500), "unknown error");
    EXPECT_EQ(CmsErrorText(2), "");
}

} // namespace
