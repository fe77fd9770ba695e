#include "DurableFile.h"

#include "TestEnvVar.h"
#include "TestFiles.h"
#include "TestTempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace veldar;
using namespace zendpost_test;
namespace fs = std::filesystem;

namespace {

struct NumberCase {
    const char* name;
    int n;
    const char* expected;
};

class NumberedNameTable : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberedNameTable, PutsTheNumberBeforeTheExtension)
{
    EXPECT_EQ(NumberedName(GetParam().name, GetParam().n), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NumberedNameTable,
    ::testing::Values(NumberCase{"a.txt", 1, "a(1).txt"}, NumberCase{"a.txt", 2, "a(2).txt"},
                      NumberCase{"data.tar.gz", 3, "data.tar(3).gz"}, NumberCase{"README", 1, "README(1)"},
                      NumberCase{"r.csv", 999, "r(999).csv"}, NumberCase{"a b.TXT", 12, "a b(12).TXT"},
                      // A leading dot is part of a hidden name, never an extension's dot.
                      NumberCase{".profile", 1, ".profile(1)"}, NumberCase{".notes.txt", 2, ".notes(2).txt"},
                      NumberCase{"name.", 4, "name(4)."},
                      NumberCase{"", 1, "(1)"}));

// A pipe takes only part of a large write at a time: the rest must follow.
TEST(DurableFile, WriteAllAndReadAllCarryOnAfterShortTransfers)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string data(3 << 20, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 % 251);
    std::string got;
    bool readOk = false;
    std::thread reader([&] { readOk = ReadAll(fds[0], got); });
    const bool written = WriteAll(fds[1], data);
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    EXPECT_TRUE(written);
    EXPECT_TRUE(readOk);
    EXPECT_EQ(got, data);
}

TEST(DurableFile, RefusalsAreReportedWithTheSystemsError)
{
    TempDir dir;
    const fs::path file = dir.path() / "f";
    WriteFile(file, "abc");
    const int readOnly = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(readOnly, 0);
    errno = 0;
    EXPECT_FALSE(WriteAll(readOnly, "x"));
    EXPECT_EQ(errno, EBADF);
    // Nothing to write is no failure, whatever the descriptor.
    EXPECT_TRUE(WriteAll(readOnly, ""));
    ::close(readOnly);

    const int writeOnly = ::open(file.c_str(), O_WRONLY);
    ASSERT_GE(writeOnly, 0);
    std::string out = "kept";
    EXPECT_FALSE(ReadAll(writeOnly, out));
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(out, "kept");
    ::close(writeOnly);
}

TEST(DurableFile, CopyAllCopiesEveryBlockAndTellsWhichSideFailed)
{
    TempDir dir;
    std::string content(200000, 'x');
    content += "end";
    WriteFile(dir.path() / "in", content);
    const int in = ::open((dir.path() / "in").c_str(), O_RDONLY);
    const int out = ::open((dir.path() / "out").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    EXPECT_EQ(CopyAll(in, out), CopyOutcome::Copied);
    ::close(out);
    EXPECT_EQ(ReadBytes(dir.path() / "out"), content);

    ASSERT_EQ(::lseek(in, 0, SEEK_SET), 0);
    EXPECT_EQ(CopyAll(in, in), CopyOutcome::WriteFailed);
    const int writeOnly = ::open((dir.path() / "out").c_str(), O_WRONLY);
    EXPECT_EQ(CopyAll(writeOnly, out), CopyOutcome::ReadFailed);
    ::close(writeOnly);
    ::close(in);
}

TEST(DurableFile, ReadInBlocksHandsOnBlocksOfTheGivenSizeAndStopsWhenRefused)
{
    TempDir dir;
    WriteFile(dir.path() / "in", std::string(10, 'a'));
    const int in = ::open((dir.path() / "in").c_str(), O_RDONLY);
    ASSERT_GE(in, 0);
    std::vector<std::size_t> sizes;
    EXPECT_EQ(ReadInBlocks(in, [&](std::string_view block) { sizes.push_back(block.size()); return true; }, 4),
              CopyOutcome::Copied);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{4, 4, 2}));

    ASSERT_EQ(::lseek(in, 0, SEEK_SET), 0);
    int calls = 0;
    EXPECT_EQ(ReadInBlocks(in, [&](std::string_view) { return ++calls < 2; }, 4), CopyOutcome::WriteFailed);
    EXPECT_EQ(calls, 2);
    ::close(in);
}

TEST(DurableFile, SyncFileTellsAFileItCouldNotOpen)
{
    TempDir dir;
    WriteFile(dir.path() / "real", "data");
    fs::create_symlink(dir.path() / "real", dir.path() / "link");
    EXPECT_EQ(SyncFile(dir.path() / "real"), SyncOutcome::Synced);
    EXPECT_EQ(SyncFile(dir.path() / "link"), SyncOutcome::Synced);
    EXPECT_EQ(SyncFile(dir.path() / "link", false), SyncOutcome::NotOpened);
    EXPECT_EQ(SyncFile(dir.path() / "gone"), SyncOutcome::NotOpened);
    EXPECT_EQ(errno, ENOENT);
}

TEST(DurableFile, SyncFolderNeedsAFolder)
{
    TempDir dir;
    WriteFile(dir.path() / "file", "data");
    EXPECT_TRUE(SyncFolder(dir.path()));
    EXPECT_FALSE(SyncFolder(dir.path() / "file"));
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_FALSE(SyncFolder(dir.path() / "missing"));
    EXPECT_EQ(errno, ENOENT);
}

} // namespace
