#pragma once
// The SMTP client (Smtp1). LogOn really connects: it says hello, starts TLS and logs in, and
// the connection stays open for the sends that follow on the same session. Operations return
// at once and run in order on the client's worker thread; results come back as queued signals.

#include "MailClient.h"
#include "MailMessage.h"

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

class SmtpClient : public MailClient {
    Q_OBJECT

public:
    explicit SmtpClient(QObject* parent = nullptr);
    ~SmtpClient() override;

    // Without a port: 25, or 465 for "TLS". With an account the log-on includes AUTH, and a
    // server that offers none fails the log-on.
    void LogOn(const std::string& host);
    void LogOn(const std::string& host, int port);
    void LogOn(const std::string& host, int port, const std::string& account, const std::string& password);

    // The one message the next Send transmits. Leave it alone while Busy().
    MailMessage& Message() noexcept { return message_; }

    // Sends Message() to every To and Bcc address (trimmed; empty ones are left out) from the
    // address of its From. Before returning it gives the message its Message-ID and Date; the
    // worker then builds and encodes a copy of it straight into the transfer.
    void Send();
    // Ends the session with QUIT.
    void LogOff();

signals:
    // Operation 2 with the bytes sent so far and the size of the message.
    void progress(int operation, int status, QString text, qint64 position, qint64 total);

private:
    void RunLogOn(const Options& options, const std::string& host, int port, const std::string& account,
                  const std::string& password);
    void RunSend(const std::string& from, const std::vector<std::string>& recipients, const MailMessage& message);
    void RunLogOff();
    void Progress(std::int64_t position, std::int64_t total);

    MailMessage message_;
    // Worker-thread state of the session.
    std::string baseUrl_;
    // The server offers SMTPUTF8: addresses may have non-ASCII characters before the "@".
    bool smtpUtf8_ = false;
};

} // namespace zendpost
