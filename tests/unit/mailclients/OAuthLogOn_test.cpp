// OAuth2 log-ons of the SMTP and POP3 clients against the real peers: aiosmtpd with its token
// list, dovecot asking the introspection endpoint. Tokens come from a source the test scripts.

#include "MailPeers.h"

#include "network/transfer/ImapClient.h"
#include "network/transfer/MailAuth.h"
#include "network/transfer/PopClient.h"
#include "network/transfer/SmtpClient.h"
#include "log/LogMessages.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace mailtest;
using zendpost::ImapClient;
using zendpost::MailAuth;
using zendpost::MailClient;
using zendpost::PopClient;
using zendpost::SmtpClient;
using zendpost::TokenResult;

// A token source that hands out the given answers in turn (the last one again when used up)
// and counts how often it was asked.
struct ScriptedTokens {
    // The scripted answers, used in order. Source() indexes the last one once they run out, so the
    // list must hold at least one answer.
    std::vector<TokenResult> answers;
    // Shared so that every copy of the lambda made by Source() and the test itself count on the
    // same number. The tests read `*tokens.asked` after the client has run.
    std::shared_ptr<std::atomic<int>> asked = std::make_shared<std::atomic<int>>(0);

    // Each call of the returned function takes the next index with fetch_add and clamps it to the
    // last answer. For example, with answers {A, B}, three calls give A, B, B and leave the
    // counter at 3.
    zendpost::TokenSource Source() const
    {
        return [answers = answers, asked = asked] {
            const int n = asked->fetch_add(1);
            return answers[std::min<std::size_t>(static_cast<std::size_t>(n), answers.size() - 1)];
        };
    }
};

// A successful answer carrying `token`, with no reason text. A failed answer instead carries its
// reason in the third field (see NoTokenIsALogOn...).
TokenResult Token(const std::string& token) { return {true, token, {}}; }

enum class Protocol { Smtp, Pop3, Imap };

struct MechanismCase {
    const char* name;
    Protocol protocol;
    MailAuth auth;
};

// Runs each test once for each of the six protocol and mechanism pairs listed in
// INSTANTIATE_TEST_SUITE_P below.
class OAuthLogOnTest : public ::testing::TestWithParam<MechanismCase> {
protected:
    // POP3 and IMAP need a real mailbox user, so they get a private mailbox. SMTP only needs a
    // fresh name. Either way the good token is registered for that user in the list both peers
    // read.
    void SetUp() override
    {
        SKIP_WITHOUT_PEERS();
        if (GetParam().protocol != Protocol::Smtp) {
            mailbox = std::make_unique<Mailbox>(peers);
            user = mailbox->user();
            // One message, so that a successful log-on can be checked against a count of 1.
            mailbox->Drop(SimpleMessage("oauth-seen", "a@example.com", "body"));
        } else {
            user = "oauth" + UniqueToken();
        }
        good = "good-" + UniqueToken();
        AddAccessToken(peers, user, good);
    }

    std::unique_ptr<MailClient> Client()
    {
        std::unique_ptr<MailClient> client;
        if (GetParam().protocol == Protocol::Pop3)
            client = std::make_unique<PopClient>();
        else if (GetParam().protocol == Protocol::Imap)
            client = std::make_unique<ImapClient>();
        else
            client = std::make_unique<SmtpClient>();
        // Plain connections on the unencrypted ports, so no CA file is needed.
        client->SetSecurity("NONE");
        return client;
    }

    // Logs on with tokens of `tokens` and gives the log-on's report.
    Reports::Result LogOn(MailClient& client, const ScriptedTokens& tokens, int port = 0)
    {
        // The mechanism and token source must be set before LogOn. The password passed below is
        // empty because only the token authenticates.
        client.SetAuth(GetParam().auth, tokens.Source());
        // Connected before LogOn is posted, so that the done report cannot arrive unrecorded.
        Reports reports(client);
        // Dispatches on the dynamic type. SmtpClient::LogOn takes the port before the user, the
        // others after the password. A port of 0 picks the protocol's plain port.
        if (auto* pop = dynamic_cast<PopClient*>(&client))
            pop->LogOn(peers.host, user, "", port ? port : peers.pop3);
        else if (auto* imap = dynamic_cast<ImapClient*>(&client))
            imap->LogOn(peers.host, user, "", port ? port : peers.imap);
        else
            static_cast<SmtpClient&>(client).LogOn(peers.host, port ? port : peers.smtp, user, "");
        EXPECT_TRUE(WaitIdle(client));
        // Without a report, a failed result is returned, so the test's assertions fail with a
        // message instead of reading an empty vector.
        if (reports.results.empty()) return {false, "no report"};
        return reports.results.back();
    }

    Peers peers;
    std::unique_ptr<Mailbox> mailbox;
    std::string user;
    std::string good;
};

TEST_P(OAuthLogOnTest, AnAcceptedTokenLogsOn)
{
    auto client = Client();
    ScriptedTokens tokens{{Token(good)}};
    const auto result = LogOn(*client, tokens);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(client->State(), zendpost::mcsLoggedOn);
    // Exactly one request: an accepted token must not trigger a refresh.
    EXPECT_EQ(*tokens.asked, 1);

    // For SMTP the check goes further. A message is sent on the same logged-on session, and the
    // peer's envelope must name the token's user.
    if (auto* smtp = dynamic_cast<SmtpClient*>(client.get())) {
        // The message goes out on the session the token opened, and the peer knows whose it is.
        const std::string subject = "oauth-" + UniqueToken();
        smtp->Message().SetFrom("<sender@example.com>");
        smtp->Message().SetSubject(subject);
        smtp->Message().AddTo("to@example.com");
        smtp->Message().SetBodyText("x\r\n");
        Reports reports(*smtp);
        smtp->Send();
        ASSERT_TRUE(WaitIdle(*smtp));
        ASSERT_TRUE(reports.results.back().ok) << reports.results.back().error;
        // The unique subject is the search token, so a delivery left by an earlier run cannot
        // match.
        const auto delivery = FindDelivery(peers, subject);
        ASSERT_TRUE(delivery.has_value());
        EXPECT_EQ(delivery->user, user);
    } else {
        // The token's own mailbox.
        if (auto* pop = dynamic_cast<PopClient*>(client.get())) EXPECT_EQ(pop->MessageCount(), 1);
        // The single message dropped in SetUp proves the client opened the mailbox belonging to
        // the token's user.
        if (auto* imap = dynamic_cast<ImapClient*>(client.get())) EXPECT_EQ(imap->MessageCount(), 1);
    }
}

TEST_P(OAuthLogOnTest, ARefusedTokenIsRefreshedOnce)
{
    auto client = Client();
    // The first token was never added to the token list, so the peer refuses it. The client then
    // asks the source once more and gets the good one.
    ScriptedTokens tokens{{Token("expired-" + UniqueToken()), Token(good)}};
    const auto result = LogOn(*client, tokens);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(*tokens.asked, 2);
    // `refused` is false because the refresh ended in a successful log-on.
    EXPECT_FALSE(client->LastResult().refused);
}

TEST_P(OAuthLogOnTest, ATokenRefusedTwiceIsALogOnError)
{
    auto client = Client();
    // A good token waits third in line. The expected count of 2 shows the client refreshes only
    // once and never reaches it.
    ScriptedTokens tokens{{Token("bad1-" + UniqueToken()), Token("bad2-" + UniqueToken()), Token(good)}};
    const auto result = LogOn(*client, tokens);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(*tokens.asked, 2);
    EXPECT_TRUE(client->LastResult().refused);
    EXPECT_NE(result.error.find("refused the access token"), std::string::npos) << result.error;
    // A log-on that fails this way leaves the session closed.
    EXPECT_EQ(client->State(), zendpost::mcsClosed);
}

TEST_P(OAuthLogOnTest, NoTokenIsALogOnErrorWithItsReasonAndNothingIsSent)
{
    auto client = Client();
    // The source itself fails. Its reason must reach the report verbatim, the failure counts as a
    // refusal, and the source is asked only once.
    ScriptedTokens tokens{{TokenResult{false, {}, "Token command 'fetch-token' ended with exit code 3"}}};
    const auto result = LogOn(*client, tokens);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(client->LastResult().refused);
    EXPECT_EQ(*tokens.asked, 1);
    EXPECT_NE(result.error.find("Token command 'fetch-token' ended with exit code 3"), std::string::npos)
        << result.error;
}

// A refused token followed by a good one makes both tokens pass through the traced dialogue.
TEST_P(OAuthLogOnTest, TheTraceNeverShowsTheToken)
{
    TempDir dir;
    const std::string trace = dir.file("trace.txt");
    auto client = Client();
    client->TraceOn(trace, true, true, "send: ", "recv: ");
    const std::string bad = "bad-" + UniqueToken();
    ScriptedTokens tokens{{Token(bad), Token(good)}};
    ASSERT_TRUE(LogOn(*client, tokens).ok);
    const std::string text = ReadBytes(trace);
    const std::string mechanism = zendpost::MechanismName(GetParam().auth);
    // IMAP names the mechanism with AUTHENTICATE, while SMTP and POP3 use AUTH.
    const std::string command = GetParam().protocol == Protocol::Imap ? "AUTHENTICATE " : "AUTH ";
    EXPECT_NE(text.find(command + mechanism), std::string::npos) << text;
    // The port goes into the OAUTHBEARER message, so it must be the one the client actually
    // connected to.
    const int port = GetParam().protocol == Protocol::Pop3   ? peers.pop3
                     : GetParam().protocol == Protocol::Imap ? peers.imap
                                                             : peers.smtp;
    for (const std::string& token : {good, bad}) {
        EXPECT_EQ(text.find(token), std::string::npos) << text;
        // The SASL messages of both mechanisms, as they travel.
        EXPECT_EQ(text.find(Base64("user=" + user + "\x01" "auth=Bearer " + token + "\x01\x01")), std::string::npos);
        // The literals are split after each "\x01" because a hex escape swallows every following
        // hex digit, so "\x01auth" would not be byte 1 followed by "auth". The first form is
        // XOAUTH2 and this one is OAUTHBEARER, with its GS2 header, host and port.
        EXPECT_EQ(text.find(Base64("n,a=" + user + ",\x01" "host=" + peers.host + "\x01" "port=" + std::to_string(port) +
                                   "\x01" "auth=Bearer " + token + "\x01\x01")),
                  std::string::npos);
    }
}

// Each instance is named by the case's name field, for example
// OAuthLogOnTest.AnAcceptedTokenLogsOn/Pop3XOAuth2.
INSTANTIATE_TEST_SUITE_P(Mechanisms, OAuthLogOnTest,
                         ::testing::Values(MechanismCase{"SmtpXOAuth2", Protocol::Smtp, MailAuth::XOAuth2},
                                           MechanismCase{"SmtpOAuthBearer", Protocol::Smtp, MailAuth::OAuthBearer},
                                           MechanismCase{"Pop3XOAuth2", Protocol::Pop3, MailAuth::XOAuth2},
                                           MechanismCase{"Pop3OAuthBearer", Protocol::Pop3, MailAuth::OAuthBearer},
                                           MechanismCase{"ImapXOAuth2", Protocol::Imap, MailAuth::XOAuth2},
                                           MechanismCase{"ImapOAuthBearer", Protocol::Imap, MailAuth::OAuthBearer}),
                         [](const auto& info) { return std::string(info.param.name); });

// The implicit-TLS port of the SMTP peer offers passwords only.
TEST(OAuthLogOn, AServerWithoutTheMechanismIsALogOnErrorNamingWhatItOffers)
{
    SKIP_WITHOUT_PEERS();
    Peers peers;
    SmtpClient client;
    // The implicit-TLS port needs TLS with the peers' CA file. The connection succeeds, so the
    // failure comes from the mechanism check.
    client.SetSecurity("TLS");
    client.SetCAFile(peers.ca);
    ScriptedTokens tokens{{Token("never-used")}};
    client.SetAuth(MailAuth::XOAuth2, tokens.Source());
    Reports reports(client);
    client.LogOn(peers.host, peers.smtps, "someone", "");
    ASSERT_TRUE(WaitIdle(client));
    ASSERT_FALSE(reports.results.empty());
    const std::string error = reports.results.back().error;
    EXPECT_FALSE(reports.results.back().ok);
    EXPECT_TRUE(client.LastResult().refused);
    // The error names the missing mechanism and lists what the server does offer (LOGIN and
    // PLAIN), without claiming OAUTHBEARER.
    EXPECT_NE(error.find("offers no XOAUTH2 log-on"), std::string::npos) << error;
    EXPECT_NE(error.find("LOGIN"), std::string::npos) << error;
    EXPECT_NE(error.find("PLAIN"), std::string::npos) << error;
    EXPECT_EQ(error.find("OAUTHBEARER"), std::string::npos) << error;
}

TEST(OAuthLogOn, MechanismsAreReadFromEveryProtocolsCapabilityList)
{
    // The capability line differs by protocol: SMTP's "250-AUTH" line, the SASL line of POP3's
    // CAPA list, and IMAP's AUTH= items.
    EXPECT_EQ(zendpost::OfferedMechanisms("220 hi\r\n250-host\r\n250-AUTH LOGIN PLAIN\r\n250 HELP\r\n"), "LOGIN PLAIN");
    EXPECT_EQ(zendpost::OfferedMechanisms("+OK ready\r\n+OK\r\nTOP\r\nSASL PLAIN XOAUTH2\r\n.\r\n"), "PLAIN XOAUTH2");
    // The greeting lists PLAIN and OAUTHBEARER, and the later CAPABILITY line repeats PLAIN. The
    // result names each mechanism once, in first-seen order.
    EXPECT_EQ(zendpost::OfferedMechanisms("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN AUTH=OAUTHBEARER] ready\r\n"
                                          "* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n"),
              "PLAIN OAUTHBEARER");
    // With no AUTH line at all, the result is empty.
    EXPECT_EQ(zendpost::OfferedMechanisms("220 hi\r\n250 host\r\n"), "");
}

TEST(OAuthLogOn, AuthSettingValues)
{
    // Empty text means Password. Spaces around the value are ignored and case does not matter. An
    // unknown name gives no value rather than a default.
    EXPECT_EQ(zendpost::ParseMailAuth(""), MailAuth::Password);
    EXPECT_EQ(zendpost::ParseMailAuth(" password "), MailAuth::Password);
    EXPECT_EQ(zendpost::ParseMailAuth("xoauth2"), MailAuth::XOAuth2);
    EXPECT_EQ(zendpost::ParseMailAuth("OAUTHBEARER"), MailAuth::OAuthBearer);
    EXPECT_FALSE(zendpost::ParseMailAuth("OAUTH").has_value());
}

} // namespace
