/*
 * Tests Kopieer_Naar_Map and Verplaats_Naar_Map, which put a file into a folder and return the
 * path they wrote. One table of cases drives both, so a copy and a move must produce the same
 * names. A free name is used as it is. A taken name, compared without regard to case, gets the
 * lowest free "(n)" before its last extension. When overwrite is set, the existing file is
 * replaced under its existing name instead. A move within one file system keeps the inode; across
 * file systems the file is copied and the source removed. A missing source gives an empty string,
 * while a missing or unwritable folder, or all 999 numbers taken, throws veldar::RunError.
 */
#include "network/CopyToFolder.h"

#include "RunError.h"
#include "TestFiles.h"
#include "TestTempDir.h"

#include <gtest/gtest.h>

#include <set>

#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using zendpost_test::ReadBytes;
using zendpost_test::TempDir;
using zendpost_test::WriteFile;
using zendpost::Kopieer_Naar_Map;
using zendpost::Verplaats_Naar_Map;

namespace {

// Lists the plain file names in `dir`, so that a test sees any extra file, such as a leftover
// temporary.
std::set<std::string> namesIn(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// `label` becomes the test's name through CaseName.
struct CopyCase {
    const char* label;
    std::string source;                 // name of the file copied
    std::vector<std::string> present;   // names already in the target folder
    bool overwrite;
    std::string expected;               // name written
};

// The source file and the target folder of a case, with what the folder held before.
class NameCase : public ::testing::TestWithParam<CopyCase> {
protected:
    // Each file already present holds "old " plus its own name, so a replaced file can be told
    // apart from one left alone.
    void SetUp() override
    {
        const CopyCase& c = GetParam();
        fs::create_directories(dst);
        WriteFile(src / c.source, "new content");
        for (const auto& name : c.present) WriteFile(dst / name, "old " + name);
    }

    // The name written holds the new content; everything that was there before is untouched,
    // unless it was the one replaced; nothing else is left in the folder.
    void ExpectWritten(const std::string& written) const
    {
        const CopyCase& c = GetParam();
        // The returned string is the target folder joined with the expected name.
        EXPECT_EQ(written, (dst / c.expected).string());
        EXPECT_EQ(ReadBytes(dst / c.expected), "new content");
        for (const auto& name : c.present)
            if (name != c.expected) {
                EXPECT_EQ(ReadBytes(dst / name), "old " + name) << name;
            }
        std::set<std::string> expectedNames(c.present.begin(), c.present.end());
        expectedNames.insert(c.expected);
        EXPECT_EQ(namesIn(dst), expectedNames) << "no temporary file is left behind";
    }

    TempDir tmp;
    fs::path src = tmp.path() / "src";
    fs::path dst = tmp.path() / "dst";
};

class CopyTable : public NameCase {};

TEST_P(CopyTable, WritesTheExpectedName)
{
    const CopyCase& c = GetParam();
    ExpectWritten(Kopieer_Naar_Map((src / c.source).string(), dst.string(), c.overwrite));
    EXPECT_TRUE(fs::exists(src / c.source)) << "the source stays";
}

const auto kNameCases = ::testing::Values(
    CopyCase{"free", "a.txt", {}, false, "a.txt"},
    CopyCase{"taken", "a.txt", {"a.txt"}, false, "a(1).txt"},
    CopyCase{"gap", "a.txt", {"a.txt", "a(1).txt", "a(3).txt"}, false, "a(2).txt"},
    CopyCase{"overwrite", "a.txt", {"a.txt", "a(1).txt"}, true, "a.txt"},
    CopyCase{"other case taken", "Report.PDF", {"report.pdf"}, false, "Report(1).PDF"},
    CopyCase{"other case replaced", "Report.PDF", {"report.pdf"}, true, "report.pdf"},
    CopyCase{"no extension", "README", {"README"}, false, "README(1)"},
    CopyCase{"two dots", "data.tar.gz", {"data.tar.gz"}, false, "data.tar(1).gz"});

// Test names allow only letters, digits and underscores, so "other case taken" becomes
// "other_case_taken".
std::string CaseName(const ::testing::TestParamInfo<CopyCase>& info)
{
    std::string n = info.param.label;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Names, CopyTable, kNameCases, CaseName);

// A move gives the same names; on one file system the file itself takes its place (nothing
// is copied) and is gone from where it was.
class MoveTable : public NameCase {};

TEST_P(MoveTable, RenamesTheFileUnderTheExpectedName)
{
    const CopyCase& c = GetParam();
    // The inode is taken before the move, because the source is gone afterwards.
    struct stat before {};
    ASSERT_EQ(::stat((src / c.source).c_str(), &before), 0);
    ExpectWritten(Verplaats_Naar_Map((src / c.source).string(), dst.string(), c.overwrite));
    struct stat after {};
    ASSERT_EQ(::stat((dst / c.expected).c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "renamed, not copied";
    EXPECT_FALSE(fs::exists(src / c.source)) << "the source is gone";
}

INSTANTIATE_TEST_SUITE_P(Names, MoveTable, kNameCases, CaseName);

// Across file systems the file is copied and then removed.
TEST(CopyToFolder, MoveToAnotherFileSystemCopiesAndRemoves)
{
    TempDir tmp;
    // /dev/shm is used only if it exists, lies on another device than the temporary folder, and is
    // writable. Otherwise the test is skipped.
    const fs::path shm = "/dev/shm";
    struct stat a {};
    struct stat b {};
    if (::stat(shm.c_str(), &a) != 0 || ::stat(tmp.path().c_str(), &b) != 0 || a.st_dev == b.st_dev ||
        ::access(shm.c_str(), W_OK) != 0)
        GTEST_SKIP() << "no second file system to move to";
    // The process id keeps the folder name apart from other runs; the folder is removed at the
    // end.
    const fs::path dst = shm / ("zendpost-move-" + std::to_string(::getpid()));
    fs::create_directories(dst);
    WriteFile(tmp.path() / "r.csv", "rows");
    WriteFile(dst / "r.csv", "old rows");

    const std::string written = Verplaats_Naar_Map((tmp.path() / "r.csv").string(), dst.string(), false);

    // r.csv is taken, so the numbering applies across file systems too, and the existing file
    // keeps its contents.
    EXPECT_EQ(written, (dst / "r(1).csv").string());
    EXPECT_EQ(ReadBytes(dst / "r(1).csv"), "rows");
    EXPECT_EQ(ReadBytes(dst / "r.csv"), "old rows");
    EXPECT_FALSE(fs::exists(tmp.path() / "r.csv"));
    EXPECT_EQ(namesIn(dst), (std::set<std::string>{"r.csv", "r(1).csv"}));
    fs::remove_all(dst);
}

TEST(CopyToFolder, MoveOfAMissingSourceMovesNothing)
{
    TempDir tmp;
    EXPECT_EQ(Verplaats_Naar_Map((tmp.path() / "none.txt").string(), tmp.path().string(), false), "");
}

TEST(CopyToFolder, MissingSourceCopiesNothing)
{
    TempDir tmp;
    EXPECT_EQ(Kopieer_Naar_Map((tmp.path() / "nope.txt").string(), tmp.path().string(), false), "");
    // An empty source path also returns "", and nothing is created in the folder.
    EXPECT_EQ(Kopieer_Naar_Map("", tmp.path().string(), false), "");
    EXPECT_TRUE(namesIn(tmp.path()).empty());
}

TEST(CopyToFolder, WindowsFolderKeepsItsForm)
{
    TempDir tmp;
    fs::create_directories(tmp.path() / "In");
    WriteFile(tmp.path() / "x.dat", "x");
    // A native root written with backslashes, with and without a closing separator.
    std::string folder = tmp.path().string() + "\\In";
    EXPECT_EQ(Kopieer_Naar_Map((tmp.path() / "x.dat").string(), folder, false), folder + "\\x.dat");
    EXPECT_EQ(Kopieer_Naar_Map((tmp.path() / "x.dat").string(), folder + "\\", false), folder + "\\x(1).dat");
    EXPECT_EQ(namesIn(tmp.path() / "In"), (std::set<std::string>{"x.dat", "x(1).dat"}));
}

TEST(CopyToFolder, AllNumberedNamesTakenFailsWithoutReplacing)
{
    TempDir tmp;
    fs::path dst = tmp.path() / "dst";
    WriteFile(dst / "f.txt", "old");
    // With f.txt and f(1) through f(999) present, the folder holds 1000 files and no numbered name
    // is left.
    for (int n = 1; n <= 999; ++n) WriteFile(dst / ("f(" + std::to_string(n) + ").txt"), "old");
    WriteFile(tmp.path() / "f.txt", "new");

    // The copy throws instead of replacing f(999).txt, and no file is added, so the count stays at
    // 1000.
    EXPECT_THROW(Kopieer_Naar_Map((tmp.path() / "f.txt").string(), dst.string(), false), veldar::RunError);
    EXPECT_EQ(ReadBytes(dst / "f(999).txt"), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dst), fs::directory_iterator()), 1000);
}

TEST(CopyToFolder, MissingFolderThrows)
{
    TempDir tmp;
    WriteFile(tmp.path() / "f.txt", "new");
    EXPECT_THROW(Kopieer_Naar_Map((tmp.path() / "f.txt").string(), (tmp.path() / "gone").string(), false),
                 veldar::RunError);
    // A missing target folder is not created.
    EXPECT_FALSE(fs::exists(tmp.path() / "gone"));
}

TEST(CopyToFolder, UnwritableFolderThrows)
{
    TempDir tmp;
    WriteFile(tmp.path() / "f.txt", "new");
    // Permission bits do not stop root from writing, so the test cannot fail the write when run as
    // root.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
    fs::path ro = tmp.path() / "ro";
    fs::create_directories(ro);
    // Read and search only: files can be listed but none created.
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(Kopieer_Naar_Map((tmp.path() / "f.txt").string(), ro.string(), false), veldar::RunError);
    // Write permission is restored before listing, so the folder can be read back and removed with
    // the temporary folder. It must still be empty.
    fs::permissions(ro, fs::perms::owner_all);
    EXPECT_TRUE(namesIn(ro).empty());
}

} // namespace
