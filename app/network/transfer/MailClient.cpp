#include "MailClient.h"

#include "CurlSession.h"
#include "ServerAddress.h"
#include "TransferWorker.h"

#include "StringUtil.h"

#include <exception>

namespace zendpost {

MailClient::MailClient(const std::string& protocols, QObject* parent)
    : QObject(parent), session_(std::make_unique<CurlSession>(protocols)),
      worker_(std::make_unique<TransferWorker>())
{
    session_->SetCancelCheck([worker = worker_.get()] { return worker->Cancelled(); });
    worker_->SetIdleHandler([this] { Notify([this] { emit idle(); }); });
}

MailClient::~MailClient() { Shutdown(); }

void MailClient::Shutdown()
{
    worker_->Cancel();
    worker_->Stop();
    session_->Abandon();
}

void MailClient::SetSecurity(const std::string& security)
{
    std::lock_guard lock(mutex_);
    options_.security = security;
}

void MailClient::SetCAFile(const std::string& path)
{
    std::lock_guard lock(mutex_);
    options_.caFile = path;
}

void MailClient::SetAuth(MailAuth auth, TokenSource source)
{
    std::lock_guard lock(mutex_);
    options_.auth = auth;
    options_.tokenSource = std::move(source);
}

void MailClient::SetPasswordCommand(const std::string& command, TokenSource source)
{
    std::lock_guard lock(mutex_);
    options_.passwordCommand = command;
    options_.passwordSource = command.empty() ? TokenSource() : std::move(source);
}

bool MailClient::LogOnPassword(const Options& options, std::string& password)
{
    if (options.auth != MailAuth::Password || !options.passwordSource) return true;
    TokenResult result = options.passwordSource();
    if (!result.ok) {
        password.clear();
        FinishRefused(result.error);
        return false;
    }
    password = std::move(result.token);
    return true;
}

std::optional<MailClient::OpenedSession> MailClient::OpenSession(const Options& options, const Protocol& protocol,
                                                                 const std::string& host, int port,
                                                                 const std::string& password,
                                                                 const std::function<std::string()>& check)
{
    const auto security = ParseMailSecurity(options.security);
    if (!security) {
        Fail(kClientBadAddress, "Unknown security setting: " + options.security);
        return std::nullopt;
    }
    OpenedSession opened;
    opened.server = veldar::Trim(host);
    const bool implicitTls = *security == MailSecurity::Tls;
    const ServerAddress address = ParseServerAddress(opened.server, port, implicitTls ? protocol.tlsPort : protocol.port);
    if (!address.ok) {
        Fail(kClientBadAddress, "Invalid host name: " + address.error);
        return std::nullopt;
    }
    if (check) {
        if (const std::string error = check(); !error.empty()) {
            Fail(kClientBadAddress, error);
            return std::nullopt;
        }
    }
    opened.password = password;
    if (!LogOnPassword(options, opened.password)) return std::nullopt;

    SetState(mcsConnecting);
    std::string error;
    if (!session_->Begin(*security, options.caFile, error)) {
        SetState(mcsClosed);
        Fail(kClientCannotBegin, error);
        return std::nullopt;
    }
    opened.url = MailUrl(implicitTls ? protocol.tlsScheme : protocol.scheme, address.host, address.port);
    return opened;
}

void MailClient::SetAuthMechanism(const std::string& mechanism)
{
    std::lock_guard lock(mutex_);
    options_.mechanism = mechanism;
}

MailClient::Options MailClient::CurrentOptions() const
{
    std::lock_guard lock(mutex_);
    return options_;
}

void MailClient::TraceOn(const std::string& path, bool traceSent, bool traceReceived, const std::string& sendPrefix,
                         const std::string& receivePrefix)
{
    session_->Trace().On(path, traceSent, traceReceived, sendPrefix, receivePrefix);
}

void MailClient::TraceOff() { session_->Trace().Off(); }

void MailClient::Abort() { worker_->Cancel(); }

bool MailClient::Busy() const noexcept { return worker_->Busy(); }

bool MailClient::Cancelled() const noexcept { return worker_->Cancelled(); }

ClientResult MailClient::LastResult() const
{
    std::lock_guard lock(mutex_);
    return lastResult_;
}

void MailClient::Post(std::function<void()> operation)
{
    worker_->Post([this, operation = std::move(operation)] {
        try {
            operation();
        } catch (const std::exception& e) {
            Fail(kClientAborted, e.what());
        } catch (...) {
            Fail(kClientAborted, "Unexpected error");
        }
    });
}

void MailClient::SetState(int state)
{
    if (state_.exchange(state) == state) return;
    Notify([this, state] { emit stateChanged(state); });
}

bool MailClient::RequireSession()
{
    if (state_.load() == mcsLoggedOn && session_->Connected()) return true;
    Fail(kClientNotLoggedOn, "Not logged on");
    return false;
}

void MailClient::Fail(const CurlOutcome& outcome, const std::string& error, bool refused)
{
    // SMTP refusals carry their code; POP3 ("-ERR") and IMAP ("NO") ones have none.
    int code = outcome.Ok() ? kClientUnexpectedReply : static_cast<int>(outcome.code);
    if (const int reply = session_->FailedReplyCode(); reply != 0) code = reply;
    Finish({code, error, refused});
}

void MailClient::Finish(ClientResult result)
{
    if (!result.Ok() && worker_->Cancelled()) session_->Abandon();
    if (state_.load() == mcsLoggedOn && !session_->Connected()) {
        session_->Abandon();
        SetState(mcsClosed);
    }
    if (result.Ok()) result = {};
    {
        std::lock_guard lock(mutex_);
        lastResult_ = result;
    }
    if (quiet_) return;
    Notify([this, result = std::move(result)] { emit done(result); });
}

} // namespace zendpost
