// The settings dialog's test buttons against the real test peers: what the dialog shows, typed
// and not yet saved, is what is tried; the log-on runs beside the window, which stays usable and
// can cancel it; a failure shows the server's own answer; an SFTP server's key can be trusted
// from there.

#include "../mailclients/MailPeers.h"
#include "MemoryLogSink.h"
#include "SettingsUiSupport.h"
#include "TestEnvVar.h"

#include "network/ConnectionTest.h"
#include "settings/frmOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

using namespace settingsui_test;
using mailtest::Peers;
using zendpost::frmOptions;
using zendpost::frmOptionsSources;
using zendpost::Zendpost_Props;

namespace {

namespace fs = std::filesystem;

// "SHA256:..." as `ssh-keygen -lf` prints it for a public key file.
std::string KeygenFingerprint(const fs::path& pub)
{
    std::string out;
    // Runs ssh-keygen through the shell with the path in single quotes and gathers its whole
    // output in 512-byte reads; if the command cannot start, the output stays empty and the search
    // below finds nothing.
    if (FILE* pipe = ::popen(("ssh-keygen -lf '" + pub.string() + "'").c_str(), "r")) {
        std::array<char, 512> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
        ::pclose(pipe);
    }
    // For output such as "256 SHA256:abc comment (ED25519)", this keeps "SHA256:abc". With no
    // "SHA256:" it returns an empty string, which the SFTP test's rfind assertion reports. If no
    // space follows, npos minus start is huge and substr keeps the rest.
    const auto start = out.find("SHA256:");
    return start == std::string::npos ? std::string() : out.substr(start, out.find(' ', start) - start);
}

// Each test gets fresh peers, a temporary folder, a settings object and a memory log sink; the
// dialog itself comes from DialogDriver and is built by Open over these props.
struct ButtonTest : ::testing::Test, DialogDriver {
    Peers peers;
    mailtest::TempDir dir;
    // Built from dir, so dir must stay declared above it; members start in declaration order.
    std::string ini = dir.file("QLX_MAIL.Ini");
    Zendpost_Props props;
    MemoryLogSink sink;

    void SetUp() override
    {
        // The skip check runs before anything else is set up.
        SKIP_WITHOUT_PEERS();
        // Log output goes to this fixture's sink; TearDown unhooks it because the sink dies with
        // the fixture.
        zendpost::LogConfig().sink = &sink;
        // The ini file lives in the temporary folder and the fixture never writes it, so only the
        // dialog can make NothingSaved false.
        props.strIniFileName = ini;
        props.iTimeOutUserSetting = 1;
        // Plain connections and password log-on for all three protocols; tests that need more set
        // it through the dialog.
        props.strSMTP_Security = "NONE";
        props.strPOP3_Security = "NONE";
        props.strIMAP_Security = "NONE";
        props.strReceive_Protocol = "POP3";
        props.strSMTP_Auth = "PASSWORD";
        props.strPOP3_Auth = "PASSWORD";
        props.strIMAP_Folder = "INBOX";
        // Starting ports only; every test that logs on checks the port box and types the peer's
        // real port.
        props.iSMTPPort = 25;
        props.iPop3Port = 110;
    }

    void TearDown() override
    {
        // The dialog goes first, while the props it was opened over and the log sink are still in
        // place.
        dialog.reset();
        props.strIniFileName.clear();
        zendpost::LogConfig().sink = nullptr;
    }

    void Open() { OpenOver(props, frmOptionsSources{}); }

    void Type(const char* name, const std::string& text) { TypeInto(Child<QLineEdit>(name), QString::fromStdString(text)); }

    void Check(const char* name, bool on)
    {
        auto* box = Child<QCheckBox>(name);
        // Clicked only when the state differs, near the left edge where the box itself sits, so an
        // already correct box is left alone.
        if (box->isChecked() != on) QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        // Fails the test at once if the click did not toggle the box.
        ASSERT_EQ(box->isChecked(), on);
    }

    void Choose(const char* name, const QString& data) { DialogDriver::Choose(Child<QComboBox>(name), data); }

    // Clicks a test button and waits for its verdict; the text of the result line.
    std::string RunTest(const char* button)
    {
        auto* cmd = Child<QPushButton>(button);
        // The caption is kept because the button shows something else while a test runs ("Cancel
        // test" in the silent-server test); its return marks the end.
        const QString caption = cmd->text();
        QTest::mouseClick(cmd, Qt::LeftButton);
        // The result label's name comes from the button's: "cmdTestSend" gives "lblTestSend".
        auto* result = Child<QLabel>(QString::fromLatin1(button).replace("cmd", "lbl").toLatin1().constData());
        const auto decided = [&] {
            // Done only when both hold: the caption is back and the label starts with a tick or a
            // cross, so a progress text such as "Logging on to …" is not taken as the verdict.
            return cmd->text() == caption && (result->text().startsWith(QStringLiteral("✔")) ||
                                              result->text().startsWith(QStringLiteral("✘")));
        };
        // On a timeout the current label text is still returned, so the caller's comparison shows
        // what was on screen.
        EXPECT_TRUE(WaitUntil(decided, std::chrono::seconds(90)));
        EXPECT_EQ(cmd->text(), caption);
        return result->text().toStdString();
    }

    // The sending account of the peer, typed into the dialog.
    void TypeSmtpAccount(const std::string& password)
    {
        ShowTab(QStringLiteral("Account"));
        Type("txtSMTP", peers.host);
        // Each check box is set before the field it goes with is typed.
        Check("chkSMTPPort", true);
        Type("txtSMTPPort", std::to_string(peers.smtp));
        Check("chkSMTPLogin", true);
        Type("txtSMTPUser", peers.user);
        Type("txtSMTPPass", password);
    }

    // True when the ini file reads as empty.
    bool NothingSaved() const { return ReadFile(ini).empty(); }
};

TEST_F(ButtonTest, SendingLogsOnWithTheTypedValuesAndSendsATestMessageToTheOwnAddress)
{
    Open();
    // The unique token is how FindDelivery picks this message out of everything else the peer has
    // received.
    const std::string token = mailtest::UniqueToken();
    const std::string address = "probe" + token + "@example.com";
    ShowTab(QStringLiteral("Account"));
    Type("txtAddress", address);
    TypeSmtpAccount(peers.password);
    Check("chkTestMail", true);
    const std::string shown = RunTest("cmdTestSend");
    EXPECT_EQ(shown, "✔ Logged on to " + peers.host + ":" + std::to_string(peers.smtp) + " and sent a test message to " +
                         address + ".");
    const auto delivery = mailtest::FindDelivery(peers, token);
    ASSERT_TRUE(delivery.has_value());
    EXPECT_EQ(delivery->recipients, std::vector<std::string>{address});
    EXPECT_EQ(delivery->mailFrom, address);
    EXPECT_EQ(delivery->user, peers.user);
    EXPECT_NE(delivery->data.find("Subject: Zendpost test message"), std::string::npos) << delivery->data;
    // Tried, not saved: the settings object and its file are as they were.
    EXPECT_TRUE(NothingSaved());
    // The typed host was never copied back into the settings object.
    EXPECT_EQ(props.strSMTP_Host, "");
}

TEST_F(ButtonTest, SendingTakesThePasswordFromItsCommand)
{
    Open();
    // The password field holds a wrong value, so a log-on can only succeed with the password
    // printed by the command.
    TypeSmtpAccount("not the password");
    Choose("cmbSMTPLogOn", QStringLiteral("COMMAND"));
    Type("txtSMTPPassCommand", "/bin/echo " + peers.password);
    // No "sent a test message" part here; this test does not check chkTestMail.
    EXPECT_EQ(RunTest("cmdTestSend"), "✔ Logged on to " + peers.host + ":" + std::to_string(peers.smtp) + ".");
}

struct RefusalCase {
    const char* what;
    const char* button;
    const char* tab;
    const char* says; // part of the server's own answer
};

TEST_F(ButtonTest, AFailureShowsTheServersOwnAnswer)
{
    const Peers& p = peers;
    Open();
    // Both accounts get the same wrong password so each button meets a refusal.
    TypeSmtpAccount("wrong-password");
    ShowTab(QStringLiteral("Receiving"));
    Type("txtPOP3", p.host);
    Check("chkPOP3Port", true);
    Type("txtPOPPort", std::to_string(p.pop3));
    Type("txtUserName", p.user);
    Type("txtPassword", "wrong-password");
    const RefusalCase cases[] = {
        {"SMTP", "cmdTestSend", "Account", "535 5.7.8 Authentication credentials invalid"},
        {"POP3", "cmdTestReceive", "Receiving", "-ERR [AUTH] Authentication failed."},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each button is clicked on its own tab.
        ShowTab(QString::fromLatin1(c.tab));
        const std::string shown = RunTest(c.button);
        EXPECT_EQ(shown.rfind("✘ Log-on to " + p.host, 0), 0u) << shown;
        EXPECT_NE(shown.find(c.says), std::string::npos) << shown;
        // The refusal text must never echo the typed password.
        EXPECT_EQ(shown.find("wrong-password"), std::string::npos) << shown;
    }
}

struct ReceiveCase {
    const char* protocol;
    // A member pointer, so each row reads its port from the live peers object.
    int Peers::*port;
    // An empty folder means the folder field is left untouched.
    const char* folder;
    bool ok;
    const char* says;
};

TEST_F(ButtonTest, ReceivingLogsOnOpensTheFolderAndCountsTheMessages)
{
    mailtest::Mailbox mailbox(peers);
    // Two messages are dropped before the dialog opens, so every successful row expects a count of
    // 2.
    mailbox.Drop(mailtest::SimpleMessage("one" + mailtest::UniqueToken(), "a@example.com", "1"));
    mailbox.Drop(mailtest::SimpleMessage("two" + mailtest::UniqueToken(), "a@example.com", "2"));
    const ReceiveCase cases[] = {
        {"POP3", &Peers::pop3, "", true, "the mailbox holds 2 messages."},
        {"IMAP", &Peers::imap, "INBOX", true, "folder INBOX holds 2 messages."},
        {"IMAP", &Peers::imap, "Nowhere", false, "Nowhere"},
    };
    Open();
    ShowTab(QStringLiteral("Receiving"));
    Type("txtPOP3", peers.host);
    Check("chkPOP3Port", true);
    Type("txtUserName", mailbox.user());
    Type("txtPassword", peers.password);
    for (const ReceiveCase& c : cases) {
        SCOPED_TRACE(std::string(c.protocol) + " " + c.folder);
        Choose("cmbReceiveProtocol", QString::fromLatin1(c.protocol));
        // POP3 and IMAP share the one port field; each row types its own port there.
        Type("txtPOPPort", std::to_string(peers.*c.port));
        // The POP3 row types no folder, so the field keeps the INBOX value from props.
        if (*c.folder) Type("txtIMAPFolder", c.folder);
        const std::string shown = RunTest("cmdTestReceive");
        const std::string where = peers.host + ":" + std::to_string(peers.*c.port);
        if (c.ok) {
            EXPECT_EQ(shown, "✔ Logged on to " + where + ": " + c.says);
        } else {
            EXPECT_EQ(shown.rfind("✘ ", 0), 0u) << shown;
            // The failing IMAP row only has to name the missing folder somewhere in its cross
            // line.
            EXPECT_NE(shown.find(c.says), std::string::npos) << shown;
        }
    }
    // Counting leaves the messages where they were.
    EXPECT_EQ(mailbox.StoredIn().size(), 2u);
    // The messages stay in place and still nothing was saved.
    EXPECT_TRUE(NothingSaved());
}

TEST_F(ButtonTest, FtpLogsOnToTheServerTypedIn)
{
    // The FTP peer's port comes from the environment, "21021" when unset; host and port go into
    // one field.
    const std::string ftpPort = mailtest::Env("ZENDPOST_FTP_PORT", "21021");
    Open();
    ShowTab(QStringLiteral("File Transfer"));
    Type("txtFtpTestHost", peers.host + ":" + ftpPort);
    Choose("cmbFtpTestSecure", QStringLiteral("0"));
    Type("txtFtpTestUser", peers.user);
    Type("txtFtpTestPass", peers.password);
    EXPECT_EQ(RunTest("cmdTestFtp"), "✔ Logged on to " + peers.host + ":" + ftpPort + ".");
    Type("txtFtpTestPass", "wrong-password");
    const std::string shown = RunTest("cmdTestFtp");
    // The wrong password must give "failed: " followed by the server's 530 reply.
    EXPECT_EQ(shown.rfind("✘ Log-on to " + peers.host + ":" + ftpPort + " failed: 530", 0), 0u) << shown;
    // Plain FTP has no host key, so the trust button stays hidden.
    EXPECT_FALSE(Child<QPushButton>("cmdPinHostKey")->isVisible());
}

TEST_F(ButtonTest, SftpShowsTheHostKeyAndTrustsItOnRequest)
{
    const fs::path sftp = fs::path(peers.root) / "sftp";
    // Without the peer's public host key there is nothing to compare against, so the test is
    // skipped.
    if (!fs::exists(sftp / "host_key.pub")) GTEST_SKIP() << "no SFTP peer";
    // A home of its own: the user's known_hosts knows nothing of the peer.
    zendpost_test::EnvVar home("HOME", dir.path().string());
    const std::string where = peers.host + ":" + mailtest::Env("ZENDPOST_SFTP_PORT", "21022");
    const std::string fingerprint = KeygenFingerprint(sftp / "host_key.pub");
    // Stops here if ssh-keygen gave no fingerprint, instead of failing later with unclear
    // messages.
    ASSERT_EQ(fingerprint.rfind("SHA256:", 0), 0u);

    Open();
    ShowTab(QStringLiteral("File Transfer"));
    Type("txtSFTPKeyFile", (sftp / "client_key").string());
    Type("txtFtpTestHost", where);
    // "3" is the combo box data that selects SFTP here; the client key typed above is what it logs
    // on with.
    Choose("cmbFtpTestSecure", QStringLiteral("3"));
    Type("txtFtpTestUser", mailtest::Env("ZENDPOST_SFTP_USER"));
    auto* pin = Child<QPushButton>("cmdPinHostKey");

    // Unknown: refused, with the key the server offered and the offer to trust it.
    std::string shown = RunTest("cmdTestFtp");
    EXPECT_EQ(shown.rfind("✘ Log-on to " + where + " failed: ", 0), 0u) << shown;
    EXPECT_NE(shown.find("Host key: " + fingerprint), std::string::npos) << shown;
    ASSERT_TRUE(pin->isVisible());
    // Trusting copies the fingerprint the server offered into the host key field and hides the
    // button again.
    QTest::mouseClick(pin, Qt::LeftButton);
    EXPECT_EQ(Child<QLineEdit>("txtSFTPHostKey")->text().toStdString(), fingerprint);
    EXPECT_FALSE(pin->isVisible());

    // Trusted by the field, not yet saved: the log-on goes through.
    shown = RunTest("cmdTestFtp");
    EXPECT_EQ(shown, "✔ Logged on to " + where + ".\nHost key: " + fingerprint);
    EXPECT_FALSE(pin->isVisible());

    // Another key in the field: refused, and the server's real key is shown again.
    Type("txtSFTPHostKey", KeygenFingerprint(sftp / "other_host_key.pub"));
    shown = RunTest("cmdTestFtp");
    EXPECT_EQ(shown.rfind("✘ ", 0), 0u) << shown;
    EXPECT_NE(shown.find("Host key: " + fingerprint), std::string::npos) << shown;
    EXPECT_TRUE(pin->isVisible());

    // Trusting again restores the real fingerprint; only OK writes it, as a CRLF-ended line in the
    // ini file.
    QTest::mouseClick(pin, Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>("cmdOK"), Qt::LeftButton);
    EXPECT_NE(ReadFile(ini).find("SFTP_HostKey=" + fingerprint + "\r\n"), std::string::npos);
}

TEST_F(ButtonTest, ASilentServerLeavesTheWindowFreeAndTheTestCanBeCancelledOrRunsOut)
{
    // Takes the connection and never says a word.
    QTcpServer silent;
    // Listening on LocalHost without a port takes any free one, read back below for the dialog.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // The accepted sockets are owned here so the connections stay open, silent, until the test
    // ends.
    std::vector<std::unique_ptr<QTcpSocket>> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = silent.nextPendingConnection()) held.emplace_back(s);
    });
    Open();
    TypeSmtpAccount(peers.password);
    Type("txtSMTPPort", std::to_string(silent.serverPort()));
    auto* button = Child<QPushButton>("cmdTestSend");
    auto* result = Child<QLabel>("lblTestSend");

    QTest::mouseClick(button, Qt::LeftButton);
    // The click is back while the log-on waits for its greeting.
    EXPECT_EQ(button->text(), QStringLiteral("Cancel test"));
    // Waits until the dialog's connection has actually been accepted.
    ASSERT_TRUE(WaitUntil([&] { return !held.empty(); }));
    EXPECT_TRUE(result->text().startsWith(QStringLiteral("Logging on to 127.0.0.1:"))) << result->text().toStdString();
    // The window still answers: another tab opens.
    ShowTab(QStringLiteral("Network"));
    ShowTab(QStringLiteral("Account"));
    // The same button, now captioned "Cancel test", stops the test; the label and caption change
    // at once.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(result->text(), QStringLiteral("✘ Test cancelled."));
    EXPECT_EQ(button->text(), QStringLiteral("Test sending"));

    // Left alone, the test ends at its limit.
    dialog->SetTestLimit(std::chrono::seconds(1));
    EXPECT_EQ(RunTest("cmdTestSend"), "✘ No answer within 1 s: the test was ended.");
    EXPECT_TRUE(NothingSaved());
}

TEST_F(ButtonTest, APortThatCannotBeStoredIsSaidBeforeAnythingIsTried)
{
    Open();
    TypeSmtpAccount(peers.password);
    Type("txtSMTPPort", "70000");
    // 70000 is above 65535, so the verdict comes before any connection is tried.
    EXPECT_EQ(RunTest("cmdTestSend"), "✘ The port \"70000\" is not a number from 0 to 65535.");
}

// Pictures of a success and two failures for a look by eye; runs when ZENDPOST_SCREENSHOT_DIR
// names a folder.
TEST_F(ButtonTest, ScreenshotsOfTheTestButtons)
{
    const char* target = std::getenv("ZENDPOST_SCREENSHOT_DIR");
    // Skipped unless the variable names a non-empty folder.
    if (!target || !*target) GTEST_SKIP() << "ZENDPOST_SCREENSHOT_DIR not set";
    const QString folder = QString::fromLocal8Bit(target);
    mailtest::Mailbox mailbox(peers);
    // A bare HOME leaves the SFTP peer's key unknown, which gives the second failure picture.
    zendpost_test::EnvVar home("HOME", dir.path().string());
    props.setEmail_Afzender("Veldar Orders");
    props.strEmail_Adres = "orders" + mailtest::UniqueToken() + "@example.com";
    // Settings are put in props before Open, so the dialog starts filled in rather than being
    // typed.
    props.strSMTP_Host = peers.host;
    props.bSMTPport = true;
    props.iSMTPPort = static_cast<std::uint16_t>(peers.smtp);
    props.bSMTP_authorize = true;
    props.strSMTP_Account = peers.user;
    props.strSMTP_Pass = peers.password;
    props.strReceive_Protocol = "IMAP";
    props.strPOP3_Host = peers.host;
    props.bPop3port = true;
    props.iPop3Port = static_cast<std::uint16_t>(peers.imap);
    props.strPOP3_Account = mailbox.user();
    // A wrong receiving password, for the failed-receive picture.
    props.strPOP3_Pass = "not-this-one";
    props.strSFTP_KeyFile = (fs::path(peers.root) / "sftp" / "client_key").string();
    Open();
    ShowTab(QStringLiteral("Account"));
    Check("chkTestMail", true);
    RunTest("cmdTestSend");
    // A short wait lets the window repaint the verdict before it is grabbed.
    QTest::qWait(100);
    EXPECT_TRUE(dialog->grab().save(folder + "/settings-test-sending.png"));
    ShowTab(QStringLiteral("Receiving"));
    RunTest("cmdTestReceive");
    QTest::qWait(100);
    EXPECT_TRUE(dialog->grab().save(folder + "/settings-test-receiving-failed.png"));
    ShowTab(QStringLiteral("File Transfer"));
    Type("txtFtpTestHost", peers.host + ":" + mailtest::Env("ZENDPOST_SFTP_PORT", "21022"));
    Choose("cmbFtpTestSecure", QStringLiteral("3"));
    Type("txtFtpTestUser", mailtest::Env("ZENDPOST_SFTP_USER"));
    RunTest("cmdTestFtp");
    QTest::qWait(100);
    EXPECT_TRUE(dialog->grab().save(folder + "/settings-test-sftp.png"));
}

} // namespace
