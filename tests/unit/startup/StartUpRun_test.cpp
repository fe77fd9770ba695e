#include "core/StartUp.h"
#include "platform/AutoRunEvent.h"
#include "platform/InstanceLock.h"

#include "StartUpTestSupport.h"

#include "RunError.h"
#include "h_IniFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zendpost {
namespace {

constexpr std::uintmax_t kLimit = 2'097'152;
const std::string kDesktop = "1000-:0";

class StartUpRunTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(appDir); }

    StartUpEnvironment Env() const { return {root, appDir.string(), kDesktop}; }
    fs::path DataDir() const { return root / "VELDAR32" / "ZENDPOST"; }

    TempDir dir;
    ScopedEnv runtime{"ZENDPOST_RUNTIME_DIR", (dir.path() / "run").string()};
    fs::path root = dir.path() / "root";
    fs::path appDir = dir.path() / "program";
};

TEST_F(StartUpRunTest, FirstStartSetsEveryValueAndMakesTheFolders)
{
    StartUp startUp(Env());
    ProcessValues values;
    const StartUpResult result = startUp.Run("HIDDEN", values);

    EXPECT_EQ(result.action, StartUpAction::OpenWindows);
    EXPECT_EQ(result.strCommandLine, "HIDDEN");
    EXPECT_TRUE(startUp.holdsDesktop());
    EXPECT_FALSE(values.bDebug);
    EXPECT_EQ(values.strCommandLine, "HIDDEN");
    EXPECT_EQ(values.strAppPath, appDir.string());
    EXPECT_EQ(values.strDataDir, DataDir().string());
    EXPECT_EQ(values.strIniFile, (DataDir() / "QLX_MAIL.Ini").string());
    ASSERT_NE(values.hAutoRunEvent, nullptr);
    EXPECT_EQ(values.hAutoRunEvent, startUp.autoRunEvent());

    for (const char* folder : {"FTP_TMP", "DEBUG", "MAIL_TMP", "MAIL_TMP/UNPACK"})
        EXPECT_TRUE(fs::is_directory(DataDir() / folder)) << folder;
}

TEST_F(StartUpRunTest, ExistingWorkingDirectoryIsLeftAsItIs)
{
    fs::create_directories(DataDir() / "MAIL_TMP");
    WriteBytes(DataDir() / "MAIL_TMP" / "keep.eml", "mail");
    WriteBytes(DataDir() / "Zendpost_Log.csv", "line\r\n");

    StartUp startUp(Env());
    ProcessValues values;
    ASSERT_EQ(startUp.Run("", values).action, StartUpAction::OpenWindows);
    EXPECT_EQ(ReadBytes(DataDir() / "MAIL_TMP" / "keep.eml"), "mail");
    EXPECT_EQ(ReadBytes(DataDir() / "Zendpost_Log.csv"), "line\r\n");
    EXPECT_TRUE(fs::is_directory(DataDir() / "MAIL_TMP" / "UNPACK"));
}

TEST_F(StartUpRunTest, SettingsFileBesideTheProgramIsCopiedOnlyWhileMissing)
{
    const std::string shipped = "[System]\r\nZEL=JA\r\n";
    WriteBytes(appDir / "QLX_MAIL.Ini", shipped);
    {
        StartUp startUp(Env());
        ProcessValues values;
        EXPECT_EQ(startUp.Run("", values).settings, SettingsAtStart::Copied);
        EXPECT_EQ(ReadBytes(values.strIniFile), shipped);
        EXPECT_TRUE(values.bZel);
        struct stat st {};
        ASSERT_EQ(::stat(values.strIniFile.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }

    const std::string edited = "[System]\r\nZEL=NEE\r\n";
    WriteBytes(DataDir() / "QLX_MAIL.Ini", edited);
    WriteBytes(appDir / "QLX_MAIL.Ini", "[System]\r\nZEL=JA\r\n[Other]\r\nX=1\r\n");
    StartUp again(Env());
    ProcessValues values;
    EXPECT_EQ(again.Run("", values).settings, SettingsAtStart::Found);
    EXPECT_EQ(ReadBytes(values.strIniFile), edited);
    EXPECT_FALSE(values.bZel);
}

TEST_F(StartUpRunTest, NoSettingsFileAnywhereIsNoFailure)
{
    StartUp startUp(Env());
    ProcessValues values;
    const StartUpResult result = startUp.Run("", values);
    EXPECT_EQ(result.action, StartUpAction::OpenWindows);
    // Made at this start: the program around it opens the settings and makes the command folder.
    EXPECT_EQ(result.settings, SettingsAtStart::Created);
    EXPECT_FALSE(values.bZel);
}

struct ZelCase {
    std::string value;
    bool expected;
};

void PrintTo(const ZelCase& c, std::ostream* os) { *os << c.value; }

class ZelTest : public StartUpRunTest, public ::testing::WithParamInterface<ZelCase> {};

TEST_P(ZelTest, ZelIsJaInAnyCase)
{
    fs::create_directories(DataDir());
    WriteBytes(DataDir() / "QLX_MAIL.Ini", "[System]\r\nZEL=" + GetParam().value + "\r\n");
    StartUp startUp(Env());
    ProcessValues values;
    startUp.Run("", values);
    EXPECT_EQ(values.bZel, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, ZelTest,
                         ::testing::Values(ZelCase{"JA", true}, ZelCase{"ja", true}, ZelCase{"Ja", true},
                                           ZelCase{"NEE", false}, ZelCase{"JAA", false}, ZelCase{"1", false},
                                           ZelCase{"AAN", false}));

TEST_F(StartUpRunTest, TellsTheSuiteWhereTheProgramIs)
{
    fs::create_directories(root / "VELDAR32");
    WriteBytes(root / "VELDAR32" / "computer.ini", "[ALGEMEEN]\r\nDrive+Map Boekhouding.exe=/opt/boek\r\n");

    StartUp startUp(Env());
    ProcessValues values;
    startUp.Run("", values);

    const std::string ini = (root / "VELDAR32" / "computer.ini").string();
    veldar::h_IniFile reader;
    EXPECT_EQ(reader.GetIniEntry("ALGEMEEN", "Drive+Map Zendpost.exe", ini, "?"), appDir.string());
    EXPECT_EQ(reader.GetIniEntry("ALGEMEEN", "Drive+Map Boekhouding.exe", ini, "?"), "/opt/boek");
    EXPECT_NE(ReadBytes(ini).find("Drive+Map Zendpost.exe=" + appDir.string() + "\r\n"), std::string::npos);
}

TEST_F(StartUpRunTest, AFolderThatCannotBeMadeEndsStartUp)
{
    WriteBytes(dir.path() / "plainfile", "x");
    StartUp startUp({dir.path() / "plainfile", appDir.string(), kDesktop});
    ProcessValues values;
    EXPECT_THROW(startUp.Run("", values), veldar::RunError);
}

struct EventCase {
    std::string commandLine;
    bool setBefore;
    bool setAfter;
};

void PrintTo(const EventCase& c, std::ostream* os)
{
    *os << '"' << c.commandLine << "\" " << c.setBefore << "->" << c.setAfter;
}

class FirstInstanceEventTest : public StartUpRunTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(FirstInstanceEventTest, WordDecidesTheEvent)
{
    const auto& c = GetParam();
    auto ours = AutoRunEvent::Open(kAutoRunEventName);
    ASSERT_NE(ours, nullptr);
    if (c.setBefore) ours->Set();

    StartUp startUp(Env());
    ProcessValues values;
    EXPECT_EQ(startUp.Run(c.commandLine, values).action, StartUpAction::OpenWindows);
    EXPECT_EQ(ours->IsSet(), c.setAfter);
}

INSTANTIATE_TEST_SUITE_P(Words, FirstInstanceEventTest,
                         ::testing::Values(EventCase{"AUTO", false, true}, EventCase{"auto", false, true},
                                           EventCase{"FORCEAUTO", false, true}, EventCase{"", true, false},
                                           EventCase{"  ", true, false}, EventCase{"HIDDEN", true, false},
                                           EventCase{"hidden", true, true}, EventCase{"other", true, true},
                                           EventCase{"other", false, false}, EventCase{"/DEBUG", true, true}));

struct SecondCase {
    std::string commandLine;
    bool setBefore;
    StartUpAction action;
    bool setAfter;
};

void PrintTo(const SecondCase& c, std::ostream* os)
{
    *os << '"' << c.commandLine << "\" " << c.setBefore << "->" << c.setAfter;
}

class SecondInstanceTest : public StartUpRunTest, public ::testing::WithParamInterface<SecondCase> {
protected:
    // Another instance holds `running`; this start must leave before the rotation and the
    // work folders, with the answer of the case.
    void ExpectSecondStart(std::unique_ptr<InstanceLock> running)
    {
        const auto& c = GetParam();
        ASSERT_NE(running, nullptr);
        auto ours = AutoRunEvent::Open(kAutoRunEventName);
        ASSERT_NE(ours, nullptr);
        if (c.setBefore) ours->Set();
        fs::create_directories(DataDir());
        WriteFileOfSize(DataDir() / "Zendpost_Log.csv", kLimit + 1);

        StartUp startUp(Env());
        ProcessValues values;
        const StartUpResult result = startUp.Run(c.commandLine, values);
        EXPECT_EQ(result.action, c.action);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_FALSE(startUp.holdsDesktop());
        EXPECT_EQ(ours->IsSet(), c.setAfter);
        EXPECT_TRUE(fs::exists(DataDir() / "Zendpost_Log.csv"));
        EXPECT_FALSE(fs::exists(DataDir() / "FTP_TMP"));
    }
};

TEST_P(SecondInstanceTest, QuitsOrStaysAndSignalsOnlyWhenForced)
{
    ExpectSecondStart(InstanceLock::Acquire(kDesktop));
}

// Another display, the same working folder (a user service beside a desktop start): the same
// answer as a second start on one desktop, and the desktop is free again afterwards.
TEST_P(SecondInstanceTest, OnTheSameWorkingFolderFromAnotherDesktopQuitsTheSameWay)
{
    fs::create_directories(DataDir());
    std::error_code why;
    ExpectSecondStart(InstanceLock::AcquireFile(WorkingFolderLockFile(DataDir().string()), why));
    EXPECT_NE(InstanceLock::Acquire(kDesktop), nullptr);
}

TEST_F(StartUpRunTest, TwoDesktopsOnOneWorkingFolderRunOneAgent)
{
    StartUp first({root, appDir.string(), "1000-headless"});
    ProcessValues firstValues;
    ASSERT_EQ(first.Run("HIDDEN", firstValues).action, StartUpAction::OpenWindows);
    EXPECT_EQ(InstanceLock::HolderOf(WorkingFolderLockFile(firstValues.strDataDir)), static_cast<long>(::getpid()));

    StartUp second(Env());
    ProcessValues secondValues;
    EXPECT_EQ(second.Run("HIDDEN", secondValues).action, StartUpAction::Quit);

    // Another working folder (another drive root) is another agent.
    StartUp elsewhere({dir.path() / "root2", appDir.string(), "1000-:9"});
    ProcessValues elsewhereValues;
    EXPECT_EQ(elsewhere.Run("HIDDEN", elsewhereValues).action, StartUpAction::OpenWindows);
}

INSTANTIATE_TEST_SUITE_P(
    Words, SecondInstanceTest,
    ::testing::Values(SecondCase{"", false, StartUpAction::Quit, false}, SecondCase{"", true, StartUpAction::Quit, true},
                      SecondCase{"AUTO", false, StartUpAction::Quit, false},
                      SecondCase{"AUTO", true, StartUpAction::Quit, true},
                      SecondCase{"HIDDEN", true, StartUpAction::Quit, true},
                      SecondCase{"FORCEAUTO", false, StartUpAction::Quit, true},
                      SecondCase{" forceauto ", false, StartUpAction::Quit, true},
                      SecondCase{"/DEBUG", false, StartUpAction::StayAlive, false},
                      SecondCase{"/DEBUG", true, StartUpAction::StayAlive, true},
                      SecondCase{" /DEBUG", false, StartUpAction::Quit, false}));

TEST_F(StartUpRunTest, RotatesTheFourLogFilesThatGrewTooLarge)
{
    fs::create_directories(DataDir());
    WriteFileOfSize(DataDir() / "Zendpost_Log.csv", kLimit + 1, 'a');
    WriteFileOfSize(DataDir() / "Zendpost_LogE.csv", kLimit, 'b');
    WriteFileOfSize(DataDir() / "Zendpost_trace.txt", kLimit + 100, 'c');
    WriteBytes(DataDir() / "Zendpost_trace.OLD", "older");
    WriteFileOfSize(DataDir() / "Zendpost_Proc.dat", 3 * kLimit, 'd');

    StartUp startUp(Env());
    ProcessValues values;
    startUp.Run("", values);

    EXPECT_FALSE(fs::exists(DataDir() / "Zendpost_Log.csv"));
    EXPECT_EQ(fs::file_size(DataDir() / "Zendpost_Log.OLD"), kLimit + 1);
    EXPECT_EQ(fs::file_size(DataDir() / "Zendpost_LogE.csv"), kLimit);
    EXPECT_FALSE(fs::exists(DataDir() / "Zendpost_LogE.OLD"));
    EXPECT_EQ(fs::file_size(DataDir() / "Zendpost_trace.OLD"), kLimit + 100);
    EXPECT_EQ(fs::file_size(DataDir() / "Zendpost_Proc.OLD"), 3 * kLimit);
}

struct RotateCase {
    std::optional<std::uintmax_t> size; // nullopt: no file
    bool olderOldFile;
    bool rotated;
};

void PrintTo(const RotateCase& c, std::ostream* os)
{
    if (c.size)
        *os << *c.size << " bytes";
    else
        *os << "no file";
    if (c.olderOldFile) *os << ", older .OLD";
}

class RotateLogFileTest : public ::testing::TestWithParam<RotateCase> {};

TEST_P(RotateLogFileTest, OnlyOverTwoMebibytes)
{
    const auto& c = GetParam();
    TempDir dir;
    const fs::path log = dir.path() / "Zendpost_Log.csv";
    const fs::path old = dir.path() / "Zendpost_Log.OLD";
    if (c.size) WriteFileOfSize(log, *c.size);
    if (c.olderOldFile) WriteBytes(old, "older");

    RotateLogFile(log.string());

    if (c.rotated) {
        EXPECT_FALSE(fs::exists(log));
        ASSERT_TRUE(fs::exists(old));
        EXPECT_EQ(fs::file_size(old), *c.size);
    } else {
        EXPECT_EQ(fs::exists(log), c.size.has_value());
        if (c.size) {
            EXPECT_EQ(fs::file_size(log), *c.size);
        }
        EXPECT_EQ(fs::exists(old), c.olderOldFile);
        if (c.olderOldFile) {
            EXPECT_EQ(ReadBytes(old), "older");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RotateLogFileTest,
                         ::testing::Values(RotateCase{std::nullopt, false, false}, RotateCase{std::nullopt, true, false},
                                           RotateCase{0, false, false}, RotateCase{kLimit - 1, false, false},
                                           RotateCase{kLimit, true, false}, RotateCase{kLimit + 1, false, true},
                                           RotateCase{kLimit + 1, true, true}));

} // namespace
} // namespace zendpost
