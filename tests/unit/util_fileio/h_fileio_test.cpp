/*
 * Tests h_fileio against a real temporary directory. ZENDPOST_ROOT points at that directory, so
 * Windows paths such as "C:\\veldar32\\STUUR\\req.ini" resolve below it, with each component
 * matched without regard to case. FileIoTest gives each test a fresh directory, the variable and
 * an h_fileio, while the fixture-less tests cover pure string functions. HeldLock takes a flock as
 * another process would, to show that reads are refused while a lock is held. Writes are checked
 * by reading the bytes back, and the absence of a differently cased twin shows that the existing
 * file was reused.
 */
#include "h_fileio.h"

#include "RunError.h"
#include "TestEnvVar.h"
#include "TestFiles.h"
#include "TestTempDir.h"

#include <gtest/gtest.h>

#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <utime.h>

using namespace veldar;
using namespace zendpost_test;
namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

class FileIoTest : public ::testing::Test {
protected:
    TempDir dir;
    // Member order matters: dir is constructed first, so its path exists when root is built from
    // it.
    EnvVar root{"ZENDPOST_ROOT", dir.path().string()};
    h_fileio io;

    // Gives the host path of a name below the temporary directory, for setting up and checking
    // files directly.
    fs::path at(const std::string& rel) const { return dir.path() / rel; }
};

// An open descriptor holding a lock, as another program would.
class HeldLock {
public:
    HeldLock(const fs::path& p, int operation) : fd_(::open(p.c_str(), O_RDONLY))
    {
        EXPECT_GE(fd_, 0);
        // The lock lasts until the destructor closes fd_, so the enclosing scope in a test decides
        // how long the file counts as busy.
        EXPECT_EQ(::flock(fd_, operation), 0);
    }
    ~HeldLock() { ::close(fd_); }

private:
    int fd_;
};

} // namespace

TEST(FileIoLines, ALinesSplitsAtCarriageReturnsOnly)
{
    // Only CR breaks lines: an LF right after a CR is dropped, LFs at both ends of a piece are
    // stripped, and inner LFs stay. The count is the number of CRs plus one, except that empty
    // text gives 0 while the array still holds one empty string. For example,
    // "\n\nA\n\nB\n\r\nC\n" has one CR and gives 2 lines: "A\n\nB" and "C".
    struct Case { std::string text; std::int32_t count; Lines lines; } cases[] = {
        {"A\r\nB", 2, {"A", "B"}},
        {"A\r\n", 2, {"A", ""}},
        {"A\nB", 1, {"A\nB"}},
        {"", 0, {""}},
        {"A", 1, {"A"}},
        {"\r", 2, {"", ""}},
        {"A\r\n\n\rB", 3, {"A", "", "B"}},
        {"\n\nA\n\nB\n\r\nC\n", 2, {"A\n\nB", "C"}},
        {"one\rtwo\r\nthree\r\n", 4, {"one", "two", "three", ""}},
    };
    h_fileio io;
    for (const auto& c : cases) {
        // The stale entries show that the array is replaced rather than appended to.
        Lines out{"stale", "stale"};
        EXPECT_EQ(io.ALines(c.text, out), c.count) << testing::PrintToString(c.text);
        EXPECT_EQ(out, c.lines) << testing::PrintToString(c.text);
    }
}

TEST(FileIoLines, ALinesKeepsEveryLineOfALongText)
{
    std::string text;
    // 300 lines each ending in CR LF give 301 entries, the last one empty, so no fixed capacity
    // may cut the list.
    for (int i = 0; i < 300; ++i) text += "line" + std::to_string(i) + "\r\n";
    h_fileio io;
    Lines out;
    ASSERT_EQ(io.ALines(text, out), 301);
    EXPECT_EQ(out[0], "line0");
    EXPECT_EQ(out[299], "line299");
    EXPECT_EQ(out[300], "");
}

TEST_F(FileIoTest, FileToStringReadsTheBytesThroughAWindowsPath)
{
    // Seven bytes, built with an explicit length so the embedded NUL survives, plus a byte above
    // 0x7F; FileToString must return them raw, with no text conversion.
    const std::string bytes("a\r\nb\0c\xe9", 7);
    WriteFile(at("VELDAR32/Stuur/REQ.INI"), bytes);
    EXPECT_EQ(io.FileToString("C:\\veldar32\\STUUR\\req.ini"), bytes);
    EXPECT_EQ(io.FileToString(at("VELDAR32/Stuur/REQ.INI").string()), bytes);
    // A missing file, an empty path and a folder all read as the empty string.
    EXPECT_EQ(io.FileToString("C:\\veldar32\\stuur\\absent.ini"), "");
    EXPECT_EQ(io.FileToString(""), "");
    EXPECT_EQ(io.FileToString("C:\\veldar32"), "");
}

TEST_F(FileIoTest, FileToStringFailsWhileAnotherHolderHasALock)
{
    WriteFile(at("busy.ini"), "content");
    // A shared lock and an exclusive lock held elsewhere both make the read return empty; once the
    // holder's scope ends, the content comes back.
    for (int operation : {LOCK_SH, LOCK_EX}) {
        {
            HeldLock other(at("busy.ini"), operation);
            EXPECT_EQ(io.FileToString("C:\\BUSY.INI"), "") << operation;
        }
        EXPECT_EQ(io.FileToString("C:\\BUSY.INI"), "content") << operation;
    }
}

TEST_F(FileIoTest, FileToStringFailsWhileATextStreamIsOpen)
{
    WriteFile(at("log.csv"), "x\r\n");
    // The true argument opens the stream for reading, yet even a reading stream held open makes
    // FileToString fail until Close.
    TextStream stream = io.Open_Text(io.Open_TextFile("C:\\log.csv"), true);
    ASSERT_TRUE(stream.isOpen());
    EXPECT_EQ(io.FileToString("C:\\log.csv"), "");
    stream.Close();
    EXPECT_EQ(io.FileToString("C:\\log.csv"), "x\r\n");
}

TEST_F(FileIoTest, FileToArrayOfAnEmptyOrMissingFileLeavesTheArray)
{
    WriteFile(at("empty.ini"), "");
    Lines lines{"keep", "me"};
    // Empty and missing files both return 0 and leave the array as it was, unlike ALines, which
    // always replaces it.
    EXPECT_EQ(io.FileToArray("C:\\empty.ini", lines), 0);
    EXPECT_EQ(lines, (Lines{"keep", "me"}));
    EXPECT_EQ(io.FileToArray("C:\\missing.ini", lines), 0);
    EXPECT_EQ(lines, (Lines{"keep", "me"}));

    WriteFile(at("req.ini"), "[HEADER]\r\nVAN=X\r\n");
    // Two CR LF-ended lines give 3, because the final line end yields a trailing empty entry, as
    // in ALines.
    EXPECT_EQ(io.FileToArray("C:\\REQ.INI", lines), 3);
    EXPECT_EQ(lines, (Lines{"[HEADER]", "VAN=X", ""}));
}

TEST_F(FileIoTest, SchrijfStringAppendsWithoutALineEnd)
{
    // The result is 1 on success and 0 on failure; the second call names the file in other case
    // yet appends to the same file, and no OUT.LOG twin appears.
    EXPECT_EQ(io.Schrijf_String("one\r\n", "C:\\out.log"), 1);
    EXPECT_EQ(io.Schrijf_String("two", "c:\\OUT.LOG"), 1);
    EXPECT_EQ(ReadBytes(at("out.log")), "one\r\ntwo");
    EXPECT_FALSE(fs::exists(at("OUT.LOG")));

    // A missing folder is not created; the call returns 0 instead.
    EXPECT_EQ(io.Schrijf_String("x", "C:\\no\\such\\folder\\out.log"), 0);
    EXPECT_EQ(io.Schrijf_String("x", ""), 0);
}

TEST_F(FileIoTest, SchrijfStringWritesToAnOpenStreamAndLeavesItOpen)
{
    TextStream stream = io.Open_Text(io.Open_TextFile("C:\\trace.txt"));
    ASSERT_TRUE(stream.isOpen());
    // When a stream is given, the path argument is ignored, even when empty, and the stream stays
    // open for the caller to close.
    EXPECT_EQ(io.Schrijf_String("a", "C:\\ignored.txt", &stream), 1);
    EXPECT_EQ(io.Schrijf_String("b", "", &stream), 1);
    EXPECT_TRUE(stream.isOpen());
    stream.Close();
    EXPECT_EQ(ReadBytes(at("trace.txt")), "ab");
    EXPECT_FALSE(fs::exists(at("ignored.txt")));

    // A stream opened for reading takes no text.
    TextStream reader = io.Open_Text(io.Open_TextFile("C:\\trace.txt"), true);
    // A stream opened for reading makes the write return 0.
    EXPECT_EQ(io.Schrijf_String("c", "C:\\trace.txt", &reader), 0);
}

TEST_F(FileIoTest, RenameFileReplacesTheTarget)
{
    WriteFile(at("A/req.ACT"), "new");
    WriteFile(at("A/req.INI"), "old");
    // The source is named in a different case than on disk, and an existing target is replaced
    // rather than refused.
    EXPECT_TRUE(io.Rename_File("C:\\a\\REQ.act", "C:\\a\\req.INI"));
    EXPECT_FALSE(fs::exists(at("A/req.ACT")));
    EXPECT_EQ(ReadBytes(at("A/req.INI")), "new");
}

TEST_F(FileIoTest, RenameFileFromAMissingFileLeavesTheTarget)
{
    WriteFile(at("target.ini"), "keep");
    // A missing or empty source gives false and leaves the target's bytes untouched.
    EXPECT_FALSE(io.Rename_File("C:\\missing.ini", "C:\\target.ini"));
    EXPECT_FALSE(io.Rename_File("", "C:\\target.ini"));
    EXPECT_EQ(ReadBytes(at("target.ini")), "keep");
}

TEST_F(FileIoTest, RenameFileOntoItsOwnNameKeepsTheFile)
{
    WriteFile(at("Req.ini"), "data");
    // A target that differs only in case changes the on-disk name; renaming a file to its exact
    // own name returns true and keeps the data.
    EXPECT_TRUE(io.Rename_File("C:\\Req.ini", "C:\\REQ.INI"));
    EXPECT_EQ(ReadBytes(at("REQ.INI")), "data");
    EXPECT_FALSE(fs::exists(at("Req.ini")));
    EXPECT_TRUE(io.Rename_File("C:\\REQ.INI", "C:\\REQ.INI"));
    EXPECT_EQ(ReadBytes(at("REQ.INI")), "data");
}

TEST_F(FileIoTest, RenameFileRaisesWhenTheTargetFolderIsAFile)
{
    WriteFile(at("a.ini"), "x");
    WriteFile(at("plain"), "not a folder");
    try {
        // A target whose folder component is a regular file throws RunError, carrying
        // kErrPathNotFound, a description and source "h_fileio", instead of returning false; the
        // source stays in place.
        io.Rename_File("C:\\a.ini", "C:\\plain\\b.ini");
        FAIL() << "no error raised";
    } catch (const RunError& e) {
        EXPECT_EQ(e.number(), kErrPathNotFound);
        EXPECT_EQ(e.description(), "Path not found");
        EXPECT_EQ(e.source(), "h_fileio");
    }
    EXPECT_EQ(ReadBytes(at("a.ini")), "x");
}

TEST_F(FileIoTest, DeleteFile)
{
    WriteFile(at("ro.txt"), "x");
    fs::permissions(at("ro.txt"), fs::perms::owner_read);
    fs::create_directories(at("folder"));
    // nullopt and an empty path give false. A missing file counts as deleted, a read-only file is
    // removed, and a folder gives true but is left standing.
    EXPECT_FALSE(io.Delete_File(std::nullopt));
    EXPECT_FALSE(io.Delete_File(std::string()));
    EXPECT_TRUE(io.Delete_File("C:\\missing.txt"));
    EXPECT_TRUE(io.Delete_File("C:\\RO.TXT"));
    EXPECT_FALSE(fs::exists(at("ro.txt")));
    EXPECT_TRUE(io.Delete_File("C:\\folder"));
    EXPECT_TRUE(fs::is_directory(at("folder")));
}

TEST_F(FileIoTest, MakeFolderCreatesEveryMissingLevel)
{
    fs::create_directories(at("VELDAR32"));
    // Only VELDAR32 exists beforehand, so two levels are created below it; the repeat call in
    // other case finds them and returns true without making twins.
    EXPECT_TRUE(io.Make_Folder("C:\\veldar32\\Zendpost\\FTPTMP"));
    EXPECT_TRUE(fs::is_directory(at("VELDAR32/Zendpost/FTPTMP")));
    EXPECT_TRUE(io.Make_Folder("c:\\VELDAR32\\zendpost\\ftptmp"));
    EXPECT_TRUE(io.Exists_Folder("C:\\Veldar32\\ZENDPOST\\FtpTmp"));
    EXPECT_FALSE(io.Make_Folder(""));
}

TEST_F(FileIoTest, MakeFolderRaisesWhenAFileIsInTheWay)
{
    WriteFile(at("plain"), "x");
    // Both the file itself and a path below it throw; the test accepts either of two error
    // numbers.
    for (const char* path : {"C:\\plain", "C:\\plain\\sub"}) {
        try {
            io.Make_Folder(path);
            ADD_FAILURE() << path << ": no error raised";
        } catch (const RunError& e) {
            EXPECT_TRUE(e.number() == kErrPathFileAccess || e.number() == kErrPathNotFound) << e.number();
            EXPECT_EQ(e.source(), "h_fileio");
        }
    }
}

TEST_F(FileIoTest, DirFileMatchesWithoutRegardToCase)
{
    for (const char* n : {"a.txt", "B.TXT", "c.Txt", "readme", "x.doc"}) WriteFile(at("Dir/" + std::string(n)), "x");
    fs::create_directories(at("Dir/sub.txt"));

    // The * and ? wildcards match without regard to case, "*." matches names without an extension,
    // and a pattern without a dot or wildcard names the folder and lists everything. The folder
    // sub.txt is never listed. Names come in byte order, so "B.TXT" precedes "a.txt".
    struct Case { const char* pattern; Lines names; } cases[] = {
        {"C:\\dir\\*.*", {"B.TXT", "a.txt", "c.Txt", "readme", "x.doc"}},
        {"C:\\DIR\\*.TXT", {"B.TXT", "a.txt", "c.Txt"}},
        {"c:/dir/?.txt", {"B.TXT", "a.txt", "c.Txt"}},
        {"C:\\dir\\*.", {"readme"}},
        {"C:\\dir", {"B.TXT", "a.txt", "c.Txt", "readme", "x.doc"}},
        {"C:\\dir\\*", {"B.TXT", "a.txt", "c.Txt", "readme", "x.doc"}},
        {"C:\\dir\\*.pdf", {}},
    };
    for (const auto& c : cases) {
        Lines names{"stale"};
        // Dir_File returns the count as int16 and replaces the stale array.
        EXPECT_EQ(io.Dir_File(names, c.pattern), static_cast<std::int16_t>(c.names.size())) << c.pattern;
        EXPECT_EQ(names, c.names) << c.pattern;
    }
}

TEST_F(FileIoTest, DirFileOfAMissingOrEmptyFolderGivesNothing)
{
    WriteFile(at("Dir/readme"), "x");
    // Without a dot or wildcard the whole pattern is the folder.
    for (const char* pattern : {"C:\\absent\\*.*", "*.TXT", "", "C:\\absent", "C:\\dir\\README"}) {
        Lines names{"keep"};
        EXPECT_EQ(io.Dir_File(names, pattern), 0) << pattern;
        EXPECT_EQ(names, Lines{"keep"}) << pattern;
    }
}

TEST_F(FileIoTest, ExistenceTests)
{
    WriteFile(at("Folder/File.TXT"), "x");
    // Matching ignores case, a folder is not a file, nullopt and empty give false, and a UNC path
    // gives false.
    EXPECT_TRUE(io.Exists_File("C:\\folder\\file.txt"));
    EXPECT_FALSE(io.Exists_File("C:\\folder"));
    EXPECT_FALSE(io.Exists_File(std::nullopt));
    EXPECT_FALSE(io.Exists_File(std::string()));
    EXPECT_FALSE(io.Exists_File("\\\\server\\share\\file.txt"));
    EXPECT_TRUE(io.Exists_Folder("C:\\FOLDER"));
    // A trailing backslash is accepted for a folder.
    EXPECT_TRUE(io.Exists_Folder("C:\\FOLDER\\"));
    EXPECT_FALSE(io.Exists_Folder("C:\\folder\\file.txt"));
    EXPECT_FALSE(io.Exists_Folder("C:\\other"));
}

TEST(FileIoNames, JustPath)
{
    // The path is trimmed and loses a trailing separator. With no dot anywhere it is kept whole as
    // a folder, as in "C:\\A\\B". Once a dot appears anywhere, even in a folder name as in
    // "C:\\DIR.X\\NAME", the part after the last separator is dropped.
    struct Case { const char* in; const char* out; } cases[] = {
        {"C:\\A\\X.Y.INI", "C:\\A"},
        {"REQ.INI", ""},
        {"  C:\\A\\REQ.INI  ", "C:\\A"},
        {"C:\\A\\B", "C:\\A\\B"},
        {" C:\\A\\B\\ ", "C:\\A\\B"},
        {"C:\\DIR.X\\NAME", "C:\\DIR.X"},
        {"/srv/out/res.ini", "/srv/out"},
        {"/srv/out/", "/srv/out"},
        {"", ""},
    };
    h_fileio io;
    for (const auto& c : cases) EXPECT_EQ(io.JustPath(c.in), c.out) << c.in;
}

TEST(FileIoNames, JustStemAndJustExt)
{
    // The extension is everything after the first dot of the trimmed path, even across a
    // separator, so "C:\\DIR.X\\NAME" gives "X\\NAME". The stem is taken from the final component
    // up to its dot and is empty when that component has no dot. Blanks around the parts are
    // dropped, as "NAME. TXT " shows.
    struct Case { const char* in; const char* stem; const char* ext; } cases[] = {
        {"C:\\DIR.X\\NAME", "", "X\\NAME"},
        {"REQ.INI", "REQ", "INI"},
        {"C:\\A\\X.Y.INI", "X", "Y.INI"},
        {"C:\\A\\B", "", ""},
        {"  C:\\A\\REQ.INI", "REQ", "INI"},
        {"/srv/out/res.ini", "res", "ini"},
        {"NAME. TXT ", "NAME", "TXT"},
    };
    h_fileio io;
    for (const auto& c : cases) {
        EXPECT_EQ(io.JustStem(c.in), c.stem) << c.in;
        EXPECT_EQ(io.JustExt(c.in), c.ext) << c.in;
    }
}

TEST_F(FileIoTest, SetFileExtNamesAndMovesTheFile)
{
    WriteFile(at("A/X.Y.INI"), "req");
    // Unlike JustExt, only the last extension is replaced: "X.Y.INI" becomes "X.Y.ACT". The padded
    // input is trimmed and the file is renamed on disk.
    EXPECT_EQ(io.SetFileExt(" C:\\A\\X.Y.INI ", "ACT"), "C:\\A\\X.Y.ACT");
    EXPECT_FALSE(fs::exists(at("A/X.Y.INI")));
    EXPECT_EQ(ReadBytes(at("A/X.Y.ACT")), "req");

    // For a missing file the new name is still returned, but nothing is created.
    EXPECT_EQ(io.SetFileExt("C:\\A\\GONE.INI", "OUD"), "C:\\A\\GONE.OUD");
    EXPECT_FALSE(fs::exists(at("A/GONE.OUD")));
    // A host path keeps its own case; only the extension is replaced.
    EXPECT_EQ(io.SetFileExt((dir.path() / "A" / "x.y.act").string(), "OUD"), (dir.path() / "A" / "x.y.OUD").string());
    EXPECT_EQ(ReadBytes(at("A/x.y.OUD")), "req");
    // A name without a dot gets the extension appended.
    EXPECT_EQ(io.SetFileExt("NOEXT", "INI"), "NOEXT.INI");
}

TEST_F(FileIoTest, SizeAndLastWriteTime)
{
    WriteFile(at("data.bin"), std::string(1234, 'x'));
    // mktime reads the fields as local time, and tm_isdst -1 lets it choose daylight saving.
    // tm_mon counts from 0, so 2 is March, which is why compose gets 3.
    std::tm local{};
    local.tm_year = 2021 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 4;
    local.tm_hour = 5;
    local.tm_min = 6;
    local.tm_sec = 7;
    local.tm_isdst = -1;
    std::time_t when = std::mktime(&local);
    struct utimbuf times{when, when};
    ASSERT_EQ(::utime(at("data.bin").c_str(), &times), 0);

    // A missing file gives size 0 and DateTime::farFuture rather than an error.
    EXPECT_DOUBLE_EQ(io.File_Size("C:\\DATA.BIN"), 1234.0);
    EXPECT_EQ(io.File_DateTime("C:\\DATA.BIN"), DateTime::compose(2021, 3, 4, 5, 6, 7));
    EXPECT_DOUBLE_EQ(io.File_Size("C:\\missing.bin"), 0.0);
    EXPECT_EQ(io.File_DateTime("C:\\missing.bin"), DateTime::farFuture());
}

TEST_F(FileIoTest, TextStreamReadsLinesWithAnyLineEnd)
{
    // Open_TextFile creates the file at once, still empty.
    TextFile file = io.Open_TextFile("C:\\Lines.txt");
    EXPECT_TRUE(fs::exists(at("Lines.txt")));
    EXPECT_EQ(fs::file_size(at("Lines.txt")), 0u);
    {
        // The stream goes out of scope without Close; the read below passes only if destruction
        // writes the text out.
        TextStream out = io.Open_Text(file);
        ASSERT_TRUE(out.isOpen());
        EXPECT_FALSE(out.forReading());
        EXPECT_TRUE(out.Write("one\r\ntwo\nthree\rfour"));
    }
    // Unlike ALines, ReadLine ends a line at CR LF, a lone LF or a lone CR alike.
    TextStream in = io.Open_Text(io.Open_TextFile("c:\\LINES.TXT"), true);
    ASSERT_TRUE(in.isOpen());
    Lines lines;
    while (!in.AtEndOfStream()) lines.push_back(in.ReadLine());
    EXPECT_EQ(lines, (Lines{"one", "two", "three", "four"}));
    // A stream opened for reading refuses Write.
    EXPECT_FALSE(in.Write("x"));

    // The same TextFile can be opened again, and ReadAll returns the bytes unchanged, line ends
    // included.
    TextStream again = io.Open_Text(file, true);
    EXPECT_EQ(again.ReadAll(), "one\r\ntwo\nthree\rfour");
    EXPECT_TRUE(again.AtEndOfStream());
}

TEST_F(FileIoTest, DriveType)
{
    WriteFile(at("file.txt"), "x");
    // An absent path, a plain file and a UNC path all give the empty string.
    EXPECT_EQ(io.DriveType("C:\\absent"), "");
    EXPECT_EQ(io.DriveType("C:\\file.txt"), "");
    EXPECT_EQ(io.DriveType("\\\\server\\share"), "");

    struct statfs info{};
    // The statfs type check limits the "M" expectation to hosts where /dev/shm is a tmpfs;
    // elsewhere the test is skipped.
    if (::statfs("/dev/shm", &info) != 0 || info.f_type != 0x01021994)
        GTEST_SKIP() << "/dev/shm is not a tmpfs here";
    EXPECT_EQ(io.DriveType("/dev/shm"), "M");
}
