// The program itself: its informative options, the one-instance rule between real processes
// and the auto-run event as a second start leaves it.

#include "platform/AutoRunEvent.h"

#include "ProgramRun.h"
#include "StartUpTestSupport.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kBound = 30s;

class StartUpProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty command-file folder where the default settings look: the engine idles.
        fs::create_directories(root / "VELDAR32" / "SCHEDULER" / "ZENDPOST");
    }

    fs::path DataDir() const { return root / "VELDAR32" / "ZENDPOST"; }

    std::unique_ptr<ProgramRun> Start(const std::vector<std::string>& args, const std::string& tag)
    {
        auto run = std::make_unique<ProgramRun>(args, dir.path(), tag);
        EXPECT_TRUE(run->started());
        return run;
    }

    // The first instance has its desktop lock once its work folders are there.
    std::unique_ptr<ProgramRun> StartFirstInstance(const std::vector<std::string>& args = {})
    {
        auto first = Start(args, "first");
        const auto until = std::chrono::steady_clock::now() + kBound;
        while (!fs::is_directory(DataDir() / "MAIL_TMP" / "UNPACK") && first->running() &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(fs::is_directory(DataDir() / "MAIL_TMP" / "UNPACK"));
        EXPECT_TRUE(first->running()) << first->errors();
        return first;
    }

    TempDir dir;
    fs::path root = dir.path() / "root";
    ScopedEnv rootEnv{"ZENDPOST_ROOT", root.string()};
    ScopedEnv runtimeEnv{"ZENDPOST_RUNTIME_DIR", (dir.path() / "run").string()};
    ScopedEnv headlessEnv{"ZENDPOST_HEADLESS", "1"};
    ScopedEnv platformEnv{"QT_QPA_PLATFORM", "offscreen"};
};

struct InfoCase {
    std::vector<std::string> args;
    std::string expectedStart;
};

void PrintTo(const InfoCase& c, std::ostream* os)
{
    for (const auto& a : c.args) *os << a << ' ';
}

class InformativeOptionTest : public StartUpProgramTest, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(InformativeOptionTest, PrintsAndEndsBeforeStartingUp)
{
    auto run = Start(GetParam().args, "info");
    EXPECT_EQ(run->waitExit(kBound), 0);
    EXPECT_EQ(run->output().rfind(GetParam().expectedStart, 0), 0u) << run->output();
    // Nothing of start-up happened: no working directory, no lock.
    EXPECT_FALSE(fs::exists(root / "VELDAR32" / "ZENDPOST"));
    EXPECT_FALSE(fs::exists(dir.path() / "run"));
}

INSTANTIATE_TEST_SUITE_P(Options, InformativeOptionTest,
                         ::testing::Values(InfoCase{{"--version"}, "zendpost 5.1.6\n"},
                                           InfoCase{{"--help"}, "usage: zendpost"},
                                           InfoCase{{"-h"}, "usage: zendpost"},
                                           InfoCase{{"FORCEAUTO", "--version"}, "zendpost 5.1.6\n"}));

class UnknownOptionTest : public StartUpProgramTest, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(UnknownOptionTest, PrintsTheUsageAndEndsWithCodeTwo)
{
    auto run = Start(GetParam(), "unknown");
    EXPECT_EQ(run->waitExit(kBound), 2);
    EXPECT_NE(run->errors().find("usage: zendpost"), std::string::npos) << run->errors();
    EXPECT_EQ(run->output(), "");
    EXPECT_FALSE(fs::exists(root / "VELDAR32" / "ZENDPOST"));
    EXPECT_FALSE(fs::exists(dir.path() / "run"));
}

INSTANTIATE_TEST_SUITE_P(Options, UnknownOptionTest,
                         ::testing::Values(std::vector<std::string>{"--bogus"}, std::vector<std::string>{"-x"},
                                           std::vector<std::string>{"AUTO", "-v"}, std::vector<std::string>{"-"}));

TEST_F(StartUpProgramTest, SecondStartEndsAtOnceAndAutoLeavesTheEvent)
{
    auto first = StartFirstInstance();
    for (const std::string word : {"", "AUTO", "HIDDEN"}) {
        auto second = Start(word.empty() ? std::vector<std::string>{} : std::vector<std::string>{word}, "second");
        EXPECT_EQ(second->waitExit(kBound), 0) << word << ": " << second->errors();
    }
    // The first start ("") reset the event; neither later start changed it.
    auto event = zendpost::AutoRunEvent::Open("ZENDPOST_AFSLUIT_EVENT");
    ASSERT_NE(event, nullptr);
    EXPECT_FALSE(event->IsSet());

    EXPECT_TRUE(first->running());
    EXPECT_EQ(first->terminate(), 0);
}

TEST_F(StartUpProgramTest, ForceAutoAsSecondStartSignalsTheRunningInstance)
{
    auto first = StartFirstInstance();
    auto second = Start({"FORCEAUTO"}, "second");
    EXPECT_EQ(second->waitExit(kBound), 0) << second->errors();

    auto event = zendpost::AutoRunEvent::Open("ZENDPOST_AFSLUIT_EVENT");
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(event->IsSet());
    // Signalled, the running instance may already have closed on its empty queue.
    EXPECT_EQ(first->terminate(), 0);
}

// The user service (no display) and a desktop start on the same account: one working folder,
// one agent.
TEST_F(StartUpProgramTest, ADesktopStartBesideTheServiceEndsAtOnce)
{
    auto service = StartFirstInstance({"HIDDEN"});
    ScopedEnv display{"DISPLAY", ":zendpost-test"};
    auto desktop = Start({"HIDDEN"}, "desktop");
    EXPECT_EQ(desktop->waitExit(kBound), 0) << desktop->errors();
    EXPECT_NE(desktop->errors().find("Zendpost already runs on " + DataDir().string()), std::string::npos)
        << desktop->errors();
    EXPECT_TRUE(service->running());
    EXPECT_EQ(service->terminate(), 0);
}

TEST_F(StartUpProgramTest, DebugSecondStartStaysAliveUntilEnded)
{
    auto first = StartFirstInstance();
    auto second = Start({"/DEBUG"}, "second");
    EXPECT_EQ(second->waitExit(1500ms), std::nullopt) << second->errors();
    EXPECT_TRUE(second->running());
    EXPECT_EQ(second->terminate(), 0);

    EXPECT_TRUE(first->running());
    EXPECT_EQ(first->terminate(), 0);
}

TEST_F(StartUpProgramTest, TheLockIsFreeAgainOnceTheFirstInstanceHasEnded)
{
    {
        auto first = StartFirstInstance();
        EXPECT_EQ(first->terminate(), 0);
    }
    fs::remove_all(DataDir() / "MAIL_TMP");
    auto next = StartFirstInstance();
    EXPECT_EQ(next->terminate(), 0);
}

TEST_F(StartUpProgramTest, AWorkingDirectoryThatCannotBeMadeEndsWithARunTimeError)
{
    WriteBytes(dir.path() / "plainfile", "x");
    ScopedEnv badRoot("ZENDPOST_ROOT", (dir.path() / "plainfile").string());
    auto run = Start({}, "bad");
    const auto code = run->waitExit(kBound);
    ASSERT_TRUE(code.has_value());
    EXPECT_NE(*code, 0);
    EXPECT_NE(run->errors().find("Run-time error"), std::string::npos) << run->errors();
}

} // namespace

TEST_F(StartUpProgramTest, TermEndsAWindowedProgramWithoutAsking)
{
    // A window on screen (offscreen here), which would ask "Close Zendpost?" on a close.
    ScopedEnv windowed{"ZENDPOST_HEADLESS", "0"};
    ScopedEnv display{"DISPLAY", ":zendpost-test"};
    auto first = StartFirstInstance();
    std::this_thread::sleep_for(500ms);
    const auto code = first->terminate(kBound);
    ASSERT_TRUE(code.has_value()) << "still running: the question held the end up\n" << first->errors();
    EXPECT_EQ(*code, 0) << first->errors();
}
