// The program killed at its named fail points and started again: every request is answered
// exactly by one complete result file, with the items decided before the crash kept, and the
// command folder agrees with the journal afterwards.

#include "ChildProgram.h"
#include "commands/RequestJournal.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pipeline_test::ChildProgram;
using zendpost_test::CrLf;
using zendpost_test::WriteBytes;

// The exit code the fail points end the program with.
constexpr int kFailPointExit = 86;

class CrashSafety : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device rd;
        root_ = fs::temp_directory_path() /
                ("zendpost_crash_" + std::to_string(::getpid()) + "_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(WorkDir());
        fs::create_directories(CommandDir() / "ANSWERS");
        fs::create_directories(root_ / "run");
        WriteBytes(WorkDir() / "QLX_MAIL.Ini", CrLf({"[instellingen]", "Locatie_Stuurfiles=C:\\VELDAR32\\SCHEDULER\\ZENDPOST\\"}));
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    fs::path WorkDir() const { return root_ / "VELDAR32" / "ZENDPOST"; }
    fs::path CommandDir() const { return root_ / "VELDAR32" / "SCHEDULER" / "ZENDPOST"; }

    // A request of three items the program answers without any peer: two it does not serve,
    // one text message with text messages switched off.
    void Command(const std::string& name, std::chrono::seconds age)
    {
        const fs::path file = CommandDir() / (name + ".ini");
        WriteBytes(file, CrLf({"[OPDRACHT]", "OMSCHRIJVING=Request " + name, "ID=" + name, "VAN=ORDERS", "AAN=ZENDPOST2",
                               "TERUGMELDING=.\\ANSWERS\\" + name + ".INI", "POGINGEN=2", "[ITEMS]", "ITEM1=A",
                               "ITEM2=B", "ITEM3=C", "[A]", "OPDRACHT=RECV_HTTP", "[B]", "OPDRACHT=SEND_SMS",
                               "ONTVANGER=0612345678", "[C]", "OPDRACHT=CHECK", "POGINGEN=3"}));
        fs::last_write_time(file, fs::file_time_type::clock::now() - age);
    }

    // `zendpost AUTO` with a fail point armed (or none); its exit code, nullopt when killed.
    std::optional<int> Run(const std::string& failPoint = "", int skip = 0)
    {
        std::map<std::string, std::string> env = {{"ZENDPOST_ROOT", root_.string()},
                                                  {"ZENDPOST_HEADLESS", "1"},
                                                  {"ZENDPOST_RUNTIME_DIR", (root_ / "run").string()},
                                                  {"QT_QPA_PLATFORM", "offscreen"},
                                                  {"ZENDPOST_FAILPOINT", failPoint},
                                                  {"ZENDPOST_FAILPOINT_SKIP", std::to_string(skip)}};
        ChildProgram program({"AUTO"}, env, root_);
        const auto code = program.waitExit(60s);
        output_ += program.errors();
        return code;
    }

    std::string Answer(const std::string& name) const { return ChildProgram::Read(CommandDir() / "ANSWERS" / (name + ".INI")); }
    std::string Diagnostics() const
    {
        return "output:\n" + output_ + "\nlog:\n" + ChildProgram::Read(WorkDir() / "Zendpost_Log.csv");
    }

    fs::path root_;
    std::string output_;
};

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// What each item of the request above comes back with.
void ExpectComplete(const std::string& answer, const std::string& diagnostics)
{
    EXPECT_EQ(Count(answer, "\r\nACTIE="), 3u) << answer << diagnostics;
    EXPECT_EQ(Count(answer, "\r\nMELDING=Unknown request type\r\nRESULTAAT= 1\r\nRESULT_POG= 2\r\n"), 1u) << answer;
    EXPECT_EQ(Count(answer, "\r\nMELDING=SMS not available or not activated\r\nRESULTAAT= 1\r\nRESULT_POG= 2\r\n"), 1u)
        << answer;
    EXPECT_EQ(Count(answer, "\r\nMELDING=Unknown request type\r\nRESULTAAT= 1\r\nRESULT_POG= 3\r\n"), 1u) << answer;
}

struct Point {
    const char* name;
    int skip;
};

class CrashAt : public CrashSafety, public ::testing::WithParamInterface<Point> {};

TEST_P(CrashAt, TheRequestIsAnsweredOnceAfterTheRestart)
{
    Command("R1", 120s);
    Command("R2", 60s);

    const auto crashed = Run(GetParam().name, GetParam().skip);
    ASSERT_TRUE(crashed.has_value()) << Diagnostics();
    EXPECT_EQ(*crashed, kFailPointExit) << "the fail point was not reached\n" << Diagnostics();

    const auto code = Run();
    ASSERT_TRUE(code.has_value()) << Diagnostics();
    EXPECT_EQ(*code, 0) << Diagnostics();

    for (const char* name : {"R1", "R2"}) {
        SCOPED_TRACE(name);
        ExpectComplete(Answer(name), Diagnostics());
        // Nothing half-written under a final name, no work file left, the command put aside.
        EXPECT_FALSE(fs::exists(CommandDir() / "ANSWERS" / (std::string(name) + ".ACT")));
        EXPECT_TRUE(fs::exists(CommandDir() / (std::string(name) + ".OUD")));
        EXPECT_FALSE(fs::exists(CommandDir() / (std::string(name) + ".ini")));
        EXPECT_FALSE(fs::exists(CommandDir() / (std::string(name) + ".ACT")));
    }

    // A third run finds nothing left to do: the journal and the folder agree.
    fs::remove(CommandDir() / "ANSWERS" / "R1.INI");
    fs::remove(CommandDir() / "ANSWERS" / "R2.INI");
    const auto again = Run();
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(fs::exists(CommandDir() / "ANSWERS" / "R1.INI"));
    EXPECT_FALSE(fs::exists(CommandDir() / "ANSWERS" / "R2.INI"));
}

INSTANTIATE_TEST_SUITE_P(FailPoints, CrashAt,
                         ::testing::Values(Point{"after-claim", 0}, Point{"after-item", 0}, Point{"after-item", 1},
                                           Point{"after-item", 2}, Point{"before-result-rename", 0},
                                           Point{"after-result-rename", 0}, Point{"after-claim", 1}),
                         [](const ::testing::TestParamInfo<Point>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name + "_" + std::to_string(info.param.skip);
                         });

TEST_F(CrashSafety, ItemsDecidedBeforeTheCrashAreNotRunAgain)
{
    Command("R1", 60s);
    // Ends right after the first item's outcome is journalled.
    ASSERT_EQ(Run("after-item", 0), kFailPointExit) << Diagnostics();
    ASSERT_EQ(Run(), 0) << Diagnostics();

    ExpectComplete(Answer("R1"), Diagnostics());
    const std::string log = ChildProgram::Read(WorkDir() / "Zendpost_Log.csv");
    // Over both runs: the first item's refusal once, the other two once each.
    EXPECT_EQ(Count(log, "Unknown request type"), 2u) << log;
    EXPECT_EQ(Count(log, "SMS not available or not activated"), 1u) << log;
    EXPECT_EQ(Count(log, "Request taken up again after an interruption: "), 1u) << log;
}

TEST_F(CrashSafety, ARequestThatKeepsEndingTheProgramIsAnsweredNotRetriedForEver)
{
    std::vector<std::string> lines = {"[OPDRACHT]", "AAN=ZENDPOST2", "VAN=ORDERS", "TERUGMELDING=.\\ANSWERS\\P.INI",
                                      "[ITEMS]"};
    for (int i = 1; i <= 6; ++i) lines.push_back("ITEM" + std::to_string(i) + "=I" + std::to_string(i));
    for (int i = 1; i <= 6; ++i) {
        lines.push_back("[I" + std::to_string(i) + "]");
        lines.push_back("OPDRACHT=RECV_HTTP");
    }
    WriteBytes(CommandDir() / "p.ini", CrLf(lines));
    fs::last_write_time(CommandDir() / "p.ini", fs::file_time_type::clock::now() - 60s);

    // Every run ends after one more item.
    for (int run = 0; run < 4; ++run) ASSERT_EQ(Run("after-item", 0), kFailPointExit) << "run " << run << Diagnostics();
    ASSERT_EQ(Run("after-item", 0), 0) << Diagnostics();
    const std::string answer = Answer("P");
    EXPECT_NE(answer.find("\r\nMELDING=Command file not processed: interrupted 4 times while processed\r\n"),
              std::string::npos)
        << answer << Diagnostics();
    EXPECT_TRUE(fs::exists(CommandDir() / "p.OUD"));
}

// How a journal gets damaged: cut short (a copy broken off), or written over.
struct Damage {
    const char* name;
    const char* failPoint;
    bool cutShort;
};

class DamagedJournal : public CrashSafety, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedJournal, EveryOpenRequestIsFoundInTheFolderAndAnsweredOnce)
{
    // R0 was answered before; its ".OUD" stays three days beside its answer.
    Command("R0", 180s);
    ASSERT_EQ(Run(), 0) << Diagnostics();
    const std::string answered = Answer("R0");
    ExpectComplete(answered, Diagnostics());

    Command("R1", 120s);
    Command("R2", 60s);
    ASSERT_EQ(Run(GetParam().failPoint, 0), kFailPointExit) << Diagnostics();

    const fs::path journal = WorkDir() / "Zendpost_Journal.db";
    // Everything in the one file first, as a journal closed in order leaves it.
    { zendpost::RequestJournal settle(journal); }
    ASSERT_FALSE(fs::exists(journal.string() + "-wal"));
    if (GetParam().cutShort) {
        // As a copy broken off halfway leaves it.
        fs::resize_file(journal, fs::file_size(journal) / 2);
    } else {
        std::string garbage(fs::file_size(journal), '\0');
        std::mt19937 random(7);
        for (char& c : garbage) c = static_cast<char>(random());
        WriteBytes(journal, garbage);
    }

    ASSERT_EQ(Run(), 0) << Diagnostics();
    for (const char* name : {"R1", "R2"}) {
        SCOPED_TRACE(name);
        ExpectComplete(Answer(name), Diagnostics());
        EXPECT_TRUE(fs::exists(CommandDir() / (std::string(name) + ".OUD")));
        EXPECT_FALSE(fs::exists(CommandDir() / (std::string(name) + ".ACT")));
    }
    // The answered request is not run again.
    EXPECT_EQ(Answer("R0"), answered);
    const std::string log = ChildProgram::Read(WorkDir() / "Zendpost_Log.csv");
    // Only R1 was open: R2 still waited as ".ini", R0 has its answer.
    EXPECT_EQ(Count(log, "Request taken up again from the command folder, the journal was damaged: "), 1u) << log;
    EXPECT_EQ(Count(log, "the journal was damaged: " + (CommandDir() / "R1.").string()), 1u) << log;
    EXPECT_EQ(Count(log, "is damaged ("), 1u) << log;
    const std::string errors = ChildProgram::Read(WorkDir() / "Zendpost_LogE.csv");
    EXPECT_NE(errors.find("Critical Error 0: Request journal " + journal.string() + " is damaged"), std::string::npos)
        << errors;

    // The damaged journal is kept aside; the new one answers nothing twice.
    int aside = 0;
    for (const auto& entry : fs::directory_iterator(WorkDir()))
        if (entry.path().filename().string().starts_with("Zendpost_Journal.db.damaged-")) ++aside;
    EXPECT_GE(aside, 1);
    for (const char* name : {"R0", "R1", "R2"}) fs::remove(CommandDir() / "ANSWERS" / (std::string(name) + ".INI"));
    ASSERT_EQ(Run(), 0) << Diagnostics();
    for (const char* name : {"R0", "R1", "R2"})
        EXPECT_FALSE(fs::exists(CommandDir() / "ANSWERS" / (std::string(name) + ".INI"))) << name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedJournal,
                         ::testing::Values(Damage{"CutShortWhileQueued", "after-item", true},
                                           Damage{"OverwrittenWhileQueued", "after-item", false},
                                           Damage{"CutShortWhileTaken", "after-claim", true},
                                           Damage{"OverwrittenWhileTaken", "after-claim", false}),
                         [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

} // namespace
