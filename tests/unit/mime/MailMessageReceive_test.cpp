/*
 * Reads messages into MailMessage, from fixture files with LoadFromFile and from header text with
 * FromHeaders, and checks the decoded headers, the text and the attachments saved into a folder.
 * LoadFromFile takes the file, the folder for attachments and a flag that decides whether existing
 * files are replaced. The tests check how names are chosen when files already exist, how names
 * holding paths or device names are reduced, and that no extra files remain. FromHeaders takes
 * header text plus a number and a size. Raw header bytes that are not valid UTF-8 are read as
 * windows-1252.
 */
#include "network/transfer/MailMessage.h"

#include "MimeTestSupport.h"

#include <gtest/gtest.h>

using namespace mime_test;
using zendpost::MailMessage;

namespace {

namespace fs = std::filesystem;

const std::string kLatinText = "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln\r\nZweite Zeile: caf\xc3\xa9 - fin\r\n";
const std::string kResume = "r\xc3\xa9sum\xc3\xa9.bin";

// Four rounds of every byte value from 0 to 255, 1024 bytes in all, which the fixture's second
// attachment must match.
std::string secondAttachment()
{
    std::string bytes;
    for (int round = 0; round < 4; ++round)
        for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    return bytes;
}

// Attachment names in the order the message holds them, for comparing with one expected list.
std::vector<std::string> names(const MailMessage& m)
{
    std::vector<std::string> out;
    for (int i = 0; i < m.AttachmentCount(); ++i) out.push_back(m.AttachmentName(i));
    return out;
}

// Subject, sender and text come back as UTF-8, To entries stay as written, and both attachments
// are saved in the folder, which need not exist beforehand.
TEST(MailReceive, FixtureWithTwoAttachmentsAndALatin1Body)
{
    TempDir dir;
    const fs::path in = dir.path() / "in";
    MailMessage m;
    ASSERT_TRUE(m.LoadFromFile(fixture("two_attachments.eml").string(), in.string(), false));

    EXPECT_EQ(m.Subject(), "Rechnungen f\xc3\xbcr M\xc3\xa4rz");
    EXPECT_EQ(m.From(), "J\xc3\xb6rg M\xc3\xbcller <joerg@example.org>");
    ASSERT_EQ(m.ToList().size(), 2u);
    EXPECT_EQ(m.ToList()[0], "first@example.net");
    EXPECT_EQ(m.ToList()[1], "\"Second, Person\" <second@example.net>");
    EXPECT_EQ(m.FindHeader(zendpost::hdrMessageID), "<fixture-1@example.org>");
    EXPECT_EQ(m.FindHeader(zendpost::hdrDate), "Tue, 05 Mar 2024 14:30:00 +0100");
    EXPECT_EQ(m.FindHeader(zendpost::hdrXMailer), "");
    EXPECT_EQ(m.Text(), kLatinText);
    // Size is the byte count of the whole file read.
    EXPECT_EQ(m.Size(), static_cast<std::int64_t>(fs::file_size(fixture("two_attachments.eml"))));
    // Directory is the given folder followed by a slash.
    EXPECT_EQ(m.Directory(), in.string() + "/");

    EXPECT_EQ(names(m), (std::vector<std::string>{"report.txt", kResume}));
    EXPECT_EQ(ReadBytes(in / "report.txt"), "first attachment\r\nline two\r\n");
    EXPECT_EQ(ReadBytes(in / kResume), secondAttachment());
    // The folder holds exactly the two attachments and nothing else.
    EXPECT_EQ(folderNames(in), (std::vector<std::string>{"report.txt", kResume}));
}

// With the flag false an existing file is never replaced; the new one takes the next free number
// in brackets before the extension.
TEST(MailReceive, WithoutOverwriteExistingFilesAreKeptAndNumbered)
{
    TempDir dir;
    WriteFile(dir.path() / "report.txt", "older file");
    for (int round = 1; round <= 3; ++round) {
        MailMessage m;
        ASSERT_TRUE(m.LoadFromFile(fixture("two_attachments.eml").string(), dir.path().string(), false));
        const std::string n = "(" + std::to_string(round) + ")";
        // Round 1 finds report.txt taken and writes report(1).txt, but the second attachment keeps
        // its plain name; round 2 finds both taken and writes report(2).txt and the second with
        // (1).
        EXPECT_EQ(names(m), (std::vector<std::string>{"report" + n + ".txt",
                                                      round == 1 ? kResume : "r\xc3\xa9sum\xc3\xa9(" +
                                                                                 std::to_string(round - 1) + ").bin"}));
    }
    EXPECT_EQ(ReadBytes(dir.path() / "report.txt"), "older file");
    EXPECT_EQ(ReadBytes(dir.path() / "report(3).txt"), "first attachment\r\nline two\r\n");
    // The older file, report(1) to report(3), and the second attachment plain, with (1) and with
    // (2), make 7.
    EXPECT_EQ(folderNames(dir.path()).size(), 7u); // nothing temporary left behind
}

// With the flag true, report.txt is overwritten and a symbolic link bearing an attachment's name
// is replaced by a regular file, while the file the link pointed to keeps its content.
TEST(MailReceive, WithOverwriteAnExistingFileIsReplacedAndALinkIsNotFollowed)
{
    TempDir dir;
    const fs::path in = dir.path() / "in";
    WriteFile(in / "report.txt", "older file");
    WriteFile(dir.path() / "outside.txt", "must stay");
    fs::create_symlink(dir.path() / "outside.txt", in / kResume);

    MailMessage m;
    ASSERT_TRUE(m.LoadFromFile(fixture("two_attachments.eml").string(), in.string(), true));
    EXPECT_EQ(names(m), (std::vector<std::string>{"report.txt", kResume}));
    EXPECT_EQ(ReadBytes(in / "report.txt"), "first attachment\r\nline two\r\n");
    EXPECT_FALSE(fs::is_symlink(in / kResume));
    EXPECT_EQ(ReadBytes(in / kResume), secondAttachment());
    EXPECT_EQ(ReadBytes(dir.path() / "outside.txt"), "must stay");
    EXPECT_EQ(folderNames(in).size(), 2u);
}

// Names are cut to their last path component, a device name becomes attachment.dat, and a missing
// name gets that default too, numbered because it is taken; nothing is written above the given
// folder.
TEST(MailReceive, HostileAttachmentNamesAreReducedToBareNames)
{
    TempDir dir;
    const fs::path in = dir.path() / "a" / "b";
    fs::create_directories(in);
    MailMessage m;
    ASSERT_TRUE(m.LoadFromFile(fixture("hostile_names.eml").string(), in.string(), false));

    // "../../x", "C:\evil.exe", "CON" and an attachment without a name.
    EXPECT_EQ(names(m), (std::vector<std::string>{"x", "evil.exe", "attachment.dat", "attachment(1).dat"}));
    EXPECT_EQ(ReadBytes(in / "x"), "dot dot\r\n");
    EXPECT_EQ(ReadBytes(in / "evil.exe"), "MZ evil\r\n");
    EXPECT_EQ(ReadBytes(in / "attachment.dat"), "device\r\n");
    EXPECT_EQ(ReadBytes(in / "attachment(1).dat"), "nameless\r\n");
    // Neither folder above the target got the file that ../../x would reach.
    EXPECT_FALSE(fs::exists(dir.path() / "x"));
    EXPECT_FALSE(fs::exists(dir.path() / "a" / "x"));
    EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"a"});
    // The line break before a boundary belongs to the boundary.
    EXPECT_EQ(m.Text(), "see attachments");
}

// Without a text/plain body, Text() gives the HTML body, or the single body of another type, and
// that body is not saved as an attachment.
TEST(MailReceive, TextFallsBackToHtmlThenToASingleBodyOfAnotherType)
{
    struct Case {
        const char* file;
        std::string text;
        int attachments;
    };
    const Case cases[] = {
        {"html_only.eml", "<html><body><p>Gr\xc3\xbc\xc3\x9f" "e</p></body></html>\r\n", 0},
        {"edi_body.eml", "UNA:+.? '\r\nUNB+UNOA:1+SENDER+RECEIVER+240306:0800+1'\r\nUNZ+1+1'\r\n", 0},
    };
    for (const auto& c : cases) {
        TempDir dir;
        MailMessage m;
        ASSERT_TRUE(m.LoadFromFile(fixture(c.file).string(), dir.path().string(), false)) << c.file;
        EXPECT_EQ(m.Text(), c.text) << c.file;
        EXPECT_EQ(m.AttachmentCount(), c.attachments) << c.file;
        EXPECT_TRUE(folderNames(dir.path()).empty()) << c.file;
    }
}

// Content headers of a single non-text body are kept as received, case of the values included.
TEST(MailReceive, EdiBodyKeepsItsContentHeaders)
{
    TempDir dir;
    MailMessage m;
    ASSERT_TRUE(m.LoadFromFile(fixture("edi_body.eml").string(), dir.path().string(), false));
    EXPECT_EQ(m.FindHeader(zendpost::hdrContentType), "Application/EDIFACT");
    EXPECT_EQ(m.FindHeader(zendpost::hdrContentTransferEncoding), "7BIT");
    EXPECT_EQ(m.FindHeader(zendpost::hdrMessageID), "<edi-42@example.org>");
    EXPECT_EQ(m.From(), "EDI Hub <edi@example.org>");
}

// With no body there is no folder, no text and no attachment; number and size are the ones passed
// in.
TEST(MailReceive, HeaderListingGivesEnvelopeNumberAndSize)
{
    std::string top = ReadBytes(fixture("two_attachments.eml"));
    top = top.substr(0, top.find("\r\n\r\n") + 2); // TOP n 0: the headers and nothing else
    MailMessage m = MailMessage::FromHeaders(top, 4, 123456);
    EXPECT_EQ(m.Number(), 4);
    EXPECT_EQ(m.Size(), 123456);
    EXPECT_EQ(m.Subject(), "Rechnungen f\xc3\xbcr M\xc3\xa4rz");
    EXPECT_EQ(m.From(), "J\xc3\xb6rg M\xc3\xbcller <joerg@example.org>");
    // Without an argument entries are joined by a comma and a space; with one, only that separator
    // goes between them.
    EXPECT_EQ(m.ToText(), "first@example.net, \"Second, Person\" <second@example.net>");
    EXPECT_EQ(m.ToText(";"), "first@example.net;\"Second, Person\" <second@example.net>");
    EXPECT_EQ(m.FindHeader(zendpost::hdrMessageID), "<fixture-1@example.org>");
    EXPECT_EQ(m.FindHeader(zendpost::hdrDate), "Tue, 05 Mar 2024 14:30:00 +0100");
    EXPECT_EQ(m.Directory(), "");
    EXPECT_EQ(m.AttachmentCount(), 0);
    EXPECT_EQ(m.Text(), "");
}

// Windows-1252 is used rather than ISO 8859-1: 0x80, a control code in ISO 8859-1, comes out as a
// three-byte UTF-8 character.
TEST(MailReceive, RawLatin1HeadersAreReadAsWindows1252)
{
    const std::string block = "Message-ID: <raw@example.org>\r\nFrom: M\xfcller <m@example.org>\r\n"
                              "To: a@example.net\r\nSubject: Pr\xfc" "fung \x80 5\r\n";
    MailMessage m = MailMessage::FromHeaders(block, 1, 10);
    EXPECT_EQ(m.Subject(), "Pr\xc3\xbc" "fung \xe2\x82\xac 5");
    EXPECT_EQ(m.From(), "M\xc3\xbcller <m@example.org>");
}

// Bytes shaped like UTF-8 beyond U+10FFFF pass GMime's decoding as they came; found by the
// received-mail fuzz target. The encoded word beside them must not be decoded twice.
TEST(MailReceive, HeaderBytesThatOnlyLookLikeUtf8AreReadAsWindows1252)
{
    const std::string block = "From: M\xf6\xbc\x90\x8dller <m@example.org>\r\nTo: \"K\xf6\xbc\x90\x8d\" <k@example.net>\r\n"
                              "Subject: =?utf-8?q?Prijs_=E2=82=AC?= \xf6\xbc\x90\x8d\r\n";
    MailMessage m = MailMessage::FromHeaders(block, 1, 10);
    // Each of the four bytes is taken as one windows-1252 character and becomes two UTF-8 bytes,
    // eight in all.
    const std::string read = "\xc3\xb6\xc2\xbc\xc2\x90\xc2\x8d";
    // The encoded word is decoded once to UTF-8, and only the raw bytes after it are converted.
    EXPECT_EQ(m.Subject(), "Prijs \xe2\x82\xac " + read);
    EXPECT_EQ(m.From(), "M" + read + "ller <m@example.org>");
    ASSERT_EQ(m.ToList().size(), 1u);
    EXPECT_EQ(m.ToList()[0], "K" + read + " <k@example.net>");
}

// A missing file fails the load and leaves Directory empty.
TEST(MailReceive, UnreadableFileFails)
{
    TempDir dir;
    MailMessage m;
    EXPECT_FALSE(m.LoadFromFile((dir.path() / "absent.eml").string(), dir.path().string(), false));
    EXPECT_EQ(m.Directory(), "");
}

// With an empty folder argument Directory stays empty, yet the text and all attachment names are
// still read.
TEST(MailReceive, WithoutAFolderOnlyTextAndNamesAreRead)
{
    MailMessage m;
    ASSERT_TRUE(m.LoadFromFile(fixture("hostile_names.eml").string(), "", false));
    EXPECT_EQ(m.Directory(), "");
    EXPECT_EQ(m.AttachmentCount(), 4);
    EXPECT_EQ(m.AttachmentName(0), "x");
}

// Subject and text given in windows-1252 come back as UTF-8; ids, date and a 200000-byte binary
// attachment survive the round trip.
TEST(MailReceive, WrittenMessageReadsBackWhole)
{
    TempDir dir;
    std::string payload;
    // Since 31 is odd, (i * 31) & 0xff runs through all byte values.
    for (int i = 0; i < 200000; ++i) payload += static_cast<char>((i * 31) & 0xff);
    WriteFile(dir.path() / "src" / "Payload.BIN", payload);

    MailMessage out;
    out.SetFrom("\"Zend Post\"<zend@example.org>");
    out.AddTo("to@example.net", 0);
    out.SetSubject("Rundreise \xe9t\xe9");
    out.AddText("Zeile eins caf\xe9\r\nZeile zwei\r\n", 0);
    out.Attach((dir.path() / "src" / "Payload.BIN").string());
    out.PrepareForSending("example.org");
    const fs::path file = dir.path() / "msg.eml";
    ASSERT_TRUE(out.WriteTo(file.string()));

    MailMessage in;
    ASSERT_TRUE(in.LoadFromFile(file.string(), (dir.path() / "dst").string(), false));
    EXPECT_EQ(in.Subject(), "Rundreise \xc3\xa9t\xc3\xa9");
    // The quoted sender comes back unquoted with a space before the address.
    EXPECT_EQ(in.From(), "Zend Post <zend@example.org>");
    EXPECT_EQ(in.Text(), "Zeile eins caf\xc3\xa9\r\nZeile zwei\r\n");
    EXPECT_EQ(in.FindHeader(zendpost::hdrMessageID), out.FindHeader(zendpost::hdrMessageID));
    EXPECT_EQ(in.FindHeader(zendpost::hdrDate), out.FindHeader(zendpost::hdrDate));
    ASSERT_EQ(in.AttachmentCount(), 1);
    EXPECT_EQ(in.AttachmentName(0), "Payload.BIN");
    EXPECT_EQ(ReadBytes(dir.path() / "dst" / "Payload.BIN"), payload);
}

// Moving by construction or by assignment carries over headers and number.
TEST(MailReceive, MovedMessageKeepsItsContent)
{
    MailMessage a = MailMessage::FromHeaders("Subject: moved\r\nMessage-ID: <m@x>\r\n", 2, 5);
    MailMessage b(std::move(a));
    EXPECT_EQ(b.Subject(), "moved");
    MailMessage c;
    c = std::move(b);
    EXPECT_EQ(c.FindHeader(zendpost::hdrMessageID), "<m@x>");
    EXPECT_EQ(c.Number(), 2);
}

} // namespace
