// The IMAP client against the real dovecot peer: log-on and folder, listing by UID, fetching
// without leaving flags behind, deletions that expunge only what was deleted, moves, and a
// folder that does not exist.

#include "MailPeers.h"

#include "network/transfer/ImapClient.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <tuple>

namespace {

using namespace mailtest;
using zendpost::ImapClient;

class ImapClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_PEERS();
        mailbox = std::make_unique<Mailbox>(peers);
    }

    std::unique_ptr<ImapClient> Client(const std::string& folder = "", const std::string& moveTo = "")
    {
        auto client = std::make_unique<ImapClient>();
        client->SetSecurity("NONE");
        client->SetCAFile(peers.ca);
        client->SetFolder(folder);
        client->SetMoveTo(moveTo);
        return client;
    }

    template <typename Call>
    Reports::Result Run(ImapClient& client, Call call)
    {
        Reports reports(client);
        call();
        EXPECT_TRUE(WaitIdle(client));
        if (reports.results.empty()) return {false, "no report"};
        return reports.results.back();
    }

    Reports::Result LogOn(ImapClient& client)
    {
        return Run(client, [&] { client.LogOn(peers.host, mailbox->user(), peers.password, peers.imap); });
    }

    // The subjects of the folder as a new session lists them.
    std::vector<std::string> Subjects(const std::string& folder = "")
    {
        auto client = Client(folder);
        if (!LogOn(*client).ok) return {"log-on failed"};
        std::vector<std::string> subjects;
        EXPECT_TRUE(Run(*client, [&] { client->FetchHeaders(); }).ok);
        for (int i = 1; i <= client->Messages().Count(); ++i) subjects.push_back(client->Messages().Item(i).Subject());
        EXPECT_TRUE(Run(*client, [&] { client->LogOff(); }).ok);
        std::sort(subjects.begin(), subjects.end());
        return subjects;
    }

    Peers peers;
    std::unique_ptr<Mailbox> mailbox;
};

TEST_F(ImapClientTest, ListsByUidAndFetchesWithoutMarkingAnything)
{
    mailbox->Drop(SimpleMessage("first", "a@example.com", "one"));
    mailbox->Drop("From: b@example.com\r\nSubject: second\r\nMIME-Version: 1.0\r\n"
                  "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
                  "--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"order.txt\"\r\n\r\n"
                  "ORDER 42\r\n--b--\r\n");
    auto client = Client();
    ASSERT_TRUE(LogOn(*client).ok);
    EXPECT_EQ(client->MessageCount(), 2);
    ASSERT_TRUE(Run(*client, [&] { client->FetchHeaders(); }).ok);
    auto& list = client->Messages();
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Item(1).Subject(), "first");
    EXPECT_EQ(list.Item(2).Subject(), "second");
    // Known for good by UIDVALIDITY and UID.
    const std::string uidl = list.Item(2).Uidl();
    EXPECT_TRUE(uidl.starts_with("IMAP ")) << uidl;
    EXPECT_TRUE(uidl.ends_with("/" + std::to_string(list.NumberAt(2)))) << uidl;
    EXPECT_NE(list.NumberAt(1), list.NumberAt(2));

    TempDir dir;
    ASSERT_TRUE(Run(*client, [&] { client->FetchMessage(list.NumberAt(2), dir.path().string(), false); }).ok);
    EXPECT_EQ(ReadBytes(dir.path() / "order.txt"), "ORDER 42");
    EXPECT_EQ(list.Item(2).Uidl(), uidl);
    EXPECT_FALSE(list.Item(2).Directory().empty());
    ASSERT_TRUE(Run(*client, [&] { client->LogOff(); }).ok);

    // Reading left no flag: both messages are still unseen.
    const auto stored = mailbox->StoredIn();
    ASSERT_EQ(stored.size(), 2u);
    for (const auto& m : stored) EXPECT_EQ(m.flags.find('S'), std::string::npos) << m.flags;
}

TEST_F(ImapClientTest, DeleteExpungesOnlyTheDeletedMessages)
{
    mailbox->Drop(SimpleMessage("keep", "a@example.com", "1"));
    mailbox->Drop(SimpleMessage("handled", "a@example.com", "2"));
    // Marked deleted by another mail program: not ours to expunge.
    mailbox->DropFlagged(SimpleMessage("someone-elses", "a@example.com", "3"), "T");
    auto client = Client();
    ASSERT_TRUE(LogOn(*client).ok);
    ASSERT_TRUE(Run(*client, [&] { client->FetchHeaders(); }).ok);
    ASSERT_EQ(client->Messages().Count(), 3);
    ASSERT_EQ(client->Messages().Item(2).Subject(), "handled");
    const int uid = client->Messages().NumberAt(2);
    ASSERT_TRUE(Run(*client, [&] { client->Delete(uid); }).ok);
    // Deleting twice is refused without asking the server.
    EXPECT_FALSE(Run(*client, [&] { client->Delete(uid); }).ok);
    const auto result = Run(*client, [&] { client->LogOff(); });
    ASSERT_TRUE(result.ok) << result.error;

    EXPECT_EQ(Subjects(), (std::vector<std::string>{"keep", "someone-elses"}));
}

TEST_F(ImapClientTest, WithoutLogOffNothingIsExpunged)
{
    mailbox->Drop(SimpleMessage("stays", "a@example.com", "1"));
    {
        auto client = Client();
        ASSERT_TRUE(LogOn(*client).ok);
        ASSERT_TRUE(Run(*client, [&] { client->FetchHeaders(); }).ok);
        ASSERT_TRUE(Run(*client, [&] { client->Delete(client->Messages().NumberAt(1)); }).ok);
        client->Abort();
        ASSERT_TRUE(WaitIdle(*client));
    }
    // Marked, but still there.
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"stays"}));
}

TEST_F(ImapClientTest, MoveToMovesTheDeletedMessageInstead)
{
    mailbox->CreateFolder("Done");
    mailbox->Drop(SimpleMessage("moved", "a@example.com", "1"));
    mailbox->Drop(SimpleMessage("left", "a@example.com", "2"));
    auto client = Client("INBOX", "Done");
    ASSERT_TRUE(LogOn(*client).ok);
    ASSERT_TRUE(Run(*client, [&] { client->FetchHeaders(); }).ok);
    ASSERT_TRUE(Run(*client, [&] { client->Delete(client->Messages().NumberAt(1)); }).ok);
    ASSERT_TRUE(Run(*client, [&] { client->LogOff(); }).ok);
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"left"}));
    EXPECT_EQ(Subjects("Done"), (std::vector<std::string>{"moved"}));
}

TEST_F(ImapClientTest, AMissingFolderFailsTheLogOnNamingIt)
{
    auto client = Client("NoSuchFolder");
    const auto result = LogOn(*client);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("'NoSuchFolder' could not be opened"), std::string::npos) << result.error;
    EXPECT_EQ(client->State(), zendpost::mcsClosed);
    EXPECT_FALSE(client->LastResult().refused);
}

// A folder name IMAP cannot carry as it is ends the log-on with the name.
TEST_F(ImapClientTest, AFolderNameOutsidePrintableAsciiFailsTheLogOn)
{
    for (const auto& [folder, moveTo, named] : {std::tuple<std::string, std::string, std::string>{"Post\tIn", "", "Post\tIn"},
                                                {"INBOX", "Verwerkt\xc3\xa9", "Verwerkt\xc3\xa9"}}) {
        SCOPED_TRACE(named);
        auto client = Client(folder, moveTo);
        const auto result = LogOn(*client);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, "IMAP folder names must be printable ASCII: " + named);
        EXPECT_EQ(client->State(), zendpost::mcsClosed);
    }
}

TEST_F(ImapClientTest, AMissingMoveToFolderIsAnErrorAndTheMessageStays)
{
    mailbox->Drop(SimpleMessage("nowhere", "a@example.com", "1"));
    auto client = Client("INBOX", "Missing");
    ASSERT_TRUE(LogOn(*client).ok);
    ASSERT_TRUE(Run(*client, [&] { client->FetchHeaders(); }).ok);
    const auto result = Run(*client, [&] { client->Delete(client->Messages().NumberAt(1)); });
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("to 'Missing' failed"), std::string::npos) << result.error;
    Run(*client, [&] { client->LogOff(); });
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"nowhere"}));
}

TEST_F(ImapClientTest, AWrongPasswordFailsAndTheTraceHidesThePassword)
{
    TempDir dir;
    const std::string trace = dir.file("trace.txt");
    auto client = Client();
    client->TraceOn(trace, true, true, "send: ", "recv: ");
    const auto wrong = Run(*client, [&] { client->LogOn(peers.host, mailbox->user(), "wrong-pass-77", peers.imap); });
    EXPECT_FALSE(wrong.ok);
    EXPECT_EQ(wrong.code, CURLE_LOGIN_DENIED) << "an IMAP refusal has no number: the code is curl's";
    ASSERT_TRUE(LogOn(*client).ok);
    ASSERT_TRUE(Run(*client, [&] { client->LogOff(); }).ok);
    const std::string text = ReadBytes(trace);
    EXPECT_NE(text.find("AUTHENTICATE PLAIN ********"), std::string::npos) << text;
    for (const std::string& pass : {peers.password, std::string("wrong-pass-77")}) {
        EXPECT_EQ(text.find(pass), std::string::npos) << text;
        EXPECT_EQ(text.find(Base64(std::string("\0", 1) + mailbox->user() + std::string("\0", 1) + pass)),
                  std::string::npos);
    }
}

TEST_F(ImapClientTest, ImplicitTlsIsVerifiedAgainstTheCa)
{
    mailbox->Drop(SimpleMessage("tls", "a@example.com", "1"));
    auto client = Client();
    client->SetSecurity("TLS");
    const auto result = Run(*client, [&] { client->LogOn(peers.host, mailbox->user(), peers.password, peers.imaps); });
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(client->MessageCount(), 1);
    Run(*client, [&] { client->LogOff(); });

    auto unverified = std::make_unique<ImapClient>();
    unverified->SetSecurity("TLS");
    EXPECT_FALSE(Run(*unverified, [&] { unverified->LogOn(peers.host, mailbox->user(), peers.password, peers.imaps); }).ok);
}

TEST(ImapReplies, AreReadFromTheUntaggedLines)
{
    const std::string examine = "* FLAGS (\\Answered)\r\n* 3 EXISTS\r\n* 0 RECENT\r\n"
                                "* OK [UIDVALIDITY 1702460000] UIDs valid\r\n* OK [UIDNEXT 9] Predicted\r\n";
    EXPECT_EQ(zendpost::ImapExists(examine), 3);
    EXPECT_EQ(zendpost::ImapUidValidity(examine), "1702460000");
    EXPECT_EQ(zendpost::ImapExists("* OK\r\n"), -1);
    const auto sizes = zendpost::ImapFetchSizes("* 1 FETCH (UID 4 RFC822.SIZE 120)\r\n"
                                                "* 2 FETCH (RFC822.SIZE 99 UID 8)\r\n* 3 FETCH (FLAGS (\\Seen))\r\n");
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[0], (std::pair<std::uint32_t, std::int64_t>{4, 120}));
    EXPECT_EQ(sizes[1], (std::pair<std::uint32_t, std::int64_t>{8, 99}));
    const auto caps = zendpost::ImapCapabilities("* CAPABILITY IMAP4rev1 UIDPLUS move\r\n");
    EXPECT_TRUE(caps.contains("UIDPLUS"));
    EXPECT_TRUE(caps.contains("MOVE"));
    EXPECT_EQ(zendpost::ImapSearch("* SEARCH 2 7\r\n"), (std::set<std::uint32_t>{2, 7}));
    EXPECT_EQ(zendpost::ImapQuoted("a \"b\"\\c"), "\"a \\\"b\\\"\\\\c\"");
    EXPECT_EQ(zendpost::ImapUrlPath("Orders/In box%"), "Orders/In%20box%25");
}

} // namespace
