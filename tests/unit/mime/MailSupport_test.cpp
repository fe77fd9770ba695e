#include "network/transfer/MailCharset.h"
#include "network/transfer/StagedFile.h"

#include "MimeTestSupport.h"

#include <gtest/gtest.h>

using namespace mime_test;
using namespace zendpost;

namespace {

TEST(MailCharset, Utf8Validity)
{
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"caf\xc3\xa9", true},
        {"\xe2\x82\xac", true},
        {"\xf0\x9f\x98\x80", true},
        {"caf\xe9", false},           // Latin-1
        {"\xc3", false},              // cut short
        {"\xc0\xaf", false},          // overlong
        {"\xed\xa0\x80", false},      // surrogate
        {"\xf4\x90\x80\x80", false},  // beyond U+10FFFF
        {"\xe2\x82", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
        EXPECT_STREQ(DeclaredCharset(c.text), c.valid ? "utf-8" : "windows-1252") << c.text;
    }
}

TEST(MailCharset, MixedTextKeepsItsUtf8AndReadsTheRestAsWindows1252)
{
    struct Case {
        std::string text;
        std::string utf8;
    };
    const Case cases[] = {
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"\xe2\x82\xac \x80", "\xe2\x82\xac \xe2\x82\xac"},
        {"\xf6\xbc\x90\x8d", "\xc3\xb6\xc2\xbc\xc2\x90\xc2\x8d"},
        {"\xe2\x82", "\xc3\xa2\xe2\x80\x9a"},
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xe2\x82\xac"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MixedTextToUtf8(c.text), c.utf8) << c.text;
        EXPECT_TRUE(IsValidUtf8(MixedTextToUtf8(c.text))) << c.text;
    }
}

TEST(MailCharset, Windows1252AndDeclaredCharsets)
{
    EXPECT_EQ(Windows1252ToUtf8("\x80 caf\xe9 \x81 \x9f"), "\xe2\x82\xac caf\xc3\xa9 \xc2\x81 \xc5\xb8");
    EXPECT_EQ(TextToUtf8("caf\xc3\xa9"), "caf\xc3\xa9");
    EXPECT_EQ(TextToUtf8("caf\xe9"), "caf\xc3\xa9");

    struct Case {
        std::string bytes;
        std::string charset;
        std::string utf8;
    };
    const Case cases[] = {
        {"caf\xe9", "iso-8859-1", "caf\xc3\xa9"},
        {"\x80", "ISO-8859-1", "\xe2\x82\xac"},        // read as the superset senders mean
        {"caf\xc3\xa9", "us-ascii", "caf\xc3\xa9"},     // declared less than sent
        {"caf\xe9", "", "caf\xc3\xa9"},
        {"\xa4", "iso-8859-15", "\xe2\x82\xac"},
        {"\xe4", "koi8-r", "\xd0\x94"},
        {"caf\xe9", "x-no-such-charset", "caf\xc3\xa9"},
        {"caf\xe9", "utf-8", "caf\xc3\xa9"},            // mislabelled
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeCharset(c.bytes, c.charset), c.utf8) << c.charset;
}

TEST(StagedFileTest, UnpublishedFileLeavesNothing)
{
    TempDir dir;
    {
        StagedFile file(dir.path());
        ASSERT_TRUE(file.ok());
        EXPECT_EQ(::write(file.fd(), "abc", 3), 3);
        EXPECT_EQ(folderNames(dir.path()).size(), 1u);
    }
    EXPECT_TRUE(folderNames(dir.path()).empty());
}

TEST(StagedFileTest, PublishNumbersOrReplaces)
{
    TempDir dir;
    auto store = [&](const std::string& content, bool overwrite) {
        StagedFile file(dir.path());
        EXPECT_TRUE(file.ok());
        EXPECT_EQ(::write(file.fd(), content.data(), content.size()), static_cast<ssize_t>(content.size()));
        return file.publish("n.txt", overwrite);
    };
    EXPECT_EQ(store("one", false), "n.txt");
    EXPECT_EQ(store("two", false), "n(1).txt");
    EXPECT_EQ(store("three", true), "n.txt");
    EXPECT_EQ(ReadBytes(dir.path() / "n.txt"), "three");
    EXPECT_EQ(ReadBytes(dir.path() / "n(1).txt"), "two");
    EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"n(1).txt", "n.txt"}));
}

TEST(StagedFileTest, MissingFolderIsReported)
{
    TempDir dir;
    StagedFile file(dir.path() / "absent");
    EXPECT_FALSE(file.ok());
    EXPECT_NE(file.error(), "");
    EXPECT_EQ(file.publish("x", true), "");
}

} // namespace
