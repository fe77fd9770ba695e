/*
 * Tests h_IniFile by comparing exact file bytes before and after each call. Each test gets a
 * freshly named folder under the system temp directory containing test.ini, which TearDown
 * removes. The table-driven cases give the file's content beforehand (nullopt means no file), the
 * call and its result, and the exact content afterwards. After each case the folder may hold at
 * most one file, so no temporary file may remain beside the INI. ReadAll is checked lookup by
 * lookup against GetIniEntry, and then section listing and serial-port listing are tested.
 */
#include "h_IniFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace veldar;

namespace {

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device rd;
        // Joining the process id, a random number and a clock tick keeps concurrent runs from
        // sharing a folder.
        dir_ = fs::temp_directory_path()
            / ("util_ini_" + std::to_string(::getpid()) + "_" + std::to_string(rd()) + "_"
               + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(dir_);
        file_ = (dir_ / "test.ini").string();
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(dir_, ec);
    }

    void put(const std::string& content, const std::string& path = {}) const
    {
        // An empty path means file_; binary mode writes CR LF exactly as given.
        std::ofstream out(path.empty() ? file_ : path, std::ios::binary);
        out << content;
    }
    std::string bytes(const std::string& path = {}) const
    {
        std::ifstream in(path.empty() ? file_ : path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool exists() const { return fs::exists(file_); }
    // Only the INI file itself: no temporary file may be left beside it.
    std::size_t filesInDir() const
    {
        // Counts every entry in the folder, temporary files included.
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }

    fs::path dir_;
    std::string file_;
    h_IniFile ini_;
};

struct ReadCase {
    const char* name;
    std::optional<std::string> before; // nullopt: the file does not exist
    const char* section;
    const char* key;
    // nullopt is a null default: nothing is stored, and no file is created.
    std::optional<std::string> def;
    std::string expected;
    std::optional<std::string> after; // nullopt: the file must still not exist
};

TEST_F(IniFileTest, GetIniEntryTable)
{
    // A stored value equal to this string reads as absent and is overwritten with the default.
    const std::string sentinel = "$%&^*(";
    // A missing key gets the default written at the end of its section. Empty values and keys
    // without = read as empty and are not rewritten. A section with no entries gets the new entry
    // right after its header, ahead of comment lines. With duplicate keys or sections, the first
    // one wins. A missing final line end is added before appending. New lines always end in CR LF,
    // even in LF-only files.
    const ReadCase cases[] = {
        {"absent key stores the default at the end of its section", "[s]\r\nx=1\r\n", "s", "key", "5", "5",
         "[s]\r\nx=1\r\nkey=5\r\n"},
        {"missing file is created with section and entry", std::nullopt, "Opdracht", "key", "5", "5",
         "[Opdracht]\r\nkey=5\r\n"},
        {"empty entry reads empty and stores nothing", "[s]\r\nkey=\r\n", "s", "key", "5", "", "[s]\r\nkey=\r\n"},
        {"key without = reads empty", "[s]\r\nkey\r\n", "s", "key", "5", "", "[s]\r\nkey\r\n"},
        {"sentinel value reads as absent and is overwritten", "[s]\r\nkey=" + sentinel + "\r\ny=2\r\n", "s", "key",
         "d", "d", "[s]\r\nkey=d\r\ny=2\r\n"},
        {"section and key match without case", "[OPDRACHT]\r\nAAN=x@y.nl\r\n", "Opdracht", "aan", "-", "x@y.nl",
         "[OPDRACHT]\r\nAAN=x@y.nl\r\n"},
        {"value loses blanks and tabs at both ends", "[s]\r\n  key \t=  a b \t\r\n", "s", "key", "-", "a b",
         "[s]\r\n  key \t=  a b \t\r\n"},
        {"only the first = splits", "[s]\r\nkey=a=b\r\n", "s", "key", "-", "a=b", "[s]\r\nkey=a=b\r\n"},
        {"LF-only file is read", "[s]\nkey=1\n[t]\nk=2\n", "t", "K", "-", "2", "[s]\nkey=1\n[t]\nk=2\n"},
        {"LF-only file gets the new entry with CR LF", "[s]\nkey=1\n[t]\nk=2\n", "s", "new", "9", "9",
         "[s]\nkey=1\nnew=9\r\n[t]\nk=2\n"},
        {"null default returns empty and stores nothing", "[s]\r\nx=1\r\n", "s", "key", std::nullopt, "",
         "[s]\r\nx=1\r\n"},
        {"null default does not create the file", std::nullopt, "s", "key", std::nullopt, "", std::nullopt},
        {"empty default stores an empty entry", "[s]\r\n", "s", "key", "", "", "[s]\r\nkey=\r\n"},
        {"comment lines are not entries; a new one follows the header", "[s]\r\n;key=1\r\n", "s", "key", "2", "2", "[s]\r\nkey=2\r\n;key=1\r\n"},
        {"first of duplicate keys wins", "[s]\r\na=1\r\na=2\r\n", "s", "a", "-", "1", "[s]\r\na=1\r\na=2\r\n"},
        {"first of duplicate sections wins", "[s]\r\na=1\r\n[S]\r\nb=3\r\n", "s", "b", "x", "x",
         "[s]\r\na=1\r\nb=x\r\n[S]\r\nb=3\r\n"},
        {"lines before the first section belong to none", "a=1\r\n[s]\r\n", "s", "a", "z", "z",
         "a=1\r\n[s]\r\na=z\r\n"},
        {"missing section is added at the end", "[s]\r\na=1\r\n", "t", "b", "2", "2", "[s]\r\na=1\r\n[t]\r\nb=2\r\n"},
        {"last line without line end is ended first", "[s]\r\na=1", "s", "b", "2", "2", "[s]\r\na=1\r\nb=2\r\n"},
        {"value with blanks around is stored as given", "[s]\r\n", "s", "k", " v ", " v ", "[s]\r\nk= v \r\n"},
        {"byte-order mark does not hide the first section", "\xEF\xBB\xBF[s]\r\na=1\r\n", "s", "a", "-", "1",
         "\xEF\xBB\xBF[s]\r\na=1\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // Clears the previous case's file; the error_code form tolerates its absence.
        fs::remove(file_, ec);
        if (c.before) put(*c.before);
        EXPECT_EQ(ini_.GetIniEntry(c.section, c.key, file_, c.def), c.expected);
        ASSERT_EQ(exists(), c.after.has_value());
        if (c.after) {
            EXPECT_EQ(bytes(), *c.after);
        }
        EXPECT_LE(filesInDir(), 1u);
    }
}

TEST_F(IniFileTest, DefaultStoredOnceIsReadFromTheFile)
{
    put("[Instellingen]\r\n");
    EXPECT_EQ(ini_.GetIniEntry("Instellingen", "iPoort", file_, "5"), "5");
    const std::string afterFirst = bytes();
    EXPECT_EQ(afterFirst, "[Instellingen]\r\niPoort=5\r\n");
    // A different default now changes nothing: the stored value answers.
    EXPECT_EQ(ini_.GetIniEntry("INSTELLINGEN", "IPOORT", file_, "7"), "5");
    EXPECT_EQ(bytes(), afterFirst);
}

TEST_F(IniFileTest, LongValueIsCutTo1999Characters)
{
    const std::string value(2500, 'v');
    put("[s]\r\nlong=" + value + "\r\n");
    // Only reads are cut: a 2500-character value comes back as its first 1999 characters.
    EXPECT_EQ(ini_.GetIniEntry("s", "long", file_, "x"), value.substr(0, 1999));

    const std::string other(2500, 'w');
    // WriteIniEntry returns 1 on success and stores the full 2500 characters.
    EXPECT_EQ(ini_.WriteIniEntry(other, "s", "second", file_), 1);
    EXPECT_EQ(ini_.GetIniEntry("s", "second", file_, "x"), other.substr(0, 1999));
    // The file keeps the whole value: only the read is cut.
    EXPECT_EQ(bytes(), "[s]\r\nlong=" + value + "\r\nsecond=" + other + "\r\n");
}

// A file read once answers every lookup as GetIniEntry answers it from the file.
struct LookupCase {
    const char* name;
    std::optional<std::string> file; // nullopt: the file does not exist
    const char* section;
    const char* key;
    std::optional<std::string> expected; // nullopt: absent
};

TEST_F(IniFileTest, ReadAllAgreesWithGetIniEntry)
{
    const std::string sentinel = "$%&^*(";
    // The content has a byte-order mark and a comment before any section, an orphan entry, a
    // section name padded inside its brackets, and keys repeated in other case. It also has a line
    // without =, a nameless entry, a header without ], an LF-only line, a repeated section, the
    // empty section name "[]", a line ended by a lone CR, and a last line with no line end.
    const std::string tricky = "\xEF\xBB\xBF; header comment\r\n"
                               "orphan=0\r\n"
                               "[ Instellingen ]\r\n"
                               "  Lan \t=  JA \t\r\n"
                               ";Lan=NEE\r\n"
                               "lan=second\r\n"
                               "NoEquals\r\n"
                               "=nameless\r\n"
                               "Empty=\r\n"
                               "Eq=a=b\r\n"
                               "Gone=" + sentinel + "\r\n"
                               "Long=" + std::string(2100, 'x') + "\r\n"
                               "[Modem\r\n"
                               "Poort=COM2\n"
                               "[instellingen]\r\n"
                               "Later=1\r\n"
                               "[]\r\n"
                               "blank=yes\r"
                               "[SMS]\r\n"
                               "SMS_Type=2";
    const LookupCase cases[] = {
        {"sections and keys without case, trimmed", tricky, "INSTELLINGEN", "lan", "JA"},
        {"section asked with blanks", tricky, "  instellingen ", " LAN ", "JA"},
        {"comment is no entry", tricky, "instellingen", ";Lan", std::nullopt},
        {"line without = is a key with an empty value", tricky, "instellingen", "noequals", ""},
        {"a nameless entry is never found", tricky, "instellingen", "", std::nullopt},
        {"empty value", tricky, "instellingen", "Empty", ""},
        {"only the first = splits", tricky, "instellingen", "eq", "a=b"},
        {"the sentinel value reads as absent", tricky, "instellingen", "Gone", std::nullopt},
        {"long value cut to 1999", tricky, "instellingen", "Long", std::string(1999, 'x')},
        {"a later section of the same name is not seen", tricky, "instellingen", "Later", std::nullopt},
        {"header without ] opens its section", tricky, "modem", "Poort", "COM2"},
        {"lines before the first section belong to none", tricky, "", "orphan", std::nullopt},
        {"empty section name", tricky, "", "blank", "yes"},
        {"lone CR ends a line; no line end at the end", tricky, "sms", "SMS_Type", "2"},
        {"missing section", tricky, "View", "MainLeft", std::nullopt},
        {"missing key", tricky, "SMS", "SMS_Centrale", std::nullopt},
        {"missing file", std::nullopt, "instellingen", "Lan", std::nullopt},
        {"empty file", std::string(), "instellingen", "Lan", std::nullopt},
        {"first of duplicate keys", "[s]\na=1\nA=2\n", "s", "a", "1"},
    };
    // A default no file above holds, so that an absent entry is told from an empty one.
    const std::string absent = "<absent>";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove(file_, ec);
        if (c.file) put(*c.file);
        // ReadAll is static and reads the whole file once; Find returns nullopt for an absent
        // entry.
        const IniContents contents = h_IniFile::ReadAll(file_);
        EXPECT_EQ(contents.Find(c.section, c.key), c.expected);

        // GetIniEntry runs after ReadAll because, for a missing key, it writes the default into
        // the file; the next case removes the file first.
        const std::string byEntry = ini_.GetIniEntry(c.section, c.key, file_, absent);
        EXPECT_EQ(byEntry == absent ? std::nullopt : std::optional<std::string>(byEntry), contents.Find(c.section, c.key));
    }
}

TEST_F(IniFileTest, ReadAllIsASnapshot)
{
    put("[s]\r\na=1\r\n");
    // The returned contents are not tied to the file: after the write, the old object still
    // answers "1" while a fresh ReadAll answers "2".
    const IniContents contents = h_IniFile::ReadAll(file_);
    ASSERT_EQ(ini_.WriteIniEntry(std::string("2"), "s", "a", file_), 1);
    EXPECT_EQ(contents.Find("s", "a"), "1");
    EXPECT_EQ(h_IniFile::ReadAll(file_).Find("s", "a"), "2");
}

struct WriteCase {
    const char* name;
    std::optional<std::string> before;
    // nullopt removes the entry instead of writing one.
    std::optional<std::string> value;
    const char* section;
    const char* key;
    // 1 for success, 0 when the value, key or section is refused.
    std::int16_t result;
    std::optional<std::string> after;
};

TEST_F(IniFileTest, WriteIniEntryTable)
{
    // A replaced line keeps the file's spelling of the key ("Key"), loses its blanks, and keeps
    // the lines around it in order. An appended entry goes after the section's last entry, ahead
    // of the blank and comment lines before the next header. nullopt removes every match,
    // duplicates included. Values with line breaks, keys with = or blank keys, and sections with ]
    // return 0 and leave the bytes unchanged.
    const WriteCase cases[] = {
        {"replace in place keeps every other line and its order",
         "; settings\r\n[a]\r\nx=1\r\n  Key = old \r\ny=2\r\n\r\n[b]\r\nkey=b\r\n", "new", "A", "KEY", 1,
         "; settings\r\n[a]\r\nx=1\r\nKey=new\r\ny=2\r\n\r\n[b]\r\nkey=b\r\n"},
        {"append to a section followed by another goes after its last entry",
         "[a]\r\nx=1\r\n\r\n; about b\r\n[b]\r\ny=2\r\n", "3", "a", "z", 1,
         "[a]\r\nx=1\r\nz=3\r\n\r\n; about b\r\n[b]\r\ny=2\r\n"},
        {"append to a section without entries goes after its header", "[a]\r\n[b]\r\ny=2\r\n", "3", "a", "z", 1,
         "[a]\r\nz=3\r\n[b]\r\ny=2\r\n"},
        {"append to the last section", "[a]\r\nx=1\r\n", "3", "a", "z", 1, "[a]\r\nx=1\r\nz=3\r\n"},
        {"new section at the end of the file", "[a]\r\nx=1\r\n\r\n", "3", "b", "z", 1,
         "[a]\r\nx=1\r\n\r\n[b]\r\nz=3\r\n"},
        {"missing file is created", std::nullopt, "v", "sec", "key", 1, "[sec]\r\nkey=v\r\n"},
        {"empty value writes key=", "[a]\r\n", "", "a", "k", 1, "[a]\r\nk=\r\n"},
        {"names are written without blanks around =", "[a]\r\n", "v", " a ", " k ", 1, "[a]\r\nk=v\r\n"},
        {"null value removes the entry", "[a]\r\nx=1\r\nz=3\r\ny=2\r\n[b]\r\nz=4\r\n", std::nullopt, "a", "Z", 1,
         "[a]\r\nx=1\r\ny=2\r\n[b]\r\nz=4\r\n"},
        {"null value removes duplicates too", "[a]\r\nz=1\r\nz=2\r\n", std::nullopt, "a", "z", 1, "[a]\r\n"},
        {"null value for an absent entry changes nothing", "[a]\r\nx=1\r\n", std::nullopt, "a", "z", 1,
         "[a]\r\nx=1\r\n"},
        {"null value for a missing file creates nothing", std::nullopt, std::nullopt, "a", "z", 1, std::nullopt},
        {"replaced line in an LF-only file ends in CR LF", "[a]\nx=1\ny=2\n", "5", "a", "x", 1,
         "[a]\nx=5\r\ny=2\n"},
        {"value with a line break is refused", "[a]\r\nx=1\r\n", "1\r\n[evil]\r\np=2", "a", "x", 0,
         "[a]\r\nx=1\r\n"},
        {"key with = is refused", "[a]\r\n", "1", "a", "k=v", 0, "[a]\r\n"},
        {"blank key is refused", "[a]\r\n", "1", "a", " ", 0, "[a]\r\n"},
        {"section with ] is refused", "[a]\r\n", "1", "a]b", "k", 0, "[a]\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove(file_, ec);
        if (c.before) put(*c.before);
        EXPECT_EQ(ini_.WriteIniEntry(c.value, c.section, c.key, file_), c.result);
        ASSERT_EQ(exists(), c.after.has_value());
        if (c.after) {
            EXPECT_EQ(bytes(), *c.after);
        }
        EXPECT_LE(filesInDir(), 1u);
    }
}

TEST_F(IniFileTest, WriteFailsIntoAMissingFolder)
{
    const std::string path = (dir_ / "nofolder" / "x.ini").string();
    // A write into a missing folder returns 0 and creates nothing; a read there still answers with
    // its default, although it cannot store it.
    EXPECT_EQ(ini_.WriteIniEntry(std::string("1"), "a", "k", path), 0);
    EXPECT_FALSE(fs::exists(path));
    // The read still answers with its default.
    EXPECT_EQ(ini_.GetIniEntry("a", "k", path, "d"), "d");
}

TEST_F(IniFileTest, NewFileIsOwnerOnlyAndAnExistingFileKeepsItsMode)
{
    ASSERT_EQ(ini_.WriteIniEntry(std::string("secret"), "mail", "pwd", file_), 1);
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_EQ(::chmod(file_.c_str(), 0644), 0);
    ASSERT_EQ(ini_.WriteIniEntry(std::string("other"), "mail", "pwd", file_), 1);
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(bytes(), "[mail]\r\npwd=other\r\n");
}

TEST_F(IniFileTest, WriteThroughASymbolicLinkChangesItsTarget)
{
    const fs::path real = dir_ / "real.ini";
    put("[a]\r\nx=1\r\n", real.string());
    fs::create_symlink(real, file_);
    // A write through a symbolic link changes the target's bytes and leaves the link itself in
    // place.
    ASSERT_EQ(ini_.WriteIniEntry(std::string("2"), "a", "x", file_), 1);
    EXPECT_TRUE(fs::is_symlink(file_));
    EXPECT_EQ(bytes(real.string()), "[a]\r\nx=2\r\n");
}

TEST_F(IniFileTest, WindowsPathIsResolvedUnderTheDriveRoot)
{
    // ZENDPOST_ROOT is saved and restored by hand around this test, because it is set directly
    // here rather than through the fixture.
    const char* oldRoot = std::getenv("ZENDPOST_ROOT");
    const std::string saved = oldRoot ? oldRoot : "";
    ::setenv("ZENDPOST_ROOT", dir_.c_str(), 1);
    // The folder is lower case on disk; "C:\\VELDAR32" resolves to it, and the new file takes the
    // name computer.ini as written in the call.
    fs::create_directories(dir_ / "veldar32");

    EXPECT_EQ(ini_.GetIniEntry("ALGEMEEN", "Taal", "C:\\VELDAR32\\computer.ini", "NL"), "NL");
    EXPECT_EQ(bytes((dir_ / "veldar32" / "computer.ini").string()), "[ALGEMEEN]\r\nTaal=NL\r\n");

    if (oldRoot) ::setenv("ZENDPOST_ROOT", saved.c_str(), 1);
    else ::unsetenv("ZENDPOST_ROOT");
}

TEST_F(IniFileTest, GetIniSectionListsTheNames)
{
    // "b" without = is listed, while the nameless "=3", the blank line and the comment are
    // skipped. Section names match without regard to case, and all four old entries are replaced.
    put("[other]\r\nq=1\r\n[Lijst]\r\na=1\r\nb\r\n=3\r\n\r\n; c=4\r\n[next]\r\nd=5\r\n");
    std::vector<std::string> names{"old1", "old2", "old3", "old4"};
    EXPECT_EQ(ini_.Get_IniSection(names, "LIJST", file_), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
}

TEST_F(IniFileTest, GetIniSectionReadsLfOnlyFiles)
{
    // Key names are trimmed, so " x " is listed as "x".
    put("[s]\n x = 1\nyy\n");
    std::vector<std::string> names;
    EXPECT_EQ(ini_.Get_IniSection(names, "s", file_), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"x", "yy"}));
}

TEST_F(IniFileTest, GetIniSectionWithNothingToListLeavesTheArray)
{
    const std::vector<std::string> keep{"keep"};
    // In each case the call returns 0 and leaves the array as it was.
    struct Case { const char* name; std::optional<std::string> content; const char* section; } cases[] = {
        {"missing file", std::nullopt, "s"},
        {"missing section", "[t]\r\na=1\r\n", "s"},
        {"empty section", "[s]\r\n\r\n[t]\r\na=1\r\n", "s"},
        {"section with nameless entries only", "[s]\r\n=3\r\n", "s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove(file_, ec);
        if (c.content) put(*c.content);
        std::vector<std::string> names = keep;
        EXPECT_EQ(ini_.Get_IniSection(names, c.section, file_), 0);
        EXPECT_EQ(names, keep);
    }
}

TEST_F(IniFileTest, GetIniSectionSeesOnlyTheFirst1998Characters)
{
    // Each entry is 17 characters plus its zero: exactly 111 of them fill 1998.
    std::string content = "[s]\r\n";
    // Writes 150 entries of the form k001=abcdefghijkl, each 17 characters. Only 111 come back,
    // because the 112th would need bytes 1999 to 2016 of the buffer.
    for (int i = 1; i <= 150; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "k%03d=%s\r\n", i, "abcdefghijkl");
        content += line;
    }
    put(content);
    std::vector<std::string> names;
    EXPECT_EQ(ini_.Get_IniSection(names, "s", file_), 111);
    ASSERT_EQ(names.size(), 111u);
    EXPECT_EQ(names.front(), "k001");
    EXPECT_EQ(names.back(), "k111");
}

TEST_F(IniFileTest, SerialPortsAreListedInNaturalOrder)
{
    // A fake device folder: names made of tty, letters and a number are kept, while tty0, ttyS and
    // null are dropped. The result is full paths ordered by the letter part and then numerically,
    // so ttyS2 precedes ttyS10.
    const fs::path dev = dir_ / "dev";
    fs::create_directories(dev);
    for (const char* name : {"ttyS10", "ttyS2", "ttyUSB0", "ttyACM1", "tty0", "ttyS", "null", "ttyS0"})
        put("", (dev / name).string());
    const std::vector<std::string> expected{(dev / "ttyACM1").string(), (dev / "ttyS0").string(),
                                            (dev / "ttyS2").string(), (dev / "ttyS10").string(),
                                            (dev / "ttyUSB0").string()};
    EXPECT_EQ(h_IniFile::SerialPorts(dev), expected);
    // A missing folder gives an empty list rather than an error.
    EXPECT_TRUE(h_IniFile::SerialPorts(dir_ / "nothing").empty());
}

TEST_F(IniFileTest, GetKeysListsTheSerialDevicesWhateverTheKey)
{
    // Whatever key and path are passed, GetKeys returns the same list as SerialPorts("/dev").
    const auto ports = ini_.GetKeys(static_cast<std::int32_t>(0x80000002u), "HARDWARE\\DEVICEMAP\\SERIALCOMM");
    EXPECT_EQ(ports, h_IniFile::SerialPorts("/dev"));
    for (const auto& p : ports) EXPECT_TRUE(p.starts_with("/dev/tty")) << p;
}

} // namespace
