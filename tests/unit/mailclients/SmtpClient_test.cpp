// The SMTP client against the real aiosmtpd peer: log-on with and without AUTH, STARTTLS and
// implicit TLS, the envelope of To and Bcc, abort, and the trace.

#include "MailPeers.h"

#include "network/transfer/SmtpClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace mailtest;
using zendpost::SmtpClient;

// These are the prefixes handed to TraceOn. The trace test requires every line in the file to
// start with one of them.
const std::string kSendPrefix = "ZENDPOST;;;SMTP_TRACE;0;send: ";
const std::string kRecvPrefix = "ZENDPOST;;;SMTP_TRACE;0;recv: ";

// One progress signal as the fixture records it; the text argument is not kept.
struct Progress {
    int operation;
    int status;
    qint64 position;
    qint64 total;
};

class SmtpClientTest : public ::testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_PEERS(); }

    // Builds a client with the given security word and, unless withCa is false, the test CA file.
    // Each progress signal is appended to `progress`. `context` is the receiver, so the connection
    // ends when the fixture is destroyed.
    std::unique_ptr<SmtpClient> Client(const std::string& security = "NONE", bool withCa = true)
    {
        auto client = std::make_unique<SmtpClient>();
        client->SetSecurity(security);
        if (withCa) client->SetCAFile(peers.ca);
        QObject::connect(client.get(), &SmtpClient::progress, &context,
                         [this](int op, int status, const QString&, qint64 position, qint64 total) {
                             progress.push_back({op, status, position, total});
                         });
        return client;
    }

    // The Reports object is made before the call so it catches the report the call causes. After
    // waiting for idle, Run returns the last result, or a failed "no report" result when none
    // came.
    template <typename Call>
    Reports::Result Run(SmtpClient& client, Call call)
    {
        Reports reports(client);
        call();
        EXPECT_TRUE(WaitIdle(client));
        if (reports.results.empty()) return {false, "no report"};
        return reports.results.back();
    }

    // A message whose subject is a token of its own, so that the peer's store gives it back.
    std::string Compose(SmtpClient& client)
    {
        const std::string token = "zp-" + UniqueToken();
        auto& message = client.Message();
        message.Clear(1, 0, "");
        message.Option = true;
        message.SetFrom("\"Zendpost test\"<sender@example.com>");
        message.SetSubject(token);
        message.AddTo("to@example.com");
        message.SetBodyText("Hello from " + token + "\r\n");
        return token;
    }

    // Sends the message as composed, to `to` instead of its own recipient, and waits for its
    // report; the Message-IDs the acceptance handler was given go to `accepted`.
    Reports::Result SendTo(SmtpClient& client, const std::string& to, std::vector<std::string>& accepted)
    {
        // ClearTo runs first so that `to` is the only recipient. The handler pushes one Message-ID
        // per accepted message, so a refused send leaves `accepted` as it was.
        client.Message().ClearTo();
        client.Message().AddTo(to);
        return Run(client, [&] {
            client.Send([&accepted](const zendpost::MailMessage& sent) {
                accepted.push_back(sent.FindHeader(zendpost::hdrMessageID));
            });
        });
    }

    Peers peers;
    QObject context;
    std::vector<Progress> progress;
};

// `security` is the word passed to SetSecurity. `tlsPort` chooses the smtps port over the smtp
// port. `login` decides whether LogOn gets the user and password.
struct LogOnCase {
    const char* name;
    const char* security;
    bool tlsPort;
    bool login;
    // What the peer records as TLS: only a session that began with STARTTLS (on the implicit
    // TLS port nothing but TLS is spoken, so a log-on there is proof enough).
    bool startTls;
};

class SmtpLogOn : public SmtpClientTest, public ::testing::WithParamInterface<LogOnCase> {};

// Besides the composed To, the message gets a To with a leading space, an empty To, one Bcc and a
// blank Bcc. The envelope must hold exactly the three real addresses, in order and trimmed, while
// the data shows neither the Bcc address nor a Bcc header.
TEST_P(SmtpLogOn, SendsToEveryToAndBccAddressButShowsNoBcc)
{
    const LogOnCase& c = GetParam();
    auto client = Client(c.security);
    Reports reports(*client);
    // Implicit TLS is only spoken on smtps. STARTTLS and plain sessions use the smtp port.
    const int port = c.tlsPort ? peers.smtps : peers.smtp;
    if (c.login)
        client->LogOn(peers.host, port, peers.user, peers.password);
    else
        client->LogOn(peers.host, port);
    ASSERT_TRUE(WaitIdle(*client));
    ASSERT_FALSE(reports.results.empty());
    ASSERT_TRUE(reports.results.back().ok) << reports.results.back().error;
    EXPECT_EQ(client->State(), zendpost::mcsLoggedOn);
    EXPECT_EQ(reports.states.back(), zendpost::mcsLoggedOn);

    const std::string token = Compose(*client);
    auto& message = client->Message();
    message.AddTo(" second@example.com");
    message.AddTo("");
    message.AddBcc("hidden@example.com");
    message.AddBcc("  ");
    client->Send();
    // Known as soon as Send returns: the engine records it right away.
    const std::string messageId = message.FindHeader(zendpost::hdrMessageID);
    EXPECT_FALSE(messageId.empty());
    EXPECT_FALSE(message.FindHeader(zendpost::hdrDate).empty());
    ASSERT_TRUE(WaitIdle(*client));
    ASSERT_TRUE(reports.results.back().ok) << reports.results.back().error;

    const auto delivery = FindDelivery(peers, token);
    ASSERT_TRUE(delivery.has_value());
    EXPECT_EQ(delivery->mailFrom, "sender@example.com");
    EXPECT_EQ(delivery->recipients,
              (std::vector<std::string>{"to@example.com", "second@example.com", "hidden@example.com"}));
    EXPECT_EQ(delivery->tls, c.startTls);
    // Without a log-on the peer records an empty user, so the comparison also covers the anonymous
    // sessions.
    EXPECT_EQ(delivery->user, c.login ? peers.user : "");
    EXPECT_EQ(delivery->data.find("hidden@example.com"), std::string::npos);
    EXPECT_EQ(delivery->data.find("\nBcc:"), std::string::npos);
    EXPECT_NE(delivery->data.find("Hello from " + token), std::string::npos);
    EXPECT_NE(delivery->data.find(messageId), std::string::npos);

    // Every recorded signal belongs to the send operation, so the log-on emitted none. All signals
    // share one positive total, and the last one reaches it.
    ASSERT_FALSE(progress.empty());
    for (const auto& p : progress) {
        EXPECT_EQ(p.operation, zendpost::kSmtpOperationSend);
        EXPECT_EQ(p.total, progress.back().total);
    }
    EXPECT_GT(progress.back().total, 0);
    EXPECT_EQ(progress.back().position, progress.back().total);

    client->LogOff();
    ASSERT_TRUE(WaitIdle(*client));
    EXPECT_TRUE(reports.results.back().ok) << reports.results.back().error;
    // LogOff reports success and leaves the client closed.
    EXPECT_EQ(client->State(), zendpost::mcsClosed);
}

INSTANTIATE_TEST_SUITE_P(Security, SmtpLogOn,
                         ::testing::Values(LogOnCase{"Plain", "NONE", false, false, false},
                                           LogOnCase{"PlainWithLogin", "NONE", false, true, false},
                                           LogOnCase{"StartTlsWithLogin", "STARTTLS", false, true, true},
                                           LogOnCase{"ImplicitTls", "TLS", true, false, false},
                                           LogOnCase{"ImplicitTlsWithLogin", "TLS", true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// With both NONE and STARTTLS, a wrong password leaves the client closed. The server's 535 appears
// in LastResult's text, in its code and in the reported result, and mcsLoggedOn is never reported.
TEST_F(SmtpClientTest, WrongPasswordIsALogOnFailure)
{
    for (const char* security : {"NONE", "STARTTLS"}) {
        auto client = Client(security);
        Reports reports(*client);
        const auto result = Run(*client, [&] { client->LogOn(peers.host, peers.smtp, peers.user, "wrong"); });
        EXPECT_FALSE(result.ok) << security;
        EXPECT_EQ(client->State(), zendpost::mcsClosed);
        EXPECT_NE(client->LastResult().text.find("535"), std::string::npos) << client->LastResult().text;
        // The server's refusal gives the code.
        EXPECT_EQ(client->LastResult().code, 535) << security;
        EXPECT_EQ(result.code, 535) << security;
        EXPECT_EQ(std::count(reports.states.begin(), reports.states.end(), zendpost::mcsLoggedOn), 0);
    }
}

// Without SetCAFile, both STARTTLS on the plain port and implicit TLS on smtps fail during log-on,
// with an error that mentions the certificate.
TEST_F(SmtpClientTest, TlsWithoutTheTestCaFailsVerification)
{
    const struct {
        const char* security;
        int port;
    } cases[] = {{"STARTTLS", peers.smtp}, {"TLS", peers.smtps}};
    for (const auto& c : cases) {
        auto client = Client(c.security, false);
        const auto result = Run(*client, [&] { client->LogOn(peers.host, c.port, peers.user, peers.password); });
        EXPECT_FALSE(result.ok) << c.security;
        EXPECT_EQ(client->State(), zendpost::mcsClosed);
        EXPECT_NE(result.error.find("certificate"), std::string::npos) << result.error;
    }
}

// Send without a log-on fails at once with kClientNotLoggedOn. After logging on, a To that is only
// a space gives kClientBadArgument, keeps the session and delivers nothing. Adding a real address
// then lets the same message go out.
TEST_F(SmtpClientTest, SendingNeedsALogOnAndARecipient)
{
    auto client = Client();
    const std::string token = Compose(*client);
    auto result = Run(*client, [&] { client->Send(); });
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "Not logged on");
    EXPECT_EQ(result.code, zendpost::kClientNotLoggedOn);

    ASSERT_TRUE(Run(*client, [&] { client->LogOn(peers.host, peers.smtp); }).ok);
    client->Message().ClearTo();
    client->Message().AddTo(" ");
    result = Run(*client, [&] { client->Send(); });
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.code, zendpost::kClientBadArgument) << result.error;
    EXPECT_EQ(client->State(), zendpost::mcsLoggedOn) << "a refused send leaves the session";
    EXPECT_FALSE(FindDelivery(peers, token).has_value());

    client->Message().AddTo("to@example.com");
    result = Run(*client, [&] { client->Send(); });
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(FindDelivery(peers, token).has_value());
}

TEST_F(SmtpClientTest, AbortDropsTheMessageAndTheSession)
{
    TempDir dir;
    std::string big;
    // There are 131072 lines of about 40 bytes each, roughly 5 MB, so the send is still running
    // when Abort follows Send directly.
    for (int i = 0; i < 131072; ++i) big += "attachment line " + std::to_string(i) + " of the large file\r\n";
    WriteBytes(dir.file("large.txt"), big);
    auto client = Client();
    ASSERT_TRUE(Run(*client, [&] { client->LogOn(peers.host, peers.smtp); }).ok);
    const std::string token = Compose(*client);
    client->Message().Attach(dir.file("large.txt"));
    // This Reports is created after the log-on, so it sees only the send's outcome: exactly one
    // failed report ending in "Aborted".
    Reports reports(*client);
    client->Send();
    client->Abort();
    ASSERT_TRUE(WaitIdle(*client));
    ASSERT_EQ(reports.results.size(), 1u);
    EXPECT_FALSE(reports.results[0].ok);
    EXPECT_EQ(reports.results[0].error, "Sending the message failed: Aborted");
    EXPECT_EQ(client->State(), zendpost::mcsClosed);
    EXPECT_FALSE(FindDelivery(peers, token).has_value());

    // The client logs on again and sends.
    ASSERT_TRUE(Run(*client, [&] { client->LogOn(peers.host, peers.smtp); }).ok);
    const std::string next = Compose(*client);
    EXPECT_TRUE(Run(*client, [&] { client->Send(); }).ok);
    EXPECT_TRUE(FindDelivery(peers, next).has_value());
    // Abort without work changes nothing.
    client->Abort();
    EXPECT_EQ(client->State(), zendpost::mcsLoggedOn);
}

TEST_F(SmtpClientTest, TraceShowsTheDialogueOfOneConnectionButNoSecret)
{
    TempDir dir;
    const std::string trace = dir.file("trace.txt");
    auto client = Client("STARTTLS");
    // Both directions are traced, each with its own prefix.
    client->TraceOn(trace, true, true, kSendPrefix, kRecvPrefix);
    ASSERT_TRUE(Run(*client, [&] { client->LogOn(peers.host, peers.smtp, peers.user, peers.password); }).ok);
    const std::string first = Compose(*client);
    ASSERT_TRUE(Run(*client, [&] { client->Send(); }).ok);
    const std::string second = Compose(*client);
    ASSERT_TRUE(Run(*client, [&] { client->Send(); }).ok);
    ASSERT_TRUE(Run(*client, [&] { client->LogOff(); }).ok);
    EXPECT_TRUE(FindDelivery(peers, first).has_value());
    EXPECT_TRUE(FindDelivery(peers, second).has_value());

    const std::string dialogue = ReadBytes(trace);
    const auto lines = Lines(dialogue);
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines)
        EXPECT_TRUE(line.starts_with(kSendPrefix) || line.starts_with(kRecvPrefix)) << line;
    auto count = [&](const std::string& prefix) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
    };
    // One connection: greeted twice (before and after STARTTLS), logged on once, two messages.
    EXPECT_EQ(count(kSendPrefix + "EHLO "), 2);
    EXPECT_EQ(count(kSendPrefix + "STARTTLS"), 1);
    EXPECT_EQ(count(kSendPrefix + "AUTH "), 1);
    // At least one sent line is masked: the credentials that follow AUTH.
    EXPECT_GE(count(kSendPrefix + "********"), 1);
    EXPECT_EQ(count(kSendPrefix + "MAIL FROM:<sender@example.com>"), 2);
    EXPECT_EQ(count(kSendPrefix + "RCPT TO:<to@example.com>"), 2);
    EXPECT_EQ(count(kSendPrefix + "QUIT"), 1);
    // There is one 235 reply, so the client logged on once even though two messages were sent.
    EXPECT_EQ(count(kRecvPrefix + "235"), 1);
    // `plain` is NUL, user, NUL, password, the form AUTH PLAIN carries. Neither the password, nor
    // its base64, nor the base64 of this string may appear anywhere in the file.
    const std::string plain = std::string(1, '\0') + peers.user + std::string(1, '\0') + peers.password;
    for (const std::string& secret : {peers.password, Base64(plain), Base64(peers.password)})
        EXPECT_EQ(dialogue.find(secret), std::string::npos) << secret;
}

TEST_F(SmtpClientTest, AKeptSessionCarriesTheNextMessagesAndIsOpenedAgainAfterTheServerDroppedIt)
{
    auto client = Client();
    // The same limits as the first row of ReleaseKeepsTheSessionForItsTimeAndUpToItsMessages,
    // where 100 and 60000 keep the session after release.
    client->SetSessionLimits(100, 60000);
    ASSERT_TRUE(Run(*client, [&] { client->LogOn(peers.host, peers.smtp); }).ok);
    // KeepsSessionFor holds only for the host, port and credentials of the open session and for
    // the security set now. Another user, host name or security word gives false.
    EXPECT_TRUE(client->KeepsSessionFor(peers.host, peers.smtp, "", ""));
    EXPECT_FALSE(client->KeepsSessionFor(peers.host, peers.smtp, peers.user, peers.password));
    EXPECT_FALSE(client->KeepsSessionFor("localhost", peers.smtp, "", ""));
    client->SetSecurity("STARTTLS");
    EXPECT_FALSE(client->KeepsSessionFor(peers.host, peers.smtp, "", "")) << "another security";
    client->SetSecurity("NONE");

    std::vector<std::string> accepted;
    // The server closes the connection after this one.
    const std::string first = Compose(*client);
    // The "+close-after" local part asks the peer to drop the connection after this message.
    auto result = SendTo(*client, "first+close-after@example.com", accepted);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(client->KeepsSessionFor(peers.host, peers.smtp, "", "")) << "the client cannot know yet";
    // The 300 ms give the peer time to close the connection before the next send finds it gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string second = Compose(*client);
    // Made after the first send, so it counts only the second send's report. The log-on that
    // reopens the session must add none.
    Reports reports(*client);
    result = SendTo(*client, "second@example.com", accepted);
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(reports.results.size(), 1u) << "the log-on made on the way reports nothing";
    const std::string third = Compose(*client);
    result = SendTo(*client, "third@example.com", accepted);
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(client->State(), zendpost::mcsLoggedOn);

    const auto d1 = FindDelivery(peers, first);
    const auto d2 = FindDelivery(peers, second);
    const auto d3 = FindDelivery(peers, third);
    ASSERT_TRUE(d1 && d2 && d3);
    // Deliveries carry a connection identifier. The first differs from the second, and the second
    // equals the third.
    EXPECT_FALSE(d1->connection.empty());
    EXPECT_NE(d1->connection, d2->connection) << "the dropped session was opened again";
    EXPECT_EQ(d2->connection, d3->connection) << "one session carried both";
    ASSERT_EQ(accepted.size(), 3u);
    // The Message-IDs passed to the handler are the ones in the delivered data, and come in send
    // order.
    EXPECT_NE(d1->data.find(accepted[0]), std::string::npos);
    EXPECT_NE(d3->data.find(accepted[2]), std::string::npos);
}

TEST_F(SmtpClientTest, ARefusedMessageIsNotAcceptedAndTheNextOneGoesOut)
{
    auto client = Client();
    ASSERT_TRUE(Run(*client, [&] { client->LogOn(peers.host, peers.smtp); }).ok);
    std::vector<std::string> accepted;
    const std::string first = Compose(*client);
    ASSERT_TRUE(SendTo(*client, "first@example.com", accepted).ok);
    const std::string refused = Compose(*client);
    // The "+refuse" address makes the peer refuse the message with 554. The result carries that
    // text and code, no acceptance is added, and nothing is stored.
    const auto result = SendTo(*client, "second+refuse@example.com", accepted);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("554 5.7.1 Message refused by the test server"), std::string::npos) << result.error;
    EXPECT_EQ(result.code, 554) << "the server's code, not curl's";
    EXPECT_EQ(accepted.size(), 1u) << "no acceptance for a refused message";
    EXPECT_FALSE(FindDelivery(peers, refused).has_value());

    // The session the refusal ended is opened by the next log-on.
    if (client->State() != zendpost::mcsLoggedOn) {
        ASSERT_TRUE(Run(*client, [&] { client->LogOn(peers.host, peers.smtp); }).ok);
    }
    const std::string third = Compose(*client);
    EXPECT_TRUE(SendTo(*client, "third@example.com", accepted).ok);
    EXPECT_EQ(accepted.size(), 2u);
    EXPECT_TRUE(FindDelivery(peers, third).has_value());
}

TEST_F(SmtpClientTest, ReleaseKeepsTheSessionForItsTimeAndUpToItsMessages)
{
    struct Case {
        int maxMessages;
        int keepOpenMs;
        int sends;
        bool keptAfterRelease;
    };
    // Rows are max messages, keep-open ms, sends, and kept after release. Row 1: one send below
    // the limit, so the session is kept for 60 s. Row 2: 2 sends reach the limit of 2, so it
    // closes. Row 3: 0 ms closes at once. Row 4: 100 ms runs out inside the one-second wait below.
    const Case cases[] = {{100, 60000, 2, true}, {2, 60000, 2, false}, {100, 0, 1, false}, {100, 100, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.maxMessages) + " messages, " + std::to_string(c.keepOpenMs) + " ms");
        auto client = Client();
        client->SetSessionLimits(c.maxMessages, c.keepOpenMs);
        ASSERT_TRUE(Run(*client, [&] { client->LogOn(peers.host, peers.smtp); }).ok);
        for (int i = 0; i < c.sends; ++i) {
            Compose(*client);
            ASSERT_TRUE(Run(*client, [&] { client->Send(); }).ok);
        }
        // Whether the session can carry more depends only on the count: true while sends <
        // maxMessages. With 2 sends and a limit of 2 it is false.
        EXPECT_EQ(client->KeepsSessionFor(peers.host, peers.smtp, "", ""), c.sends < c.maxMessages);
        client->Release();
        // Long enough for a keep-open time of 100 ms and the QUIT after it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        // The event loop is pumped for a full second so that the keep-open timer can fire and its
        // QUIT can go out before the state is checked.
        while (std::chrono::steady_clock::now() < until) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(WaitIdle(*client));
        EXPECT_EQ(client->State() == zendpost::mcsLoggedOn, c.keptAfterRelease);
    }
}

} // namespace
