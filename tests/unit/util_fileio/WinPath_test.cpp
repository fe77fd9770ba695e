#include "WinPath.h"

#include "TestEnvVar.h"
#include "TestFiles.h"
#include "TestTempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace veldar;
using namespace zendpost_test;
namespace fs = std::filesystem;

namespace {

class WinPathTest : public ::testing::Test {
protected:
    TempDir dir;
    EnvVar root{"ZENDPOST_ROOT", dir.path().string()};

    void TearDown() override { WinPath::setDriveMap({}); }
};

// Restores the working directory when a test has moved it.
class CurrentDir {
public:
    explicit CurrentDir(const fs::path& to) : old_(fs::current_path()) { fs::current_path(to); }
    ~CurrentDir() { fs::current_path(old_); }

private:
    fs::path old_;
};

} // namespace

TEST(WinPathRoot, ComesFromZendpostRootThenHomeThenSlash)
{
    {
        EnvVar r("ZENDPOST_ROOT", "/srv/zp");
        EnvVar h("HOME", "/home/someone");
        EXPECT_EQ(WinPath::driveRoot(), fs::path("/srv/zp"));
    }
    {
        EnvVar r("ZENDPOST_ROOT", std::nullopt);
        EnvVar h("HOME", "/home/someone");
        EXPECT_EQ(WinPath::driveRoot(), fs::path("/home/someone"));
    }
    {
        EnvVar r("ZENDPOST_ROOT", "");
        EnvVar h("HOME", std::nullopt);
        EXPECT_EQ(WinPath::driveRoot(), fs::path("/"));
    }
}

TEST_F(WinPathTest, DriveLettersMapToTheRootUnlessMappedElsewhere)
{
    EXPECT_EQ(WinPath::driveFor('C'), dir.path());
    EXPECT_EQ(WinPath::driveFor('q'), dir.path());
    WinPath::setDriveMap({{'q', dir.path() / "Q"}});
    EXPECT_EQ(WinPath::driveFor('Q'), dir.path() / "Q");
    EXPECT_EQ(WinPath::driveFor('q'), dir.path() / "Q");
    EXPECT_EQ(WinPath::driveFor('C'), dir.path());
    EXPECT_EQ(WinPath::resolve("q:\\x.txt"), dir.path() / "Q" / "x.txt");
}

TEST_F(WinPathTest, MappedLettersAreListedUpperCaseInOrder)
{
    EXPECT_TRUE(WinPath::mappedLetters().empty());
    WinPath::setDriveMap({{'q', dir.path() / "Q"}, {'D', dir.path() / "D"}, {'e', dir.path()}});
    EXPECT_EQ(WinPath::mappedLetters(), (std::vector<char>{'D', 'E', 'Q'}));
}

TEST_F(WinPathTest, ResolvesComponentsWithoutRegardToCase)
{
    const fs::path root = dir.path();
    WriteFile(root / "VELDAR32" / "Scheduler" / "zendpost" / "REQ.INI", "x");

    struct Case { std::string in; fs::path out; } cases[] = {
        {"C:\\Veldar32\\scheduler\\ZENDPOST\\req.ini", root / "VELDAR32/Scheduler/zendpost/REQ.INI"},
        {"c:/veldar32/SCHEDULER/zendpost/req.INI", root / "VELDAR32/Scheduler/zendpost/REQ.INI"},
        {"D:\\veldar32\\scheduler\\ZendPost\\new.ini", root / "VELDAR32/Scheduler/zendpost/new.ini"},
        {"C:\\veldar32\\Missing\\SUB\\req.ini", root / "VELDAR32/Missing/SUB/req.ini"},
        {"\\veldar32\\scheduler", root / "VELDAR32/Scheduler"},
        {"C:", root},
        {"C:\\", root},
        {(root / "veldar32/scheduler/ZENDPOST").string(), root / "VELDAR32/Scheduler/zendpost"},
        {"\\\\server\\share\\Veldar32\\a.txt", "\\\\server\\share\\Veldar32\\a.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(WinPath::resolve(c.in), c.out) << c.in;
}

TEST_F(WinPathTest, RelativePathsStayRelative)
{
    WriteFile(dir.path() / "VELDAR32" / "Scheduler" / "a.txt", "x");
    CurrentDir cd(dir.path());
    EXPECT_EQ(WinPath::resolve("veldar32\\SCHEDULER\\A.TXT"), fs::path("VELDAR32/Scheduler/a.txt"));
    EXPECT_EQ(WinPath::resolve("other/x"), fs::path("other/x"));
}

TEST_F(WinPathTest, DotDotNeverClimbsAboveTheDrivesRoot)
{
    const fs::path root = dir.path();
    const fs::path mapped = root / "D";
    fs::create_directories(mapped / "sub");
    WinPath::setDriveMap({{'D', mapped}});
    fs::create_directories(root / "VELDAR32" / "Scheduler");

    struct Case { std::string in; fs::path out; } cases[] = {
        {"C:\\..\\x", root / "x"},
        {"C:/../x", root / "x"},
        {"C:/..", root},
        {"C:..\\x", root / "x"},
        {"\\..\\x", root / "x"},
        {"\\..\\..\\..\\etc\\passwd", root / "etc/passwd"},
        {"C:\\.\\..\\x", root / "x"},
        {"C:\\veldar32\\..\\..\\..\\x", root / "x"},
        {"C:\\veldar32\\scheduler\\..\\x", root / "VELDAR32/x"},
        {"C:\\veldar32\\.\\scheduler\\.\\a", root / "VELDAR32/Scheduler/a"},
        {"D:\\..\\x", mapped / "x"},
        {"d:\\sub\\..\\..\\..\\x", mapped / "x"},
        {"/a/../../../x", fs::path("/x")},
        {"..\\..\\x", fs::path("x")},
        {".\\..\\x", fs::path("x")},
        {"a\\..\\..\\x", fs::path("x")},
        {"\\\\server\\share\\..\\x", "\\\\server\\share\\..\\x"},
    };
    for (const auto& c : cases) EXPECT_EQ(WinPath::resolve(c.in), c.out) << c.in;
}

TEST_F(WinPathTest, ExactMatchWinsOverOtherCases)
{
    fs::create_directories(dir.path() / "Data");
    fs::create_directories(dir.path() / "data");
    fs::create_directories(dir.path() / "dATA");
    EXPECT_EQ(WinPath::resolve("C:\\data"), dir.path() / "data");
    EXPECT_EQ(WinPath::resolve("C:\\Data"), dir.path() / "Data");
    // No exact match: the first in sorted order.
    EXPECT_EQ(WinPath::resolve("C:\\DATA"), dir.path() / "Data");
}

TEST(WinPathPattern, WindowsWildcardsWithoutCase)
{
    struct Case { const char* pattern; const char* name; bool match; } cases[] = {
        {"*.*", "readme", true},       {"*.*", "a.txt", true},        {"*", "a.b.c", true},
        {"*.TXT", "a.txt", true},      {"*.txt", "B.TXT", true},      {"*.TXT", "a.txt.bak", false},
        {"*.TXT", "txt", false},       {"?.ini", "A.INI", true},      {"?.ini", "AB.INI", false},
        {"REQ*.INI", "req001.ini", true}, {"REQ*.INI", "xreq.ini", false}, {"*.", "readme", true},
        {"*.", "a.txt", false},        {"R*.", "Readme", true},       {"a*.*", "ABC", true},
        {"a*b?c", "aXXbYc", true},     {"a*b?c", "aXXbc", false},     {"exact.ini", "EXACT.INI", true},
        {"*.ini", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WinPath::matchPattern(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

TEST_F(WinPathTest, ListMatchesListsRegularFilesSorted)
{
    for (const char* n : {"b.TXT", "A.txt", "c.doc", "noext"}) WriteFile(dir.path() / n, "x");
    fs::create_directories(dir.path() / "folder.txt");
    EXPECT_EQ(WinPath::listMatches(dir.path(), "*.txt"), (std::vector<std::string>{"A.txt", "b.TXT"}));
    EXPECT_EQ(WinPath::listMatches(dir.path(), "*.*"),
              (std::vector<std::string>{"A.txt", "b.TXT", "c.doc", "noext"}));
    EXPECT_TRUE(WinPath::listMatches(dir.path() / "absent", "*.*").empty());
}

TEST(WinPathBareName, ReducesOutsideNamesToABareFileName)
{
    struct Case { std::string in; std::string out; } cases[] = {
        {"a.txt", "a.txt"},
        {"..\\..\\etc\\passwd", "passwd"},
        {"../../etc/passwd", "passwd"},
        {"C:\\Windows\\win.ini", "win.ini"},
        {"C:evil.txt", "evil.txt"},
        {"/etc/shadow", "shadow"},
        {".", ""},
        {"..", ""},
        {"", ""},
        {"dir/", ""},
        {" .hidden. ", "hidden"},
        {std::string("bad\x01na\tme\x7f.txt"), "badname.txt"},
        {"CON", ""},
        {"con.txt", ""},
        {"Lpt9.log", ""},
        {"COM1", ""},
        {"nul .txt", ""},
        {"COM10.txt", "COM10.txt"},
        {"CONSOLE.txt", "CONSOLE.txt"},
        {"report.v2.pdf", "report.v2.pdf"},
    };
    for (const auto& c : cases) EXPECT_EQ(WinPath::bareFileName(c.in), c.out) << c.in;
}
