// Subjects and attachment names outside ASCII, in the forms mail programs write and read them.
#include "network/transfer/MailMessage.h"

#include "MimeTestSupport.h"
#include "StringUtil.h"

#include <gtest/gtest.h>

using namespace mime_test;
using zendpost::MailMessage;

namespace {

namespace fs = std::filesystem;

// A message with one attachment whose naming headers are given as they arrive.
std::string messageWithAttachment(const std::string& namingHeaders, const std::string& subject = "names")
{
    return "From: sender@example.org\r\nTo: zend@example.net\r\nSubject: " + subject +
           "\r\nMessage-ID: <names@example.org>\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
           "--b1\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nsee attachment\r\n"
           "--b1\r\n" +
           namingHeaders +
           "Content-Transfer-Encoding: base64\r\n\r\nYXR0YWNoZWQ=\r\n"
           "--b1--\r\n";
}

TEST(MailNames, ReceivedNamesAreDecodedAndReducedToBareNames)
{
    struct Case {
        const char* form;
        std::string headers;
        std::string stored;
    };
    const Case cases[] = {
        {"RFC 2231 utf-8",
         "Content-Type: application/pdf\r\nContent-Disposition: attachment; filename*=utf-8''r%C3%A9sum%C3%A9.pdf\r\n",
         "r\xc3\xa9sum\xc3\xa9.pdf"},
        {"RFC 2231 latin-1 with language",
         "Content-Type: text/plain\r\nContent-Disposition: attachment; filename*=iso-8859-1'de'Gr%FC%DFe.txt\r\n",
         "Gr\xc3\xbc\xc3\x9f" "e.txt"},
        {"RFC 2231 windows-1252",
         "Content-Type: text/plain\r\nContent-Disposition: attachment; filename*=windows-1252''%80uro.txt\r\n",
         "\xe2\x82\xac" "uro.txt"},
        {"RFC 2231 continuations",
         "Content-Type: text/plain\r\nContent-Disposition: attachment;\r\n filename*0*=utf-8''K%C3%B6ln_;\r\n"
         " filename*1*=%C3%BCber;\r\n filename*2=\"sicht.txt\"\r\n",
         "K\xc3\xb6ln_\xc3\xbc" "bersicht.txt"},
        {"RFC 2047 word in a quoted filename",
         "Content-Type: application/pdf\r\nContent-Disposition: attachment;\r\n"
         " filename=\"=?UTF-8?B?0J7RgtGH0ZHRgi5wZGY=?=\"\r\n",
         "\xd0\x9e\xd1\x82\xd1\x87\xd1\x91\xd1\x82.pdf"},
        {"RFC 2047 word in the type's name only",
         "Content-Type: application/pdf; name=\"=?iso-8859-1?Q?Pr=FCfung.pdf?=\"\r\n", "Pr\xc3\xbc" "fung.pdf"},
        {"raw UTF-8 bytes", "Content-Type: text/plain\r\nContent-Disposition: attachment; filename=\"caf\xc3\xa9.txt\"\r\n",
         "caf\xc3\xa9.txt"},
        {"raw windows-1252 bytes",
         "Content-Type: text/plain\r\nContent-Disposition: attachment; filename=\"caf\xe9.txt\"\r\n", "caf\xc3\xa9.txt"},
        {"RFC 2231 path", "Content-Type: text/plain\r\nContent-Disposition: attachment; filename*=utf-8''..%2F..%2Fp%C3%A4sswd\r\n",
         "p\xc3\xa4sswd"},
        {"RFC 2047 Windows path",
         "Content-Type: text/plain\r\nContent-Disposition: attachment; filename=\"=?utf-8?q?C=3A=5Cb=C3=B6se.exe?=\"\r\n",
         "b\xc3\xb6se.exe"},
        {"RFC 2231 nothing but a path",
         "Content-Type: text/plain\r\nContent-Disposition: attachment; filename*=utf-8''%2F%2E%2E%2F\r\n",
         "attachment.dat"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path eml = dir.path() / "in.eml";
        const fs::path in = dir.path() / "in";
        WriteFile(eml, messageWithAttachment(c.headers));
        MailMessage m;
        ASSERT_TRUE(m.LoadFromFile(eml.string(), in.string(), false)) << c.form;
        ASSERT_EQ(m.AttachmentCount(), 1) << c.form;
        EXPECT_EQ(m.AttachmentName(0), c.stored) << c.form;
        EXPECT_EQ(folderNames(in), std::vector<std::string>{c.stored}) << c.form;
        EXPECT_EQ(ReadBytes(in / c.stored), "attached") << c.form;
    }
}

TEST(MailNames, ReceivedSubjectsAreDecodedFromEncodedWords)
{
    struct Case {
        std::string raw;
        std::string subject;
    };
    const Case cases[] = {
        {"=?utf-8?q?Rechnung_f=C3=BCr_M=C3=A4rz?=", "Rechnung f\xc3\xbcr M\xc3\xa4rz"},
        {"=?ISO-8859-1?B?UHL8ZnVuZw==?= und =?windows-1252?q?=80_5?=", "Pr\xc3\xbc" "fung und \xe2\x82\xac 5"},
        // Adjacent words join without the white space between them.
        {"=?utf-8?b?0J7RgtGH0ZE=?=\r\n =?utf-8?b?0YI=?=", "\xd0\x9e\xd1\x82\xd1\x87\xd1\x91\xd1\x82"},
        {"=?UTF-8?B?w5w=?= =?utf-8?b?w5w=?= x =?utf-8?b?w5w=?=", "\xc3\x9c\xc3\x9c x \xc3\x9c"},
        // A character split between two words (mailers that cut by bytes) is still one.
        {"=?utf-8?b?w5xi?= =?utf-8?b?w7w=?=", "\xc3\x9c" "b\xc3\xbc"},
        {"=?utf-8?b?0J7R?= =?utf-8?b?gg==?=", "\xd0\x9e\xd1\x82"},
        {"Plain =?iso-8859-1?b?/A==?= =?utf-8?b?w5w=?= end", "Plain \xc3\xbc\xc3\x9c end"},
    };
    for (const auto& c : cases) {
        MailMessage m = MailMessage::FromHeaders("Message-ID: <s@example.org>\r\nSubject: " + c.raw + "\r\n", 1, 1);
        EXPECT_EQ(m.Subject(), c.subject) << c.raw;
    }
}

class MailNamesWritten : public ::testing::Test {
protected:
    TempDir dir;
};

// What is sent is read back the same by a reader that knows only the standards (GMime
// without our fallbacks) and by our own receive.
TEST_F(MailNamesWritten, SubjectAndAttachmentNamesRoundTrip)
{
    struct Case {
        std::string fileName; // bytes on disk
        std::string sentName; // as the reader sees it
    };
    const std::string longName = "Jahres\xc3\xbc" "bersicht " + std::string(60, 'x') + " \xc3\xa4\xc3\xb6\xc3\xbc.xlsx";
    const Case cases[] = {
        {"plain.txt", "plain.txt"},
        {"r\xc3\xa9sum\xc3\xa9 2024.pdf", "r\xc3\xa9sum\xc3\xa9 2024.pdf"},
        {"caf\xe9.txt", "caf\xc3\xa9.txt"}, // an older windows-1252 name
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.doc", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.doc"},
        {longName, longName},
    };
    const std::string subject = "\xc3\x9c" "bersicht f\xc3\xbcr M\xc3\xa4rz \xe2\x82\xac " + std::string(70, 'y');

    MailMessage m;
    m.SetFrom("\"Veldar Test\"<zend@example.org>");
    m.AddTo("first@example.net", 0);
    m.SetSubject(subject);
    m.AddText("body\r\n", 0);
    for (const auto& c : cases) {
        WriteFile(dir.path() / "out" / c.fileName, "content of " + c.fileName);
        m.Attach((dir.path() / "out" / c.fileName).string());
    }
    const fs::path eml = dir.path() / "sent.eml";
    ASSERT_TRUE(m.WriteTo(eml.string()));
    const std::string bytes = ReadBytes(eml);

    // Only ASCII goes on the wire in the headers, the subject as encoded words, names as
    // RFC 2231 parameters with the type's name as encoded words for older readers.
    const std::string headers = headerBlock(bytes);
    for (unsigned char ch : headers) EXPECT_LT(ch, 0x80);
    EXPECT_NE(veldar::ToUpper(headers).find("SUBJECT: =?UTF-8?"), std::string::npos) << headers;
    EXPECT_NE(bytes.find("filename*"), std::string::npos);
    EXPECT_NE(bytes.find("name=\"=?"), std::string::npos) << bytes.substr(0, 3000);

    Message parsed = parseMessage(bytes);
    EXPECT_STREQ(g_mime_message_get_subject(parsed.get()), subject.c_str());
    GMimeMultipart* mixed = GMIME_MULTIPART(g_mime_message_get_mime_part(parsed.get()));
    ASSERT_EQ(g_mime_multipart_get_count(mixed), 1 + static_cast<int>(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        GMimeObject* part = g_mime_multipart_get_part(mixed, static_cast<int>(i) + 1);
        const char* dispositionName = g_mime_part_get_filename(GMIME_PART(part));
        const char* typeName = g_mime_object_get_content_type_parameter(part, "name");
        ASSERT_NE(dispositionName, nullptr) << cases[i].sentName;
        ASSERT_NE(typeName, nullptr) << cases[i].sentName;
        EXPECT_EQ(std::string(dispositionName), cases[i].sentName);
        EXPECT_EQ(std::string(typeName), cases[i].sentName);
    }

    const fs::path in = dir.path() / "in";
    MailMessage back;
    ASSERT_TRUE(back.LoadFromFile(eml.string(), in.string(), false));
    EXPECT_EQ(back.Subject(), subject);
    ASSERT_EQ(back.AttachmentCount(), static_cast<int>(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(back.AttachmentName(static_cast<int>(i)), cases[i].sentName);
        EXPECT_EQ(ReadBytes(in / cases[i].sentName), "content of " + cases[i].fileName);
    }
}

} // namespace
