/*
 * Builds messages with MailMessage's setters, writes them with WriteTo and checks the bytes,
 * mostly by parsing them back with GMime through the mime_test helpers. Most tests start from
 * basic(), a cleared message with a sender, one recipient and a subject. They then add bodies,
 * parts, headers or recipients and assert the part tree, charsets, headers and content that
 * result. Every write goes through written(), so each case also checks that every line ends in CR
 * LF. Further tests cover PrepareForSending setting Message-ID and Date, Clear, and WriteTo
 * failing when a file to include is missing.
 */
#include "network/transfer/MailMessage.h"

#include "MimeTestSupport.h"

#include <gtest/gtest.h>

#include <regex>

using namespace mime_test;
using zendpost::MailMessage;

namespace {

// Gives each test a temporary folder for input and output files; count numbers the output files so
// several writes in one test never overwrite each other.
class MailBuild : public ::testing::Test {
protected:
    // Writes the message, checks the CR LF rule every written message keeps, returns the bytes.
    std::string written(const MailMessage& m)
    {
        // Each call takes the next number, so the first write of a test goes to out0.eml and the
        // second to out1.eml.
        auto file = dir.path() / ("out" + std::to_string(count++) + ".eml");
        // A failed write is only an EXPECT, so it is reported and the test still goes on to read
        // the file.
        EXPECT_TRUE(m.WriteTo(file.string()));
        std::string bytes = ReadBytes(file);
        EXPECT_TRUE(allLinesCrLf(bytes));
        return bytes;
    }

    // Returned by value, so each call gives a separate message that a test can change freely.
    MailMessage basic()
    {
        MailMessage m;
        m.Clear(1, 0, "");
        m.Option = true;
        // The quoted name is directly followed by the address with no space;
        // SenderHeadersKeepNameAndAddress shows how that is written.
        m.SetFrom("\"Veldar Test\"<zend@example.org>");
        m.AddTo("first@example.net", 0);
        m.SetSubject("Test subject");
        return m;
    }

    TempDir dir;
    int count = 0;
};

// SetBodyText and AddText must give the same result when no other part exists: one text/plain part
// in utf-8 with no multipart wrapper.
TEST_F(MailBuild, OnlyABodyTextIsASinglePlainPartWithCrLfLines)
{
    const std::string body = "first line\r\nsecond line\r\n";
    for (bool asBodyText : {true, false}) {
        MailMessage m = basic();
        if (asBodyText) m.SetBodyText(body);
        else m.AddText(body, 0);

        std::string bytes = written(m);
        EXPECT_EQ(bytes.find("multipart"), std::string::npos);
        Message parsed = parseMessage(bytes);
        GMimeObject* part = g_mime_message_get_mime_part(parsed.get());
        ASSERT_TRUE(GMIME_IS_TEXT_PART(part));
        EXPECT_EQ(contentType(part), "text/plain");
        EXPECT_EQ(charsetOf(part), "utf-8");
        // partContent gives the decoded content, so it must equal the body byte for byte, CR LF
        // included.
        EXPECT_EQ(partContent(part), body);
        // Plain ASCII needs no encoding: the lines are on the wire as written.
        EXPECT_NE(bytes.find("\r\n\r\nfirst line\r\nsecond line\r\n"), std::string::npos);
    }
}

// The declared charset depends only on whether the text is valid UTF-8: in the third case 0xE9 is
// followed by a space, which no UTF-8 sequence allows, so that text declares windows-1252; a
// 1200-character line does not change the charset.
TEST_F(MailBuild, TextDeclaresUtf8WhenValidElseWindows1252)
{
    struct Case {
        std::string text;
        std::string charset;
    };
    const Case cases[] = {
        {"plain ascii\r\n", "utf-8"},
        {"caf\xc3\xa9 cr\xc3\xa8me\r\n", "utf-8"},
        {"caf\xe9 \x80 5\r\n", "windows-1252"},
        {std::string("long ") + std::string(1200, 'x') + "\r\n", "utf-8"},
    };
    for (const auto& c : cases) {
        MailMessage m = basic();
        m.SetBodyText(c.text);
        Message parsed = parseMessage(written(m));
        GMimeObject* part = g_mime_message_get_mime_part(parsed.get());
        // The first 20 bytes of the text label a failing case.
        EXPECT_EQ(charsetOf(part), c.charset) << c.text.substr(0, 20);
        // Whatever encoding GMime picked, the bytes come back unchanged.
        EXPECT_EQ(partContent(part), c.text);
    }
}

// The text is added after the attachments, yet it becomes the first part of the multipart/mixed,
// and the attachments follow in the order attached, each with its name and bytes unchanged.
TEST_F(MailBuild, FurtherPartsMakeAMixedMessageWithNamedAttachments)
{
    WriteFile(dir.path() / "data" / "report.TXT", "report line\r\n");
    std::string binary;
    // Since 7 is odd, i * 7 modulo 256 runs through all 256 byte values, NUL, CR and LF included.
    for (int i = 0; i < 3000; ++i) binary += static_cast<char>(i * 7);
    WriteFile(dir.path() / "data" / "r\xc3\xa9sum\xc3\xa9.bin", binary);

    MailMessage m = basic();
    m.Attach((dir.path() / "data" / "report.TXT").string());
    m.Attach((dir.path() / "data" / "r\xc3\xa9sum\xc3\xa9.bin").string());
    m.AddText("the body\r\n", 0);
    // AttachmentName gives the bare file name with its case kept, not the path.
    ASSERT_EQ(m.AttachmentCount(), 2);
    EXPECT_EQ(m.AttachmentName(0), "report.TXT");
    EXPECT_EQ(m.AttachmentName(1), "r\xc3\xa9sum\xc3\xa9.bin");

    std::string bytes = written(m);
    // A non-ASCII name goes as an RFC 2231 parameter.
    EXPECT_NE(bytes.find("filename*"), std::string::npos);

    Message parsed = parseMessage(bytes);
    GMimeObject* top = g_mime_message_get_mime_part(parsed.get());
    ASSERT_TRUE(GMIME_IS_MULTIPART(top));
    EXPECT_EQ(contentType(top), "multipart/mixed");
    GMimeMultipart* mixed = GMIME_MULTIPART(top);
    ASSERT_EQ(g_mime_multipart_get_count(mixed), 3);

    GMimeObject* text = g_mime_multipart_get_part(mixed, 0);
    EXPECT_EQ(contentType(text), "text/plain");
    EXPECT_EQ(partContent(text), "the body\r\n");

    struct Expected {
        const char* name;
        std::string content;
    };
    const Expected attachments[] = {{"report.TXT", "report line\r\n"}, {"r\xc3\xa9sum\xc3\xa9.bin", binary}};
    // Attachment i is part i + 1, after the text.
    for (int i = 0; i < 2; ++i) {
        GMimeObject* part = g_mime_multipart_get_part(mixed, i + 1);
        ASSERT_TRUE(GMIME_IS_PART(part));
        EXPECT_TRUE(g_mime_part_is_attachment(GMIME_PART(part)));
        ASSERT_NE(g_mime_part_get_filename(GMIME_PART(part)), nullptr);
        EXPECT_STREQ(g_mime_part_get_filename(GMIME_PART(part)), attachments[i].name);
        EXPECT_EQ(partContent(part), attachments[i].content);
    }
}

TEST_F(MailBuild, HtmlBodyIsReadFromItsFile)
{
    // The literal is split after the last escape so the following e is not read as part of the hex
    // escape.
    const std::string html = "<html><body><p>Gr\xc3\xbc\xc3\x9f" "e</p></body></html>\r\n";
    WriteFile(dir.path() / "body.htm", html);

    // Alone it is the single body; beside a text it is a part of its own.
    for (bool withText : {false, true}) {
        MailMessage m = basic();
        if (withText) m.AddText("text version\r\n", 0);
        m.AddHtmlFile((dir.path() / "body.htm").string());
        Message parsed = parseMessage(written(m));
        GMimeObject* top = g_mime_message_get_mime_part(parsed.get());
        // Without a text the HTML is the top part itself.
        GMimeObject* htmlPart = top;
        if (withText) {
            ASSERT_TRUE(GMIME_IS_MULTIPART(top));
            ASSERT_EQ(g_mime_multipart_get_count(GMIME_MULTIPART(top)), 2);
            EXPECT_EQ(contentType(g_mime_multipart_get_part(GMIME_MULTIPART(top), 0)), "text/plain");
            htmlPart = g_mime_multipart_get_part(GMIME_MULTIPART(top), 1);
        }
        EXPECT_EQ(contentType(htmlPart), "text/html");
        EXPECT_EQ(charsetOf(htmlPart), "utf-8");
        EXPECT_EQ(partContent(htmlPart), html);
    }
}

// With the three content headers given, the message carries exactly those values and the body
// follows the headers unchanged, with no multipart.
TEST_F(MailBuild, EdiFormWritesTheGivenHeadersAndTheBodyAsIs)
{
    const std::string edi = "UNA:+.? '\r\nUNB+UNOA:1+SENDER+RECEIVER+240306:0800+1'\r\nUNZ+1+1'\r\n";
    MailMessage m = basic();
    m.Option = true;
    m.AddHeader(zendpost::hdrContentDisposition, "attachment; filename=ORDERS.EDI", true);
    m.SetBodyText(edi);
    m.SetSubject("FLOWAV;QLX");
    m.AddHeader(zendpost::hdrContentType, "Application/EDIFACT");
    m.AddHeader(zendpost::hdrContentTransferEncoding, "7BIT");

    std::string bytes = written(m);
    std::string headers = headerBlock(bytes);
    // Each header is searched with CR LF on both sides, so only a whole line with exactly that
    // value, case included, matches.
    for (const char* line : {"\r\nContent-Type: Application/EDIFACT\r\n", "\r\nContent-Transfer-Encoding: 7BIT\r\n",
                             "\r\nContent-Disposition: attachment; filename=ORDERS.EDI\r\n",
                             "\r\nSubject: FLOWAV;QLX\r\n"})
        EXPECT_NE(headers.find(line), std::string::npos) << line;
    EXPECT_EQ(bytes.find("multipart"), std::string::npos);
    // headerBlock ends with the CR LF of the last header, so two more bytes pass the empty line
    // and leave only the body.
    EXPECT_EQ(bytes.substr(headers.size() + 2), edi);

    EXPECT_EQ(m.FindHeader(zendpost::hdrContentType), "Application/EDIFACT");
    EXPECT_EQ(m.FindHeader(zendpost::hdrContentTransferEncoding), "7BIT");
}

// Bcc addresses stay in BccList in the order added, but neither they nor a Bcc header appear in
// the written bytes.
TEST_F(MailBuild, BccNeverAppearsInWhatIsWritten)
{
    MailMessage m = basic();
    m.AddBcc("hidden.one@example.com", 0);
    m.AddBcc("hidden.two@example.com", 0);
    m.SetBodyText("x\r\n");
    std::string bytes = written(m);
    EXPECT_EQ(bytes.find("hidden."), std::string::npos);
    // The newline before Bcc: makes the search match only a header at the start of a line.
    EXPECT_EQ(bytes.find("\nBcc:"), std::string::npos);
    ASSERT_EQ(m.BccList().size(), 2u);
    EXPECT_EQ(m.BccList()[1], "hidden.two@example.com");
}

// Cc addresses go into one header joined by a comma and a space; the quoted name is written
// unquoted with a space before the address. ClearCc empties the list, so the next write has no Cc
// header.
TEST_F(MailBuild, CopiesGoInTheCcHeader)
{
    MailMessage m = basic();
    m.AddCc("copy.one@example.com", 0);
    m.AddCc("\"Copy Two\"<copy.two@example.com>", 0);
    m.SetBodyText("x\r\n");
    const std::string bytes = written(m);
    EXPECT_NE(bytes.find("\r\nCc: copy.one@example.com, Copy Two <copy.two@example.com>\r\n"), std::string::npos) << bytes;
    ASSERT_EQ(m.CcList().size(), 2u);
    m.ClearCc();
    EXPECT_EQ(written(m).find("\nCc:"), std::string::npos);
}

TEST_F(MailBuild, SenderHeadersKeepNameAndAddress)
{
    MailMessage m;
    m.SetFrom("\"Veldar Test\"<zend@example.org>");
    m.AddHeader(zendpost::hdrReplyTo, "reply@example.org");
    m.AddHeader(zendpost::hdrXMailer, "Veldar ZENDPOST   Version: 5.1.6");
    m.AddTo("first@example.net", 0);
    m.AddTo(" \"Second, Person\" <second@example.net>", 0);
    m.SetSubject("s");
    m.SetBodyText("x\r\n");
    EXPECT_EQ(m.From(), "\"Veldar Test\"<zend@example.org>");
    // ToText joins the entries with a comma and a space; the second entry kept its leading space,
    // so two spaces follow the comma.
    EXPECT_EQ(m.ToText(), "first@example.net,  \"Second, Person\" <second@example.net>");

    std::string headers = headerBlock(written(m));
    EXPECT_NE(headers.find("\r\nX-Mailer: Veldar ZENDPOST   Version: 5.1.6\r\n"), std::string::npos);
    EXPECT_NE(headers.find("\r\nReply-To: reply@example.org\r\n"), std::string::npos);
    // GMime writes the RFC 5322 form: the name, a space, the address in angle brackets.
    EXPECT_NE(headers.find("From: Veldar Test <zend@example.org>\r\n"), std::string::npos);

    // Only the header block is parsed; the added CR LF is the empty line that ends it.
    Message parsed = parseMessage(headers + "\r\n");
    InternetAddressList* from = g_mime_message_get_from(parsed.get());
    ASSERT_EQ(internet_address_list_length(from), 1);
    auto* sender = INTERNET_ADDRESS_MAILBOX(internet_address_list_get_address(from, 0));
    EXPECT_STREQ(internet_address_get_name(INTERNET_ADDRESS(sender)), "Veldar Test");
    EXPECT_STREQ(internet_address_mailbox_get_addr(sender), "zend@example.org");

    InternetAddressList* to = g_mime_message_get_to(parsed.get());
    ASSERT_EQ(internet_address_list_length(to), 2);
    auto* second = INTERNET_ADDRESS_MAILBOX(internet_address_list_get_address(to, 1));
    // The comma inside the quoted name stays in the name and does not split the address.
    EXPECT_STREQ(internet_address_get_name(INTERNET_ADDRESS(second)), "Second, Person");
    EXPECT_STREQ(internet_address_mailbox_get_addr(second), "second@example.net");
}

// Subjects are converted to UTF-8, encoded so the header block holds only ASCII, and kept on one
// line: CR LF inside a subject starts no header of its own.
TEST_F(MailBuild, NonAsciiSubjectIsEncodedAndHeadersStayOnTheirLine)
{
    struct Case {
        std::string given;
        std::string expected;
    };
    const Case cases[] = {
        {"Gr\xc3\xbc\xc3\x9f" "e", "Gr\xc3\xbc\xc3\x9f" "e"},
        {"Gr\xfc\xdf" "e", "Gr\xc3\xbc\xc3\x9f" "e"},            // windows-1252 bytes
        {"two\r\nBcc: evil@example.com", "two  Bcc: evil@example.com"}, // no header of its own
    };
    for (const auto& c : cases) {
        MailMessage m = basic();
        m.SetSubject(c.given);
        m.SetBodyText("x\r\n");
        std::string headers = headerBlock(written(m));
        EXPECT_EQ(headers.find("\nBcc:"), std::string::npos);
        // Any byte of 0x80 or above would mean unencoded text reached the headers.
        for (unsigned char ch : headers) EXPECT_LT(ch, 0x80);
        Message parsed = parseMessage(headers + "\r\n");
        // In the third case two spaces stand where the CR LF was.
        EXPECT_STREQ(g_mime_message_get_subject(parsed.get()), c.expected.c_str());
    }
}

// PrepareForSending adds a Message-ID with the given domain and a Date with the local offset;
// writing keeps both, and preparing again replaces the id.
TEST_F(MailBuild, PrepareForSendingGivesIdAndDateThatWritingKeeps)
{
    MailMessage m = basic();
    m.SetBodyText("x\r\n");
    // Before preparing neither header exists, and FindHeader gives an empty string.
    EXPECT_EQ(m.FindHeader(zendpost::hdrMessageID), "");
    EXPECT_EQ(m.FindHeader(zendpost::hdrDate), "");
    m.PrepareForSending("example.org");

    const std::string id = m.FindHeader(zendpost::hdrMessageID);
    const std::string date = m.FindHeader(zendpost::hdrDate);
    // The part before @ holds no angle brackets, @ or whitespace; the domain is the one passed in.
    EXPECT_TRUE(std::regex_match(id, std::regex(R"(<[^<>@\s]+@example\.org>)"))) << id;
    EXPECT_TRUE(std::regex_match(date, std::regex(R"([A-Z][a-z]{2}, \d{2} [A-Z][a-z]{2} \d{4} \d{2}:\d{2}:\d{2} [+-]\d{4})")))
        << date;
    // The offset is the local one of that moment.
    GDateTime* parsedDate = g_mime_utils_header_decode_date(date.c_str());
    ASSERT_NE(parsedDate, nullptr);
    // Converting to local time keeps the offset only when the date already carried the local
    // offset.
    GDateTime* local = g_date_time_to_local(parsedDate);
    EXPECT_EQ(g_date_time_get_utc_offset(local), g_date_time_get_utc_offset(parsedDate));
    g_date_time_unref(local);
    g_date_time_unref(parsedDate);

    for (int round = 0; round < 2; ++round) {
        std::string headers = headerBlock(written(m));
        EXPECT_NE(headers.find("\r\nMessage-ID: " + id + "\r\n"), std::string::npos);
        EXPECT_NE(headers.find("Date: " + date + "\r\n"), std::string::npos);
        EXPECT_EQ(m.FindHeader(zendpost::hdrMessageID), id);
        EXPECT_EQ(m.FindHeader(zendpost::hdrDate), date);
    }
    // Sent again (the next of separate mails), it is a new message with an id of its own,
    // and only one Message-ID header.
    m.PrepareForSending("example.org");
    const std::string second = m.FindHeader(zendpost::hdrMessageID);
    EXPECT_FALSE(second.empty());
    EXPECT_NE(second, id);
    const std::string again = headerBlock(written(m));
    EXPECT_EQ(again.find("Message-ID: " + id), std::string::npos);
    // find and rfind give the same position only when the header occurs once.
    EXPECT_EQ(again.find("Message-ID:"), again.rfind("Message-ID:"));
    MailMessage other = basic();
    other.PrepareForSending("example.org");
    EXPECT_NE(other.FindHeader(zendpost::hdrMessageID), id);
}

// A Message-ID added by hand survives repeated preparing, even with another domain, while a Date
// is still added.
TEST_F(MailBuild, PrepareForSendingKeepsAGivenMessageId)
{
    MailMessage m = basic();
    m.AddHeader(zendpost::hdrMessageID, "<given-1@example.org>");
    m.PrepareForSending("other.example");
    EXPECT_EQ(m.FindHeader(zendpost::hdrMessageID), "<given-1@example.org>");
    m.PrepareForSending("other.example");
    EXPECT_EQ(m.FindHeader(zendpost::hdrMessageID), "<given-1@example.org>");
    EXPECT_FALSE(m.FindHeader(zendpost::hdrDate).empty());
}

TEST_F(MailBuild, ClearForgetsThePreviousMessage)
{
    WriteFile(dir.path() / "a.bin", "abc");
    MailMessage m = basic();
    m.AddBcc("b@example.com", 0);
    m.AddHeader(zendpost::hdrXMailer, "old mailer");
    m.Attach((dir.path() / "a.bin").string());
    m.SetBodyText("old body\r\n");
    m.PrepareForSending("example.org");

    m.Clear(1, 0, "");
    EXPECT_EQ(m.Subject(), "");
    EXPECT_EQ(m.From(), "");
    EXPECT_TRUE(m.ToList().empty());
    EXPECT_TRUE(m.BccList().empty());
    EXPECT_EQ(m.AttachmentCount(), 0);
    EXPECT_EQ(m.FindHeader(zendpost::hdrMessageID), "");
    EXPECT_EQ(m.FindHeader(zendpost::hdrXMailer), "");

    m.SetBodyText("new body\r\n");
    std::string bytes = written(m);
    // Each string comes from the old message: its body, the attachment name, the Bcc domain and
    // the To address from basic().
    for (const char* old : {"old", "a.bin", "example.com", "first@"}) EXPECT_EQ(bytes.find(old), std::string::npos) << old;
}

// WriteTo returns false when an attached file or the HTML body file does not exist.
TEST_F(MailBuild, WritingFailsWhenAnAttachmentIsMissing)
{
    MailMessage m = basic();
    m.SetBodyText("x\r\n");
    m.Attach((dir.path() / "missing.pdf").string());
    EXPECT_FALSE(m.WriteTo((dir.path() / "out.eml").string()));

    MailMessage html = basic();
    html.AddHtmlFile((dir.path() / "missing.htm").string());
    EXPECT_FALSE(html.WriteTo((dir.path() / "out2.eml").string()));
}

// With ZENDPOST_ROOT set, the drive letter is dropped and folder names match regardless of case:
// C:\DATA\out\Invoice.pdf finds Data/Out/Invoice.pdf under the root.
TEST_F(MailBuild, WindowsPathsOfAttachmentsResolveUnderTheDriveRoot)
{
    EnvVar root("ZENDPOST_ROOT", dir.path().string());
    WriteFile(dir.path() / "Data" / "Out" / "Invoice.pdf", "%PDF-1.4 test");
    MailMessage m = basic();
    m.Attach("C:\\DATA\\out\\Invoice.pdf");
    m.SetBodyText("x\r\n");
    Message parsed = parseMessage(written(m));
    GMimeObject* top = g_mime_message_get_mime_part(parsed.get());
    ASSERT_TRUE(GMIME_IS_MULTIPART(top));
    // Part 0 is the text, so the attachment is part 1.
    GMimeObject* part = g_mime_multipart_get_part(GMIME_MULTIPART(top), 1);
    EXPECT_STREQ(g_mime_part_get_filename(GMIME_PART(part)), "Invoice.pdf");
    EXPECT_EQ(partContent(part), "%PDF-1.4 test");
}

} // namespace
