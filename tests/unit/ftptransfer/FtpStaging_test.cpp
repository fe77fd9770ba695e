// The FTP procedure's staging folder: the names it can hold, a fresh folder for each item, and
// staged files renamed to the names they go to the server under.

#include "engine/ProcessValues.h"
#include "network/FtpStaging.h"

#include "TestTempDir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zendpost::FtpStaging;

TEST(FtpStaging, UsableLocalNames)
{
    const std::pair<std::string, bool> cases[] = {
        {"report.csv", true},
        {"with blank and ümlaut.txt", true},
        {std::string(255, 'a'), true},
        {std::string(256, 'a'), false},
        {"line\nbreak.txt", false},
        {"tab\t.txt", false},
        {"del\x7F.txt", false},
        {std::string("nul") + '\0' + ".txt", false},
    };
    for (const auto& [name, usable] : cases) EXPECT_EQ(FtpStaging::UsableLocalName(name), usable) << name.size();
}

class StagingFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = zendpost::Process();
        zendpost::Process().strFtpTmpDir = Staging().string();
    }
    void TearDown() override { zendpost::Process() = saved_; }

    fs::path Staging() const { return dir_.path() / "FTP_TMP"; }
    void Put(const std::string& name, const std::string& text) const { std::ofstream(Staging() / name) << text; }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(Staging() / name);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    zendpost_test::TempDir dir_;
    zendpost::ProcessValues saved_;
};

TEST_F(StagingFolder, PrepareLeavesItEmptyAndSweepsTheOldFilesAway)
{
    fs::create_directories(Staging());
    Put("old1.bin", "1");
    Put("old2.bin", "2");
    FtpStaging staging;
    staging.Prepare();
    EXPECT_TRUE(fs::is_empty(Staging()));
    // Moved aside beside it at once, removed beside the event loop.
    const fs::path aside = dir_.path() / ".FTP_TMP.old";
    for (int i = 0; i < 500 && !(fs::exists(aside) && fs::is_empty(aside)); ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(aside));
    EXPECT_TRUE(fs::is_empty(aside));
}

TEST_F(StagingFolder, StagedFilesTakeTheNamesPickedForThem)
{
    fs::create_directories(Staging());
    Put("a.txt", "A");
    Put("b.txt", "B");
    std::vector<std::string> seen;
    FtpStaging staging;
    const std::error_code ec =
        staging.RenameToFreeNames([&](const std::string& name, const std::vector<std::string>& staged) {
            seen = staged;
            return name == "a.txt" ? std::string("a(1).txt") : name;
        });
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(seen, (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_FALSE(fs::exists(Staging() / "a.txt"));
    EXPECT_EQ(Read("a(1).txt"), "A");
    EXPECT_EQ(Read("b.txt"), "B");
}

TEST_F(StagingFolder, AFailedRenameIsReportedAndStopsTheRenaming)
{
    fs::create_directories(Staging() / "taken" / "inside");
    Put("a.txt", "A");
    Put("b.txt", "B");
    FtpStaging staging;
    // A folder of that name holds something: the file cannot take its place.
    const std::error_code ec = staging.RenameToFreeNames([](const std::string& name, const std::vector<std::string>&) {
        return name == "a.txt" ? "taken" : name + ".2";
    });
    EXPECT_TRUE(ec);
    EXPECT_EQ(Read("a.txt"), "A");
    EXPECT_EQ(Read("b.txt"), "B");
    EXPECT_FALSE(fs::exists(Staging() / "b.txt.2"));
}

} // namespace
