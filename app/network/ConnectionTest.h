#pragma once
// Tries settings before they are saved: logs on to the SMTP server (and may send a test
// message to the sender's own address), to the receiving mailbox (and counts what its folder
// holds), or to an FTP, FTPS or SFTP server named for the test. The program's own clients do
// the work on their threads, a password command runs on a thread of its own, and every step
// reports back as a signal on the owner's thread: nothing here waits.

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace zendpost {

class FtpClient;
class MailClient;
struct ClientResult;
class ReceiveClient;
class SmtpClient;
class TransferWorker;
class Zendpost_Props;

// The server an FTP test logs on to; `secure` as in command files: 0 FTP, 1 explicit FTPS,
// 2 implicit FTPS, 3 SFTP. Without a user the log-on is anonymous.
struct FtpTestTarget {
    std::string host;
    int secure = 0;
    std::string user;
    std::string password;
};

class ConnectionTest : public QObject {
    Q_OBJECT

public:
    explicit ConnectionTest(QObject* parent = nullptr);
    // Cancels a test that still runs; waits only for the clients' threads to end.
    ~ConnectionTest() override;

    ConnectionTest(const ConnectionTest&) = delete;
    ConnectionTest& operator=(const ConnectionTest&) = delete;

    // Each starts a test with the settings given (which the test keeps); a test still running
    // is cancelled first. The result comes as finished().
    void StartSending(std::unique_ptr<Zendpost_Props> settings, bool bSendTestMessage);
    void StartReceiving(std::unique_ptr<Zendpost_Props> settings);
    void StartFileTransfer(std::unique_ptr<Zendpost_Props> settings, const FtpTestTarget& target);

    // Ends the running test at once; finished() reports it as cancelled.
    void Cancel();
    bool Running() const noexcept { return phase_ != Phase::Idle; }

    // The test's limit: the log-on time-out of the settings unless set.
    void SetLimit(std::chrono::milliseconds limit) { limit_ = limit; }

    static constexpr const char* kTestSubject = "Zendpost test message";

signals:
    // What the test does now ("Logging on to …").
    void progress(QString text);
    // The outcome: what was done, or why it failed with the server's own answer. `hostKey` is
    // the SFTP server's "SHA256:" fingerprint when the test saw it.
    void finished(bool ok, QString text, QString hostKey);

private:
    enum class Kind { Sending, Receiving, FileTransfer };
    enum class Phase { Idle, Password, LogOn, Send, LogOff, ProbeHostKey };

    void Begin(Kind kind, std::unique_ptr<Zendpost_Props> settings);
    // Ends the running test without a report.
    void Stop();
    void ResolvePasswordThenLogOn(const std::string& strStored, const std::string& strCommand);
    void PasswordReady(std::uint64_t run, bool ok, const std::string& password, const std::string& error);
    void LogOnSmtp();
    void LogOnMailbox();
    void LogOnFtp(bool bProbe);
    void MailDone(std::uint64_t run, const ClientResult& result);
    void FtpFinished(std::uint64_t run, int operation, const ClientResult& result);
    void Report(bool ok, std::string text, const std::string& hostKey = {});
    std::string Where() const;

    Phase phase_ = Phase::Idle;
    Kind kind_ = Kind::Sending;
    // Raised by every start and cancel: reports of an earlier run are dropped.
    std::uint64_t run_ = 0;
    std::unique_ptr<Zendpost_Props> settings_;
    bool bSendTestMessage_ = false;
    bool bImap_ = false;
    FtpTestTarget ftpTarget_;
    std::string password_;
    std::string outcome_;
    std::string hostKey_;
    std::chrono::milliseconds limit_{0};
    QTimer timer_;
    std::unique_ptr<SmtpClient> smtp_;
    std::unique_ptr<ReceiveClient> mailbox_;
    std::unique_ptr<FtpClient> ftp_;
    // Runs the password command; last, so that it is stopped before what it reports to goes.
    std::unique_ptr<TransferWorker> worker_;
};

} // namespace zendpost
