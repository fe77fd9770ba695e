// The POP3 client against the real dovecot peer: log-on and TLS, counting, listing, fetching
// with attachments, and deletions that take effect only when the session is logged off.

#include "MailPeers.h"

#include "network/transfer/PopClient.h"
#include "RunError.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <set>

namespace {

using namespace mailtest;
using zendpost::PopClient;

// The prefixes the trace puts before each sent and received line. TraceShowsTheDialogue...
// requires every trace line to begin with one of them.
const std::string kSendPrefix = "ZENDPOST;;;POP_TRACE;0;send: ";
const std::string kRecvPrefix = "ZENDPOST;;;POP_TRACE;0;recv: ";

// One progress signal as recorded by Client(): the operation, its status, the message number, and
// the byte position reached.
struct Progress {
    int operation;
    int status;
    int number;
    qint64 position;
};

class PopClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_PEERS();
        mailbox = std::make_unique<Mailbox>(peers);
    }

    // A client with the security setting and CA file given, recording its reports.
    std::unique_ptr<PopClient> Client(const std::string& security = "NONE", bool withCa = true)
    {
        auto client = std::make_unique<PopClient>();
        client->SetSecurity(security);
        if (withCa) client->SetCAFile(peers.ca);
        QObject::connect(client.get(), &PopClient::progress, &context,
                         [this](int op, int status, const QString&, int number, qint64 position) {
                             progress.push_back({op, status, number, position});
                         });
        return client;
    }

    // Runs the operation posted by `call` to its end and gives its report.
    template <typename Call>
    Reports::Result Run(PopClient& client, Call call)
    {
        Reports reports(client);
        call();
        EXPECT_TRUE(WaitIdle(client));
        if (reports.results.empty()) return {false, "no report"};
        return reports.results.back();
    }

    bool LogOn(PopClient& client, const std::string& password, int port)
    {
        return Run(client, [&] { client.LogOn(peers.host, mailbox->user(), password, port); }).ok;
    }

    bool LogOn(PopClient& client) { return LogOn(client, peers.password, peers.pop3); }

    // The subjects a fresh session sees.
    std::vector<std::string> SubjectsOnServer()
    {
        auto client = Client();
        std::vector<std::string> subjects;
        if (!LogOn(*client)) return {"log-on failed"};
        EXPECT_TRUE(Run(*client, [&] { client->FetchHeaders(); }).ok);
        for (int i = 1; i <= client->Messages().Count(); ++i) subjects.push_back(client->Messages().Item(i).Subject());
        EXPECT_TRUE(Run(*client, [&] { client->LogOff(); }).ok);
        return subjects;
    }

    // Messages 1, 2 and 3 carry subjects first, second and third, in drop order.
    void DropThree()
    {
        for (const char* subject : {"first", "second", "third"})
            mailbox->Drop(SimpleMessage(subject, "\"Sender\" <sender@example.com>", std::string("Body of ") + subject));
    }

    Peers peers;
    std::unique_ptr<Mailbox> mailbox;
    QObject context;
    std::vector<Progress> progress;
};

struct LogOnCase {
    const char* name;
    const char* security;
    bool tlsPort;
};

class PopLogOn : public PopClientTest, public ::testing::WithParamInterface<LogOnCase> {};

TEST_P(PopLogOn, LogsOnCountsAndLogsOff)
{
    mailbox->Drop(SimpleMessage("one", "a@example.com", "1"));
    mailbox->Drop(SimpleMessage("two", "a@example.com", "2"));
    auto client = Client(GetParam().security);
    Reports reports(*client);
    // A TLS-port case connects to the implicit-TLS port. Plain and STARTTLS cases use the ordinary
    // POP3 port.
    client->LogOn(peers.host, mailbox->user(), peers.password, GetParam().tlsPort ? peers.pop3s : peers.pop3);
    ASSERT_TRUE(WaitIdle(*client));
    // Exactly one report, that of the log-on.
    ASSERT_EQ(reports.results.size(), 1u);
    EXPECT_TRUE(reports.results[0].ok) << reports.results[0].error;
    EXPECT_EQ(client->State(), zendpost::mcsLoggedOn);
    EXPECT_EQ(reports.states.back(), zendpost::mcsLoggedOn);
    EXPECT_EQ(client->MessageCount(), 2);
    EXPECT_TRUE(client->LastResult().Ok());
    // A successful result carries no text.
    EXPECT_EQ(client->LastResult().text, "");

    client->LogOff();
    ASSERT_TRUE(WaitIdle(*client));
    EXPECT_TRUE(reports.results.back().ok) << reports.results.back().error;
    EXPECT_EQ(client->State(), zendpost::mcsClosed);
    EXPECT_EQ(reports.states.back(), zendpost::mcsClosed);
}

// STARTTLS upgrades on the plain port, while "TLS" starts encrypted on the POP3S port.
INSTANTIATE_TEST_SUITE_P(Security, PopLogOn,
                         ::testing::Values(LogOnCase{"Plain", "NONE", false}, LogOnCase{"StartTls", "STARTTLS", false},
                                           LogOnCase{"ImplicitTls", "TLS", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PopClientTest, WrongPasswordIsALogOnFailure)
{
    auto client = Client();
    Reports reports(*client);
    EXPECT_FALSE(LogOn(*client, "not-" + peers.password, peers.pop3));
    EXPECT_EQ(client->State(), zendpost::mcsClosed);
    // A POP3 refusal carries no number: the code is curl's.
    EXPECT_EQ(client->LastResult().code, CURLE_LOGIN_DENIED) << client->LastResult().text;
    EXPECT_EQ(reports.results.back().code, CURLE_LOGIN_DENIED);
    // The client never passed through the logged-on state, not even briefly.
    EXPECT_EQ(std::count(reports.states.begin(), reports.states.end(), zendpost::mcsLoggedOn), 0);
}

struct TlsCase {
    const char* name;
    const char* security;
    bool tlsPort;
};

class PopTlsWithoutCa : public PopClientTest, public ::testing::WithParamInterface<TlsCase> {};

// No CA file is set, so the peer's certificate cannot be verified. This holds for both STARTTLS
// and implicit TLS, and curl's verification code is reported.
TEST_P(PopTlsWithoutCa, TheServerCertificateIsNotTrusted)
{
    auto client = Client(GetParam().security, false);
    EXPECT_FALSE(LogOn(*client, peers.password, GetParam().tlsPort ? peers.pop3s : peers.pop3));
    EXPECT_EQ(client->State(), zendpost::mcsClosed);
    EXPECT_NE(client->LastResult().text.find("certificate"), std::string::npos) << client->LastResult().text;
    EXPECT_EQ(client->LastResult().code, CURLE_PEER_FAILED_VERIFICATION);
}

INSTANTIATE_TEST_SUITE_P(Security, PopTlsWithoutCa,
                         ::testing::Values(TlsCase{"StartTls", "STARTTLS", false}, TlsCase{"ImplicitTls", "TLS", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PopClientTest, SettingsThatCannotWorkFailBeforeConnecting)
{
    // Each case has one setting that cannot work (an unknown security name, a host containing
    // slashes, a missing CA file), and its error text is expected before any connection.
    const struct {
        const char* security;
        std::string host;
        std::string ca;
        const char* error;
    } cases[] = {
        {"SSL", peers.host, peers.ca, "Unknown security setting"},
        {"NONE", "host/with/path", peers.ca, "Invalid host name"},
        {"TLS", peers.host, peers.ca + ".missing", "CA file not found"},
    };
    for (const auto& c : cases) {
        // withCa is false, so that the case's own CA path is set just below.
        auto client = Client(c.security, false);
        client->SetCAFile(c.ca);
        const auto result = Run(*client, [&] { client->LogOn(c.host, mailbox->user(), peers.password, peers.pop3); });
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
        EXPECT_EQ(client->State(), zendpost::mcsClosed);
    }
}

TEST_F(PopClientTest, HeaderListingFillsTheMessageList)
{
    DropThree();
    auto client = Client();
    ASSERT_TRUE(LogOn(*client));
    EXPECT_EQ(client->MessageCount(), 3);
    const auto result = Run(*client, [&] { client->FetchHeaders(); });
    ASSERT_TRUE(result.ok) << result.error;
    auto& list = client->Messages();
    ASSERT_EQ(list.Count(), 3);
    const char* subjects[] = {"first", "second", "third"};
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(list.Item(i).Subject(), subjects[i - 1]);
        EXPECT_NE(list.Item(i).From().find("sender@example.com"), std::string::npos);
        EXPECT_NE(list.Item(i).ToText().find("receiver@example.com"), std::string::npos);
        // The Message-ID that SimpleMessage built from the subject.
        EXPECT_EQ(list.Item(i).FindHeader(zendpost::hdrMessageID), "<" + std::string(subjects[i - 1]) + "@example.com>");
        EXPECT_EQ(list.Item(i).Number(), i);
        EXPECT_GT(list.Item(i).Size(), 0);
        // No message has been fetched yet, so none has a directory.
        EXPECT_EQ(list.Item(i).Directory(), "");
        EXPECT_EQ(list.NumberAt(i), i);
    }
    std::vector<int> headerReports;
    for (const auto& p : progress)
        if (p.operation == zendpost::kPopOperationReceive && p.status == zendpost::kPopStatusHeader)
            headerReports.push_back(p.number);
    EXPECT_EQ(headerReports, (std::vector<int>{1, 2, 3}));
    // Numbers run from 1 to Count(); 4 is past the end and throws.
    EXPECT_THROW(list.Item(4), veldar::RunError);
    // The server lists UIDL among its capabilities: every message has its own unique id,
    // and a fetched message keeps it.
    std::set<std::string> uidls;
    for (int i = 1; i <= 3; ++i) uidls.insert(list.Item(i).Uidl());
    EXPECT_EQ(uidls.size(), 3u);
    EXPECT_FALSE(uidls.contains(""));
    const std::string second = list.Item(2).Uidl();
    TempDir dir;
    // Fetching message 2 must not change the UIDL it got from the listing.
    ASSERT_TRUE(Run(*client, [&] { client->FetchMessage(2, dir.path().string(), false); }).ok);
    EXPECT_EQ(list.Item(2).Uidl(), second);
    EXPECT_TRUE(Run(*client, [&] { client->LogOff(); }).ok);
}

TEST_F(PopClientTest, AnEmptyMailboxListsNothing)
{
    auto client = Client();
    ASSERT_TRUE(LogOn(*client));
    EXPECT_EQ(client->MessageCount(), 0);
    EXPECT_TRUE(Run(*client, [&] { client->FetchHeaders(); }).ok);
    EXPECT_EQ(client->Messages().Count(), 0);
    EXPECT_TRUE(Run(*client, [&] { client->LogOff(); }).ok);
}

TEST_F(PopClientTest, FetchingStoresTheAttachmentsAndKeepsTheWholeMessage)
{
    // 20000 bytes encode to 26668 Base64 characters, which are wrapped into 350 full lines of 76
    // characters plus one of 68.
    const std::string report(20000, 'R');
    const std::string data = "line one\r\nline two\r\n";
    std::string wrapped;
    const std::string encoded = Base64(report);
    for (std::size_t i = 0; i < encoded.size(); i += 76) wrapped += encoded.substr(i, 76) + "\r\n";
    mailbox->Drop(SimpleMessage("before", "a@example.com", "x"));
    // The text part contains a line starting with a dot, which POP3 sends with an extra dot. The
    // two attachments are Base64 parts named report.bin and data.txt.
    mailbox->Drop(
        "From: \"Sender\" <sender@example.com>\r\nTo: receiver@example.com\r\nSubject: with files\r\n"
        "Message-ID: <files@example.com>\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"XYZ\"\r\n\r\n"
        "--XYZ\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nSee the files.\r\n.leading dot line\r\n"
        "--XYZ\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
        "Content-Disposition: attachment; filename=\"report.bin\"\r\n\r\n" +
        wrapped +
        "--XYZ\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n"
        "Content-Disposition: attachment; filename=\"data.txt\"\r\n\r\n" +
        Base64(data) + "\r\n--XYZ--\r\n");
    TempDir dir;
    // A file of the same name already exists, and the fetch must replace its contents.
    WriteBytes(dir.file("data.txt"), "old contents");
    auto client = Client();
    ASSERT_TRUE(LogOn(*client));
    ASSERT_TRUE(Run(*client, [&] { client->FetchHeaders(); }).ok);
    // The trailing slash on the directory must still work. `true` asks for the attachments to be
    // stored.
    const auto result = Run(*client, [&] { client->FetchMessage(2, dir.path().string() + "/", true); });
    ASSERT_TRUE(result.ok) << result.error;

    EXPECT_EQ(ReadBytes(dir.file("report.bin")), report);
    EXPECT_EQ(ReadBytes(dir.file("data.txt")), data);
    const auto& message = client->Messages().Item(2);
    EXPECT_EQ(message.Subject(), "with files");
    EXPECT_EQ(message.AttachmentCount(), 2);
    EXPECT_NE(message.Text().find("See the files."), std::string::npos);
    EXPECT_NE(message.Text().find(".leading dot line"), std::string::npos);
    EXPECT_NE(message.Directory(), "");
    // Only the fetched message gets a directory.
    EXPECT_EQ(client->Messages().Item(1).Directory(), "") << "only message 2 was fetched";

    std::vector<qint64> positions;
    for (const auto& p : progress)
        if (p.operation == zendpost::kPopOperationReceive && p.status == zendpost::kPopStatusMessage) {
            EXPECT_EQ(p.number, 2);
            positions.push_back(p.position);
        }
    ASSERT_FALSE(positions.empty());
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    // The positions rise, and the last one passes 26668, the encoded size of report.bin alone, so
    // progress covers the whole transfer.
    EXPECT_GT(positions.back(), static_cast<qint64>(encoded.size()));
    EXPECT_TRUE(Run(*client, [&] { client->LogOff(); }).ok);
}

TEST_F(PopClientTest, ANumberOutsideTheMailboxFailsWithoutEndingTheSession)
{
    DropThree();
    auto client = Client();
    ASSERT_TRUE(LogOn(*client));
    ASSERT_TRUE(Run(*client, [&] { client->Delete(1); }).ok);
    // 0 and 4 lie outside the mailbox, and 1 was just marked deleted. Each of them fails for both
    // fetch and delete, but the session stays logged on.
    for (int number : {0, 4, 1}) {
        TempDir dir;
        EXPECT_FALSE(Run(*client, [&] { client->FetchMessage(number, dir.path().string(), false); }).ok) << number;
        EXPECT_FALSE(Run(*client, [&] { client->Delete(number); }).ok) << number;
        EXPECT_EQ(client->State(), zendpost::mcsLoggedOn);
    }
    ASSERT_TRUE(Run(*client, [&] { client->LogOff(); }).ok);
    // Only the deletion made before the failures is committed at log-off.
    EXPECT_EQ(SubjectsOnServer(), (std::vector<std::string>{"second", "third"}));
}

TEST_F(PopClientTest, DeletionsTakeEffectOnlyAtLogOff)
{
    DropThree();
    auto client = Client();
    ASSERT_TRUE(LogOn(*client));
    ASSERT_TRUE(Run(*client, [&] { client->FetchHeaders(); }).ok);
    ASSERT_TRUE(Run(*client, [&] { client->Delete(2); }).ok);
    // A second session sees the message while the first one is still logged on.
    EXPECT_EQ(SubjectsOnServer(), (std::vector<std::string>{"first", "second", "third"}));

    const auto result = Run(*client, [&] { client->LogOff(); });
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(SubjectsOnServer(), (std::vector<std::string>{"first", "third"}));
}

TEST_F(PopClientTest, ASessionDroppedWithoutLogOffCommitsNothing)
{
    DropThree();
    TempDir dir;
    const std::string trace = dir.file("trace.txt");
    {
        auto client = Client();
        client->TraceOn(trace, true, true, kSendPrefix, kRecvPrefix);
        ASSERT_TRUE(LogOn(*client));
        ASSERT_TRUE(Run(*client, [&] { client->Delete(1); }).ok);
        ASSERT_TRUE(Run(*client, [&] { client->Delete(3); }).ok);
        // Destroyed while logged on.
    }
    const std::string dialogue = ReadBytes(trace);
    EXPECT_NE(dialogue.find(kSendPrefix + "DELE 3"), std::string::npos);
    EXPECT_EQ(dialogue.find("QUIT"), std::string::npos);
    EXPECT_EQ(SubjectsOnServer(), (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(PopClientTest, AnAbortedSessionCommitsNothing)
{
    DropThree();
    std::string large;
    // 65536 lines of 64 bytes make a body of 4 MiB, large enough that the fetch is still running
    // when Abort arrives.
    for (int i = 0; i < 65536; ++i) large += std::string(62, 'L') + "\r\n";
    mailbox->Drop(SimpleMessage("large", "a@example.com", large));
    TempDir dir;
    auto client = Client();
    Reports reports(*client);
    ASSERT_TRUE(LogOn(*client));
    ASSERT_TRUE(Run(*client, [&] { client->Delete(2); }).ok);
    // Fetch, delete and abort are posted without waiting in between, so the abort meets queued
    // work.
    client->FetchMessage(4, dir.path().string(), false);
    client->Delete(1);
    client->Abort();
    ASSERT_TRUE(WaitIdle(*client));
    // The four reports are: log-on, delete 2, fetch 4 and delete 1. Both operations cut short by
    // the abort fail.
    ASSERT_EQ(reports.results.size(), 4u);
    EXPECT_FALSE(reports.results[2].ok);
    EXPECT_FALSE(reports.results[3].ok);
    EXPECT_EQ(client->State(), zendpost::mcsClosed);
    // Nothing runs on the dropped session; logging off is harmless.
    EXPECT_FALSE(Run(*client, [&] { client->Delete(3); }).ok);
    // Delete fails because the session is closed, while LogOff on a closed client still reports
    // success.
    EXPECT_TRUE(Run(*client, [&] { client->LogOff(); }).ok);
    // The earlier deletion of message 2 was never committed.
    EXPECT_EQ(SubjectsOnServer(), (std::vector<std::string>{"first", "second", "third", "large"}));
    // A new log-on of the same client works.
    ASSERT_TRUE(LogOn(*client));
    // The same client object can log on again after an abort.
    EXPECT_EQ(client->MessageCount(), 4);
}

TEST_F(PopClientTest, ACommandTheServerRefusesEndsTheSessionWithoutCommitting)
{
    DropThree();
    TempDir dir;
    auto client = Client();
    ASSERT_TRUE(LogOn(*client));
    ASSERT_TRUE(Run(*client, [&] { client->Delete(1); }).ok);
    // The server still counts message 2 but can no longer deliver it: it answers "-ERR".
    ASSERT_TRUE(mailbox->RemoveFile("Subject: second"));
    const auto result = Run(*client, [&] { client->FetchMessage(2, dir.path().string(), false); });
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("-ERR"), std::string::npos) << result.error;
    EXPECT_EQ(client->State(), zendpost::mcsClosed);
    // The server's -ERR closes the session without QUIT. "first" therefore survives its deletion,
    // and "second" is gone only because its file was removed.
    EXPECT_EQ(SubjectsOnServer(), (std::vector<std::string>{"first", "third"}));
}

TEST_F(PopClientTest, TraceShowsTheDialogueButNoSecret)
{
    DropThree();
    TempDir dir;
    const std::string trace = dir.file("trace.txt");
    // STARTTLS, so the trace also has to show the STLS command.
    auto client = Client("STARTTLS");
    client->TraceOn(trace, true, true, kSendPrefix, kRecvPrefix);
    ASSERT_TRUE(LogOn(*client));
    ASSERT_TRUE(Run(*client, [&] { client->FetchHeaders(); }).ok);
    ASSERT_TRUE(Run(*client, [&] { client->Delete(1); }).ok);
    ASSERT_TRUE(Run(*client, [&] { client->LogOff(); }).ok);
    // Tracing is turned off before a second session, which must leave no lines in the file. Hence
    // exactly one QUIT.
    client->TraceOff();
    ASSERT_TRUE(LogOn(*client));
    ASSERT_TRUE(Run(*client, [&] { client->LogOff(); }).ok);

    const std::string dialogue = ReadBytes(trace);
    const auto lines = Lines(dialogue);
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines)
        EXPECT_TRUE(line.starts_with(kSendPrefix) || line.starts_with(kRecvPrefix)) << line;
    for (const std::string& expected : {kSendPrefix + "STLS", kSendPrefix + "STAT", kSendPrefix + "LIST",
                                       kSendPrefix + "TOP 3 0", kSendPrefix + "DELE 1", kSendPrefix + "QUIT",
                                       kSendPrefix + "********"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with(kRecvPrefix + "+OK Logged in");
    }));
    // One log-on while the trace was on.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kSendPrefix + "QUIT"), 1);
    // The PLAIN SASL message: a zero byte, the user, a zero byte, the password. Neither it nor the
    // bare password may appear, in plain form or in Base64.
    const std::string plain = std::string(1, '\0') + mailbox->user() + std::string(1, '\0') + peers.password;
    for (const std::string& secret : {peers.password, Base64(plain), Base64(peers.password)})
        EXPECT_EQ(dialogue.find(secret), std::string::npos) << secret;
}

} // namespace
