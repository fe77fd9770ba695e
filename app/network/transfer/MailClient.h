#pragma once
// What the POP3 and SMTP clients share: a worker thread that runs their operations in order,
// one libcurl session per log-on, the trace, the state and the report of each operation.
// Signals are emitted on the thread that owns the client (queued from the worker).

#include "ClientResult.h"
#include "MailAuth.h"
#include "MailClientCodes.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zendpost {

class CurlSession;
struct CurlOutcome;
class TransferWorker;

class MailClient : public QObject {
    Q_OBJECT

public:
    ~MailClient() override;

    MailClient(const MailClient&) = delete;
    MailClient& operator=(const MailClient&) = delete;

    // Read at the next log-on: "NONE", "STARTTLS" or "TLS" (implicit TLS), and an extra CA
    // file beside the system's certificates ("" for none). Peers are always verified.
    void SetSecurity(const std::string& security);
    void SetCAFile(const std::string& path);
    // Read at the next log-on: a password (the default), or an OAuth2 token from `source`,
    // which runs on the worker thread.
    void SetAuth(MailAuth auth, TokenSource source);
    // Read at the next log-on: a command (`command` names it) whose `source` gives the password
    // of a password log-on in place of the one LogOn is given. It runs on the worker thread at
    // each log-on; when it gives none, the log-on is refused for its reason and nothing is
    // sent. An empty command: the password LogOn is given.
    void SetPasswordCommand(const std::string& command, TokenSource source);
    // Read at the next log-on: the one SASL mechanism a password log-on uses ("GSSAPI",
    // "NTLM", …), or "" for the password mechanisms the server lists, strongest first.
    void SetAuthMechanism(const std::string& mechanism);

    // Appends the dialogue to `path` (sent lines when `traceSent`, received ones when
    // `traceReceived`), each behind the prefix of its direction. Passwords and AUTH
    // exchanges show as "********".
    void TraceOn(const std::string& path, bool traceSent, bool traceReceived, const std::string& sendPrefix,
                 const std::string& receivePrefix);
    void TraceOff();

    // Cancels the running operation and those queued behind it; a cancelled session is
    // dropped without QUIT.
    void Abort();

    // 2 while logged on.
    int State() const noexcept { return state_.load(); }
    // True from the call of an operation until it and all posted after it have finished.
    bool Busy() const noexcept;
    // How the last finished operation ended.
    ClientResult LastResult() const;

signals:
    void stateChanged(int state);
    void done(zendpost::ClientResult result);
    // Every operation posted so far has finished: Busy() reads false.
    void idle();

protected:
    // `protocols`: the URL schemes this client may use.
    MailClient(const std::string& protocols, QObject* parent);

    struct Options {
        std::string security;
        std::string caFile;
        MailAuth auth = MailAuth::Password;
        TokenSource tokenSource;
        std::string mechanism;
        std::string passwordCommand;
        TokenSource passwordSource;
    };
    Options CurrentOptions() const;

    // Runs `operation` on the worker; an exception ends it as a failure.
    void Post(std::function<void()> operation);
    // Ends an operation: records and reports the outcome. A cancelled or lost connection
    // is dropped and the state goes back to 0.
    void Finish(ClientResult result);
    void Succeed() { Finish({}); }
    // A failure found by the client itself; `code` one of ClientResult.h's.
    void Fail(int code, const std::string& error) { Finish({code, error, false}); }
    // A failure of the exchange that gave `outcome`: the code of the server's refusal when it
    // has one, else the curl code (an exchange that went through got a reply not expected).
    void Fail(const CurlOutcome& outcome, const std::string& error, bool refused = false);
    // A log-on refused for its credentials before the server was asked.
    void FinishRefused(const std::string& error) { Finish({kClientLogOnRefused, error, true}); }
    // The password of a password log-on: the password command's when one is set (run here, on
    // the worker), else `password` as it is. False when the command gave none: the log-on is
    // then finished as refused.
    bool LogOnPassword(const Options& options, std::string& password);
    // The opening every log-on shares: the security setting, the server's address (`port`, or
    // the protocol's own port of that security), `check` (an error text, or "" to go on), the
    // password (LogOnPassword), then the state "connecting" and a fresh session. On failure the
    // log-on is finished with its reason and nothing is returned. Worker thread only.
    struct OpenedSession {
        std::string server; // the host as given, trimmed
        std::string url;    // scheme, host and port
        std::string password;
    };
    struct Protocol {
        const char* scheme;
        const char* tlsScheme;
        int port;
        int tlsPort;
    };
    std::optional<OpenedSession> OpenSession(const Options& options, const Protocol& protocol,
                                             const std::string& host, int port, const std::string& password,
                                             const std::function<std::string()>& check = {});
    // While one lives, Finish records the outcome (state, LastResult) but reports no `done`:
    // an operation that runs another one inside it (a send that logs on again) reports once,
    // at its own end. Worker thread only.
    class QuietFinish {
    public:
        explicit QuietFinish(MailClient& client) : client_(client) { client_.quiet_ = true; }
        ~QuietFinish() { client_.quiet_ = false; }
        QuietFinish(const QuietFinish&) = delete;
        QuietFinish& operator=(const QuietFinish&) = delete;

    private:
        MailClient& client_;
    };
    void SetState(int state);
    // Reports "Not logged on" and returns false when no session can take a command.
    bool RequireSession();
    // Stops the worker and drops the connection without QUIT; derived destructors call it
    // before their own members go.
    void Shutdown();
    bool Cancelled() const noexcept;
    // Emits through the owner's event loop.
    template <typename Report>
    void Notify(Report report)
    {
        QMetaObject::invokeMethod(this, std::move(report), Qt::QueuedConnection);
    }

    CurlSession& Session() noexcept { return *session_; }

private:
    std::unique_ptr<CurlSession> session_;
    std::atomic<int> state_{mcsClosed};
    mutable std::mutex mutex_;
    Options options_;
    ClientResult lastResult_;
    bool quiet_ = false; // worker thread only
    std::unique_ptr<TransferWorker> worker_;
};

} // namespace zendpost
