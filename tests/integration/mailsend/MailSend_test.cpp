// Messages that go out: what the SMTP peer receives for each kind of send item, what the
// program writes back into the result file, the processed-messages file and the trace.

#include "MailSendTestSupport.h"

#include "commands/CommandFile.h"
#include "commands/CommandScramble.h"
#include "network/transfer/MailMessage.h"
#include "network/transfer/Zipper.h"

#include <QByteArray>

#include <cstdio>
#include <memory>
#include <set>

namespace mailsend_test {
namespace {

// The attachments of a received message, stored by the message reader into `dir`.
std::map<std::string, std::string> Attachments(const Received& r, const fs::path& dir)
{
    // Loads the received message with the project's own reader, which stores each attachment in
    // `dir` under its name. The files are then read back from there by name, so a name that
    // appears twice keeps only one entry in the map.
    zendpost::MailMessage message;
    EXPECT_TRUE(message.LoadFromFile(r.file.string(), dir.string(), true));
    std::map<std::string, std::string> files;
    for (int i = 0; i < message.AttachmentCount(); ++i)
        files[message.AttachmentName(i)] = ReadBytes(dir / message.AttachmentName(i));
    return files;
}

// Runs `command` through the shell and returns all of its standard output, or an empty string if
// popen fails. Standard error is not captured. pclose is the deleter, so the pipe is closed on
// every return path.
std::string Shell(const std::string& command)
{
    std::string text;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe.get())) > 0) text.append(buf, n);
    return text;
}

// Returns the 256 byte values 0 to 255 in order. It includes NUL, CR and LF, so any text
// conversion on the way would change it, and it can only survive intact through the base64
// attachment path.
std::string AllBytes()
{
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    return bytes;
}

// Send items of the standard type: two of the three files match the wildcard and go out as
// attachments, and an inline body is sent as the text part. ExtraLog set to JA is what makes the
// program write the SMTP trace that is checked at the end of this test.
TEST_F(MailSendTest, StandardMessageWithInlineBodyAndAttachments)
{
    settings_["ExtraLog"] = "JA";
    // The reply address from the settings comes back as the Reply-To header, checked below.
    settings_["email_reply"] = "antwoord@veldar.test";
    WriteBytes(Out("a.txt"), "alpha\r\n");
    WriteBytes(Out("b.txt"), AllBytes());
    // c.dat does not match *.txt, so it must appear nowhere in the message body.
    WriteBytes(Out("c.dat"), "not sent");
    const std::string adres = Addr("anna") + ", " + Addr("bert");
    const std::string subject = "Orders " + token_;
    // The second argument reappears in the answer as "POGINGEN= 2".
    Command("std", 2,
            {{"MAIL",
              {"OPDRACHT=SEND_MAIL", "ADRES=" + adres, "ONDERWERP=" + subject, "BESTAND=.\\OUT\\*.txt",
               "BODY=[Dear customer,#13##10#see the orders.]"}}});
    ASSERT_TRUE(RunAuto());

    // The answer file echoes the item with every key the command left out filled in with its
    // default. The relative ".\OUT\*.txt" comes back made absolute on kBase.
    const std::string expected = Lines({
        AnswerHeader("std", 2, 1),
        {"[ITEM1]", "ACTIE=", "ADRES=" + adres, "BESTAND=" + kBase + "OUT\\*.txt",
         "BODY=[Dear customer,#13##10#see the orders.]", "CRITERIUM=AND", "HERHAAL_ACTIE=START", "LAN=",
         "Nieuwste=NEE", "ONDERWERP=" + subject, "OPDRACHT=SEND_MAIL", "OVERSCHRIJVEN=NEE", "PASSWORD=",
         "POGINGEN= 2", "TYPE=STANDAARD", "VERWIJDER=NEE"},
        ItemTail("Message sent: " + subject, 0, 1, {kBase + "OUT\\a.txt", kBase + "OUT\\b.txt"}),
    });
    EXPECT_EQ(Answer("std"), expected);

    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u) << Diagnostics();
    const Received& m = messages.front();
    // The sender address comes from the fixture's settings, not from the command.
    EXPECT_EQ(m.mailFrom, "verkoop@veldar.test");
    // The blank after the comma is the mail component's to drop in the envelope.
    EXPECT_EQ(m.rcptTos, (std::vector<std::string>{Addr("anna"), Addr("bert")}));
    // With no TLS or login settings, the session stays in plain text and sends no AUTH user.
    EXPECT_FALSE(m.tls);
    EXPECT_EQ(m.user, "");

    EXPECT_EQ(m.Header("From"), "Veldar Verkoop <verkoop@veldar.test>");
    EXPECT_EQ(m.Header("To"), Addr("anna") + ", " + Addr("bert"));
    EXPECT_EQ(m.Header("Subject"), subject);
    EXPECT_EQ(m.Header("Reply-To"), "antwoord@veldar.test");
    EXPECT_EQ(m.Header("X-Mailer"), "Veldar ZENDPOST   Version: 5.1.6");
    EXPECT_FALSE(m.Header("Bcc"));
    const std::string messageId = m.Header("Message-ID").value_or("");
    const std::string date = m.Header("Date").value_or("");
    // The Message-ID must be one angle-bracketed id with a single @ and the sender's domain after
    // it. This id is reused below to check the processed-messages record.
    EXPECT_TRUE(std::regex_match(messageId, std::regex(R"(<[^@<>]+@veldar\.test>)"))) << messageId;
    EXPECT_FALSE(date.empty());
    // rfind(x, 0) == 0 is a starts-with test: the header may carry a boundary parameter after the
    // type.
    EXPECT_EQ(m.Header("Content-Type").value_or("").rfind("multipart/mixed;", 0), 0u);

    // The text part first, as written: the line codes became CR LF and a CR LF closes it.
    const std::string body = m.Body();
    // The search is anchored on the blank line that ends the part headers and on the following
    // boundary "--". This proves both the #13##10# conversion and the closing CR LF of the text.
    const auto text = body.find("Content-Type: text/plain; charset=utf-8\r\n\r\nDear customer,\r\nsee the orders.\r\n\r\n--");
    const auto first = body.find("filename=a.txt");
    const auto second = body.find("filename=b.txt");
    ASSERT_NE(text, std::string::npos) << body;
    ASSERT_NE(first, std::string::npos) << body;
    ASSERT_NE(second, std::string::npos) << body;
    EXPECT_LT(text, first);
    EXPECT_LT(first, second);
    EXPECT_EQ(body.find("c.dat"), std::string::npos);
    EXPECT_NE(body.find("Content-Type: application/octet-stream; name=b.txt\r\nContent-Transfer-Encoding: base64\r\n"
                        "Content-Disposition: attachment; filename=b.txt\r\n"),
              std::string::npos)
        << body;
    // Decoding with the reader and comparing byte for byte checks the base64 round trip of all 256
    // byte values.
    const auto files = Attachments(m, root_ / "received");
    EXPECT_EQ(files, (std::map<std::string, std::string>{{"a.txt", "alpha\r\n"}, {"b.txt", AllBytes()}}));

    // One processed-messages record for the one message.
    const auto records = SplitCrLf(ProcFile());
    ASSERT_EQ(records.size(), 1u);
    // In the record the two addresses stand with two blanks after the comma, unlike the To header,
    // which has one.
    const std::string to = Addr("anna") + ",  " + Addr("bert");
    const std::string& line = records.front();
    // The record is a list of double-quoted fields, each followed by ";". The From field wraps the
    // display name in its own quotes.
    const std::string prefix = "\"" + messageId + "\";\"Sent (std)\";";
    const std::string suffix = ";\"" + date + "\";\"" + subject + "\";\"\"Veldar Verkoop\"<verkoop@veldar.test>\";\"" +
                               to + "\";";
    // Ensures that both substr calls below stay in range and that a non-empty middle is left for
    // the timestamp.
    ASSERT_GT(line.size(), prefix.size() + suffix.size()) << line;
    EXPECT_EQ(line.substr(0, prefix.size()), prefix) << line;
    EXPECT_EQ(line.substr(line.size() - suffix.size()), suffix) << line;
    // The send time depends on the clock, so only its shape is checked: day-month-year followed by
    // a 24-hour time.
    EXPECT_TRUE(std::regex_match(line.substr(prefix.size(), line.size() - prefix.size() - suffix.size()),
                                 std::regex(R"(\d\d-\d\d-\d{4} \d\d:\d\d:\d\d)")))
        << line;

    // The dialogue, every line behind the prefix of its direction.
    const auto trace = SplitCrLf(ReadBytes(TraceFile()));
    ASSERT_FALSE(trace.empty());
    for (const std::string& line : trace)
        EXPECT_TRUE(line.rfind("ZENDPOST;;;SMTP_TRACE;0;send: ", 0) == 0 ||
                    line.rfind("ZENDPOST;;;SMTP_TRACE;0;recv: ", 0) == 0)
            << line;
    // Only the order of these commands is checked. Other dialogue lines may come between them.
    EXPECT_TRUE(InOrder(trace, {"ZENDPOST;;;SMTP_TRACE;0;send: MAIL FROM:<verkoop@veldar.test>",
                                "ZENDPOST;;;SMTP_TRACE;0;send: RCPT TO:<" + Addr("anna") + ">",
                                "ZENDPOST;;;SMTP_TRACE;0;send: RCPT TO:<" + Addr("bert") + ">",
                                "ZENDPOST;;;SMTP_TRACE;0;send: DATA"}));

    // The log lines must appear in this order, from connect through disconnect, around the one
    // send.
    EXPECT_TRUE(InOrder(Logged(), {"Start processing: Mail std", "Send messages... ",
                                   "connect to SMTP server (127.0.0.1)...", "connected to 127.0.0.1",
                                   "Message sent: " + subject, "disconnect from SMTP-server", "Processed: Mail std"}))
        << Diagnostics();
    // A successful run writes nothing to the error log.
    EXPECT_EQ(ErrorLog(), "");
}

// A subject and file names outside ASCII go out in the standard encoded forms: a mail
// reader other than ours (Python's email package) reads them back as they were.
TEST_F(MailSendTest, InternationalSubjectAndAttachmentNames)
{
    // The names are given as UTF-8 byte escapes, so the test does not depend on the source file's
    // encoding.
    const std::string euro = "Pr\xc3\xbc" "fung \xe2\x82\xac.txt";
    const std::string cyrillic = "\xd0\x9e\xd1\x82\xd1\x87\xd1\x91\xd1\x82.csv";
    WriteBytes(Out(euro), "euro\r\n");
    WriteBytes(Out(cyrillic), "report\r\n");
    const std::string subject = "\xc3\x9c" "bersicht M\xc3\xa4rz " + token_;
    Command("intl", 1,
            {{"MAIL", {"OPDRACHT=SEND_MAIL", "ADRES=" + Addr("anna"), "ONDERWERP=" + subject, "BESTAND=.\\OUT\\*.*",
                       "BODY=[names]"}}});
    ASSERT_TRUE(RunAuto());

    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u) << Diagnostics();
    const Received& m = messages.front();
    // The subject is lowercased before the search, so the encoded-word prefix may be in either
    // case. Index 0 means the header begins with it.
    EXPECT_EQ(QByteArray::fromStdString(m.Header("Subject").value_or("")).toLower().indexOf("=?utf-8?"), 0)
        << m.HeaderBlock();
    // Checks every byte of the raw message, headers and body alike.
    for (unsigned char ch : m.raw) ASSERT_LT(ch, 0x80) << "only ASCII on the wire";
    // The RFC 2231 extended parameter form, used for the non-ASCII file names.
    EXPECT_NE(m.raw.find("filename*="), std::string::npos) << m.raw;

    // Python prints the decoded subject, then one line per attachment with the filename from
    // Content-Disposition and the name from Content-Type, separated by "|". PYTHONIOENCODING makes
    // its output UTF-8 whatever the locale.
    const std::string read = Shell(
        "PYTHONIOENCODING=utf-8 python3 -c 'import email, email.policy, sys\n"
        "m = email.message_from_binary_file(open(sys.argv[1], \"rb\"), policy=email.policy.default)\n"
        "print(m[\"subject\"])\n"
        "for p in m.iter_attachments(): print(p[\"content-disposition\"].params[\"filename\"], "
        "p[\"content-type\"].params[\"name\"], sep=\"|\")' '" +
        m.file.string() + "'");
    // Python ends lines with LF, which is turned into CR LF so SplitCrLf can split them. That
    // gives one subject line and one line per attachment.
    const auto lines = SplitCrLf(std::regex_replace(read, std::regex("\n"), "\r\n"));
    ASSERT_EQ(lines.size(), 3u) << read;
    EXPECT_EQ(lines[0], subject);
    // A set is used because the order of the two attachments is not part of the check.
    EXPECT_EQ(std::set<std::string>(lines.begin() + 1, lines.end()),
              (std::set<std::string>{euro + "|" + euro, cyrillic + "|" + cyrillic}));
    EXPECT_EQ(Attachments(m, root_ / "received"),
              (std::map<std::string, std::string>{{euro, "euro\r\n"}, {cyrillic, "report\r\n"}}));
}

// An EAB item sends the file itself as the whole message body. The given subject and the BODY
// value do not appear in the mail.
TEST_F(MailSendTest, EdiMessageIsTheFileItself)
{
    const std::string edi = "UNA:+.? 'UNB+UNOA:1+SENDER+RECEIVER+240131:1200+1'\r\nUNZ+1+1'\r\n";
    WriteBytes(Out("order.edi"), edi);
    Command("edi", 1,
            {{"EDI",
              {"OPDRACHT=SEND_MAIL", "TYPE=EAB", "ADRES=" + Addr("edi"), "ONDERWERP=Ignored " + token_,
               "BESTAND=OUT\\order.edi", "BODY=[not used]"}}});
    ASSERT_TRUE(RunAuto());

    // The answer reports the fixed subject in place of the one in the command. The path without a
    // leading ".\" is made absolute too.
    const std::string expected = Lines({
        AnswerHeader("edi", 1, 1),
        {"[ITEM1]", "ACTIE=", "ADRES=" + Addr("edi"), "BESTAND=" + kBase + "OUT\\order.edi", "BODY=[not used]",
         "CRITERIUM=AND", "HERHAAL_ACTIE=START", "LAN=", "Nieuwste=NEE", "ONDERWERP=FLOWAV;QLX",
         "OPDRACHT=SEND_MAIL", "OVERSCHRIJVEN=NEE", "PASSWORD=", "POGINGEN= 1", "TYPE=EAB", "VERWIJDER=NEE"},
        ItemTail("Message sent: FLOWAV;QLX", 0, 1, {kBase + "OUT\\order.edi"}),
    });
    EXPECT_EQ(Answer("edi"), expected);

    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u) << Diagnostics();
    const Received& m = messages.front();
    EXPECT_EQ(m.Header("Subject"), "FLOWAV;QLX");
    // There is no multipart wrapper: type, encoding and disposition are headers of the message
    // itself.
    EXPECT_EQ(m.Header("Content-Type"), "Application/EDIFACT");
    EXPECT_EQ(m.Header("Content-Transfer-Encoding"), "7BIT");
    EXPECT_EQ(m.Header("Content-Disposition"), "attachment; filename=order.edi");
    EXPECT_EQ(m.Body(), edi);
    EXPECT_EQ(m.rcptTos, std::vector<std::string>{Addr("edi")});
    EXPECT_TRUE(InOrder(Logged(), {"Message sent: FLOWAV;QLX"}));
    // Without extra logging there is no trace.
    EXPECT_FALSE(fs::exists(TraceFile()));
}

// With ZIP=JA the matching files are packed into one password-protected archive, and that archive
// is the only attachment.
TEST_F(MailSendTest, ZipAttachmentHoldsTheMatchingFilesEncrypted)
{
    const std::string password = "s3cret-" + token_;
    WriteBytes(Out("x.csv"), "id;amount\r\n1;20\r\n");
    WriteBytes(Out("y.csv"), AllBytes());
    WriteBytes(Out("note.txt"), "not packed");
    // Left over from an earlier send: the start of a send empties the mail work folder.
    WriteBytes(workDir_ / "MAIL_TMP" / "old.zip", "old");
    WriteBytes(workDir_ / "MAIL_TMP" / "UNPACK" / "old.txt", "old");
    // The command file carries the password in the form CodeerTekst produces. The answer below
    // echoes that same coded value.
    const std::string coded = zendpost::CodeerTekst(password, 77);
    Command("zip", 1,
            {{"ZIP",
              {"OPDRACHT=SEND_MAIL", "ADRES=" + Addr("zip"), "ONDERWERP=Zip " + token_, "BESTAND=.\\OUT\\*.csv",
               "BODY=[See the attachment.]", "ZIP=JA", "ZIP_PASS=" + coded}}});
    ASSERT_TRUE(RunAuto());

    // The ZIPFILE key names the archive that was attached.
    const std::string expected = Lines({
        AnswerHeader("zip", 1, 1),
        {"[ITEM1]", "ACTIE=", "ADRES=" + Addr("zip"), "BESTAND=" + kBase + "OUT\\*.csv", "BODY=[See the attachment.]",
         "CRITERIUM=AND", "HERHAAL_ACTIE=START", "LAN=", "Nieuwste=NEE", "ONDERWERP=Zip " + token_,
         "OPDRACHT=SEND_MAIL", "OVERSCHRIJVEN=NEE", "PASSWORD=", "POGINGEN= 1", "TYPE=STANDAARD", "VERWIJDER=NEE"},
        // The packed files are listed, not the archive.
        ItemTail("Message sent: Zip " + token_, 0, 1, {kBase + "OUT\\x.csv", kBase + "OUT\\y.csv"}, "JA",
                 zendpost::CodeerTekst(password, 77), {"ZIPFILE=data.zip"}),
    });
    EXPECT_EQ(Answer("zip"), expected);

    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u) << Diagnostics();
    const Received& m = messages.front();
    EXPECT_NE(m.Body().find("Content-Disposition: attachment; filename=data.zip"), std::string::npos);
    const fs::path received = root_ / "received";
    const auto files = Attachments(m, received);
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(files.begin()->first, "data.zip");
    const fs::path zip = received / "data.zip";

    // unzip -Z1 prints only member names, one per line. This confirms that note.txt was left out
    // and the two csv files were packed.
    EXPECT_EQ(Shell("unzip -Z1 '" + zip.string() + "'"), "x.csv\ny.csv\n");
    // Local header of the first member: compression method 99 is the AES form.
    const std::string bytes = files.begin()->second;
    // Bytes 8 and 9 of the local file header hold the compression method, little-endian, so the
    // size must exceed 10 to read them.
    ASSERT_GT(bytes.size(), 10u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("PK\x03\x04", 4));
    EXPECT_EQ(static_cast<unsigned char>(bytes[8]) | (static_cast<unsigned char>(bytes[9]) << 8), 99);

    zendpost::Zipper zipper;
    fs::create_directories(received / "wrong");
    // Extraction with a wrong password must fail. Each attempt gets a folder of its own.
    EXPECT_FALSE(zipper.Uncompress(zip.string(), (received / "wrong").string(), false, "wrong", true));
    fs::create_directories(received / "out");
    // On failure, the reader's last error is printed.
    ASSERT_TRUE(zipper.Uncompress(zip.string(), (received / "out").string(), false, password, true))
        << zipper.LastError();
    EXPECT_EQ(ReadBytes(received / "out" / "x.csv"), "id;amount\r\n1;20\r\n");
    EXPECT_EQ(ReadBytes(received / "out" / "y.csv"), AllBytes());

    // The archive stays in the work folder until the next send; what was there before is gone.
    EXPECT_TRUE(fs::exists(workDir_ / "MAIL_TMP" / "data.zip"));
    EXPECT_FALSE(fs::exists(workDir_ / "MAIL_TMP" / "old.zip"));
    EXPECT_FALSE(fs::exists(workDir_ / "MAIL_TMP" / "UNPACK" / "old.txt"));
}

// Two items in one command file. The HTML item takes its body from a file and deletes what it
// sent. The text item has a body file and no attachments.
TEST_F(MailSendTest, FileBodiesAndDeletionOfWhatWasSent)
{
    const std::string html = "<html><body><p>Monthly report</p></body></html>\r\n";
    const std::string letter = "Dear reader,\r\nthe letter itself.\r\n";
    WriteBytes(Out("body.html"), html);
    WriteBytes(Out("r1.pdf"), "%PDF-1 one");
    WriteBytes(Out("r2.pdf"), "%PDF-1 two");
    WriteBytes(Out("keep.txt"), "stays");
    WriteBytes(Out("letter.txt"), letter);
    Command("bodies", 1,
            {{"HTMLMAIL",
              {"OPDRACHT=SEND_MAIL", "TYPE=HTML", "ADRES=" + Addr("html"), "ONDERWERP=Html " + token_,
               "BESTAND=.\\OUT\\*.pdf", "BODY=.\\OUT\\body.html", "VERWIJDER=JA"}},
             {"TEXTMAIL",
              {"OPDRACHT=SEND_MAIL", "ADRES=" + Addr("text"), "ONDERWERP=Text " + token_, "BODY=OUT\\letter.txt"}}});
    ASSERT_TRUE(RunAuto());

    const std::string answer = Answer("bodies");
    // IniValue returns an optional. Numbers in the answer carry a leading blank, as in " 0".
    EXPECT_EQ(IniValue(answer, "ITEM1", "MELDING"), "Message sent: Html " + token_) << answer;
    EXPECT_EQ(IniValue(answer, "ITEM1", "RESULTAAT"), " 0");
    EXPECT_EQ(IniValue(answer, "ITEM1", "BODY"), kBase + "OUT\\body.html");
    EXPECT_EQ(IniValue(answer, "ITEM1", "BESTAND1"), kBase + "OUT\\r1.pdf");
    EXPECT_EQ(IniValue(answer, "ITEM1", "BESTAND2"), kBase + "OUT\\r2.pdf");
    EXPECT_EQ(IniValue(answer, "ITEM2", "MELDING"), "Message sent: Text " + token_);
    // A relative body file name comes back in its absolute form.
    EXPECT_EQ(IniValue(answer, "ITEM2", "BODY"), kBase + "OUT\\letter.txt");
    // No BESTAND1 key means the text item listed no attachments.
    EXPECT_EQ(IniValue(answer, "ITEM2", "BESTAND1"), std::nullopt);

    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 2u) << Diagnostics();
    // The messages are indexed in the order the items were sent.
    const Received& htmlMail = messages[0];
    const Received& textMail = messages[1];
    ASSERT_EQ(htmlMail.rcptTos, std::vector<std::string>{Addr("html")});
    EXPECT_EQ(htmlMail.Header("Content-Type").value_or("").rfind("multipart/mixed;", 0), 0u);
    EXPECT_NE(htmlMail.Body().find("Content-Type: text/html"), std::string::npos) << htmlMail.Body();
    EXPECT_NE(htmlMail.Body().find("<p>Monthly report</p>"), std::string::npos);
    // Each message is decoded into its own folder so that attachment files of different messages
    // cannot mix.
    EXPECT_EQ(Attachments(htmlMail, root_ / "html"),
              (std::map<std::string, std::string>{{"r1.pdf", "%PDF-1 one"}, {"r2.pdf", "%PDF-1 two"}}));

    ASSERT_EQ(textMail.rcptTos, std::vector<std::string>{Addr("text")});
    // Without attachments the message is a single text/plain part, not multipart.
    EXPECT_EQ(textMail.Header("Content-Type").value_or("").rfind("text/plain", 0), 0u);
    EXPECT_EQ(textMail.Body(), letter);

    // VERWIJDER: the attachments and the body file of the first item are gone.
    EXPECT_FALSE(fs::exists(Out("r1.pdf")));
    EXPECT_FALSE(fs::exists(Out("r2.pdf")));
    EXPECT_FALSE(fs::exists(Out("body.html")));
    EXPECT_TRUE(fs::exists(Out("keep.txt")));
    EXPECT_TRUE(fs::exists(Out("letter.txt")));
    // One processed-messages record is written for each of the two messages.
    EXPECT_EQ(SplitCrLf(ProcFile()).size(), 2u);
}

// With SMTP_Separte set to JA, each address gets a message of its own. The BCC address is added
// only to the envelope of the first message.
TEST_F(MailSendTest, SeparateMailsCarryTheBccOnlyOnTheFirst)
{
    settings_["SMTP_Separte"] = "JA";
    // Separators are mixed (";" and ","), and the trailing ";" must not produce an empty
    // recipient. That leaves three addresses.
    const std::string adres = Addr("anna") + ";" + Addr("bert") + "," + Addr("carl") + ";";
    Command("apart", 1,
            {{"APART",
              {"OPDRACHT=SEND_MAIL", "ADRES=" + adres, "BCC=" + Addr("boss"), "ONDERWERP=Separate " + token_,
               "BODY=[One for each]"}}});
    ASSERT_TRUE(RunAuto());

    const std::string answer = Answer("apart");
    EXPECT_EQ(IniValue(answer, "ITEM1", "MELDING"), "Message sent: Separate " + token_) << answer;
    EXPECT_EQ(IniValue(answer, "ITEM1", "RESULTAAT"), " 0");
    // The answer stays a single item, with one attempt, even though three messages go out.
    EXPECT_EQ(IniValue(answer, "ITEM1", "RESULT_POG"), " 1");
    EXPECT_EQ(IniValue(answer, "ITEM1", "BCC"), Addr("boss"));

    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 3u) << Diagnostics();
    const std::vector<std::vector<std::string>> envelopes = {
        {Addr("anna"), Addr("boss")}, {Addr("bert")}, {Addr("carl")}};
    const std::vector<std::string> to = {Addr("anna"), Addr("bert"), Addr("carl")};
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].rcptTos, envelopes[i]) << i;
        EXPECT_EQ(messages[i].Header("To"), to[i]) << i;
        EXPECT_FALSE(messages[i].Header("Bcc")) << i;
        EXPECT_EQ(messages[i].Header("Subject"), "Separate " + token_);
        // The BCC address must not appear anywhere in any message text, so it travels in the
        // envelope alone.
        EXPECT_EQ(messages[i].raw.find(Addr("boss")), std::string::npos) << i;
    }

    // Each separate mail is a message of its own, and its record names its own id.
    std::set<std::string> ids;
    for (const auto& m : messages) ids.insert(m.Header("Message-ID").value_or(""));
    // Three distinct ids show that each message was built anew rather than resent.
    EXPECT_EQ(ids.size(), 3u);

    const auto records = SplitCrLf(ProcFile());
    ASSERT_EQ(records.size(), 3u);
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_NE(records[i].find("\"Sent (apart)\""), std::string::npos) << records[i];
        EXPECT_TRUE(records[i].ends_with(";\"" + to[i] + "\";")) << records[i];
        // Records are matched to messages by position. Each record must start with the quoted id
        // of its own message.
        EXPECT_EQ(records[i].rfind("\"" + messages[i].Header("Message-ID").value_or("") + "\";", 0), 0u) << records[i];
    }
}

TEST_F(MailSendTest, StartTlsWithLogInAndATraceWithoutThePassword)
{
    // The login can be overridden from the environment, with fixed defaults when the variables are
    // empty or unset.
    const std::string user = Env("ZENDPOST_TEST_USER").empty() ? "zendtest" : Env("ZENDPOST_TEST_USER");
    const std::string pass = Env("ZENDPOST_TEST_PASS").empty() ? "geheim123" : Env("ZENDPOST_TEST_PASS");
    UseTlsLogOn(user, pass);
    Command("tls", 1,
            {{"TLS", {"OPDRACHT=SEND_MAIL", "ADRES=" + Addr("tls"), "ONDERWERP=Tls " + token_, "BODY=[Secure]"}}});
    ASSERT_TRUE(RunAuto());

    EXPECT_EQ(IniValue(Answer("tls"), "ITEM1", "MELDING"), "Message sent: Tls " + token_) << Answer("tls");
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u) << Diagnostics();
    // The peer saw the session upgraded to TLS and a login with the given user.
    EXPECT_TRUE(messages.front().tls);
    EXPECT_EQ(messages.front().user, user);

    const std::string trace = ReadBytes(TraceFile());
    EXPECT_NE(trace.find("ZENDPOST;;;SMTP_TRACE;0;send: STARTTLS\r\n"), std::string::npos) << trace;
    // The password must not appear in the trace, in plain form or encoded.
    ExpectTraceHidesPassword(user, pass);
}

} // namespace
} // namespace mailsend_test
