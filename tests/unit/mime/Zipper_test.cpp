#include "network/transfer/Zipper.h"

#include "MimeTestSupport.h"

#include <gtest/gtest.h>

#include <zip.h>

using namespace mime_test;
using zendpost::Zipper;

namespace {

namespace fs = std::filesystem;

struct Member {
    std::string name;
    zip_uint16_t encryption;
};

std::vector<Member> members(const fs::path& zipFile)
{
    std::vector<Member> out;
    int code = 0;
    zip_t* archive = zip_open(zipFile.c_str(), ZIP_RDONLY, &code);
    if (!archive) return out;
    zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
        out.push_back({st.name, st.encryption_method});
    }
    zip_discard(archive);
    return out;
}

std::vector<std::string> memberNames(const fs::path& zipFile)
{
    std::vector<std::string> out;
    for (const auto& m : members(zipFile)) out.push_back(m.name);
    std::sort(out.begin(), out.end());
    return out;
}

// An archive made by hand, with member names no packer of ours would write.
void writeZip(const fs::path& zipFile, const std::vector<std::pair<std::string, std::string>>& entries)
{
    int code = 0;
    zip_t* archive = zip_open(zipFile.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, content] : entries) {
        if (name.ends_with('/')) {
            ASSERT_GE(zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_RAW), 0);
            continue;
        }
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_RAW), 0) << name;
    }
    ASSERT_EQ(zip_close(archive), 0);
}

class ZipperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(src() / "a.txt", "alpha\r\n");
        WriteFile(src() / "B.Txt", std::string(100000, 'b'));
        WriteFile(src() / "c.dat", "not a text");
        fs::create_directories(dst());
    }
    fs::path src() const { return dir.path() / "src"; }
    fs::path dst() const { return dir.path() / "dst"; }
    fs::path zip() const { return dir.path() / "data.zip"; }

    TempDir dir;
};

TEST_F(ZipperTest, RoundTripWithAndWithoutPassword)
{
    struct Case {
        const char* setting;
        std::string password;
        zip_uint16_t expected;
    };
    const Case cases[] = {
        {"AES256", "", ZIP_EM_NONE},
        {"AES256", "s3cret", ZIP_EM_AES_256},
        {"traditional", "s3cret", ZIP_EM_TRAD_PKWARE},
        {"", "other pass", ZIP_EM_AES_256},
    };
    for (const auto& c : cases) {
        Zipper zipper(c.setting);
        ASSERT_TRUE(zipper.Compress((src() / "*.TXT").string(), zip().string(), false, false, c.password,
                                    c.password.empty() ? 0 : 1))
            << zipper.LastError();
        EXPECT_EQ(zipper.LastError(), "");
        EXPECT_EQ(zipper.Files(), (std::vector<std::string>{"B.Txt", "a.txt"}));
        auto packed = members(zip());
        ASSERT_EQ(packed.size(), 2u);
        for (const auto& m : packed) EXPECT_EQ(m.encryption, c.expected) << c.setting << " " << m.name;

        fs::remove_all(dst());
        fs::create_directories(dst());
        Zipper reader; // reads either method whatever its own setting
        ASSERT_TRUE(reader.Uncompress(zip().string(), dst().string(), false, c.password, true)) << reader.LastError();
        EXPECT_EQ(folderNames(dst()), (std::vector<std::string>{"B.Txt", "a.txt"}));
        EXPECT_EQ(ReadBytes(dst() / "a.txt"), "alpha\r\n");
        EXPECT_EQ(ReadBytes(dst() / "B.Txt"), std::string(100000, 'b'));
    }
}

TEST_F(ZipperTest, WrongOrMissingPasswordFailsAndLeavesNothing)
{
    for (const char* setting : {"AES256", "TRADITIONAL"}) {
        Zipper zipper(setting);
        ASSERT_TRUE(zipper.Compress((src() / "*.txt").string(), zip().string(), false, false, "right", 1));
        for (const char* attempt : {"wrong", ""}) {
            fs::remove_all(dst());
            fs::create_directories(dst());
            EXPECT_FALSE(zipper.Uncompress(zip().string(), dst().string(), false, attempt, true))
                << setting << " " << attempt;
            EXPECT_NE(zipper.LastError(), "");
            EXPECT_TRUE(folderNames(dst()).empty()) << setting << " " << attempt;
        }
    }
}

TEST_F(ZipperTest, PatternSelectsWithoutRegardToCase)
{
    struct Case {
        std::string pattern;
        std::vector<std::string> packed;
    };
    const Case cases[] = {
        {"*.TXT", {"B.Txt", "a.txt"}},
        {"*.*", {"B.Txt", "a.txt", "c.dat"}},
        {"?.DAT", {"c.dat"}},
        {"A*", {"a.txt"}},
    };
    for (const auto& c : cases) {
        Zipper zipper;
        ASSERT_TRUE(zipper.Compress((src() / c.pattern).string(), zip().string(), false, false, "", 0)) << c.pattern;
        EXPECT_EQ(memberNames(zip()), c.packed) << c.pattern;
    }
}

TEST_F(ZipperTest, WindowsPathsResolveUnderTheDriveRoot)
{
    EnvVar root("ZENDPOST_ROOT", dir.path().string());
    Zipper zipper;
    ASSERT_TRUE(zipper.Compress("C:\\SRC\\*.txt", "C:\\Data.ZIP", false, false, "", 0)) << zipper.LastError();
    EXPECT_EQ(memberNames(dir.path() / "Data.ZIP"), (std::vector<std::string>{"B.Txt", "a.txt"}));
    ASSERT_TRUE(zipper.Uncompress("C:\\data.zip", "C:\\DST", false, "", true)) << zipper.LastError();
    EXPECT_EQ(folderNames(dst()), (std::vector<std::string>{"B.Txt", "a.txt"}));
}

TEST_F(ZipperTest, NothingMatchingFailsWithoutAnArchive)
{
    Zipper zipper;
    EXPECT_FALSE(zipper.Compress((src() / "*.pdf").string(), zip().string(), false, false, "", 0));
    EXPECT_NE(zipper.LastError(), "");
    EXPECT_FALSE(fs::exists(zip()));
    EXPECT_FALSE(zipper.Uncompress(zip().string(), dst().string(), false, "", true));
    EXPECT_FALSE(zipper.Uncompress(zip().string(), (dir.path() / "absent").string(), false, "", true));
}

TEST_F(ZipperTest, TheArchiveIsNeverPackedIntoItself)
{
    Zipper zipper;
    const fs::path inside = src() / "pack.zip";
    ASSERT_TRUE(zipper.Compress((src() / "*.*").string(), inside.string(), false, false, "", 0));
    ASSERT_TRUE(zipper.Compress((src() / "*.*").string(), inside.string(), false, false, "", 0));
    EXPECT_EQ(memberNames(inside), (std::vector<std::string>{"B.Txt", "a.txt", "c.dat"}));
}

TEST_F(ZipperTest, MemberNamesAreReducedToBareNames)
{
    writeZip(zip(), {{"../../etc/x", "escaped"},
                     {"folder/", ""},
                     {"folder/inner.txt", "inner"},
                     {"C:\\Windows\\win.ini", "ini"},
                     {"/abs/path.cfg", "abs"},
                     {"CON", "device"},
                     {"..", "dots"}});
    Zipper zipper;
    ASSERT_TRUE(zipper.Uncompress(zip().string(), dst().string(), false, "", true)) << zipper.LastError();
    EXPECT_EQ(folderNames(dst()), (std::vector<std::string>{"inner.txt", "path.cfg", "win.ini", "x"}));
    EXPECT_EQ(ReadBytes(dst() / "x"), "escaped");
    EXPECT_EQ(zipper.Files(), (std::vector<std::string>{"x", "inner.txt", "win.ini", "path.cfg"}));
    EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"data.zip", "dst", "src"}));
}

TEST_F(ZipperTest, WithoutOverwriteAnExistingFileGetsANumberedTwin)
{
    WriteFile(dst() / "a.txt", "kept");
    Zipper zipper;
    ASSERT_TRUE(zipper.Compress((src() / "a.txt").string(), zip().string(), false, false, "", 0));
    ASSERT_TRUE(zipper.Uncompress(zip().string(), dst().string(), false, "", false));
    EXPECT_EQ(zipper.Files(), std::vector<std::string>{"a(1).txt"});
    EXPECT_EQ(ReadBytes(dst() / "a.txt"), "kept");
    ASSERT_TRUE(zipper.Uncompress(zip().string(), dst().string(), false, "", true));
    EXPECT_EQ(ReadBytes(dst() / "a.txt"), "alpha\r\n");
}

TEST_F(ZipperTest, UnpackingStopsAtTheLimitAndLeavesNoPartialFile)
{
    // A small archive that expands a thousandfold: 6 MB of zeros in two members.
    const std::string zeros(3 * 1024 * 1024, '\0');
    writeZip(zip(), {{"first.bin", zeros}, {"second.bin", zeros}});
    ASSERT_LT(fs::file_size(zip()), 64u * 1024);

    struct Case {
        std::uint64_t limit;
        bool ok;
        std::vector<std::string> stored;
    };
    for (const Case& c : {Case{4u * 1024 * 1024, false, {"first.bin"}}, Case{1u * 1024 * 1024, false, {}},
                          Case{8u * 1024 * 1024, true, {"first.bin", "second.bin"}}}) {
        SCOPED_TRACE(c.limit);
        fs::remove_all(dst());
        fs::create_directories(dst());
        Zipper zipper;
        zipper.SetUnpackLimit(c.limit);
        EXPECT_EQ(zipper.Uncompress(zip().string(), dst().string(), false, "", true), c.ok);
        if (!c.ok) EXPECT_NE(zipper.LastError().find("expands beyond"), std::string::npos) << zipper.LastError();
        // Only whole members under their names; nothing half-written, no staging leftovers.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dst())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.stored);
    }
}

TEST(ZipperSetting, OnlyTraditionalSelectsThePkwareMethod)
{
    EXPECT_EQ(Zipper("TRADITIONAL").encryption(), Zipper::Encryption::Traditional);
    EXPECT_EQ(Zipper(" Traditional ").encryption(), Zipper::Encryption::Traditional);
    Zipper zipper("AES256");
    EXPECT_EQ(zipper.encryption(), Zipper::Encryption::Aes256);
    zipper.SetEncryption("traditional");
    EXPECT_EQ(zipper.encryption(), Zipper::Encryption::Traditional);
    zipper.SetEncryption("whatever");
    EXPECT_EQ(zipper.encryption(), Zipper::Encryption::Aes256);
}

} // namespace
