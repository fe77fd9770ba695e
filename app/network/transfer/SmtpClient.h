#pragma once
// The SMTP client (Smtp1). LogOn really connects: it says hello, starts TLS and logs in, and
// the connection stays open for the sends that follow on the same session. Operations return
// at once and run in order on the client's worker thread; results come back as queued signals.
//
// A session outlives the item that opened it: Release keeps it for the next item with the same
// server, port, account, security and log-on method (RSET between messages), until it has been
// unused for a while or has carried its most messages. A kept session that the server has
// closed or refuses meanwhile is opened again once, before any of the next message goes out.

#include "MailClient.h"
#include "MailMessage.h"
#include "OutgoingMessage.h"

#include <QTimer>

#include <atomic>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace zendpost {

// The address inside the last "<...>" of an address text, or the whole text when it has none;
// blanks trimmed.
std::string EnvelopeAddress(std::string_view text);
// The domain of an address ("" when it has no "@").
std::string AddressDomain(std::string_view address);
// Whether the part of an address before its last "@" holds a character outside ASCII (which
// only a server that offers SMTPUTF8 takes).
bool HasInternationalLocalPart(std::string_view address);
// Whether an EHLO reply lists SMTPUTF8.
bool OffersSmtpUtf8(std::string_view ehloReplies);

class TransferWorker;

class SmtpClient : public MailClient {
    Q_OBJECT

public:
    explicit SmtpClient(QObject* parent = nullptr);
    ~SmtpClient() override;

    // Runs on the worker thread the moment the server has accepted a message (its reply to the
    // end of the data), before the send reports back; it is given the message as it went.
    using AcceptedHandler = std::function<void(const MailMessage& sent)>;

    // Without a port: 25, or 465 for "TLS". With an account the log-on includes AUTH, and a
    // server that offers none fails the log-on. A session still open is ended (QUIT) first.
    void LogOn(const std::string& host);
    void LogOn(const std::string& host, int port);
    void LogOn(const std::string& host, int port, const std::string& account, const std::string& password);

    // The one message the next Send transmits. Leave it alone while Busy().
    MailMessage& Message() noexcept { return message_; }

    // Sends Message() to every To and Bcc address (trimmed; empty ones are left out) from the
    // address of its From. Before returning it gives the message its Message-ID and Date; the
    // worker then builds and encodes a copy of it straight into the transfer.
    void Send(AcceptedHandler onAccepted = {});
    // Ends the session with QUIT.
    void LogOff();

    // The most messages one session carries, and how long an unused session stays open after
    // Release, in milliseconds (0: it is ended at once).
    void SetSessionLimits(int maxMessages, int keepOpenMs);
    // Whether the open session is the one LogOn with these values (and the security, CA file
    // and log-on method set now) would make, and may carry another message.
    bool KeepsSessionFor(const std::string& host, int port, const std::string& account,
                         const std::string& password) const;
    // The caller is done with the session for now: kept for the next one as set by
    // SetSessionLimits, ended when it has carried its most messages.
    void Release();

signals:
    // Operation 2 with the bytes sent so far and the size of the message.
    void progress(int operation, int status, QString text, qint64 position, qint64 total);

private:
    // What a session is opened with; equal values make the same session.
    struct SessionKey {
        std::string host;
        int port = 0;
        std::string account;
        std::string password;
        std::string security;
        std::string caFile;
        MailAuth auth = MailAuth::Password;
        std::string mechanism;
        std::string passwordCommand;
        bool operator==(const SessionKey&) const = default;
    };
    SessionKey KeyFor(const Options& options, const std::string& host, int port, const std::string& account,
                      const std::string& password) const;
    struct Transmission;

    void RunLogOn(const Options& options, const std::string& host, int port, const std::string& account,
                  const std::string& password);
    void RunSend(const std::string& from, const std::vector<std::string>& recipients, const MailMessage& message,
                 const AcceptedHandler& onAccepted);
    void RunLogOff();
    // QUIT on an open connection, then the handle goes.
    CurlOutcome Quit();
    // The open connection ended with a QUIT on a thread of its own, so that nothing waits for
    // the server's answer; the session is closed at once.
    void RetireConnection();
    // Ends a session nobody is to wait for (kept too long, or carried its most messages).
    void CloseKept();
    // RSET: true when the session took it.
    bool Reset();
    // The session opened again with the values of the last log-on: success or why it failed.
    ClientResult Reopen();
    Transmission Transmit(const std::string& from, curl_slist* recipients, const OutgoingMessage& outgoing,
                          std::int64_t size);
    void Progress(std::int64_t position, std::int64_t total);

    MailMessage message_;
    // Main-thread state: the session asked for last and how long it is kept.
    std::optional<SessionKey> key_;
    int maxMessages_ = 100;
    int keepOpenMs_ = 2000;
    QTimer idleClose_;
    // Where retired connections say QUIT.
    std::unique_ptr<TransferWorker> closer_;
    // Messages carried by the open connection (written by the worker).
    std::atomic<int> sent_{0};
    // Worker-thread state of the session.
    std::string baseUrl_;
    // The server offers SMTPUTF8: addresses may have non-ASCII characters before the "@".
    bool smtpUtf8_ = false;
    struct LogOnValues {
        Options options;
        std::string host;
        int port = 0;
        std::string account;
        std::string password;
    };
    LogOnValues logOn_;
};

} // namespace zendpost
