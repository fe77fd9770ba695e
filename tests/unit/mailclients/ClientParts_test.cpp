// The pieces under the mail clients: settings, addresses, URLs and the worker thread.

#include "network/transfer/CurlSession.h"
#include "network/transfer/MailAuth.h"
#include "network/transfer/ServerAddress.h"
#include "network/transfer/SmtpClient.h"
#include "network/transfer/TransferWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <thread>

namespace {

using namespace zendpost;

TEST(MailSecurity, SettingWordsAreRead)
{
    const struct {
        const char* text;
        std::optional<MailSecurity> expected;
    } cases[] = {
        {"NONE", MailSecurity::None},      {"", MailSecurity::None},         {" starttls ", MailSecurity::StartTls},
        {"STARTTLS", MailSecurity::StartTls}, {"tls", MailSecurity::Tls},    {"SSL", std::nullopt},
        {"TLS1.2", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseMailSecurity(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ServerAddresses, NamesAddressesAndPortsAsPeopleWriteThem)
{
    const struct {
        const char* text;
        const char* host; // nullptr: refused
        int port;
    } cases[] = {
        {"mail.example.com", "mail.example.com", 0}, {" 127.0.0.1 ", "127.0.0.1", 0},
        {"::1", "::1", 0},                           {"[::1]", "::1", 0},
        {"[::1]:2525", "::1", 2525},                 {"mail.example.com:587", "mail.example.com", 587},
        {"localhost", "localhost", 0},               {"bücher.example", "xn--bcher-kva.example", 0},
        {"Straße.example:110", "xn--strae-oqa.example", 110},
        {"", nullptr, 0},                            {"mail example.com", nullptr, 0},
        {"user@host", nullptr, 0},                   {"host/path", nullptr, 0},
        {"host?x", nullptr, 0},                      {"host#x", nullptr, 0},
        {"a\\b", nullptr, 0},                        {"[::1", nullptr, 0},
        {"h\r\nQUIT", nullptr, 0},                   {"[::1]2525", nullptr, 0},
        {"host:", nullptr, 0},                       {"host:70000", nullptr, 0},
        {"host:25x", nullptr, 0},                    {"[mail.example.com]", nullptr, 0},
        {"bü cher.example", nullptr, 0},
    };
    for (const auto& c : cases) {
        const ServerAddress a = ParseServerAddress(c.text);
        EXPECT_EQ(a.ok, c.host != nullptr) << '"' << c.text << "\" " << a.error;
        if (!c.host || !a.ok) continue;
        EXPECT_EQ(a.host, c.host) << c.text;
        EXPECT_EQ(a.port, c.port) << c.text;
    }
}

TEST(ServerAddresses, APortInTheNameMeetsThePortSetting)
{
    EXPECT_EQ(ParseServerAddress("[::1]:2525", 0, 25).port, 2525);
    EXPECT_EQ(ParseServerAddress("[::1]", 0, 25).port, 25);
    EXPECT_EQ(ParseServerAddress("[::1]", 587, 25).port, 587);
    EXPECT_EQ(ParseServerAddress("[::1]:587", 587, 25).port, 587);
    const ServerAddress two = ParseServerAddress("mail:2525", 587, 25);
    EXPECT_FALSE(two.ok);
    EXPECT_NE(two.error.find("2525"), std::string::npos) << two.error;
    EXPECT_NE(two.error.find("587"), std::string::npos) << two.error;
}

TEST(PasswordLadder, PasswordMechanismsStrongestFirstThenTheProtocolsOwnLogOn)
{
    using L = std::vector<std::string>;
    const struct {
        const char* name;
        MailProtocol protocol;
        const char* replies;
        L ladder;
    } cases[] = {
        {"smtp", MailProtocol::Smtp, "220 hi\r\n250-mx\r\n250-AUTH GSSAPI NTLM LOGIN CRAM-MD5\r\n250 HELP\r\n",
         L{"CRAM-MD5", "LOGIN"}},
        {"smtp without password mechanisms", MailProtocol::Smtp, "250-mx\r\n250 AUTH GSSAPI NTLM EXTERNAL\r\n", L{}},
        {"pop3 with USER only", MailProtocol::Pop3, "+OK ready\r\n+OK\r\nTOP\r\nUSER\r\nSASL GSSAPI NTLM\r\n.\r\n",
         L{"USER"}},
        {"pop3 with APOP", MailProtocol::Pop3, "+OK ready <1896.697170952@dbc.mtview.ca.us>\r\n+OK\r\nSASL PLAIN\r\nUSER\r\n.\r\n",
         L{"PLAIN", "APOP", "USER"}},
        {"pop3 without CAPA", MailProtocol::Pop3, "+OK ready\r\n-ERR unknown command\r\n", L{"USER"}},
        {"pop3 without USER", MailProtocol::Pop3, "+OK ready\r\n+OK\r\nSASL GSSAPI DIGEST-MD5\r\n.\r\n", L{"DIGEST-MD5"}},
        {"imap", MailProtocol::Imap,
         "* OK [CAPABILITY IMAP4rev1 AUTH=GSSAPI AUTH=PLAIN AUTH=DIGEST-MD5] ready\r\n",
         L{"DIGEST-MD5", "PLAIN", "LOGIN command"}},
        {"imap with LOGINDISABLED", MailProtocol::Imap, "* CAPABILITY IMAP4rev1 LOGINDISABLED AUTH=GSSAPI\r\n", L{}},
    };
    for (const auto& c : cases) EXPECT_EQ(PasswordLadder(c.protocol, c.replies), c.ladder) << c.name;
}

TEST(PasswordLadder, AMechanismSettingNamesOneLibcurlSpeaks)
{
    EXPECT_EQ(ParseAuthMechanism(""), std::optional<std::string>(""));
    EXPECT_EQ(ParseAuthMechanism(" gssapi "), std::optional<std::string>("GSSAPI"));
    EXPECT_EQ(ParseAuthMechanism("ntlm"), std::optional<std::string>("NTLM"));
    EXPECT_EQ(ParseAuthMechanism("Cram-MD5"), std::optional<std::string>("CRAM-MD5"));
    EXPECT_EQ(ParseAuthMechanism("XOAUTH2"), std::nullopt);
    EXPECT_EQ(ParseAuthMechanism("KERBEROS"), std::nullopt);
}

TEST(Smtputf8, InternationalLocalPartsAndTheServersOffer)
{
    EXPECT_TRUE(HasInternationalLocalPart("j\xC3\xBCrgen@example.de"));
    EXPECT_FALSE(HasInternationalLocalPart("juergen@b\xC3\xBC" "cher.example"));
    EXPECT_FALSE(HasInternationalLocalPart("plain@example.com"));
    EXPECT_TRUE(OffersSmtpUtf8("250-mx\r\n250-SMTPUTF8\r\n250 HELP\r\n"));
    EXPECT_TRUE(OffersSmtpUtf8("250-mx\r\n250 smtputf8\r\n"));
    EXPECT_FALSE(OffersSmtpUtf8("250-mx\r\n250-8BITMIME\r\n250 HELP\r\n"));
}

TEST(MailHost, UrlsPutIpv6AddressesInBrackets)
{
    EXPECT_EQ(MailUrl("pop3", "127.0.0.1", 110), "pop3://127.0.0.1:110/");
    EXPECT_EQ(MailUrl("pop3s", "::1", 995, "3"), "pop3s://[::1]:995/3");
    EXPECT_EQ(MailUrl("smtp", "[::1]", 25), "smtp://[::1]:25/");
}

TEST(Envelope, AddressesAreTakenFromTheirAngleBrackets)
{
    const struct {
        const char* text;
        const char* address;
        const char* domain;
    } cases[] = {
        {"\"Zendpost\"<zp@example.com>", "zp@example.com", "example.com"},
        {"Name <a@b.nl> ", "a@b.nl", "b.nl"},
        {"  plain@example.org  ", "plain@example.org", "example.org"},
        {" second@example.com", "second@example.com", "example.com"},
        {"\"a <b>\" < c@d.e >", "c@d.e", "d.e"},
        {"", "", ""},
        {"   ", "", ""},
        {"nobody", "nobody", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EnvelopeAddress(c.text), c.address) << c.text;
        EXPECT_EQ(AddressDomain(EnvelopeAddress(c.text)), c.domain) << c.text;
    }
}

TEST(TransferWorker, BusyFromPostingUntilTheLastJobIsDone)
{
    TransferWorker worker;
    EXPECT_FALSE(worker.Busy());
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::promise<void> finished;
    worker.Post([gate] { gate.wait(); });
    worker.Post([&finished] { finished.set_value(); });
    EXPECT_TRUE(worker.Busy());
    release.set_value();
    finished.get_future().wait();
    worker.Stop();
    EXPECT_FALSE(worker.Busy());
}

TEST(TransferWorker, CancelReachesQueuedJobsButNotLaterOnes)
{
    TransferWorker worker;
    worker.Cancel(); // idle: nothing to cancel, nothing remembered
    std::promise<bool> idleCancel;
    worker.Post([&] { idleCancel.set_value(worker.Cancelled()); });
    EXPECT_FALSE(idleCancel.get_future().get());

    std::latch started(1);
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::promise<bool> first;
    std::promise<bool> second;
    worker.Post([&, gate] {
        started.count_down();
        gate.wait();
        first.set_value(worker.Cancelled());
    });
    worker.Post([&] { second.set_value(worker.Cancelled()); });
    started.wait();
    worker.Cancel();
    release.set_value();
    EXPECT_TRUE(first.get_future().get());
    EXPECT_TRUE(second.get_future().get());

    std::promise<bool> after;
    // Posting waits until the cancelled batch has drained.
    while (worker.Busy()) std::this_thread::yield();
    worker.Post([&] { after.set_value(worker.Cancelled()); });
    EXPECT_FALSE(after.get_future().get());
}

TEST(TransferWorker, AJobPostedWhileACancelledOneWindsDownIsNotCancelled)
{
    // A retry queued behind an aborted log-on that has not ended yet.
    TransferWorker worker;
    std::latch started(1);
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::promise<bool> aborted;
    std::promise<bool> retry;
    worker.Post([&, gate] {
        started.count_down();
        gate.wait();
        aborted.set_value(worker.Cancelled());
    });
    started.wait();
    worker.Cancel();
    worker.Post([&] { retry.set_value(worker.Cancelled()); });
    release.set_value();
    EXPECT_TRUE(aborted.get_future().get());
    EXPECT_FALSE(retry.get_future().get());
}

TEST(TransferWorker, StopDropsQueuedJobsAndCancelsTheRunningOne)
{
    bool ran = false;
    TransferWorker worker;
    std::latch started(1);
    // The running job lasts until Stop marks it cancelled, which Stop does after emptying the queue.
    worker.Post([&] {
        started.count_down();
        while (!worker.Cancelled()) std::this_thread::yield();
    });
    worker.Post([&] { ran = true; });
    started.wait();
    worker.Stop();
    EXPECT_FALSE(worker.Busy());
    EXPECT_FALSE(ran);
    worker.Stop();
}

TEST(TransferWorker, DiscardDropsWhatHasNotStartedAndTheIdleHandlerReportsTheEnd)
{
    TransferWorker worker;
    std::atomic<int> idles{0};
    worker.SetIdleHandler([&] { ++idles; });
    std::latch started(1);
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    bool firstRan = false;
    bool secondRan = false;
    worker.Post([&, gate] {
        started.count_down();
        gate.wait();
        firstRan = true;
    });
    worker.Post([&] { secondRan = true; });
    started.wait();
    worker.Discard();
    EXPECT_TRUE(worker.Busy()) << "the running job still counts";
    EXPECT_FALSE(worker.WaitIdle(std::chrono::milliseconds(0)));
    release.set_value();
    EXPECT_TRUE(worker.WaitIdle(std::chrono::seconds(30)));
    EXPECT_FALSE(worker.Busy());
    EXPECT_TRUE(firstRan);
    EXPECT_FALSE(secondRan);

    // Two jobs in a row: one report, after the last, when Busy() already reads false.
    std::promise<bool> busyAtIdle;
    worker.SetIdleHandler([&] { busyAtIdle.set_value(worker.Busy()); });
    std::promise<void> release2;
    std::shared_future<void> gate2 = release2.get_future().share();
    worker.Post([gate2] { gate2.wait(); });
    worker.Post([] {});
    release2.set_value();
    EXPECT_FALSE(busyAtIdle.get_future().get());
    worker.Stop();
    EXPECT_EQ(idles.load(), 1);
}

// The password command of a password log-on runs on the client's worker, never on the thread
// that asked for the log-on; when it gives no password the log-on is refused for its reason
// before any connection.
TEST(MailClientPasswordCommand, RunsOnTheWorkerAndItsFailureRefusesTheLogOn)
{
    SmtpClient smtp;
    std::promise<std::thread::id> ranOn;
    std::future<std::thread::id> ran = ranOn.get_future();
    smtp.SetPasswordCommand("keyring", [&ranOn] {
        ranOn.set_value(std::this_thread::get_id());
        return TokenResult{false, {}, "Password command 'keyring' ended with exit code 1"};
    });
    smtp.LogOn("127.0.0.1", 9, "someone", "stored");
    ASSERT_EQ(ran.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_NE(ran.get(), std::this_thread::get_id());
    for (int i = 0; i < 3000 && smtp.Busy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(smtp.Busy());
    EXPECT_TRUE(smtp.LastResult().refused);
    EXPECT_EQ(smtp.LastResult().text, "Password command 'keyring' ended with exit code 1");
    EXPECT_EQ(smtp.State(), mcsClosed);
}

} // namespace
