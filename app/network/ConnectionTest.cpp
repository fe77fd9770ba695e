#include "network/ConnectionTest.h"

#include "network/FtpTransfer.h"
#include "network/MailLogOn.h"
#include "network/MailSend.h"
#include "network/transfer/FtpClient.h"
#include "network/transfer/ImapClient.h"
#include "network/transfer/PopClient.h"
#include "network/transfer/SftpHostKey.h"
#include "network/transfer/SmtpClient.h"
#include "network/transfer/TransferWorker.h"
#include "settings/PasswordCommand.h"
#include "settings/Zendpost_Props.h"

#include "StringUtil.h"

#include <algorithm>

namespace zendpost {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The log-on time-out of the network machine, in seconds.
int ConnectTimeOutSeconds(const Zendpost_Props& props)
{
    return std::max<int>(props.iTimeOutUserSetting, 1) * 5 + 30;
}

// A known-hosts file that vouches for nobody: a log-on with it shows the server's key and goes
// no further.
constexpr const char* kNoKnownHosts = "/dev/null";

} // namespace

ConnectionTest::ConnectionTest(QObject* parent) : QObject(parent), worker_(std::make_unique<TransferWorker>())
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (!Running()) return;
        const int seconds = timer_.interval() / 1000;
        Stop();
        emit finished(false, tr("No answer within %1 s: the test was ended.").arg(seconds), {});
    });
}

ConnectionTest::~ConnectionTest()
{
    ++run_;
    worker_->Stop();
    if (smtp_) smtp_->Abort();
    if (mailbox_) mailbox_->Abort();
    if (ftp_) ftp_->Abort();
}

void ConnectionTest::Cancel()
{
    if (!Running()) return;
    Stop();
    emit finished(false, tr("Test cancelled."), {});
}

void ConnectionTest::Stop()
{
    ++run_;
    timer_.stop();
    worker_->Cancel();
    if (smtp_) smtp_->Abort();
    if (mailbox_) mailbox_->Abort();
    if (ftp_) ftp_->Abort();
    phase_ = Phase::Idle;
}

void ConnectionTest::Begin(Kind kind, std::unique_ptr<Zendpost_Props> settings)
{
    if (Running()) Stop();
    ++run_;
    kind_ = kind;
    settings_ = std::move(settings);
    // The clients of an earlier run go now, never inside one of their own reports.
    smtp_.reset();
    mailbox_.reset();
    ftp_.reset();
    password_.clear();
    outcome_.clear();
    hostKey_.clear();
    const auto limit = limit_.count() > 0 ? limit_ : std::chrono::seconds(2 * ConnectTimeOutSeconds(*settings_));
    timer_.start(static_cast<int>(limit.count()));
}

void ConnectionTest::StartSending(std::unique_ptr<Zendpost_Props> settings, bool bSendTestMessage)
{
    Begin(Kind::Sending, std::move(settings));
    bSendTestMessage_ = bSendTestMessage;
    ResolvePasswordThenLogOn(settings_->strSMTP_Pass, SmtpPasswordCommand(*settings_));
}

void ConnectionTest::StartReceiving(std::unique_ptr<Zendpost_Props> settings)
{
    Begin(Kind::Receiving, std::move(settings));
    bImap_ = ReceivesOverImap(*settings_);
    ResolvePasswordThenLogOn(settings_->strPOP3_Pass, MailboxPasswordCommand(*settings_));
}

void ConnectionTest::StartFileTransfer(std::unique_ptr<Zendpost_Props> settings, const FtpTestTarget& target)
{
    Begin(Kind::FileTransfer, std::move(settings));
    ftpTarget_ = target;
    ftpTarget_.host = veldar::Trim(target.host);
    password_ = target.password;
    LogOnFtp(false);
}

void ConnectionTest::ResolvePasswordThenLogOn(const std::string& strStored, const std::string& strCommand)
{
    phase_ = Phase::Password;
    if (strCommand.empty()) {
        PasswordReady(run_, true, strStored, {});
        return;
    }
    emit progress(tr("Running the password command…"));
    // The command may take its seconds: never on the window's thread.
    worker_->Post([this, run = run_, strCommand] {
        PasswordCommandResult result = RunPasswordCommand(strCommand);
        QMetaObject::invokeMethod(
            this, [this, run, result] { PasswordReady(run, result.ok, result.password, result.error); },
            Qt::QueuedConnection);
    });
}

void ConnectionTest::PasswordReady(std::uint64_t run, bool ok, const std::string& password, const std::string& error)
{
    if (run != run_) return;
    if (!ok) return Report(false, error);
    password_ = password;
    if (kind_ == Kind::Sending) LogOnSmtp();
    else LogOnMailbox();
}

std::string ConnectionTest::Where() const
{
    const Zendpost_Props& p = *settings_;
    switch (kind_) {
    case Kind::Sending:
        return veldar::Trim(p.strSMTP_Host) + (p.bSMTPport && p.iSMTPPort >= 1 ? ":" + std::to_string(p.iSMTPPort) : "");
    case Kind::Receiving: {
        const int port = MailboxPort(p);
        return veldar::Trim(p.strPOP3_Host) + (port > 0 ? ":" + std::to_string(port) : "");
    }
    case Kind::FileTransfer:
        return ftpTarget_.host;
    }
    return {};
}

void ConnectionTest::LogOnSmtp()
{
    phase_ = Phase::LogOn;
    smtp_ = std::make_unique<SmtpClient>();
    connect(smtp_.get(), &MailClient::done, this,
            [this, run = run_](const ClientResult& result) { MailDone(run, result); });
    emit progress(tr("Logging on to %1…").arg(Q(Where())));
    StartSmtpLogOn(*smtp_, *settings_, password_);
}

void ConnectionTest::LogOnMailbox()
{
    phase_ = Phase::LogOn;
    const Zendpost_Props& p = *settings_;
    if (bImap_) {
        auto imap = std::make_unique<ImapClient>();
        imap->SetFolder(p.strIMAP_Folder);
        mailbox_ = std::move(imap);
    } else {
        mailbox_ = std::make_unique<PopClient>();
    }
    connect(mailbox_.get(), &MailClient::done, this,
            [this, run = run_](const ClientResult& result) { MailDone(run, result); });
    ConfigureMailbox(*mailbox_, p, bImap_);
    emit progress(tr("Logging on to %1…").arg(Q(Where())));
    mailbox_->LogOn(p.strPOP3_Host, p.strPOP3_Account, password_, MailboxPort(p));
}

void ConnectionTest::MailDone(std::uint64_t run, const ClientResult& result)
{
    if (run != run_) return;
    const Zendpost_Props& p = *settings_;
    switch (phase_) {
    case Phase::LogOn:
        if (!result.Ok()) return Report(false, result.text);
        if (kind_ == Kind::Receiving) {
            const int count = mailbox_->MessageCount();
            const std::string folder = veldar::Trim(p.strIMAP_Folder).empty() ? "INBOX" : veldar::Trim(p.strIMAP_Folder);
            const QString messages = count == 1 ? tr("1 message") : tr("%1 messages").arg(count);
            outcome_ = (bImap_ ? tr("Logged on to %1: folder %2 holds %3.").arg(Q(Where()), Q(folder), messages)
                               : tr("Logged on to %1: the mailbox holds %2.").arg(Q(Where()), messages))
                           .toStdString();
            phase_ = Phase::LogOff;
            mailbox_->LogOff();
            return;
        }
        if (bSendTestMessage_) {
            const std::string address = veldar::Trim(p.strEmail_Adres);
            if (address.empty()) {
                smtp_->LogOff();
                return Report(false, tr("There is no e-mail address to send the test message to.").toStdString());
            }
            MailMessage& message = smtp_->Message();
            message.Clear(1, 0, "");
            message.SetFrom(FromHeaderText(p.strEmail_Afzender(), address));
            message.AddTo(address, 0);
            message.SetSubject(kTestSubject);
            message.SetBodyText(tr("This message was sent by the connection test in Zendpost's settings.")
                                    .toStdString() +
                                "\r\n");
            phase_ = Phase::Send;
            emit progress(tr("Sending a test message to %1…").arg(Q(address)));
            smtp_->Send();
            return;
        }
        outcome_ = tr("Logged on to %1.").arg(Q(Where())).toStdString();
        phase_ = Phase::LogOff;
        smtp_->LogOff();
        return;
    case Phase::Send:
        if (!result.Ok()) return Report(false, result.text);
        outcome_ = tr("Logged on to %1 and sent a test message to %2.")
                       .arg(Q(Where()), Q(veldar::Trim(p.strEmail_Adres)))
                       .toStdString();
        phase_ = Phase::LogOff;
        smtp_->LogOff();
        return;
    case Phase::LogOff:
        // What was to be shown has been shown: a log-off the server spoils changes nothing.
        return Report(true, outcome_);
    default:
        return;
    }
}

void ConnectionTest::LogOnFtp(bool bProbe)
{
    const Zendpost_Props& p = *settings_;
    if (!ftp_) {
        ftp_ = std::make_unique<FtpClient>();
        connect(ftp_.get(), &FtpClient::finished, this,
                [this, run = run_](int operation, const ClientResult& result) { FtpFinished(run, operation, result); });
    }
    switch (ftpTarget_.secure) {
    case 1: ftp_->SetSecurity(kFtpSecurityExplicit, 1); break;
    case 2: ftp_->SetSecurity(kFtpSecurityImplicit, 1); break;
    case 3: ftp_->SetSecurity(kFtpSecuritySftp, 1); break;
    default: ftp_->SetSecurity(0, 0); break;
    }
    SftpLogOn sftp = SftpLogOnFromSettings(p);
    if (bProbe) sftp = SftpLogOn{kNoKnownHosts, {}, {}};
    ftp_->SetSftpLogOn(sftp);
    ftp_->SetCAFile(FtpCAFile(p));
    ftp_->SetTimeout(ConnectTimeOutSeconds(p));
    phase_ = bProbe ? Phase::ProbeHostKey : Phase::LogOn;
    if (!bProbe) emit progress(tr("Logging on to %1…").arg(Q(Where())));
    if (ftpTarget_.user.empty()) ftp_->LogIn(ftpTarget_.host);
    else ftp_->LogIn(ftpTarget_.host, ftpTarget_.user, bProbe ? std::string() : password_);
}

void ConnectionTest::FtpFinished(std::uint64_t run, int operation, const ClientResult& result)
{
    if (run != run_) return;
    const bool sftp = ftpTarget_.secure == 3;
    if (operation == ftpOpLogIn && phase_ == Phase::LogOn) {
        hostKey_ = ftp_->OfferedHostKey();
        // Vouched for by the setting: the server showed the key it names.
        const std::string pinned = SftpLogOnFromSettings(*settings_).hostKey;
        if (sftp && hostKey_.empty() && result.Ok() && !pinned.empty())
            hostKey_ = "SHA256:" + SftpHostKey::NormalizeFingerprint(pinned);
        if (!result.Ok()) {
            outcome_ = tr("Log-on to %1 failed: %2").arg(Q(Where()), Q(result.text)).toStdString();
            // A key other than the pinned one: a second look shows which key the server has.
            if (sftp && hostKey_.empty() && !pinned.empty()) return LogOnFtp(true);
            return Report(false, outcome_, hostKey_);
        }
        outcome_ = tr("Logged on to %1.").arg(Q(Where())).toStdString();
        phase_ = Phase::LogOff;
        ftp_->LogOut();
        return;
    }
    if (operation == ftpOpLogIn && phase_ == Phase::ProbeHostKey) return Report(false, outcome_, ftp_->OfferedHostKey());
    if (operation == ftpOpLogOut && phase_ == Phase::LogOff) Report(true, outcome_, hostKey_);
}

void ConnectionTest::Report(bool ok, std::string text, const std::string& hostKey)
{
    timer_.stop();
    phase_ = Phase::Idle;
    ++run_;
    // A server that repeats what it was sent must not put the password on the screen.
    for (const std::string& secret : {password_, settings_ ? settings_->strSMTP_Pass : std::string(),
                                      settings_ ? settings_->strPOP3_Pass : std::string()}) {
        if (secret.size() < 3) continue;
        for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
            text.replace(at, secret.size(), "********");
    }
    emit finished(ok, Q(text), Q(hostKey));
}

} // namespace zendpost
