// Mail receive through the real program against the dovecot peer: what is stored in the
// item's folder and reported in the result file, which messages the server keeps, the
// handled-message list, the processed-messages records, the trace, and every result a
// server can bring about.

#include "MailReceiveSupport.h"

#include "commands/CommandFile.h"
#include "commands/CommandScramble.h"
#include "settings/Zendpost_Props.h"
#include "network/transfer/Zipper.h"

#include <gtest/gtest.h>

#include <regex>

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace mailrecv_test {
namespace {

using mailtest::Mailbox;
using mailtest::Peers;
using mailtest::ReadBytes;
using mailtest::WriteBytes;

// Bytes of every value, a NUL and CR LF among them.
std::string Binary(std::size_t size, unsigned seed)
{
    // Byte i is (i*131 + seed) mod 256. Since 131 is odd, any 256 consecutive bytes hold each
    // value once, so every size of 256 or more carries NUL, CR and LF. With seed 7 the bytes start
    // 7, 138, 13.
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed) % 256);
    return bytes;
}

std::string ZipPass(const std::string& password)
{
    // ZIP_PASS reaches the program in the form CodeerTekst gives under the default scramble key,
    // so tests write the plain password and pass it through here. The key is narrowed to the byte
    // CodeerTekst takes.
    return zendpost::CodeerTekst(password, static_cast<std::uint8_t>(zendpost::Zendpost_Props::kDefaultScrambleKey));
}

class MailReceiveRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_PEERS();
        // Each test makes its Mailbox from peers. The helpers below all go through its user(): for
        // the settings, the server listing and the name of the handled-message list.
        mailbox = std::make_unique<Mailbox>(peers);
    }

    // The Mail is turned into raw bytes before it goes into the mailbox; a test needing
    // hand-written headers calls mailbox->Drop itself.
    void Drop(const Mail& mail) { mailbox->Drop(mail.Bytes()); }
    // Any extra settings lines in more follow the POP server, user and password. Tests needing
    // another port or password call root.Settings directly.
    void Settings(const std::vector<std::string>& more = {}) { root.Settings(peers.pop3, mailbox->user(), peers.password, more); }
    std::vector<std::string> OnServer() const { return SubjectsOnServer(peers, mailbox->user()); }
    std::string SeenFile() const { return root.Work("127.0.0.1_" + mailbox->user() + ".Dat"); }
    fs::path SeenPath() const { return root.WorkDir() / ("127.0.0.1_" + mailbox->user() + ".Dat"); }

    // The first fields of each processed-messages record: Message-ID and action.
    std::vector<std::string> RecordHeads() const
    {
        std::vector<std::string> heads;
        for (const auto& line : root.ProcessedRecords()) {
            // second is the position of the second ';', so the head keeps both fields and the
            // separator after them. For example, "\"<a@x>\";\"Processed\";01-01-2024..." gives
            // "\"<a@x>\";\"Processed\";". A line with fewer than two ';' gives an empty head,
            // since npos + 1 wraps to zero.
            const auto second = line.find(';', line.find(';') + 1);
            heads.push_back(line.substr(0, second + 1));
        }
        return heads;
    }

    // peers is declared before mailbox, which SetUp builds from it. root is a member, so each test
    // starts from a new DriveRoot.
    Peers peers;
    std::unique_ptr<Mailbox> mailbox;
    DriveRoot root;
};

TEST_F(MailReceiveRun, StoresAttachmentsAndBodiesAndDeletesWhatItStored)
{
    const std::string csv = "article;count\r\n4711;12\r\n";
    // The PDF bytes come from Binary, so storing must keep NUL and CR LF unchanged over 70000
    // bytes.
    const std::string pdf = Binary(70000, 7);
    const std::string edi = "UNA:+.? 'UNB+UNOA:1+SUPPLIER+SHOP+240101:1000+17'UNZ+1+17'";
    Mail order{.subject = "Order 1", .id = "order1@supplier.example", .attachments = {{"order1.csv", csv}, {"order1.pdf", pdf}}};
    Mail ediMail{.subject = "Order 2 EDI", .id = "order2@supplier.example", .body = edi, .attachments = {}};
    // The newsletter comes from another sender, so the ZENDER match leaves it out and it stays on
    // the server.
    Mail news{.subject = "Newsletter", .id = "news@other.example", .from = "news@other.example", .attachments = {}};
    // Drop order fixes the server numbers: order is 1, news 2, ediMail 3. The DELE checks in the
    // trace rely on this.
    Drop(order);
    Drop(news);
    Drop(ediMail);
    Settings({"ExtraLog=JA"});
    // ZENDER matches here even though its case differs from the senders'. POGINGEN=1 allows a
    // single attempt, reported as RESULT_POG " 1".
    root.Command("R1", {{"MAIL", {"OPDRACHT=RECV_MAIL", "LOCATIE=C:\\IN\\", "ZENDER=SUPPLIER.example", "VERWIJDER=JA",
                                  "ACTIE=OPSLAAN", "POGINGEN=1"}}});

    ASSERT_TRUE(root.RunAuto()) << root.Diagnostics();

    const auto item = root.Item("R1", 1);
    EXPECT_EQ(item.at("RESULTAAT"), " 0") << root.Diagnostics();
    EXPECT_EQ(item.at("MELDING"), "No Errors");
    EXPECT_EQ(item.at("RESULT_POG"), " 1");
    // Attachments are reported by bare name in message order. The body-only EDI message is stored
    // as "_" + Message-ID + "_.EDI.DAT".
    EXPECT_EQ(Files(item), (std::vector<std::string>{"order1.csv", "order1.pdf", "_order2@supplier.example_.EDI.DAT"}));
    // The requester's match text goes back as it was written.
    EXPECT_EQ(item.at("ZENDER"), "SUPPLIER.example");

    // The folder listing is expected in byte order, where '_' sorts before lowercase letters.
    EXPECT_EQ(NamesIn(root.In()),
              (std::vector<std::string>{"_order2@supplier.example_.EDI.DAT", "order1.csv", "order1.pdf"}));
    EXPECT_EQ(ReadBytes(root.In() / "order1.csv"), csv);
    EXPECT_EQ(ReadBytes(root.In() / "order1.pdf"), pdf);
    // The stored body ends with a CR LF that the sent body did not have.
    EXPECT_EQ(ReadBytes(root.In() / "_order2@supplier.example_.EDI.DAT"), edi + "\r\n");

    // Only what was stored has left the server.
    EXPECT_EQ(OnServer(), std::vector<std::string>{"Newsletter"});

    // Each handled Message-ID follows a CR LF, angle brackets kept. The newsletter is absent
    // because only stored messages are listed.
    EXPECT_EQ(SeenFile(), "\r\n<order1@supplier.example>\r\n<order2@supplier.example>");
    // Only owner read and write may be set; masking with perms::all compares just the nine rwx
    // bits.
    EXPECT_EQ(fs::status(SeenPath()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    const auto records = root.ProcessedRecords();
    // Two records, not three: the newsletter that was left alone gets none.
    ASSERT_EQ(records.size(), 2u) << root.Work("Zendpost_Proc.dat");
    EXPECT_EQ(RecordHeads(), (std::vector<std::string>{"\"<order1@supplier.example>\";\"Processed\";",
                                                       "\"<order2@supplier.example>\";\"Processed\";"}));
    // Time of processing unquoted, then Date, subject, sender and the To list joined with ";".
    EXPECT_TRUE(std::regex_match(
        records[0], std::regex(R"re("<order1@supplier\.example>";"Processed";\d\d-\d\d-\d{4} \d\d:\d\d:\d\d;)re"
                               R"re("Mon, 01 Jan 2024 10:00:00 \+0000";"Order 1";"[^;]*<orders@supplier\.example>";)re"
                               R"re("[^;]*shop@example\.com>?;stock@warehouse\.example";)re")))
        << records[0];

    const auto log = root.Log();
    // The run is expected to log connecting, listing, fetching each stored message by subject and
    // disconnecting in this sequence, with the command's processed line last.
    EXPECT_TRUE(InOrder(log, {Logged("Check for messages: "), Logged("connect to POP server (127.0.0.1)..."),
                              Logged("connected to 127.0.0.1"), Logged("retrieving all headers ..."),
                              Logged("Get message: Order 1"), Logged("Get message: Order 2 EDI"),
                              Logged("disconnect from POP-server"), Logged("Processed: Receive R1")}))
        << root.Diagnostics();

    // The dialogue, with the password masked.
    const std::string trace = root.Work("Zendpost_trace.txt");
    // Trace lines carry the POP dialogue, each prefixed by send or recv.
    EXPECT_NE(trace.find("ZENDPOST;;;POP_TRACE;0;recv: +OK"), std::string::npos) << trace;
    EXPECT_NE(trace.find("ZENDPOST;;;POP_TRACE;0;send: RETR 1"), std::string::npos) << trace;
    // Messages 1 and 3 were stored and so deleted; message 2, the newsletter, must get no DELE.
    EXPECT_NE(trace.find("ZENDPOST;;;POP_TRACE;0;send: DELE 1"), std::string::npos);
    EXPECT_NE(trace.find("ZENDPOST;;;POP_TRACE;0;send: DELE 3"), std::string::npos);
    EXPECT_EQ(trace.find("ZENDPOST;;;POP_TRACE;0;send: DELE 2"), std::string::npos);
    EXPECT_NE(trace.find("ZENDPOST;;;POP_TRACE;0;send: QUIT"), std::string::npos);
    // The asterisk mask must appear. Neither the password nor the base64 form of NUL, user, NUL,
    // password used by a SASL PLAIN log-on may appear.
    EXPECT_NE(trace.find("********"), std::string::npos);
    EXPECT_EQ(trace.find(peers.password), std::string::npos);
    EXPECT_EQ(trace.find(mailtest::Base64(std::string(1, '\0') + mailbox->user() + '\0' + peers.password)),
              std::string::npos);
}

TEST_F(MailReceiveRun, ASecondRunFetchesOnlyWhatIsNew)
{
    // Only ONDERWERP=stock is given, and it matches "Stock 1" despite the different case.
    // VERWIJDER=NEE keeps the message on the server.
    Drop({.subject = "Stock 1", .id = "stock1@supplier.example", .attachments = {{"stock.txt", "first"}}});
    Settings();
    const std::vector<std::string> lines = {"OPDRACHT=RECV_MAIL", "LOCATIE=C:\\IN", "ONDERWERP=stock", "VERWIJDER=NEE"};
    root.Command("R1", {{"MAIL", lines}});
    ASSERT_TRUE(root.RunAuto()) << root.Diagnostics();
    EXPECT_EQ(Files(root.Item("R1", 1)), std::vector<std::string>{"stock.txt"}) << root.Diagnostics();

    // Kept on the server, but handled: the next run takes only the new message, and its
    // attachment of the same name gets a name of its own.
    Drop({.subject = "Stock 2", .id = "stock2@supplier.example", .attachments = {{"stock.txt", "second"}}});
    // R2 reuses the same lines, so only the handled-message list keeps the first message from
    // being fetched again.
    root.Command("R2", {{"MAIL", lines}});
    ASSERT_TRUE(root.RunAuto()) << root.Diagnostics();

    const auto item = root.Item("R2", 1);
    EXPECT_EQ(item.at("RESULTAAT"), " 0") << root.Diagnostics();
    // The new attachment has the name of one already stored. It gets "(1)" before its extension,
    // and the first file keeps its content.
    EXPECT_EQ(Files(item), std::vector<std::string>{"stock(1).txt"});
    EXPECT_EQ(NamesIn(root.In()), (std::vector<std::string>{"stock(1).txt", "stock.txt"}));
    EXPECT_EQ(ReadBytes(root.In() / "stock.txt"), "first");
    EXPECT_EQ(ReadBytes(root.In() / "stock(1).txt"), "second");
    EXPECT_EQ(OnServer(), (std::vector<std::string>{"Stock 1", "Stock 2"}));
    // Both IDs are listed although both messages are still on the server.
    EXPECT_EQ(SeenFile(), "\r\n<stock1@supplier.example>\r\n<stock2@supplier.example>");
    EXPECT_EQ(RecordHeads(), (std::vector<std::string>{"\"<stock1@supplier.example>\";\"Processed\";",
                                                       "\"<stock2@supplier.example>\";\"Processed\";"}));
}

// A message without a Message-ID is remembered by the server's unique id; names and the
// subject in encoded words arrive decoded, as bare names.
TEST_F(MailReceiveRun, AMessageWithoutMessageIdIsFetchedOnceAndItsInternationalNamesAreDecoded)
{
    // Writing the message by hand lets it lack a Message-ID and carry encoded words. Both the
    // Content-Type name and the RFC 2231 filename* carry a path part before the name. The expected
    // name has the trailing euro sign only filename* holds, so filename* wins, and the file lands
    // in the folder under its bare name.
    const std::string noId = CrLf({"From: Lieferant <orders@supplier.example>", "To: shop@example.com",
                                   "Subject: =?utf-8?q?Pr=C3=BCfung_=E2=82=AC?=", "Date: Mon, 01 Jan 2024 10:00:00 +0000",
                                   "MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=\"b\"", "", "--b",
                                   "Content-Type: text/plain; charset=us-ascii", "", "see attachment", "--b",
                                   "Content-Type: application/pdf; name=\"=?utf-8?q?..=2FPr=C3=BCfung.pdf?=\"",
                                   "Content-Transfer-Encoding: base64",
                                   "Content-Disposition: attachment; filename*=utf-8''..%2FPr%C3%BCfung%20%E2%82%AC.pdf",
                                   "", mailtest::Base64("pruefung"), "--b--"});
    // mailbox->Drop takes raw bytes, unlike the fixture's Drop, which builds them from a Mail.
    mailbox->Drop(noId);
    Drop({.subject = "Stock 1", .id = "stock1@supplier.example", .attachments = {{"stock.txt", "first"}}});
    Settings();
    const std::vector<std::string> lines = {"OPDRACHT=RECV_MAIL", "LOCATIE=C:\\IN", "VERWIJDER=NEE"};
    root.Command("R1", {{"MAIL", lines}});
    ASSERT_TRUE(root.RunAuto()) << root.Diagnostics();

    // The literal is split because a hex escape takes every hex digit after it; "\xbcf" would read
    // the 'f' as part of the escape.
    const std::string name = "Pr\xc3\xbc" "fung \xe2\x82\xac.pdf";
    const auto item = root.Item("R1", 1);
    EXPECT_EQ(item.at("RESULTAAT"), " 0") << root.Diagnostics();
    EXPECT_EQ(Files(item), (std::vector<std::string>{name, "stock.txt"}));
    // The base64 part is stored decoded.
    EXPECT_EQ(ReadBytes(root.In() / name), "pruefung");
    EXPECT_TRUE(InOrder(root.Log(), {Logged("Get message: Pr\xc3\xbc" "fung \xe2\x82\xac")})) << root.Diagnostics();
    // The list keeps Message-IDs as before and the server's id for the message without one.
    const std::string seen = SeenFile();
    // [!-~]{1,70} is the POP3 unique-id form: one to 70 printable characters without space. Where
    // other entries hold a Message-ID, this one holds "UIDL:" and the server's id.
    EXPECT_TRUE(std::regex_match(seen, std::regex("\r\nUIDL:[!-~]{1,70}\r\n<stock1@supplier\\.example>"))) << seen;

    // Both stay on the server, handled: a second run fetches neither.
    root.Command("R2", {{"MAIL", lines}});
    ASSERT_TRUE(root.RunAuto()) << root.Diagnostics();
    const auto again = root.Item("R2", 1);
    // " 32" with this text means messages were on the server but none were taken. The empty
    // mailbox gives "No messages on server" instead.
    EXPECT_EQ(again.at("RESULTAAT"), " 32") << root.Diagnostics();
    EXPECT_EQ(again.at("MELDING"), "No messages downloaded from server");
    EXPECT_EQ(NamesIn(root.In()), (std::vector<std::string>{name, "stock.txt"}));
    EXPECT_EQ(OnServer().size(), 2u);
    // A run that fetches nothing leaves the list exactly as it was.
    EXPECT_EQ(SeenFile(), seen);
}

TEST_F(MailReceiveRun, NewestOnlyFetchesTheNewestAndDeletesTheOlderMatches)
{
    // By the clock it shows C is earliest, in UTC it is the newest; it is not the last one listed.
    Drop({.subject = "Price A", .id = "a@supplier.example", .date = "Wed, 03 Jan 2024 09:00:00 +0100",
          .attachments = {{"prices.csv", "A"}}});
    // In UTC, A is 08:00, C is 08:30 and B is 23:00 the day before. So C is newest, though its
    // clock shows the earliest time and it is dropped second.
    Drop({.subject = "Price C", .id = "c@supplier.example", .date = "Wed, 03 Jan 2024 07:30:00 -0100",
          .attachments = {{"prices.csv", "C"}}});
    // Other is newer than all of them but does not match ONDERWERP=price, so it takes no part and
    // stays.
    Drop({.subject = "Other", .id = "o@supplier.example", .date = "Thu, 04 Jan 2024 09:00:00 +0000", .attachments = {}});
    Drop({.subject = "Price B", .id = "b@supplier.example", .date = "Tue, 02 Jan 2024 23:00:00 +0000",
          .attachments = {{"prices.csv", "B"}}});
    Settings();
    // NIEUWSTE=JA stores only the newest match.
    root.Command("R1", {{"MAIL", {"OPDRACHT=RECV_MAIL", "LOCATIE=C:\\IN\\", "ONDERWERP=price", "NIEUWSTE=JA",
                                  "VERWIJDER=NEE"}}});

    ASSERT_TRUE(root.RunAuto()) << root.Diagnostics();

    const auto item = root.Item("R1", 1);
    EXPECT_EQ(item.at("RESULTAAT"), " 0") << root.Diagnostics();
    EXPECT_EQ(Files(item), std::vector<std::string>{"prices.csv"});
    EXPECT_EQ(NamesIn(root.In()), std::vector<std::string>{"prices.csv"});
    // Content "C" shows the newest by UTC was stored, not the last one dropped.
    EXPECT_EQ(ReadBytes(root.In() / "prices.csv"), "C");
    // The older matches are deleted although VERWIJDER is NEE; the newest stays.
    EXPECT_EQ(OnServer(), (std::vector<std::string>{"Price C", "Other"}));
    // Records of the deleted messages come before the stored one's. The deleted messages also
    // enter the handled-message list.
    EXPECT_EQ(RecordHeads(), (std::vector<std::string>{"\"<a@supplier.example>\";\"Deleted (found newer)\";",
                                                       "\"<b@supplier.example>\";\"Deleted (found newer)\";",
                                                       "\"<c@supplier.example>\";\"Processed\";"}));
    EXPECT_EQ(SeenFile(), "\r\n<a@supplier.example>\r\n<b@supplier.example>\r\n<c@supplier.example>");
}

TEST_F(MailReceiveRun, UnzipsAttachmentsIntoTheFolderUnderFreeNames)
{
    // A second DriveRoot gives a place to build the archive from.
    DriveRoot source;
    WriteBytes(source.In() / "a.txt", "A new");
    WriteBytes(source.In() / "b.txt", "B");
    const fs::path zip = source.Root() / "data.zip";
    zendpost::Zipper zipper;
    // The archive is protected with "zip-secret", which the command must give as ZIP_PASS.
    ASSERT_TRUE(zipper.Compress((source.In() / "*.txt").string(), zip.string(), false, false, "zip-secret", 1))
        << zipper.LastError();
    Drop({.subject = "Zipped", .id = "zip@supplier.example",
          .attachments = {{"data.zip", ReadBytes(zip)}, {"c.txt", "C"}}});
    // This message matches "zipped" too but has no attachment. Its body is stored as an EDI file
    // even with UNZIP set.
    Drop({.subject = "Zipped text only", .id = "ziptext@supplier.example", .body = "no attachment here", .attachments = {}});
    // An a.txt already in the folder sends the unpacked a.txt to a(1).txt and leaves the old one
    // unchanged.
    WriteBytes(root.In() / "a.txt", "A old");
    Settings();
    root.Command("R1", {{"MAIL", {"OPDRACHT=RECV_MAIL", "LOCATIE=C:\\IN\\", "ONDERWERP=zipped", "UNZIP=JA",
                                  "ZIP_PASS=" + ZipPass("zip-secret"), "VERWIJDER=JA"}}});

    ASSERT_TRUE(root.RunAuto()) << root.Diagnostics();

    const auto item = root.Item("R1", 1);
    EXPECT_EQ(item.at("RESULTAAT"), " 0") << root.Diagnostics();
    // With UNZIP=JA, every reported file carries the folder as written in LOCATIE. This includes
    // the plain attachment and the body file.
    EXPECT_EQ(Files(item), (std::vector<std::string>{"C:\\IN\\a(1).txt", "C:\\IN\\b.txt",
                                                      "C:\\IN\\_ziptext@supplier.example_.EDI.DAT",
                                                      "C:\\IN\\c.txt"}));
    EXPECT_EQ(NamesIn(root.In()), (std::vector<std::string>{"_ziptext@supplier.example_.EDI.DAT", "a(1).txt", "a.txt",
                                                            "b.txt", "c.txt"}));
    EXPECT_EQ(ReadBytes(root.In() / "a.txt"), "A old");
    EXPECT_EQ(ReadBytes(root.In() / "a(1).txt"), "A new");
    EXPECT_EQ(ReadBytes(root.In() / "b.txt"), "B");
    EXPECT_EQ(ReadBytes(root.In() / "c.txt"), "C");
    EXPECT_EQ(ReadBytes(root.In() / "_ziptext@supplier.example_.EDI.DAT"), "no attachment here\r\n");
    EXPECT_TRUE(OnServer().empty());
    // Nothing is left behind in the work folder.
    EXPECT_EQ(NamesIn(root.WorkDir() / "MAIL_TMP"), std::vector<std::string>{"UNPACK"});
    EXPECT_TRUE(NamesIn(root.WorkDir() / "MAIL_TMP" / "UNPACK").empty());
}

TEST_F(MailReceiveRun, AFailureAfterDeletionsWereMarkedLeavesEveryMessageOnTheServer)
{
    DriveRoot source;
    WriteBytes(source.In() / "report.txt", "zipped report");
    const fs::path zip = source.Root() / "report.zip";
    zendpost::Zipper zipper;
    // Packed with "right"; the first run passes "wrong", so its unpacking fails.
    ASSERT_TRUE(zipper.Compress((source.In() / "*.txt").string(), zip.string(), false, false, "right", 1));
    Drop({.subject = "Report old", .id = "old@supplier.example", .date = "Mon, 01 Jan 2024 10:00:00 +0000",
          .attachments = {{"old.txt", "old"}}});
    Drop({.subject = "Report new", .id = "new@supplier.example", .date = "Tue, 02 Jan 2024 10:00:00 +0000",
          .attachments = {{"report.zip", ReadBytes(zip)}}});
    Settings();
    // Only the password differs between the two runs.
    const auto command = [](const std::string& password) {
        return std::vector<std::string>{"OPDRACHT=RECV_MAIL", "LOCATIE=C:\\IN\\", "ONDERWERP=report", "NIEUWSTE=JA",
                                        "UNZIP=JA", "ZIP_PASS=" + ZipPass(password), "VERWIJDER=JA", "POGINGEN=1"};
    };
    // The older message is marked for deletion and the newer one fetched before its unpacking fails.
    root.Command("R1", {{"MAIL", command("wrong")}});
    ASSERT_TRUE(root.RunAuto()) << root.Diagnostics();

    const auto failed = root.Item("R1", 1);
    // A failed unpack is an execution error, " 64".
    EXPECT_EQ(failed.at("RESULTAAT"), " 64") << root.Diagnostics();
    EXPECT_EQ(failed.at("MELDING").rfind("Execution error in NetMachine(", 0), 0u) << failed.at("MELDING");
    EXPECT_TRUE(Files(failed).empty());
    // The older message was marked for deletion, yet both remain: the marks are dropped with the
    // failed run.
    EXPECT_EQ(OnServer(), (std::vector<std::string>{"Report old", "Report new"}));
    EXPECT_TRUE(NamesIn(root.In()).empty());
    // No record and an empty list: the failed run counts as having handled neither message.
    EXPECT_TRUE(root.ProcessedRecords().empty());
    EXPECT_EQ(SeenFile(), "");

    // Nothing was lost: with the right password the same messages are handled.
    root.Command("R2", {{"MAIL", command("right")}});
    ASSERT_TRUE(root.RunAuto()) << root.Diagnostics();
    const auto item = root.Item("R2", 1);
    EXPECT_EQ(item.at("RESULTAAT"), " 0") << root.Diagnostics();
    EXPECT_EQ(Files(item), std::vector<std::string>{"C:\\IN\\report.txt"});
    EXPECT_EQ(ReadBytes(root.In() / "report.txt"), "zipped report");
    EXPECT_TRUE(OnServer().empty());
    // The second run makes both decisions again: the older message is deleted as found newer, and
    // the newer one is unpacked.
    EXPECT_EQ(RecordHeads(), (std::vector<std::string>{"\"<old@supplier.example>\";\"Deleted (found newer)\";",
                                                       "\"<new@supplier.example>\";\"Processed\";"}));
}

TEST_F(MailReceiveRun, AReceiveThatFailsPartWayLeavesNoUnreportedFilesBehind)
{
    Drop({.subject = "Batch 1", .id = "part1@supplier.example", .attachments = {{"part1.csv", "one"}}});
    Drop({.subject = "Batch 2", .id = "part2@supplier.example", .body = "EDI text", .attachments = {}});
    Settings();
    // A folder where the second message's body must go: storing it fails after the first
    // message's file is already in place.
    const fs::path blocker = root.In() / "_part2@supplier.example_.EDI.DAT";
    // A directory cannot be replaced by the body file, and the "inside" entry keeps it from being
    // empty.
    fs::create_directories(blocker / "inside");
    // POGINGEN=2 allows a second try, which fails at the same point.
    root.Command("R1", {{"MAIL", {"OPDRACHT=RECV_MAIL", "LOCATIE=C:\\IN\\", "VERWIJDER=JA", "POGINGEN=2"}}});
    ASSERT_TRUE(root.RunAuto()) << root.Diagnostics();

    const auto failed = root.Item("R1", 1);
    EXPECT_EQ(failed.at("RESULTAAT"), " 64") << root.Diagnostics();
    // RESULT_POG " 2" shows the second attempt was made.
    EXPECT_EQ(failed.at("RESULT_POG"), " 2");
    EXPECT_TRUE(Files(failed).empty());
    // Nothing stored that is not reported, and the messages stay for the next receive.
    EXPECT_EQ(NamesIn(root.In()), std::vector<std::string>{"_part2@supplier.example_.EDI.DAT"});
    EXPECT_EQ(OnServer(), (std::vector<std::string>{"Batch 1", "Batch 2"}));
    EXPECT_EQ(SeenFile(), "");

    // With the blocker gone, R2 must store both messages as if R1 had never run.
    fs::remove_all(blocker);
    root.Command("R2", {{"MAIL", {"OPDRACHT=RECV_MAIL", "LOCATIE=C:\\IN\\", "VERWIJDER=JA", "POGINGEN=1"}}});
    ASSERT_TRUE(root.RunAuto()) << root.Diagnostics();
    const auto item = root.Item("R2", 1);
    EXPECT_EQ(item.at("RESULTAAT"), " 0") << root.Diagnostics();
    EXPECT_EQ(Files(item), (std::vector<std::string>{"part1.csv", "_part2@supplier.example_.EDI.DAT"}));
    // Stored once: no "part1(1).csv".
    EXPECT_EQ(NamesIn(root.In()), (std::vector<std::string>{"_part2@supplier.example_.EDI.DAT", "part1.csv"}));
    EXPECT_TRUE(OnServer().empty());
}

// The receive folder on a file system of its own that is too small: the test mounts it in a
// mount namespace of its own, which the program it starts shares.
TEST_F(MailReceiveRun, AFullDiskIsSaidToBeFullAndLeavesTheMessageOnTheServer)
{
    // unshare moves this test process into a new mount namespace. Where that is refused, the test
    // is skipped rather than failed.
    if (::unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "no mount namespace here (" << std::strerror(errno) << ")";
    // Marking every mount private keeps the tmpfs below from showing outside this namespace.
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    // A 256 KiB tmpfs over the receive folder, which the 1 MiB attachment below cannot fit into.
    ASSERT_EQ(::mount("zendpost-full", root.In().c_str(), "tmpfs", 0, "size=256k"), 0) << std::strerror(errno);
    // The guard detaches the tmpfs when the test body ends, also after a failed ASSERT. MNT_DETACH
    // unmounts even if something there is still open.
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{root.In()};

    Drop({.subject = "Big", .id = "big@supplier.example", .attachments = {{"big.bin", Binary(1024 * 1024, 3)}}});
    Settings();
    root.Command("R1", {{"MAIL", {"OPDRACHT=RECV_MAIL", "LOCATIE=C:\\IN\\", "VERWIJDER=JA", "POGINGEN=1"}}});
    ASSERT_TRUE(root.RunAuto()) << root.Diagnostics();

    const auto item = root.Item("R1", 1);
    EXPECT_NE(item.at("RESULTAAT"), " 0") << root.Diagnostics();
    // The text must name the full folder and say its disk is full.
    EXPECT_NE(item.at("MELDING").find("could not be stored: the disk holding " + root.In().string() + " is full"),
              std::string::npos)
        << item.at("MELDING");
    // No partial file is left on the small disk, and the message stays on the server.
    EXPECT_TRUE(NamesIn(root.In()).empty());
    EXPECT_EQ(OnServer(), std::vector<std::string>{"Big"});
}

TEST_F(MailReceiveRun, ACrashBetweenStoringAndDeletingLosesNothingAndStoresNothingTwice)
{
    Drop({.subject = "Lot 1", .id = "lot1@supplier.example", .attachments = {{"lot1.csv", "1"}}});
    Drop({.subject = "Lot 2", .id = "lot2@supplier.example", .attachments = {{"lot2.csv", "2"}, {"lot2.pdf", "%PDF"}}});
    Settings();
    root.Command("R1", {{"MAIL", {"OPDRACHT=RECV_MAIL", "LOCATIE=C:\\IN\\", "VERWIJDER=JA", "POGINGEN=1"}}});

    // ZENDPOST_FAILPOINT, set for this run only, ends the program at the named point. Exit status
    // 86 is what the assertion takes as proof that the point was reached.
    const auto crashed = root.Run({{"ZENDPOST_FAILPOINT", "between-store-and-dele"}});
    ASSERT_TRUE(crashed.has_value()) << root.Diagnostics();
    ASSERT_EQ(*crashed, 86) << "the fail point was not reached\n" << root.Diagnostics();
    // No answer file: the crashed run reported nothing.
    EXPECT_FALSE(fs::exists(root.CommandDir() / "ANSWERS" / "R1.INI"));

    // A normal run takes up R1 again, since it was never answered.
    ASSERT_TRUE(root.RunAuto()) << root.Diagnostics();
    const auto item = root.Item("R1", 1);
    EXPECT_EQ(item.at("RESULTAAT"), " 0") << root.Diagnostics();
    // Every file stored is reported, once; every message is stored or still on the server.
    EXPECT_EQ(Files(item), (std::vector<std::string>{"lot1.csv", "lot2.csv", "lot2.pdf"}));
    EXPECT_EQ(NamesIn(root.In()), (std::vector<std::string>{"lot1.csv", "lot2.csv", "lot2.pdf"}));
    EXPECT_EQ(ReadBytes(root.In() / "lot2.pdf"), "%PDF");
    EXPECT_EQ(SeenFile(), "\r\n<lot1@supplier.example>\r\n<lot2@supplier.example>");
}

TEST_F(MailReceiveRun, ACrashWhileUnpackingLeavesNoUnreportedFileAndStoresNothingTwice)
{
    DriveRoot source;
    WriteBytes(source.In() / "a.txt", "A");
    WriteBytes(source.In() / "b.txt", "B");
    const fs::path zip = source.Root() / "lot.zip";
    zendpost::Zipper zipper;
    // Packed without a password, and the command passes no ZIP_PASS.
    ASSERT_TRUE(zipper.Compress((source.In() / "*.txt").string(), zip.string(), false, false, "", 0))
        << zipper.LastError();
    Drop({.subject = "Lot", .id = "lot@supplier.example", .attachments = {{"lot.zip", ReadBytes(zip)}}});
    Settings();
    root.Command("R1", {{"MAIL", {"OPDRACHT=RECV_MAIL", "LOCATIE=C:\\IN\\", "UNZIP=JA", "VERWIJDER=JA", "POGINGEN=1"}}});

    // Ended right after the first unpacked file reached the folder.
    const auto crashed = root.Run({{"ZENDPOST_FAILPOINT", "after-file-stored"}});
    ASSERT_TRUE(crashed.has_value()) << root.Diagnostics();
    ASSERT_EQ(*crashed, 86) << "the fail point was not reached\n" << root.Diagnostics();
    // Only a.txt reached the folder before the end.
    ASSERT_EQ(NamesIn(root.In()), std::vector<std::string>{"a.txt"});

    ASSERT_TRUE(root.RunAuto()) << root.Diagnostics();
    const auto item = root.Item("R1", 1);
    EXPECT_EQ(item.at("RESULTAAT"), " 0") << root.Diagnostics();
    // The file of the interrupted run went; the message was fetched and unpacked again.
    EXPECT_EQ(Files(item), (std::vector<std::string>{"C:\\IN\\a.txt", "C:\\IN\\b.txt"}));
    EXPECT_EQ(NamesIn(root.In()), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(ReadBytes(root.In() / "a.txt"), "A");
    EXPECT_EQ(ReadBytes(root.In() / "b.txt"), "B");
    EXPECT_TRUE(OnServer().empty());
    const auto log = root.Log();
    // The log must say why a.txt was removed.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.find("a.txt: its message was not received completely") != std::string::npos;
    })) << root.Diagnostics();
}

TEST_F(MailReceiveRun, ResultsOfOneMailbox)
{
    Drop({.subject = "Invoice 9", .id = "inv9@supplier.example", .attachments = {{"inv9.pdf", "%PDF"}}});
    Settings();
    // Four items in one command, numbered 1 to 4 in this order, all against the same mailbox. So
    // item 4 sees what item 3 did.
    root.Command("R1", {{"MISSING", {"OPDRACHT=RECV_MAIL", "LOCATIE=C:\\NOWHERE\\", "POGINGEN=3"}},
                        {"NOMATCH", {"OPDRACHT=RECV_MAIL", "LOCATIE=C:\\IN\\", "ONDERWERP=credit", "POGINGEN=3"}},
                        {"SUBJECT", {"OPDRACHT=OPHALEN", "LOCATIE=C:\\IN\\", "ONDERWERP=invoice", "ACTIE=ONDERWERP"}},
                        {"AGAIN", {"OPDRACHT=RECV_MAIL", "LOCATIE=C:\\IN\\", "ONDERWERP=invoice"}}});

    ASSERT_TRUE(root.RunAuto()) << root.Diagnostics();

    const auto missing = root.Item("R1", 1);
    // A missing local folder gives " 16". RESULT_POG " 1" shows it is not retried, even with
    // POGINGEN=3.
    EXPECT_EQ(missing.at("RESULTAAT"), " 16") << root.Diagnostics();
    EXPECT_EQ(missing.at("MELDING"), "Local folder does not exsist (C:\\NOWHERE\\)");
    EXPECT_EQ(missing.at("RESULT_POG"), " 1");
    const auto nomatch = root.Item("R1", 2);
    // No match also ends after one attempt.
    EXPECT_EQ(nomatch.at("RESULTAAT"), " 32");
    EXPECT_EQ(nomatch.at("MELDING"), "No messages downloaded from server");
    EXPECT_EQ(nomatch.at("RESULT_POG"), " 1");
    const auto subject = root.Item("R1", 3);
    EXPECT_EQ(subject.at("RESULTAAT"), " 0");
    // ACTIE=ONDERWERP reports the subject in brackets before the files.
    EXPECT_EQ(Files(subject), (std::vector<std::string>{"[Invoice 9]", "inv9.pdf"}));
    // Handled by the item before, with other criteria or not.
    const auto again = root.Item("R1", 4);
    // Item 4 matches the message item 3 took, but it is already in the handled-message list.
    EXPECT_EQ(again.at("RESULTAAT"), " 32");
    EXPECT_EQ(again.at("MELDING"), "No messages downloaded from server");
    // One inv9.pdf: item 4 stored nothing.
    EXPECT_EQ(NamesIn(root.In()), std::vector<std::string>{"inv9.pdf"});
    // Logged under the source "1".
    EXPECT_TRUE(InOrder(root.Log(), {"\"1\";\"\";\"\";0;\"Error 0: Local folder does not exsist (C:\\NOWHERE\\)\";"}))
        << root.Diagnostics();
}

TEST_F(MailReceiveRun, AnEmptyMailbox)
{
    Settings();
    root.Command("R1", {{"MAIL", {"OPDRACHT=RECV_MAIL", "LOCATIE=C:\\IN\\", "POGINGEN=3"}}});
    ASSERT_TRUE(root.RunAuto()) << root.Diagnostics();
    const auto item = root.Item("R1", 1);
    // An empty mailbox gives " 32" like no match, with its own text, and is not retried.
    EXPECT_EQ(item.at("RESULTAAT"), " 32") << root.Diagnostics();
    EXPECT_EQ(item.at("MELDING"), "No messages on server");
    EXPECT_EQ(item.at("RESULT_POG"), " 1");
}

TEST_F(MailReceiveRun, ARefusedLogOnIsAnExecutionErrorTriedAgain)
{
    Drop({.subject = "Kept", .id = "kept@supplier.example", .attachments = {}});
    // The wrong password goes through root.Settings directly, with ExtraLog=JA as in the first
    // test.
    root.Settings(peers.pop3, mailbox->user(), "not-the-password", {"ExtraLog=JA"});
    root.Command("R1", {{"MAIL", {"OPDRACHT=RECV_MAIL", "LOCATIE=C:\\IN\\", "POGINGEN=2"}}});
    ASSERT_TRUE(root.RunAuto()) << root.Diagnostics();
    const auto item = root.Item("R1", 1);
    EXPECT_EQ(item.at("RESULTAAT"), " 64") << root.Diagnostics();
    // A refused log-on is an execution error, " 64", and is retried, as RESULT_POG " 2" shows.
    EXPECT_EQ(item.at("MELDING").rfind("Execution error in NetMachine(Log-on to 127.0.0.1 failed", 0), 0u)
        << item.at("MELDING");
    EXPECT_EQ(item.at("RESULT_POG"), " 2");
    EXPECT_EQ(OnServer(), std::vector<std::string>{"Kept"});
    // The wrong password must stay out of the trace as well.
    EXPECT_EQ(root.Work("Zendpost_trace.txt").find("not-the-password"), std::string::npos);
    EXPECT_NE(root.Work("Zendpost_LogE.csv").find("\"Pop1\""), std::string::npos) << root.Diagnostics();
}

TEST_F(MailReceiveRun, LogsOnOverTlsTrustingTheExtraCaFile)
{
    Drop({.subject = "Secure", .id = "secure@supplier.example", .attachments = {{"secure.txt", "over TLS"}}});
    // The pop3s port with POP3_Security=TLS; CAFile names the peers' CA file so the server's
    // certificate is accepted.
    root.Settings(peers.pop3s, mailbox->user(), peers.password, {"POP3_Security=TLS", "CAFile=" + peers.ca});
    root.Command("R1", {{"MAIL", {"OPDRACHT=RECV_MAIL", "LOCATIE=C:\\IN\\", "VERWIJDER=JA"}}});
    ASSERT_TRUE(root.RunAuto()) << root.Diagnostics();
    const auto item = root.Item("R1", 1);
    EXPECT_EQ(item.at("RESULTAAT"), " 0") << root.Diagnostics();
    EXPECT_EQ(ReadBytes(root.In() / "secure.txt"), "over TLS");
    EXPECT_TRUE(OnServer().empty());
}

// A server that stops answering: at the log-on, while listing, while a message comes in.
TEST(MailReceiveStalls, EveryWaitEndsWithItsResult)
{
    // One stall of each kind. The three items each open a connection and meet the stalls in this
    // order, as the expected results show.
    StallingPop3 server({StallingPop3::Stall::Greeting, StallingPop3::Stall::Listing, StallingPop3::Stall::Fetch});
    ASSERT_NE(server.port(), 0);
    DriveRoot root;
    // Transfers may stall for 20 × 1/10 = 2 s; log-on and listing have 1 × 5 + 30 = 35 s.
    root.Settings(server.port(), "user", "secret", {"MaxTimeOutSecs=20", "TimeOutUserSetting=1"});
    const std::vector<std::string> lines = {"OPDRACHT=RECV_MAIL", "LOCATIE=C:\\IN\\", "POGINGEN=1"};
    root.Command("R1", {{"LOGON", lines}, {"LIST", lines}, {"FETCH", lines}});

    // 240 s covers the two 35 s waits and the 2 s transfer wait with room to spare.
    ASSERT_TRUE(root.RunAuto(240s)) << root.Diagnostics();

    const auto logon = root.Item("R1", 1);
    // A time-out while logging on is " 4"; once logged on, a time-out is " 8" whether listing or
    // fetching.
    EXPECT_EQ(logon.at("RESULTAAT"), " 4") << root.Diagnostics();
    EXPECT_EQ(logon.at("MELDING"), "Timed out while logging on to POP-server");
    const auto list = root.Item("R1", 2);
    EXPECT_EQ(list.at("RESULTAAT"), " 8");
    EXPECT_EQ(list.at("MELDING"), "Timed out while retrieving headers");
    const auto fetch = root.Item("R1", 3);
    EXPECT_EQ(fetch.at("RESULTAAT"), " 8");
    EXPECT_EQ(fetch.at("MELDING"), "Timed out while retrieving messages");
    // One connection per item: with POGINGEN=1 none was retried.
    EXPECT_EQ(server.connections(), 3);
    // The stalled fetch leaves no partial file.
    EXPECT_TRUE(NamesIn(root.In()).empty());
}

} // namespace
} // namespace mailrecv_test
