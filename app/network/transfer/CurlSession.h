#pragma once
// One libcurl easy handle and the one connection it keeps: the common ground of the mail and
// FTP clients. Every operation of a log-on session runs on this handle, so libcurl reuses the
// connection. The session knows its sockets, which lets it
//  - refuse a new connection once logged on (libcurl would otherwise log on again silently and
//    the server would see a second session),
//  - end a connection without the QUIT that libcurl sends when it closes one: the socket is
//    shut down first, so the QUIT never reaches the server (a POP3 server commits deletions
//    only at QUIT).
// Used on one thread at a time (the client's worker).

#include "ProtocolTrace.h"
#include "TlsWatch.h"

#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zendpost {

// The security setting of a mail server: "NONE", "STARTTLS" or "TLS" (without regard to case).
enum class MailSecurity { None, StartTls, Tls };
std::optional<MailSecurity> ParseMailSecurity(std::string_view text);

// scheme://host:port/path, with an IPv6 address put in brackets.
std::string MailUrl(std::string_view scheme, std::string_view host, int port, std::string_view path = "");

struct CurlOutcome {
    CURLcode code = CURLE_OK;
    std::string message;
    bool Ok() const noexcept { return code == CURLE_OK; }
};

class CurlSession {
public:
    // `protocols`: the only schemes the handle may use, e.g. "pop3,pop3s".
    explicit CurlSession(std::string protocols);
    // Taken by the next Begin or ResetOptions.
    void SetProtocols(std::string protocols) { protocols_ = std::move(protocols); }
    ~CurlSession();

    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;

    ProtocolTrace& Trace() noexcept { return trace_; }

    // A fresh handle with verified TLS (system store, plus `caFile` when given); a previous
    // handle is abandoned. False with `error` set when the handle cannot be made.
    bool Begin(MailSecurity security, const std::string& caFile, std::string& error);
    CURL* Handle() const noexcept { return handle_; }
    // Every option back to what Begin set, for an operation that sets its own; the connection,
    // the TLS session cache (resumed by FTPS data connections) and the DNS cache stay.
    void ResetOptions();

    // Asked during every transfer; true cancels it.
    void SetCancelCheck(std::function<bool()> cancelled) { cancelled_ = std::move(cancelled); }
    // Told the byte counts while a transfer runs; cleared by every Perform.
    using ProgressSink = std::function<void(std::int64_t received, std::int64_t sent)>;
    void SetProgressSink(ProgressSink sink) { progress_ = std::move(sink); }

    // Where a reply body goes for the next Perform.
    void DiscardBody();
    void BodyToString(std::string& target);
    // Handed to `sink` piece by piece as it arrives.
    using BodySink = std::function<void(const char* data, std::size_t size)>;
    void BodyToSink(BodySink sink);
    // The same for a sink that may fail: false ends the transfer with a write error.
    using BodyWriter = std::function<bool(const char* data, std::size_t size)>;
    void BodyToWriter(BodyWriter writer);
    // Told every reply line (without its line end) as it arrives; cleared by every Perform.
    using ReplyLineSink = std::function<void(std::string_view line)>;
    void SetReplyLineSink(ReplyLineSink sink) { replyLineSink_ = std::move(sink); }
    // An upload taken from `source` as libcurl asks for it: the source fills the buffer and
    // gives the bytes it put there, 0 at the end, or CURL_READFUNC_ABORT to fail the transfer.
    using UploadSource = std::function<std::size_t(char* buffer, std::size_t size)>;
    void UploadFrom(UploadSource source);

    CurlOutcome Perform();
    // What libcurl said about the last failed Perform, with the reason a TLS peer was refused;
    // unlike the outcome's message it holds no server reply.
    const std::string& ErrorText() const noexcept { return errorText_; }
    // libcurl's own error text of the last Perform ("" when it gave none).
    const char* ErrorDetail() const noexcept { return errorBuffer_; }

    void AllowNewConnection(bool allow) noexcept { allowConnect_ = allow; }
    // A reply "-ERR" shuts the connection down before libcurl can answer it with QUIT.
    void DropOnErrorReply(bool drop) noexcept { dropOnErrorReply_ = drop; }
    bool Connected() const noexcept { return !sockets_.empty(); }
    // The command word of the last command sent (upper case).
    const std::string& LastCommand() const noexcept { return lastCommand_; }
    // The last reply line of the server.
    const std::string& LastReply() const noexcept { return lastReply_; }
    // The server's last refusal during the last Perform ("550 …", "-ERR …", an IMAP "NO …"
    // without its tag), not counting the answer to a log-off: the reply to the command that
    // failed. "" when the server refused nothing.
    const std::string& FailedReply() const noexcept { return failedReply_; }
    // Its code when it is a numbered refusal (SMTP, FTP: 400..599), else 0.
    int FailedReplyCode() const noexcept { return failedReplyCode_; }
    // Reply lines received during the last Perform: none means the server never answered it.
    int RepliesDuringPerform() const noexcept { return repliesDuringPerform_; }
    // The last Perform wanted a new connection, which a logged-on session refuses: the one it
    // had was gone.
    bool ConnectionWasLost() const noexcept { return refusedConnect_; }
    // Whether the client sent a log-on command (AUTH, USER, APOP) since Begin or the last
    // NewLogOnAttempt.
    bool AuthenticationSent() const noexcept { return authSent_; }
    // The SASL mechanism of the last AUTH (AUTHENTICATE) command sent; "" when none was.
    const std::string& MechanismSent() const noexcept { return mechanismSent_; }
    // What the server said before the log-on command: its greeting and capability list (after
    // STARTTLS only what it said over TLS).
    const std::string& RepliesBeforeLogOn() const noexcept { return repliesBeforeLogOn_; }
    // Forgets what the last log-on sent and heard: the next Perform connects anew.
    void NewLogOnAttempt();

    // Ends the connection without a word to the server and releases the handle.
    void Abandon();
    // Ends the connection the ordinary way (libcurl sends QUIT and waits for its answer, which
    // a cancel does not cut short) and releases the handle.
    void Close();
    // Hands the handle and its connection to a session of its own, which another thread may
    // then end (with a QUIT that nobody here waits for); this session is left without one, its
    // trace and settings as they were.
    std::unique_ptr<CurlSession> DetachConnection();

private:
    static int OnDebug(CURL* handle, curl_infotype type, char* data, size_t size, void* self);
    static curl_socket_t OnOpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address);
    static int OnCloseSocket(void* self, curl_socket_t socket);
    static int OnProgress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);
    static size_t OnWriteString(char* data, size_t size, size_t count, void* target);
    static size_t OnWriteSink(char* data, size_t size, size_t count, void* self);
    static size_t OnWriteWriter(char* data, size_t size, size_t count, void* self);
    static size_t OnWriteDiscard(char* data, size_t size, size_t count, void* self);
    static size_t OnReadSource(char* data, size_t size, size_t count, void* self);

    void ShutdownSockets() noexcept;
    void ApplyOptions();
    void ForwardReplyLines(std::string_view text);

    std::string protocols_;
    CURL* handle_ = nullptr;
    ProtocolTrace trace_;
    std::vector<curl_socket_t> sockets_;
    std::function<bool()> cancelled_;
    ProgressSink progress_;
    BodySink bodySink_;
    BodyWriter bodyWriter_;
    ReplyLineSink replyLineSink_;
    std::string replyPending_;
    MailSecurity security_ = MailSecurity::None;
    std::string errorText_;
    UploadSource uploadSource_;
    bool allowConnect_ = true;
    bool refusedConnect_ = false;
    bool dropOnErrorReply_ = false;
    bool authSent_ = false;
    std::string mechanismSent_;
    std::string lastCommand_;
    int repliesDuringPerform_ = 0;
    std::string lastReply_;
    std::string failedReply_;
    int failedReplyCode_ = 0;
    std::string repliesBeforeLogOn_;
    std::string caFile_;
    TlsWatch tls_;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
};

} // namespace zendpost
