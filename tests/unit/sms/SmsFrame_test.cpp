// The modem's line protocol: checksums, frames as bytes, the last line of what came back, the
// reporter command and the device behind a port name.

#include "network/SmsFrame.h"
#include "log/LogMessages.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace zendpost;

// Keeps the display lines; no log files.
class LinesKept : public LogSink {
public:
    // Both levels go into one list, so the order across action and detail lines is kept.
    void logActie(const std::string& strMelding) override { lines.push_back(strMelding); }
    void logDetail(const std::string& strMelding) override { lines.push_back(strMelding); }
    // The lines without their leading time ("hh:nn:ss - ").
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const auto& line : lines) {
            // Only the first " - " is cut, so a text that itself contains " - " stays whole; a
            // line without one is kept unchanged.
            const auto at = line.find(" - ");
            texts.push_back(at == std::string::npos ? line : line.substr(at + 3));
        }
        return texts;
    }
    std::vector<std::string> lines;
};

class SmsFrameLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The global configuration is saved before it is overwritten, and TearDown puts it back,
        // so later tests see the original targets. extraLogging returning true lets detail lines
        // through.
        saved_ = LogConfig();
        LogConfig() = LogTargets{};
        LogConfig().sink = &kept_;
        LogConfig().extraLogging = [] { return true; };
    }
    void TearDown() override { LogConfig() = saved_; }

    LinesKept kept_;
    LogTargets saved_;
};

struct ChecksumCase {
    std::string text;
    std::string checksum;
};
void PrintTo(const ChecksumCase& c, std::ostream* os) { *os << '"' << c.text << "\" -> " << c.checksum; }

class FrameChecksum : public ::testing::TestWithParam<ChecksumCase> {};

// A worked example: "OK" is 79 + 75 = 154 = 0x9A, printed as "09A"; an empty text sums to 0 and is
// padded to "000".
TEST_P(FrameChecksum, IsTheByteSumModulo4096InThreeUpperCaseDigits)
{
    EXPECT_EQ(NetMachine_Frame_Checksum(GetParam().text), GetParam().checksum);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FrameChecksum,
    ::testing::Values(ChecksumCase{"OK", "09A"}, ChecksumCase{"MT RST", "1BA"}, ChecksumCase{"MT REPSTAT", "2E4"},
                      ChecksumCase{"ZEL READY", "280"}, ChecksumCase{"FAILED", "1A5"}, ChecksumCase{"", "000"},
                      // Bytes above 127 count as their unsigned value.
                      ChecksumCase{"\xE9", "0E9"},
                      // 20 × 255 = 5100 wraps to 1004.
                      ChecksumCase{std::string(20, '\xFF'), "3EC"},
                      ChecksumCase{"MT REP 01/00,03/03,15/01,16/00,11/\"0653131313\",17/\"0612345678\",99/\"Alarm "
                                   "zone 3 open\"",
                                   "328"}));

TEST_F(SmsFrameLog, FramesGoOutAsTextChecksumAndCrLfAndAreLogged)
{
    // A frame is the text, its checksum in square brackets and CR LF; the log line is "send[...]"
    // without the line end.
    EXPECT_EQ(NetMachine_Make_Frame("MT RST"), std::string("MT RST[1BA]\r\n"));
    EXPECT_EQ(NetMachine_Make_Frame("OK"), std::string("OK[09A]\r\n"));
    EXPECT_EQ(NetMachine_Make_Frame("MT REPSTAT"), std::string("MT REPSTAT[2E4]\r\n"));
    EXPECT_EQ(kept_.Texts(), (std::vector<std::string>{"send[MT RST[1BA]]", "send[OK[09A]]", "send[MT REPSTAT[2E4]]"}));
}

struct LastLineCase {
    const char* label;
    std::string received;
    std::string line;
    bool checksumOk;
};
void PrintTo(const LastLineCase& c, std::ostream* os) { *os << c.label; }

class LastLine : public SmsFrameLog, public ::testing::WithParamInterface<LastLineCase> {};

TEST_P(LastLine, IsTheLastCompleteLineCheckedAgainstItsChecksum)
{
    const LastLineCase& c = GetParam();
    // ok starts as the opposite of the expected value, so the test proves the function writes it
    // in every case.
    bool ok = !c.checksumOk;
    EXPECT_EQ(NetMachine_Last_Line(c.received, ok), c.line);
    EXPECT_EQ(ok, c.checksumOk);
    const std::vector<std::string> logged =
        c.checksumOk ? std::vector<std::string>{} : std::vector<std::string>{"checksum fout"};
    // "checksum fout" is logged only when a checksum is present and does not match; good and
    // unframed lines log nothing.
    EXPECT_EQ(kept_.Texts(), logged);
}

// The last complete line is what precedes the final CR LF, and any tail after it is ignored.
// Without a line end the result is "" with ok true. A bad checksum returns the whole line
// unchanged. Trailing blanks are cut before the check, and a lone CR does not end a line. In
// BlanksInFront, " OK" is 32 + 79 + 75 = 186 = 0xBA.
INSTANTIATE_TEST_SUITE_P(
    Received, LastLine,
    ::testing::Values(
        LastLineCase{"GoodFrame", "OK[09A]\r\n", "OK", true},
        LastLineCase{"WrongChecksum", "OK[000]\r\n", "OK[000]", false},
        // The comparison is of the text: lower-case digits do not match.
        LastLineCase{"LowerCaseDigits", "OK[09a]\r\n", "OK[09a]", false},
        LastLineCase{"UnframedLinesAndATail", "XX\r\nOK\r\nAR", "OK", true},
        LastLineCase{"NoLineEnd", "OK[09A]", "", true}, LastLineCase{"Nothing", "", "", true},
        LastLineCase{"OnlyALineEnd", "\r\n", "", true}, LastLineCase{"EmptyLastLine", "OK[09A]\r\n\r\n", "", true},
        LastLineCase{"LaterFrameWins", "OK[09A]\r\nZEL READY[280]\r\n", "ZEL READY", true},
        LastLineCase{"FailedAfterOk", "OK[09A]\r\nFAILED[1A5]\r\nFA", "FAILED", true},
        // Five characters or fewer are no frame with a text: returned as they are.
        LastLineCase{"SuffixOnly", "[09A]\r\n", "[09A]", true},
        LastLineCase{"BlanksAfterTheFrame", "OK[09A]  \r\n", "OK", true},
        // Blanks in front belong to the text the checksum was made of.
        LastLineCase{"BlanksInFront", " OK[0BA]\r\n", " OK", true},
        LastLineCase{"NotABracketSuffix", "OK 09A]\r\n", "OK 09A]", true},
        LastLineCase{"LoneCarriageReturns", "OK\rAB\r\n", "OK\rAB", true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ReporterText, CarriesServiceCentreRecipientAndMessageInQuotes)
{
    // The fixed fields come first, then 11 for the service centre, 17 for the recipient and 99 for
    // the message, each value in double quotes.
    EXPECT_EQ(NetMachine_Reporter_Text("0653131313", "0612345678", "Alarm zone 3 open"),
              "MT REP 01/00,03/03,15/01,16/00,11/\"0653131313\",17/\"0612345678\",99/\"Alarm zone 3 open\"");
    // Numbers and message are trimmed; the message loses every double quote, nothing else.
    EXPECT_EQ(NetMachine_Reporter_Text("  0653131313 ", " +31612345678  ", " Alarm \"zone 3\" open, 5/5 \"\" "),
              "MT REP 01/00,03/03,15/01,16/00,11/\"0653131313\",17/\"+31612345678\",99/\"Alarm zone 3 open, 5/5 \"");
    // Empty inputs still give every field, each with empty quotes.
    EXPECT_EQ(NetMachine_Reporter_Text("", "", ""), "MT REP 01/00,03/03,15/01,16/00,11/\"\",17/\"\",99/\"\"");
}

TEST(PortDevice, MapsWindowsPortNamesToDeviceNodes)
{
    // After trimming, "COMn" with n of 1 or more, in any case, maps to /dev/ttyS(n-1). A name
    // starting with "/" is kept as it is, any other name gets "/dev/" in front, which is where
    // COM0, COMX and COM end up, and a blank name gives "".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"COM1", "/dev/ttyS0"},         {" COM3 ", "/dev/ttyS2"},         {"com12", "/dev/ttyS11"},
        {"/dev/pts/7", "/dev/pts/7"},   {" /tmp/modem ", "/tmp/modem"},   {"ttyUSB0", "/dev/ttyUSB0"},
        {"COM0", "/dev/COM0"},          {"COMX", "/dev/COMX"},            {"COM", "/dev/COM"},
        {"", ""},                       {"   ", ""},
    };
    // The name is printed in quotes with a failure, so leading and trailing blanks stay visible.
    for (const auto& [name, device] : cases) EXPECT_EQ(NetMachine_Port_Device(name), device) << '"' << name << '"';
}

} // namespace
