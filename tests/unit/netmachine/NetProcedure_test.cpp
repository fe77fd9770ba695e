// The work-folder listing the transfer procedures share: which entries count as files, in
// which order, and what each way of clearing a folder leaves behind; and one look of a step
// that waits for a client.

#include "network/NetProcedure.h"

#include "TestTempDir.h"

#include "StateMchn.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using zendpost::FileLinks;

// b.txt and a.txt, a link to a.txt, a subfolder with a file, a link to the subfolder, a
// dangling link and a named pipe.
void Populate(const fs::path& folder)
{
    std::ofstream(folder / "b.txt") << "b";
    std::ofstream(folder / "a.txt") << "a";
    fs::create_symlink(folder / "a.txt", folder / "c-link");
    fs::create_directory(folder / "sub");
    std::ofstream(folder / "sub" / "inner.txt") << "i";
    fs::create_directory_symlink(folder / "sub", folder / "d-dirlink");
    fs::create_symlink(folder / "gone", folder / "e-dangling");
    ASSERT_EQ(::mkfifo((folder / "f-fifo").c_str(), 0600), 0);
}

std::set<std::string> Entries(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

TEST(NetProcedureFolders, ListsRegularFilesSortedLinksOnlyWhenAsked)
{
    zendpost_test::TempDir dir;
    Populate(dir.path());
    EXPECT_EQ(zendpost::FileNamesIn(dir.path()), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(zendpost::FileNamesIn(dir.path(), FileLinks::Include),
              (std::vector<std::string>{"a.txt", "b.txt", "c-link"}));
    EXPECT_EQ(zendpost::FilesIn(dir.path()), (std::vector<fs::path>{dir.path() / "a.txt", dir.path() / "b.txt"}));
}

TEST(NetProcedureFolders, AMissingFolderHasNoFilesAndIsNoError)
{
    zendpost_test::TempDir dir;
    const fs::path missing = dir.path() / "missing";
    EXPECT_TRUE(zendpost::FilesIn(missing).empty());
    EXPECT_NO_THROW(zendpost::RemoveFilesIn(missing));
    EXPECT_NO_THROW(zendpost::EmptyFolder(missing));
}

struct ClearCase {
    const char* name;
    std::function<void(const fs::path&)> clear;
    std::set<std::string> left;
};

class NetProcedureClear : public ::testing::TestWithParam<ClearCase> {};

TEST_P(NetProcedureClear, LeavesWhatItDoesNotCountAsAFile)
{
    zendpost_test::TempDir dir;
    Populate(dir.path());
    GetParam().clear(dir.path());
    EXPECT_EQ(Entries(dir.path()), GetParam().left);
    // Subfolders are never entered.
    EXPECT_TRUE(fs::exists(dir.path() / "sub" / "inner.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, NetProcedureClear,
    ::testing::Values(
        ClearCase{"RemoveFiles", [](const fs::path& f) { zendpost::RemoveFilesIn(f); },
                  {"c-link", "sub", "d-dirlink", "e-dangling", "f-fifo"}},
        ClearCase{"RemoveFilesAndLinks", [](const fs::path& f) { zendpost::RemoveFilesIn(f, FileLinks::Include); },
                  {"sub", "d-dirlink", "e-dangling", "f-fifo"}},
        ClearCase{"EmptyFolder", [](const fs::path& f) { zendpost::EmptyFolder(f); }, {"sub"}}),
    [](const ::testing::TestParamInfo<ClearCase>& info) { return std::string(info.param.name); });

struct WaitCase {
    const char* name;
    bool busy;
    double deadlineMs; // deadline A before the look; 0: passed
    int progress;      // -1: no progress function; 0: no progress since the last look; 1: progress
    double rearmMs;
    zendpost::ClientWait expected;
    bool progressAsked;
    bool deadlinePassedAfter;
};

class AwaitClientLook : public ::testing::TestWithParam<WaitCase> {};

TEST_P(AwaitClientLook, FinishesTimesOutOrMovesTheDeadline)
{
    const WaitCase& c = GetParam();
    veldar::StateMchn machine;
    machine.SetTimeOutA(c.deadlineMs);
    bool asked = false;
    std::function<bool()> progressed;
    if (c.progress >= 0) progressed = [&] { asked = true; return c.progress == 1; };
    EXPECT_EQ(zendpost::AwaitClient(machine, c.busy, progressed, {c.rearmMs, 100}), c.expected);
    EXPECT_EQ(asked, c.progressAsked);
    EXPECT_EQ(machine.CheckTimeoutA(), c.deadlinePassedAfter);
}

using zendpost::ClientWait;
INSTANTIATE_TEST_SUITE_P(
    Looks, AwaitClientLook,
    ::testing::Values(
        // An idle client has finished, whatever its deadline; its progress is left for later.
        WaitCase{"IdleAfterTheDeadline", false, 0, 1, 60000, ClientWait::Finished, false, true},
        WaitCase{"BusyWithinItsTime", true, 60000, 0, 60000, ClientWait::Working, true, false},
        WaitCase{"BusyAndStalled", true, 0, 0, 60000, ClientWait::TimedOut, true, true},
        // Progress seen at the look that would have timed out moves the deadline instead.
        WaitCase{"BusyAndMoving", true, 0, 1, 60000, ClientWait::Working, true, false},
        WaitCase{"ProgressThatMovesNoDeadline", true, 0, 1, 0, ClientWait::TimedOut, true, true},
        WaitCase{"NoProgressToSee", true, 0, -1, 60000, ClientWait::TimedOut, false, true}),
    [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

} // namespace
