/*
 * Runs SMTP sessions through libcurl on the MailClient worker and keeps one connection open
 * between messages. Public calls on the caller's thread stop the idle timer, record the session
 * key and Post a Run step. RunLogOn connects and authenticates with a NOOP. RunSend checks the
 * addresses, builds the OutgoingMessage and has Transmit stream it through a MessagePump pipe,
 * reopening a dead kept connection at most once per send. key_, idleClose_ and the limits belong
 * to the caller's thread; baseUrl_, smtpUtf8_ and logOn_ belong to the worker; sent_ is shared
 * between them. Retired connections send QUIT on closer_, so nothing waits for the answer.
 */
#include "SmtpClient.h"

#include "CurlSession.h"
#include "ServerAddress.h"
#include "ProgressGate.h"
#include "TransferWorker.h"
#include "StringUtil.h"

#include <QHostInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace zendpost {

namespace {

// Used when no port is given: 465 for implicit TLS, 25 otherwise.
constexpr int kSmtpPort = 25;
constexpr int kSmtpsPort = 465;
// How long a retired connection waits for the answer to its QUIT.
constexpr long kQuitSeconds = 10;

// An address goes into a command line of its own: no line breaks or other control bytes.
bool IsSafeAddress(std::string_view address)
{
    // "<" and ">" are refused too, because each address is wrapped in angle brackets for MAIL FROM
    // and RCPT TO.
    return std::none_of(address.begin(), address.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127 || c == '<' || c == '>'; });
}

struct SlistFree {
    // Lets unique_ptr free the whole recipient list on every return path in RunSend.
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

// Bytes of the encoded message that may wait between the encoder and libcurl.
constexpr int kPumpBytes = 1 << 20;

// Encodes a message on a thread of its own into a pipe that libcurl's reads drain: the message
// goes out as it is made, and only the pipe's worth of it is ever held.
class MessagePump {
public:
    // The encoder thread holds a reference to the message, so the message must outlive the pump.
    // On any failure readFd_ stays -1, which Started reports.
    explicit MessagePump(const OutgoingMessage& message)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        readFd_ = fds[0];
        // Larger than the default where the system allows; the default works too.
        ::fcntl(fds[1], F_SETPIPE_SZ, kPumpBytes);
        try {
            encoder_ = std::thread([this, &message, writeFd = fds[1]] {
                // A reader that gave up must not end the process: its writes fail with EPIPE.
                sigset_t pipeSignal;
                sigemptyset(&pipeSignal);
                sigaddset(&pipeSignal, SIGPIPE);
                // The mask affects this thread only, so SIGPIPE from its own writes stays pending
                // and is not delivered.
                pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
                // Set before the write end closes, so a reader that sees end of file and then
                // joins finds its final value.
                encoded_ = message.WriteTo(writeFd);
                ::close(writeFd);
                const timespec none{};
                // A zero timeout takes every pending SIGPIPE before the thread ends, without
                // waiting.
                while (sigtimedwait(&pipeSignal, nullptr, &none) > 0) {
                }
            });
        } catch (...) {
            ::close(fds[0]);
            ::close(fds[1]);
            // If the thread cannot start, both ends are closed and the pump reports that it never
            // started.
            readFd_ = -1;
        }
    }
    ~MessagePump() { Finish(); }
    MessagePump(const MessagePump&) = delete;
    MessagePump& operator=(const MessagePump&) = delete;

    bool Started() const { return readFd_ >= 0; }

    // libcurl's read: the next bytes, 0 once the whole message is read, or an abort when the
    // encoder failed (a message cut short must never look complete).
    std::size_t Read(char* buffer, std::size_t size)
    {
        for (;;) {
            const ssize_t n = ::read(readFd_, buffer, size);
            // A read interrupted by a signal is simply retried.
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) return static_cast<std::size_t>(n);
            // End of file means the encoder closed its end. After the join, a complete write
            // returns 0 to end the upload. A short write, or any read error other than EINTR,
            // falls through to the abort.
            if (n == 0) {
                if (encoder_.joinable()) encoder_.join();
                if (encoded_) return 0;
            }
            encoderFailed_ = true;
            return CURL_READFUNC_ABORT;
        }
    }

    // The transfer was aborted because the message could not be made.
    bool EncoderFailed() const { return encoderFailed_; }

    // Stops reading and waits for the encoder; whether it wrote the whole message.
    bool Finish()
    {
        // Closing the read end first makes a still-writing encoder fail with EPIPE, so the join
        // cannot block on a full pipe.
        if (readFd_ >= 0) {
            ::close(readFd_);
            readFd_ = -1;
        }
        if (encoder_.joinable()) encoder_.join();
        return encoded_;
    }

private:
    int readFd_ = -1;
    std::thread encoder_;
    std::atomic<bool> encoded_{false};
    bool encoderFailed_ = false;
};

} // namespace

std::string EnvelopeAddress(std::string_view text)
{
    // The last "<" counts, so a display name holding "<" does not confuse it: "A <b> <a@x>" gives
    // "a@x". With no ">" after it, the whole text is used.
    const auto open = text.rfind('<');
    if (open != std::string_view::npos) {
        const auto close = text.find('>', open);
        if (close != std::string_view::npos) return veldar::Trim(text.substr(open + 1, close - open - 1));
    }
    return veldar::Trim(text);
}

std::string AddressDomain(std::string_view address)
{
    // The last "@" counts, since a quoted local part may hold one.
    const auto at = address.rfind('@');
    return at == std::string_view::npos ? std::string() : veldar::Trim(address.substr(at + 1));
}

bool HasInternationalLocalPart(std::string_view address)
{
    const auto at = address.rfind('@');
    // With no "@", at is npos and the whole address counts as the local part.
    const std::string_view local = address.substr(0, at);
    return std::any_of(local.begin(), local.end(), [](char c) { return static_cast<unsigned char>(c) >= 128; });
}

bool OffersSmtpUtf8(std::string_view replies)
{
    std::size_t pos = 0;
    while (pos < replies.size()) {
        auto end = replies.find('\n', pos);
        if (end == std::string_view::npos) end = replies.size();
        // substr(4) skips the reply code and its separator, so "250-SMTPUTF8" and "250 smtputf8"
        // match, but "250-SMTPUTF8 X" does not.
        std::string_view line = replies.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // "250-SMTPUTF8" or "250 SMTPUTF8".
        if (line.size() >= 12 && line.starts_with("250") && veldar::ToUpper(line.substr(4)) == "SMTPUTF8") return true;
    }
    return false;
}

struct SmtpClient::Transmission {
    CurlOutcome outcome;
    // libcurl asked for the message's bytes: the server had agreed to DATA, so from here on it
    // may have taken the message.
    bool dataStarted = false;
    // The pipe could not be made, so nothing reached libcurl.
    bool noPipe = false;
    // The read callback aborted the transfer because the message could not be fully encoded.
    bool encoderFailed = false;
};

SmtpClient::SmtpClient(QObject* parent)
    : MailClient("smtp,smtps", parent), closer_(std::make_unique<TransferWorker>())
{
    idleClose_.setSingleShot(true);
    // The timer fires keepOpenMs_ after Release. A session that is busy or already closed by then
    // is left alone.
    connect(&idleClose_, &QTimer::timeout, this, [this] {
        if (State() == mcsLoggedOn && !Busy()) CloseKept();
    });
}

SmtpClient::~SmtpClient()
{
    Shutdown();
    closer_->Stop();
}

void SmtpClient::LogOn(const std::string& host) { LogOn(host, 0, {}, {}); }

void SmtpClient::LogOn(const std::string& host, int port) { LogOn(host, port, {}, {}); }

void SmtpClient::LogOn(const std::string& host, int port, const std::string& account, const std::string& password)
{
    idleClose_.stop();
    const Options options = CurrentOptions();
    // The key is recorded now, on the caller's thread, so KeepsSessionFor can answer before the
    // worker has run the log-on. The options are captured too, so later settings changes do not
    // alter this log-on.
    key_ = KeyFor(options, host, port, account, password);
    Post([this, options, host, port, account, password] { RunLogOn(options, host, port, account, password); });
}

void SmtpClient::LogOff()
{
    idleClose_.stop();
    key_.reset();
    Post([this] { RunLogOff(); });
}

SmtpClient::SessionKey SmtpClient::KeyFor(const Options& options, const std::string& host, int port,
                                          const std::string& account, const std::string& password) const
{
    const auto security = ParseMailSecurity(options.security);
    const bool implicitTls = security == MailSecurity::Tls;
    SessionKey key;
    key.host = veldar::Trim(host);
    // Example: port 0 with TLS security gives 465; an explicit port is kept as it is.
    key.port = port > 0 ? port : (implicitTls ? kSmtpsPort : kSmtpPort);
    key.account = account;
    key.password = password;
    // A parsed security is stored as its enum number. An unparsed one keeps its text behind "?",
    // so two different unknown values still make different keys.
    key.security = security ? std::to_string(static_cast<int>(*security)) : "?" + options.security;
    key.caFile = options.caFile;
    key.auth = options.auth;
    key.mechanism = options.mechanism;
    key.passwordCommand = options.passwordCommand;
    return key;
}

void SmtpClient::SetSessionLimits(int maxMessages, int keepOpenMs)
{
    // Every session carries at least one message, and a negative keep time counts as 0, which
    // closes at once on Release.
    maxMessages_ = std::max(1, maxMessages);
    keepOpenMs_ = std::max(0, keepOpenMs);
}

bool SmtpClient::KeepsSessionFor(const std::string& host, int port, const std::string& account,
                                 const std::string& password) const
{
    // A session that is not logged on, busy, unrecorded or full is never offered, whatever the
    // values.
    if (State() != mcsLoggedOn || Busy() || !key_ || sent_.load() >= maxMessages_) return false;
    // The options are read fresh, so a settings change since LogOn makes the keys differ and the
    // session is not reused.
    return *key_ == KeyFor(CurrentOptions(), host, port, account, password);
}

void SmtpClient::Release()
{
    idleClose_.stop();
    if (State() != mcsLoggedOn) return;
    // A keep time of 0, or a full session, closes now; otherwise the timer may close it later.
    if (keepOpenMs_ <= 0 || sent_.load() >= maxMessages_) return CloseKept();
    idleClose_.start(keepOpenMs_);
}

void SmtpClient::CloseKept()
{
    idleClose_.stop();
    key_.reset();
    Post([this] {
        // The QUIT goes to closer_, so the Succeed that follows does not wait for the server.
        RetireConnection();
        Succeed();
    });
}

void SmtpClient::Progress(std::int64_t position, std::int64_t total)
{
    // Called on the worker from libcurl's progress callback; Notify carries the signal out.
    Notify([this, position, total] { emit progress(kSmtpOperationSend, kSmtpStatusData, QString(), position, total); });
}

void SmtpClient::Send(AcceptedHandler onAccepted)
{
    idleClose_.stop();
    // The envelope, Message-ID and Date are fixed now, on the caller's thread, so that they are
    // readable at once; building and encoding run on the worker, from a copy of the message.
    const std::string from = EnvelopeAddress(message_.From());
    std::vector<std::string> recipients;
    // Cc addresses go into the envelope too, alongside To and Bcc.
    for (const auto* list : {&message_.ToList(), &message_.CcList(), &message_.BccList()}) {
        for (const std::string& entry : *list) {
            std::string address = EnvelopeAddress(entry);
            if (!address.empty()) recipients.push_back(std::move(address));
        }
    }
    // A fault found here is not reported at once. It travels with the posted step, so it is
    // reported in order with the other queued operations.
    std::string error;
    if (recipients.empty()) {
        error = "The message has no recipients";
    } else if (!IsSafeAddress(from) ||
               !std::all_of(recipients.begin(), recipients.end(), [](const std::string& a) { return IsSafeAddress(a); })) {
        error = "The message has an invalid address";
    } else {
        std::string domain = AddressDomain(from);
        // PrepareForSending gets the sender's domain, or the machine's host name when the From
        // address has none.
        if (domain.empty()) domain = QHostInfo::localHostName().toStdString();
        message_.PrepareForSending(domain);
    }
    // The copy is taken after PrepareForSending, so the worker sends the Message-ID and Date set
    // here even if message_ changes later.
    auto message = std::make_shared<const MailMessage>(message_.Copy());
    Post([this, from, recipients = std::move(recipients), message, error, onAccepted = std::move(onAccepted)] {
        if (!error.empty()) return Fail(kClientBadArgument, error);
        RunSend(from, recipients, *message, onAccepted);
    });
}

void SmtpClient::RunLogOn(const Options& options, const std::string& host, int port, const std::string& account,
                          const std::string& password)
{
    // A session kept for other values makes way.
    if (State() == mcsLoggedOn) RetireConnection();
    // The scheme names and default ports for plain and implicit-TLS SMTP go to OpenSession. An
    // empty result ends the step here.
    const auto opened = OpenSession(options, {"smtp", "smtps", kSmtpPort, kSmtpsPort}, host, port, password);
    if (!opened) return;
    const std::string& server = opened->server;
    const std::string& secret = opened->password;
    CurlSession& session = Session();
    baseUrl_ = opened->url;
    CURL* h = session.Handle();
    curl_easy_setopt(h, CURLOPT_URL, baseUrl_.c_str());
    const bool login = !account.empty();
    const bool token = options.auth != MailAuth::Password;
    // Every auth other than Password is a token log-on, and a token log-on needs the account as
    // its user name.
    if (token && !login) {
        SetState(mcsClosed);
        return FinishRefused("Log-on to " + server + " failed: a token log-on needs an account");
    }
    // A command of its own makes libcurl connect, greet, start TLS and log in; the connection
    // then stays for the sends.
    const LogOnRequest noop = [](CURL* c) { curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "NOOP"); };
    // A new connection is allowed only for this log-on; it is switched off again before any send
    // uses the session.
    session.AllowNewConnection(true);
    TokenLogOn logOn;
    if (token) {
        curl_easy_setopt(h, CURLOPT_USERNAME, account.c_str());
        noop(h);
        logOn = PerformTokenLogOn(session, options.auth, options.tokenSource);
    } else if (login) {
        logOn = PerformPasswordLogOn(session, MailProtocol::Smtp, options.mechanism, account, secret, noop);
    } else {
        noop(h);
        // Without an account the NOOP alone connects, and nothing is marked as refused.
        logOn = TokenLogOn{session.Perform(), false};
    }
    const CurlOutcome& outcome = logOn.outcome;
    session.AllowNewConnection(false);
    // Clearing the custom request makes the next transfer a mail send rather than another NOOP.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
    std::string failure;
    // An account with no AUTH sent means the server offered none. That fails the log-on rather
    // than leaving an anonymous session.
    if (!outcome.Ok())
        failure = outcome.message;
    else if (login && !session.AuthenticationSent())
        failure = "the server offers no log-in (AUTH)";
    if (!failure.empty()) {
        session.Abandon();
        SetState(mcsClosed);
        return Fail(outcome, "Log-on to " + server + " failed: " + failure, logOn.refused);
    }
    // SMTPUTF8 is read again on every log-on, so a reopened session follows the server's current
    // answer.
    smtpUtf8_ = OffersSmtpUtf8(session.RepliesBeforeLogOn());
    // Reopen replays these values.
    logOn_ = {options, host, port, account, password};
    // The count restarts on every log-on, reopen included, so mayReopen in RunSend covers only a
    // connection that has already carried a message.
    sent_ = 0;
    SetState(mcsLoggedOn);
    Succeed();
}

void SmtpClient::RunSend(const std::string& from, const std::vector<std::string>& recipients,
                         const MailMessage& message, const AcceptedHandler& onAccepted)
{
    if (!RequireSession()) return;
    if (!smtpUtf8_) {
        // Such an address would reach the server in a form it has not agreed to read.
        std::string refused;
        // Every refused address is collected into one "; "-separated text, so the user sees them
        // all at once.
        const auto refuse = [&](const std::string& what) { refused += (refused.empty() ? "" : "; ") + what; };
        if (HasInternationalLocalPart(from)) refuse("sender <" + from + "> refused");
        for (const std::string& address : recipients)
            if (HasInternationalLocalPart(address)) refuse("recipient <" + address + "> refused");
        if (!refused.empty())
            return Fail(kClientBadArgument, refused +
                                                ": the server does not offer SMTPUTF8, which addresses with characters "
                                                "outside ASCII before the @ need. Nothing was sent");
    }
    std::string error;
    const std::unique_ptr<OutgoingMessage> outgoing = OutgoingMessage::Build(message, error);
    if (!outgoing) return Fail(kClientCannotRead, "The message could not be written: " + error);
    // Known before the first byte goes, so that the progress can show how far it got.
    const std::int64_t size = outgoing->Size();
    if (size < 0) return Fail(kClientCannotRead, "The message could not be written");

    std::unique_ptr<curl_slist, SlistFree> rcpt;
    for (const std::string& address : recipients) {
        // curl_slist_append returns the head, or null while leaving the old list intact. Releasing
        // and resetting moves ownership without freeing the list, and on null the old list is
        // freed at return.
        curl_slist* grown = curl_slist_append(rcpt.get(), ("<" + address + ">").c_str());
        if (!grown) return Fail(kClientOutOfMemory, "Out of memory");
        (void)rcpt.release();
        rcpt.reset(grown);
    }

    // A connection that carried a message before is reset first. One the server has closed or
    // refuses since is opened again, once, as long as nothing of this message has gone out.
    bool mayReopen = sent_.load() > 0;
    // The flag is cleared before the attempt, so at most one reopen happens per send. A cancel
    // requested meanwhile wins over opening again.
    const auto reopen = [&] {
        mayReopen = false;
        return Cancelled() ? ClientResult{kClientAborted, "Sending the message failed: Aborted"} : Reopen();
    };
    // A failed RSET reopens the connection before anything is sent, which also uses up the single
    // reopen.
    if (mayReopen && !Reset()) {
        if (const ClientResult failure = reopen(); !failure.Ok()) return Finish(failure);
    }
    Transmission sent = Transmit(from, rcpt.get(), *outgoing, size);
    CurlSession& session = Session();
    // The connection counts as lost if it dropped, if no reply came during the transfer, or if the
    // last reply was 421, the server's closing notice.
    const bool sessionLost = session.ConnectionWasLost() || session.RepliesDuringPerform() == 0 ||
                             session.LastReply().starts_with("421");
    // The retry happens only when no byte of the message was read and the failure was the
    // connection's, so a message is never sent twice.
    if (!sent.outcome.Ok() && mayReopen && !sent.dataStarted && !sent.noPipe && !sent.encoderFailed && sessionLost) {
        if (const ClientResult failure = reopen(); !failure.Ok()) return Finish(failure);
        sent = Transmit(from, rcpt.get(), *outgoing, size);
    }
    if (sent.noPipe) return Fail(kClientCannotRead, "The message could not be written: no pipe");
    if (sent.encoderFailed) return Fail(kClientCannotRead, "The message could not be written");
    if (!sent.outcome.Ok()) return Fail(sent.outcome, "Sending the message failed: " + sent.outcome.message);
    ++sent_;
    // The handler runs on the worker after the server's acceptance and before Succeed reports.
    if (onAccepted) onAccepted(message);
    Succeed();
}

SmtpClient::Transmission SmtpClient::Transmit(const std::string& from, curl_slist* recipients,
                                              const OutgoingMessage& outgoing, std::int64_t size)
{
    Transmission sent;
    // The pump lives only in this call. Its destructor closes the pipe and joins the encoder even
    // on an early return.
    MessagePump pump(outgoing);
    if (!pump.Started()) {
        sent.noPipe = true;
        return sent;
    }
    CurlSession& session = Session();
    CURL* h = session.Handle();
    const std::string mailFrom = "<" + from + ">";
    curl_easy_setopt(h, CURLOPT_URL, baseUrl_.c_str());
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, mailFrom.c_str());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    session.UploadFrom([&pump, &sent](char* buffer, std::size_t size) {
        // Set on the first read, once the server has agreed to DATA, even if that read then
        // aborts.
        sent.dataStarted = true;
        return pump.Read(buffer, size);
    });
    ProgressGate gate;
    // The first argument, the download count, is ignored. ProgressGate thins out the calls.
    session.SetProgressSink([&](std::int64_t, std::int64_t position) {
        if (gate.Pass(position)) Progress(position, size);
    });
    sent.outcome = session.Perform();
    // The handle may be gone after Perform, so the options are cleared only on a handle that still
    // exists.
    if (session.Handle()) {
        curl_easy_setopt(h, CURLOPT_MAIL_RCPT, nullptr);
        curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
    }
    pump.Finish();
    sent.encoderFailed = pump.EncoderFailed();
    // A final full report is added when the last report that passed the gate fell short of the
    // size.
    if (sent.outcome.Ok() && gate.Last() != size) Progress(size, size);
    return sent;
}

bool SmtpClient::Reset()
{
    CurlSession& session = Session();
    CURL* h = session.Handle();
    // A missing handle or connection counts as a failed reset, which makes RunSend reopen.
    if (!h || !session.Connected()) return false;
    curl_easy_setopt(h, CURLOPT_URL, baseUrl_.c_str());
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "RSET");
    const CurlOutcome outcome = session.Perform();
    if (session.Handle()) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
    return outcome.Ok() && session.Connected();
}

ClientResult SmtpClient::Reopen()
{
    // The old connection is dropped without a QUIT.
    Session().Abandon();
    QuietFinish quiet(*this);
    // The values of the last log-on, without its report: the send reports at its end.
    SetState(mcsClosed);
    RunLogOn(logOn_.options, logOn_.host, logOn_.port, logOn_.account, logOn_.password);
    if (State() == mcsLoggedOn) return {};
    const ClientResult failure = LastResult();
    // If RunLogOn failed without recording a result, a generic "cannot begin" failure is returned.
    return failure.Ok() ? ClientResult{kClientCannotBegin, "The session could not be opened again"} : failure;
}

void SmtpClient::RetireConnection()
{
    // The connection moves into a session object shared with the closer task, so Session() is free
    // for a new log-on at once.
    std::shared_ptr<CurlSession> retired = Session().DetachConnection();
    SetState(mcsClosed);
    closer_->Post([retired] {
        if (!retired->Connected()) return;
        CURL* h = retired->Handle();
        // kQuitSeconds bounds the wait for the answer to QUIT.
        curl_easy_setopt(h, CURLOPT_TIMEOUT, kQuitSeconds);
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "QUIT");
        retired->Perform();
        retired->Abandon();
    });
}

CurlOutcome SmtpClient::Quit()
{
    CurlSession& session = Session();
    // A session with no live connection is dropped without a QUIT and counts as success.
    if (!session.Connected()) {
        session.Abandon();
        return {};
    }
    CURL* h = session.Handle();
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "QUIT");
    const CurlOutcome outcome = session.Perform();
    session.Abandon();
    return outcome;
}

void SmtpClient::RunLogOff()
{
    const CurlOutcome outcome = Quit();
    SetState(mcsClosed);
    if (outcome.Ok()) return Succeed();
    Fail(outcome, "Log-off failed: " + outcome.message);
}

} // namespace zendpost
