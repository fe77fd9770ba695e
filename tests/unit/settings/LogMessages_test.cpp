/*
 * Tests how the log writer turns one message into a CSV line in the log file, a copy of that line
 * in the error log for critical messages, and a display line for the sink. The LogWriter fixture
 * points LogConfig at two files in a fresh temporary folder, a memory sink and an extra-logging
 * switch, and it restores the default targets at the end. The helpers above the fixture rebuild
 * the expected lines from a DateTime. Around records the clock on both sides of a call, so a line
 * is accepted when it fits either moment. Further tests cover control-character escaping, password
 * masking, file permissions, echoing to standard error, the padding and timestamp helpers, and
 * processed-message records.
 */
#include "log/LogMessages.h"

#include "MemoryLogSink.h"
#include "RunError.h"
#include "TestFiles.h"
#include "TestTempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>

using namespace zendpost;
using veldar::DateTime;
using zendpost_test::ReadBytes;
using zendpost_test::TempDir;

namespace {

// Zero-pads to at least two digits: 5 gives "05", while 123 stays "123", because the buffer has
// room for any int.
std::string Two(int v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

// The display time, for example "16:22:08".
std::string Time(const DateTime& t) { return Two(t.hour()) + ":" + Two(t.minute()) + ":" + Two(t.second()); }

// The year is taken modulo 10000 and padded to four digits, so 12008 becomes "2008", as the
// timestamp test below expects. A full stamp looks like "2008-12-03,16:22:08".
std::string Stamp(const DateTime& t)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d", t.year() % 10000);
    return std::string(buf) + "-" + Two(t.month()) + "-" + Two(t.day()) + "," + Time(t);
}

// The expected log line is built from a quoted app, the stamp, an empty quoted field, a quoted
// module, the bare line number, and then the quoted word, number, ": " and text, ending in ";" and
// CR LF. For example, ("Error ", 0, "first") ends in "\"Error 0: first\";\r\n", which is the text
// LinesAreAppended searches for.
std::string Csv(const DateTime& t, const std::string& app, const std::string& module, int line, const std::string& word,
                int num, const std::string& text)
{
    return "\"" + app + "\";" + Stamp(t) + ";\"\";\"" + module + "\";" + std::to_string(line) + ";\"" + word +
           std::to_string(num) + ": " + text + "\";\r\n";
}

// The moments just before and after a call: its timestamp is one of the two.
struct Moments {
    DateTime before, after;
};

// The before moment is taken ahead of the call and the after moment once it returns. A check that
// accepts either moment still holds when the clock passes a second boundary during the call.
Moments Around(const std::function<void()>& call)
{
    Moments m{DateTime::now(), {}};
    call();
    m.after = DateTime::now();
    return m;
}

// The extra flag is read through the lambda on every call, so a test may change it after SetUp has
// run.
class LogWriter : public ::testing::Test {
protected:
    TempDir dir;
    MemoryLogSink sink;
    bool extra = true;
    std::string log = dir.file("Zendpost_Log.csv");
    std::string errorLog = dir.file("Zendpost_LogE.csv");

    void SetUp() override
    {
        // All four targets are replaced together: both file paths, the sink and the extra-logging
        // callback.
        LogConfig() = LogTargets{log, errorLog, &sink, [this] { return extra; }};
    }
    // Resetting the targets keeps later tests from writing into this test's deleted folder or into
    // a destroyed sink.
    void TearDown() override { LogConfig() = LogTargets{}; }

    // The file holds exactly `expected(t)` for one of the two moments.
    void ExpectFile(const std::string& file, const Moments& m, const std::function<std::string(const DateTime&)>& expected)
    {
        // The comparison is exact, so the file must hold that single line and nothing else.
        const std::string bytes = ReadBytes(file);
        EXPECT_TRUE(bytes == expected(m.before) || bytes == expected(m.after))
            << "file: " << bytes << "\nexpected: " << expected(m.before);
    }
    void ExpectShown(const std::string& shown, const Moments& m, const std::function<std::string(const DateTime&)>& expected)
    {
        EXPECT_TRUE(shown == expected(m.before) || shown == expected(m.after))
            << "shown: " << shown << "\nexpected: " << expected(m.before);
    }
};

TEST_F(LogWriter, EachLevelWritesItsLineAndShowsItsDisplayLine)
{
    // errorForm selects the long display form. Only the critical cases expect the error log.
    struct Case {
        std::int16_t level;
        std::int32_t num, line;
        const char* module;
        const char* app;
        const char* text;
        const char* word;
        bool inLog, inErrorLog, errorForm;
    } cases[] = {
        {lvlserious, 0, 0, "", "ZENDPOST", "Zendpost started", "Error ", true, false, false},
        {lvlserious, 53, 12, "frmMain", "h_fileio", "File not found", "Error ", true, false, true},
        {lvlCritical, -2147221504, 7, "NetMachine_Dostate", "DartMail", "Logon \"failed\"; retry", "Critical Error ",
         true, true, true},
        {lvlCritical, 0, 0, "", "ZENDPOST", "zero", "Critical Error ", true, true, true},
        {lvlInformative, 0, 0, "", "ZENDPOST", "Checking queue", "Info ", true, false, false},
        {lvlInformative, 9, 3, "Mod", "ZENDPOST", "chatter with number", "Info ", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Both files are removed and the action list is cleared so that each case sees only its
        // own output. The detail list stays empty because every call here passes false.
        std::filesystem::remove(log);
        std::filesystem::remove(errorLog);
        sink.actie.clear();

        // With a last argument of false, the display line goes to actie and not to detail.
        const Moments m = Around([&] { LogMessage(c.text, c.module, c.num, c.line, c.app, c.level, false); });
        auto csv = [&](const DateTime& t) { return Csv(t, c.app, c.module, c.line, c.word, c.num, c.text); };

        if (c.inLog) ExpectFile(log, m, csv);
        if (c.inErrorLog) ExpectFile(errorLog, m, csv);
        // This check shows that serious and informative levels do not create the error log at all.
        EXPECT_EQ(std::filesystem::exists(errorLog), c.inErrorLog);

        ASSERT_EQ(sink.actie.size(), 1u);
        EXPECT_TRUE(sink.detail.empty());
        // The long form for the second case reads "HH:MM:SS - Error 53: File not found in:
        // frmMain(12)".
        ExpectShown(sink.actie[0], m, [&](const DateTime& t) {
            if (!c.errorForm) return Time(t) + " - " + c.text;
            return Time(t) + " - " + c.word + std::to_string(c.num) + ": " + c.text + " in: " + c.module + "(" +
                   std::to_string(c.line) + ")";
        });
        // One moment for both: the time shown is the time in the file.
        if (c.inLog) {
            // The first eight characters of the display line are HH:MM:SS. Finding ",HH:MM:SS;" in
            // the file proves that both outputs share one timestamp, which ExpectFile alone cannot
            // show, since either side may match a different moment.
            EXPECT_NE(ReadBytes(log).find("," + sink.actie[0].substr(0, 8) + ";"), std::string::npos);
        }
    }
}

TEST_F(LogWriter, ControlCharactersFromOutsideAreShownNotWritten)
{
    // The explicit length keeps the embedded NUL byte, giving the 9 bytes "name", NUL, "with".
    const std::string text = std::string("name\0with", 9) + "\r\nCR LF\x1b[31m\x7f and\ttab";
    const std::string module = std::string("Mod\n", 4);
    LogMessage(text, module, 0, 0, "ZENDPOST", lvlCritical, false);
    // Each control byte except tab becomes "\x" followed by two uppercase hex digits, and tab is
    // kept as it is.
    const std::string expected = "name\\x00with\\x0D\\x0ACR LF\\x1B[31m\\x7F and\ttab";

    for (const std::string& file : {log, errorLog}) {
        const std::string bytes = ReadBytes(file);
        SCOPED_TRACE(file);
        // One line, no byte below a blank but the tab and its own line end.
        EXPECT_EQ(bytes.find('\0'), std::string::npos);
        // The only CR LF left is the final pair, so the escaped line break inside the text cannot
        // split the entry.
        EXPECT_EQ(bytes.find("\r\n"), bytes.size() - 2) << bytes;
        EXPECT_NE(bytes.find(expected), std::string::npos) << bytes;
        EXPECT_NE(bytes.find("\"Mod\\x0A\""), std::string::npos) << bytes;
    }
    ASSERT_EQ(sink.actie.size(), 1u);
    EXPECT_NE(sink.actie[0].find(expected), std::string::npos) << sink.actie[0];
    // Printable text and tabs pass through VisibleControls unchanged.
    EXPECT_EQ(VisibleControls("plain text, tab\there"), "plain text, tab\there");
}

TEST_F(LogWriter, CriticalLineIsTheSameInBothFiles)
{
    LogMessage("Object required", "ScheduleMachine_DoState", 424, 88, "Zendpost", lvlCritical, false);
    const std::string line = ReadBytes(log);
    EXPECT_FALSE(line.empty());
    // The critical line must be identical byte for byte in both files.
    EXPECT_EQ(ReadBytes(errorLog), line);
}

TEST_F(LogWriter, LinesAreAppended)
{
    LogMessage("first", "", 0, 0, "ZENDPOST", lvlserious, false);
    LogMessage("second", "", 0, 0, "ZENDPOST", lvlserious, false);
    const std::string bytes = ReadBytes(log);
    const auto first = bytes.find("\"Error 0: first\";\r\n");
    const auto second = bytes.find("\"Error 0: second\";\r\n");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    // The size check shows that nothing follows the second line, so each call appended exactly one
    // line.
    EXPECT_EQ(bytes.size(), second + std::string("\"Error 0: second\";\r\n").size());
}

TEST_F(LogWriter, InformativeFollowsExtraLogging)
{
    // With extra logging off, the informative line never reaches the file, yet it is still shown
    // in the detail list because the last argument is true.
    extra = false;
    const Moments m = Around([] { LogMessage("quiet", "", 0, 0, "ZENDPOST", lvlInformative, true); });
    EXPECT_FALSE(std::filesystem::exists(log));
    ASSERT_EQ(sink.detail.size(), 1u);
    ExpectShown(sink.detail[0], m, [](const DateTime& t) { return Time(t) + " - quiet"; });

    // Settings that cannot be asked, or are not there, let the line through.
    LogConfig().extraLogging = [] () -> bool { throw std::runtime_error("gone"); };
    LogMessage("asked in vain", "", 0, 0, "ZENDPOST", lvlInformative, false);
    EXPECT_NE(ReadBytes(log).find("\"Info 0: asked in vain\";\r\n"), std::string::npos);
    LogConfig().extraLogging = nullptr;
    LogMessage("nobody asked", "", 0, 0, "ZENDPOST", lvlInformative, false);
    EXPECT_NE(ReadBytes(log).find("\"Info 0: nobody asked\";\r\n"), std::string::npos);
}

TEST_F(LogWriter, UnknownLevelsWriteNothingAndShowAnEmptyLine)
{
    // Levels 3, 0, -1 and 8 are unknown. The flag is true for 3 and -1, whose remainder is
    // nonzero, so their empty line lands in detail, while 0 and 8 land in actie.
    for (std::int16_t level : {std::int16_t{3}, std::int16_t{0}, std::int16_t{-1}, std::int16_t{8}}) {
        sink.actie.clear();
        sink.detail.clear();
        LogMessage("lost", "Mod", 5, 6, "ZENDPOST", level, level % 2 != 0);
        EXPECT_FALSE(std::filesystem::exists(log)) << level;
        EXPECT_FALSE(std::filesystem::exists(errorLog)) << level;
        const auto& list = level % 2 != 0 ? sink.detail : sink.actie;
        EXPECT_EQ(list, std::vector<std::string>{""}) << level;
        EXPECT_EQ(sink.actie.size() + sink.detail.size(), 1u) << level;
    }
}

TEST_F(LogWriter, UnwritableFilesStillShowTheLine)
{
    // The log file lies in a missing folder and the error-log path is a folder. The line must
    // still be shown, and no exception may escape.
    LogConfig().strLogFile = dir.file("missing/Zendpost_Log.csv");
    LogConfig().strErrorLogFile = dir.path().string(); // a folder, not a file
    EXPECT_NO_THROW(LogMessage("still shown", "M", 1, 2, "ZENDPOST", lvlCritical, false));
    ASSERT_EQ(sink.actie.size(), 1u);
    EXPECT_NE(sink.actie[0].find("Critical Error 1: still shown in: M(2)"), std::string::npos);

    // A null sink must not throw either.
    LogConfig().sink = nullptr;
    EXPECT_NO_THROW(LogMessage("nowhere", "", 0, 0, "ZENDPOST", lvlserious, false));
}

TEST_F(LogWriter, LogLineIsAnOrdinaryMessage)
{
    // LogLine fills in the app "ZENDPOST", an empty module and zero numbers. Passing true sends
    // its display line to detail.
    const Moments m = Around([] { LogLine("Request done", lvlserious, true); });
    ExpectFile(log, m, [](const DateTime& t) { return Csv(t, "ZENDPOST", "", 0, "Error ", 0, "Request done"); });
    ASSERT_EQ(sink.detail.size(), 1u);
    EXPECT_TRUE(sink.actie.empty());
}

// The cases cover the sources of a number: a RunError carries its own number and app, a plain
// runtime_error gets 0 and "ZENDPOST", and a filesystem_error gets the value of its error code.
TEST_F(LogWriter, TrappedErrorsLogTwice)
{
    struct Case {
        std::function<void()> raise;
        std::int32_t num;
        std::string app;
        std::string text;
    };
    const std::error_code enoent = std::make_error_code(std::errc::no_such_file_or_directory);
    const std::filesystem::filesystem_error fsError("cannot open", std::filesystem::path("/x"), enoent);
    const Case cases[] = {
        {[] { throw veldar::RunError(53, "h_fileio", "File not found"); }, 53, "h_fileio", "File not found"},
        {[] { throw std::runtime_error("boom"); }, 0, "ZENDPOST", "boom"},
        {[&] { throw fsError; }, enoent.value(), "ZENDPOST", fsError.what()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::filesystem::remove(log);
        std::filesystem::remove(errorLog);
        sink.actie.clear();
        sink.detail.clear();

        Moments m;
        try {
            c.raise();
        } catch (const std::exception& e) {
            m = Around([&] { LogTrappedError(e, "OpdrachtMachine_Dostate", 42); });
        }
        const auto critical = [&](const DateTime& t) {
            return Csv(t, c.app, "OpdrachtMachine_Dostate", 42, "Critical Error ", c.num, c.text);
        };
        ExpectFile(errorLog, m, critical);
        const std::string bytes = ReadBytes(log);
        const std::string info = "\"ZENDPOST\";";
        // The log holds two lines. Splitting just after the first CR LF separates the critical
        // line from the informative one that follows it.
        const auto split = bytes.find("\r\n") + 2;
        EXPECT_TRUE(bytes.substr(0, split) == critical(m.before) || bytes.substr(0, split) == critical(m.after));
        const std::string second = bytes.substr(split);
        EXPECT_TRUE(second == Csv(m.before, "ZENDPOST", "", 0, "Info ", 0, "An unexpected error has occurred!") ||
                    second == Csv(m.after, "ZENDPOST", "", 0, "Info ", 0, "An unexpected error has occurred!"))
            << second;

        ASSERT_EQ(sink.actie.size(), 1u);
        EXPECT_NE(sink.actie[0].find(" - Critical Error " + std::to_string(c.num) + ": " + c.text +
                                     " in: OpdrachtMachine_Dostate(42)"),
                  std::string::npos);
        ASSERT_EQ(sink.detail.size(), 1u);
        // The first 8 characters are the HH:MM:SS time, so they are skipped.
        EXPECT_EQ(sink.detail[0].substr(8), " - An unexpected error has occurred!");
    }
}

TEST(LogFormat, PadLeftKeepsTheRightmostCharacters)
{
    // Text is trimmed first, so " 7 " gives "07", and a longer text keeps its rightmost
    // characters, so "12345" at width 4 gives "2345". An empty pad pads with blanks. The pad acts
    // as if repeated leftwards, so "ab" at width 4 gives "bab5". Width 0 gives an empty string.
    struct Case {
        const char* text;
        const char* pad;
        int width;
        const char* expected;
    } cases[] = {
        {"7", "0", 2, "07"},     {" 7 ", "0", 2, "07"},   {"12345", "0", 4, "2345"}, {"5", "", 3, "  5"},
        {"5", "ab", 4, "bab5"},  {"abc", "0", 0, ""},     {"", "0", 2, "00"},        {"42", "0", 2, "42"},
    };
    for (const auto& c : cases) EXPECT_EQ(PadLeft(c.text, c.pad, c.width), c.expected) << c.text << "/" << c.pad;
}

TEST(LogFormat, TimestampAndTime)
{
    const DateTime t = DateTime::compose(2008, 12, 3, 16, 22, 8);
    EXPECT_EQ(FormatLogTimestamp(t), "2008-12-03,16:22:08");
    EXPECT_EQ(FormatLogTime(t), "16:22:08");
    EXPECT_EQ(FormatLogTimestamp(DateTime::compose(2024, 1, 5, 0, 0, 0)), "2024-01-05,00:00:00");
    // A fifth year digit is cut off, as the padding keeps the rightmost four.
    EXPECT_EQ(FormatLogTimestamp(DateTime::compose(12008, 1, 2, 3, 4, 5)), "2008-01-02,03:04:05");
}

TEST(ProcessedMessages, RecordLayout)
{
    TempDir dir;
    const std::string proc = dir.file("Zendpost_Proc.dat");
    const ProcessedMessage sent{"<1234@mail.example.nl>", "Sent (factuur)", DateTime::compose(2008, 12, 3, 16, 22, 8),
                                "Wed, 3 Dec 2008 16:20:00 +0100", "Order; week 49", "Veldar <a@example.nl>",
                                "b@example.nl;c@example.nl"};
    // Only the processed time is unquoted, written as DD-MM-YYYY HH:MM:SS. A semicolon inside a
    // quoted field, as in "Order; week 49", stays in place.
    const std::string expected = "\"<1234@mail.example.nl>\";\"Sent (factuur)\";03-12-2008 16:22:08;"
                                 "\"Wed, 3 Dec 2008 16:20:00 +0100\";\"Order; week 49\";\"Veldar <a@example.nl>\";"
                                 "\"b@example.nl;c@example.nl\";";
    EXPECT_EQ(FormatProcessedMessage(sent), expected);

    ProcessedMessage deleted = sent;
    deleted.action = "Deleted (found newer)";
    deleted.processed = DateTime::compose(2024, 3, 5, 7, 8, 9);
    // Each write appends one record followed by CR LF.
    EXPECT_TRUE(WriteProcessedMessage(proc, sent));
    EXPECT_TRUE(WriteProcessedMessage(proc, deleted));
    EXPECT_EQ(ReadBytes(proc), expected + "\r\n" + FormatProcessedMessage(deleted) + "\r\n");
    EXPECT_NE(FormatProcessedMessage(deleted).find(";\"Deleted (found newer)\";05-03-2024 07:08:09;"), std::string::npos);

    // A target folder that does not exist makes the write report false.
    EXPECT_FALSE(WriteProcessedMessage(dir.file("no/such/folder/Zendpost_Proc.dat"), sent));
}

} // namespace

namespace {

// This is standard base64. Every 3 bytes become 4 characters, one trailing byte gives 2 characters
// and "==", and two trailing bytes give 3 characters and "=".
std::string Base64(const std::string& bytes)
{
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (unsigned(static_cast<unsigned char>(bytes[i])) << 16) |
                           (unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += alphabet[(v >> s) & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) v |= unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

} // namespace

TEST_F(LogWriter, PasswordsAndTheirBase64FormsNeverReachTheLogs)
{
    // The cases cover a password in plain text and inside base64 of credentials joined with NUL
    // bytes, at varying offsets.
    SetSecrets({"geheim123", "Zw0rdf!sh"});
    struct Case {
        std::string line;   // what a server or component reported
        std::string secret; // what must not be left in it
    };
    const Case cases[] = {
        {"-ERR [AUTH] Authentication failed for geheim123", "geheim123"},
        {"535 5.7.8 Bad credentials " + Base64(std::string("\0shop\0geheim123", 15)), "geheim123"},
        {"535 rejected " + Base64(std::string("shop\0shop\0Zw0rdf!sh", 19)), "Zw0rdf!sh"},
        {"334 " + Base64("Zw0rdf!sh"), "Zw0rdf!sh"},
        {"user x" + Base64(std::string("\0\0geheim123\0", 12)) + " end", "geheim123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        LogMessage(c.line, "", 0, 0, "ZENDPOST", lvlCritical, false);
        const std::string written = ReadBytes(log) + ReadBytes(errorLog) + sink.actie.back();
        EXPECT_EQ(written.find(c.secret), std::string::npos) << written;
        // No stretch of its base64 forms is left either, at any of the three alignments.
        for (std::size_t shift = 0; shift < 3; ++shift) {
            // Prefixing shift NUL bytes starts the secret at each of the three positions in a
            // 3-byte group. The first shift+1 characters mix NUL bits with secret bits, so the 8
            // characters after them depend on the secret alone.
            const std::string b64 = Base64(std::string(shift, '\0') + c.secret);
            const std::string core = b64.substr(shift == 0 ? 0 : shift + 1, 8);
            EXPECT_EQ(written.find(core), std::string::npos) << "alignment " << shift << ": " << written;
        }
        // Eight asterisks in the display line show that masking took place.
        EXPECT_NE(sink.actie.back().find("********"), std::string::npos);
    }
    // Ordinary text stays, and passwords too short to mask safely leave words alone.
    SetSecrets({"ab", ""});
    LogLine("about tabs", lvlserious, false);
    EXPECT_NE(sink.actie.back().find("about tabs"), std::string::npos);
    // The list is emptied so that later tests run without masking.
    SetSecrets({});
}

TEST_F(LogWriter, LogFilesAreCreatedOwnerOnly)
{
    LogLine("first line", lvlserious, false);
    LogMessage("an error", "M", 1, 0, "ZENDPOST", lvlCritical, false);
    for (const std::string& name : {log, errorLog}) {
        // Masking with perms::all leaves only the permission bits, which must be owner read and
        // write and nothing else.
        const auto perms = std::filesystem::status(name).permissions() & std::filesystem::perms::all;
        EXPECT_EQ(perms, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write) << name;
    }
}

namespace {

// priority is the journal priority that JournalPriority is expected to return for this level and
// number.
struct EchoCase {
    std::int16_t level;
    std::int32_t num;
    const char* text;
    int priority;
};

// Without a window every display line reaches standard error; the journal gets its priority.
TEST_F(LogWriter, HeadlessLinesGoToStandardErrorWithTheJournalPriority)
{
    const EchoCase cases[] = {
        {lvlCritical, 5, "Invalid procedure call", 2},
        {lvlserious, 4, "Log-on failed", 3},
        {lvlserious, 0, "Program started (version 5.1.6)", 5},
        {lvlInformative, 0, "connected to 127.0.0.1", 6},
    };
    // Each case runs twice, once plain and once with the "<N>" journal prefix. The table shows
    // that a serious message with a number gets 3, while one without a number gets 5.
    for (const bool journal : {false, true}) {
        LogConfig().echoToStderr = true;
        LogConfig().journalPriorities = journal;
        for (const EchoCase& c : cases) {
            SCOPED_TRACE(std::string(c.text) + (journal ? " (journal)" : ""));
            EXPECT_EQ(JournalPriority(c.level, c.num), c.priority);
            testing::internal::CaptureStderr();
            LogMessage(c.text, "", c.num, 0, "ZENDPOST", c.level, true);
            const std::string err = testing::internal::GetCapturedStderr();
            const std::string shown = sink.detail.back();
            const std::string prefix = journal ? "<" + std::to_string(c.priority) + ">" : "";
            // Standard error receives exactly the display line and a newline, preceded by the
            // prefix when journal priorities are on.
            EXPECT_EQ(err, prefix + shown + "\n");
            EXPECT_NE(shown.find(c.text), std::string::npos) << shown;
        }
    }
    // Off: nothing on standard error.
    LogConfig().echoToStderr = false;
    testing::internal::CaptureStderr();
    LogMessage("quiet", "", 0, 0, "ZENDPOST", lvlserious, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
