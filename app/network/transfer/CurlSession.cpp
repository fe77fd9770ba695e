/*
 * Wraps one libcurl easy handle for the mail and FTP clients: Begin makes the handle and applies a
 * fixed set of options, the Body and UploadFrom calls choose where the next transfer's data goes
 * or comes from, and Perform runs the transfer and turns a failure into a readable message.
 * libcurl's debug callback shows the session each command sent and each reply received; from these
 * it keeps the last command and reply, the refusal that ended a command, whether a log-on went out
 * and the replies before it. The socket callbacks track the handle's open sockets so Abandon can
 * shut them down, and DetachConnection moves the live handle and its sockets into a new session
 * that may not open connections.
 */
#include "CurlSession.h"

#include "StringUtil.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace zendpost {

namespace {

// Seconds libcurl may spend connecting before the transfer fails.
constexpr long kConnectTimeoutSeconds = 60;
// A transfer that moves nothing for this long has failed.
constexpr long kStallSeconds = 300;
// A logged-on session may idle between the engine's steps; libcurl must not retire it.
constexpr long kMaxIdleSeconds = 7L * 24 * 3600;
// 1 MiB (1 << 20 bytes), asked of libcurl as the upload buffer in UploadFrom.
constexpr long kUploadBufferBytes = 1L << 20;

void InitCurlOnce()
{
    // A function-local static runs curl_global_init once per process, at the first session's
    // construction, even when sessions are made on several threads.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)ready;
}

// Trailing CR and LF are stripped first so a reply ending in "\r\n" yields its last real line:
// "250-a\r\n250 b\r\n" gives "250 b". Text with no newline comes back whole.
std::string_view LastLine(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    const auto start = text.rfind('\n');
    return start == std::string_view::npos ? text : text.substr(start + 1);
}

// libcurl tags IMAP commands with a letter and digits ("A001").
bool IsImapTag(std::string_view word)
{
    // A letter followed only by digits, two characters at least: "A001" passes, "A" and "*" do
    // not.
    return word.size() >= 2 && std::isalpha(static_cast<unsigned char>(word[0])) &&
           std::all_of(word.begin() + 1, word.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// The code of a numbered refusal, SMTP's or FTP's "4xx"/"5xx" (the last line of a reply); 0
// for any other line.
int RefusalCode(std::string_view line)
{
    // Three digits starting with 4 or 5, then the end or a blank: "550 No" gives 550, while the
    // continuation "550-more" and "250 OK" give 0.
    if (line.size() >= 3 && (line[0] == '4' || line[0] == '5') && std::isdigit(static_cast<unsigned char>(line[1])) &&
        std::isdigit(static_cast<unsigned char>(line[2])) && (line.size() == 3 || line[3] == ' '))
        return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    return 0;
}

// A reply line that refuses what was asked, as the person should read it: a numbered
// refusal, POP3 "-ERR", an IMAP tagged "NO"/"BAD" without its tag. "" for any other line.
std::string Refusal(std::string_view line)
{
    if (line.starts_with("-ERR") || RefusalCode(line) != 0) return std::string(line);
    const auto blank = line.find(' ');
    // For IMAP the tag is dropped and the status is compared in upper case: "A005 no bad password"
    // gives "no bad password".
    if (blank == std::string_view::npos || !IsImapTag(line.substr(0, blank))) return {};
    const std::string_view rest = line.substr(blank + 1);
    const std::string status = veldar::ToUpper(rest.substr(0, rest.find(' ')));
    return status == "NO" || status == "BAD" ? std::string(rest) : std::string();
}

// The host of the handle's last URL, as the certificate should name it.
std::string UrlHost(CURL* handle)
{
    char* url = nullptr;
    // Any failure to get or parse the URL gives "". CURLU_NON_SUPPORT_SCHEME lets the URL parse
    // even when its scheme is not one this libcurl build supports.
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url) return {};
    CURLU* parsed = curl_url();
    std::string host;
    char* part = nullptr;
    if (parsed && curl_url_set(parsed, CURLUPART_URL, url, CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK && part) {
        host = part;
        curl_free(part);
    }
    curl_url_cleanup(parsed);
    // A certificate names an IPv6 address without the URL's brackets.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return host;
}

} // namespace

std::optional<MailSecurity> ParseMailSecurity(std::string_view text)
{
    // Case and surrounding blanks are ignored and an empty text counts as NONE: " starttls " gives
    // StartTls, "SSL" gives nullopt.
    const std::string word = veldar::ToUpper(veldar::Trim(text));
    if (word.empty() || word == "NONE") return MailSecurity::None;
    if (word == "STARTTLS") return MailSecurity::StartTls;
    if (word == "TLS") return MailSecurity::Tls;
    return std::nullopt;
}

std::string MailUrl(std::string_view scheme, std::string_view host, int port, std::string_view path)
{
    std::string url(scheme);
    url += "://";
    const bool ipv6 = host.find(':') != std::string_view::npos && !host.starts_with('[');
    if (ipv6) url += '[';
    url += host;
    if (ipv6) url += ']';
    url += ':' + std::to_string(port) + '/';
    url += path;
    return url;
}

CurlSession::CurlSession(std::string protocols) : protocols_(std::move(protocols)) { InitCurlOnce(); }

CurlSession::~CurlSession() { Abandon(); }

bool CurlSession::Begin(MailSecurity security, const std::string& caFile, std::string& error)
{
    // Any earlier handle and log-on record go first, so a Begin that fails leaves no handle, and
    // Perform then answers "Not logged on".
    Abandon();
    NewLogOnAttempt();
    refusedConnect_ = false;
    dropOnErrorReply_ = false;
    allowConnect_ = true;
    lastReply_.clear();
    if (!caFile.empty() && !std::filesystem::is_regular_file(caFile)) {
        error = "CA file not found: " + caFile;
        return false;
    }
    handle_ = curl_easy_init();
    if (!handle_) {
        error = "Out of memory";
        return false;
    }
    // Security and CA file are stored so ResetOptions can apply them again to the reset handle.
    security_ = security;
    caFile_ = caFile;
    ApplyOptions();
    return true;
}

void CurlSession::ResetOptions()
{
    if (!handle_) return;
    // curl_easy_reset clears every option, callbacks and user pointers included, so ApplyOptions
    // must follow at once; the handle and its connections stay.
    curl_easy_reset(handle_);
    ApplyOptions();
}

void CurlSession::ApplyOptions()
{
    CURL* h = handle_;
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols_.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer_);
    // Verbose output is what makes libcurl call OnDebug with each command and reply; the log-on
    // and refusal records depend on it.
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &CurlSession::OnDebug);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &CurlSession::OnOpenSocket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &CurlSession::OnCloseSocket);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, this);
    // The transfer-info callback runs only with progress on; without it cancelled_ could not abort
    // a transfer.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CurlSession::OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    // Fewer than 1 byte a second for kStallSeconds fails the transfer.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, kMaxIdleSeconds);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    // The extra file comes beside the system's certificate folder, which stays in use.
    if (!caFile_.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, caFile_.c_str());
    tls_.Attach(h);
    // Only StartTls asks for an upgrade, and CURLUSESSL_ALL makes the transfer fail when the
    // server cannot give one.
    curl_easy_setopt(h, CURLOPT_USE_SSL,
                     static_cast<long>(security_ == MailSecurity::StartTls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
    // Until a Body call picks a target, received data is thrown away.
    DiscardBody();
}

void CurlSession::NewLogOnAttempt()
{
    // Clears what OnDebug gathers about a log-on: whether a log-on command went out, the mechanism
    // it named and the server's replies up to then.
    authSent_ = false;
    mechanismSent_.clear();
    repliesBeforeLogOn_.clear();
}

void CurlSession::DiscardBody()
{
    bodySink_ = nullptr;
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &CurlSession::OnWriteDiscard);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, this);
}

void CurlSession::BodyToString(std::string& target)
{
    // Data is appended to target, which must outlive the transfer; it is not cleared first.
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &CurlSession::OnWriteString);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &target);
}

void CurlSession::BodyToSink(BodySink sink)
{
    bodySink_ = std::move(sink);
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &CurlSession::OnWriteSink);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, this);
}

void CurlSession::BodyToWriter(BodyWriter writer)
{
    bodyWriter_ = std::move(writer);
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &CurlSession::OnWriteWriter);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, this);
}

void CurlSession::UploadFrom(UploadSource source)
{
    // The source fills libcurl's buffer and returns the bytes it wrote; its return value goes
    // straight back to libcurl.
    uploadSource_ = std::move(source);
    curl_easy_setopt(handle_, CURLOPT_READFUNCTION, &CurlSession::OnReadSource);
    curl_easy_setopt(handle_, CURLOPT_READDATA, this);
    // Large reads keep a big message moving at the speed of the link.
    curl_easy_setopt(handle_, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferBytes);
}

CurlOutcome CurlSession::Perform()
{
    CurlOutcome outcome;
    if (!handle_) {
        outcome.code = CURLE_FAILED_INIT;
        outcome.message = "Not logged on";
        return outcome;
    }
    // Per-transfer records are reset so a message describes only this transfer.
    errorBuffer_[0] = '\0';
    refusedConnect_ = false;
    failedReply_.clear();
    failedReplyCode_ = 0;
    tls_.Reset();
    repliesDuringPerform_ = 0;
    replyPending_.clear();
    errorText_.clear();
    outcome.code = curl_easy_perform(handle_);
    // Callbacks for progress and reply lines last one transfer only and must be set again before
    // the next Perform; body and upload targets stay.
    progress_ = nullptr;
    replyLineSink_ = nullptr;
    if (outcome.Ok()) return outcome;
    // libcurl's detailed text from the error buffer when it wrote one, its generic text for the
    // code otherwise; tls_ may add advice for the host and CA file.
    errorText_ = errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(outcome.code);
    if (const std::string advice = tls_.Explain(outcome.code, UrlHost(handle_), caFile_); !advice.empty())
        errorText_ += ": " + advice;
    // refusedConnect_ comes from OnOpenSocket, when a session that may not connect needed a new
    // connection.
    if (refusedConnect_) {
        outcome.message = "The connection to the server was lost";
    } else if (outcome.code == CURLE_ABORTED_BY_CALLBACK) {
        outcome.message = "Aborted";
    } else {
        outcome.message = errorText_;
        // For these codes the server's last reply is added, unless it answered a log-off; a
        // recorded refusal is preferred over it.
        const bool serverSaidNo = outcome.code == CURLE_LOGIN_DENIED || outcome.code == CURLE_WEIRD_SERVER_REPLY ||
                                  outcome.code == CURLE_SEND_ERROR || outcome.code == CURLE_RECV_ERROR ||
                                  outcome.code == CURLE_REMOTE_ACCESS_DENIED || outcome.code == CURLE_QUOTE_ERROR;
        // The answer to the command that failed, not whatever came last (a log-off's "OK").
        if (!failedReply_.empty())
            outcome.message += " (server: " + failedReply_ + ")";
        else if (serverSaidNo && !lastReply_.empty() && lastCommand_ != "QUIT" && lastCommand_ != "LOGOUT")
            outcome.message += " (server: " + lastReply_ + ")";
    }
    return outcome;
}

void CurlSession::ForwardReplyLines(std::string_view text)
{
    // Reply text arrives in pieces, so an unfinished line waits in replyPending_: "+OK a\r\n+OK"
    // passes "+OK a" to the sink and keeps "+OK". Empty lines are skipped.
    replyPending_.append(text);
    std::size_t start = 0;
    for (std::size_t end; (end = replyPending_.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string_view line(replyPending_.data() + start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!line.empty()) replyLineSink_(line);
    }
    replyPending_.erase(0, start);
}

void CurlSession::ShutdownSockets() noexcept
{
    // Shutdown without close: the descriptors stay libcurl's to close, but nothing more can be
    // sent or received on them.
    for (const curl_socket_t s : sockets_) ::shutdown(s, SHUT_RDWR);
}

void CurlSession::Abandon()
{
    if (!handle_) return;
    // The sockets are shut before cleanup, so nothing more is exchanged with the server while the
    // handle is torn down.
    ShutdownSockets();
    curl_easy_cleanup(handle_);
    handle_ = nullptr;
    sockets_.clear();
    progress_ = nullptr;
}

void CurlSession::Close()
{
    if (!handle_) return;
    // Close, unlike Abandon, leaves the sockets open for cleanup and turns the progress callback
    // off first, so cancelled_ is not consulted during it.
    curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 1L);
    curl_easy_cleanup(handle_);
    handle_ = nullptr;
    sockets_.clear();
    progress_ = nullptr;
}

std::unique_ptr<CurlSession> CurlSession::DetachConnection()
{
    auto detached = std::make_unique<CurlSession>(protocols_);
    detached->handle_ = std::exchange(handle_, nullptr);
    detached->sockets_ = std::exchange(sockets_, {});
    // The new session can only reuse the open connection; any need for a new one fails, with
    // refusedConnect_ set. This session has no handle afterwards.
    detached->allowConnect_ = false;
    progress_ = nullptr;
    if (CURL* h = detached->handle_) {
        // The handle's callbacks now report to the session that holds it.
        CurlSession* self = detached.get();
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, self->errorBuffer_);
        curl_easy_setopt(h, CURLOPT_DEBUGDATA, self);
        curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, self);
        curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, self);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, self);
        curl_easy_setopt(h, CURLOPT_READDATA, self);
        // The next transfer on the moved handle is not an upload unless it is asked for again.
        curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
        self->tls_.Attach(h);
        self->DiscardBody();
    }
    return detached;
}

int CurlSession::OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* self)
{
    auto& s = *static_cast<CurlSession*>(self);
    const std::string_view text(data, size);
    if (type == CURLINFO_HEADER_OUT) {
        // Only the first 64 bytes are examined, so a long line, such as data being sent, is not
        // scanned in full.
        const std::string_view head = text.substr(0, std::min<size_t>(64, text.size()));
        std::string_view word = CommandWord(head);
        word = word.substr(0, word.find_first_of("\r\n"));
        const std::string command = veldar::ToUpper(word);
        if (command.starts_with("AUTH") || command.starts_with("USER") || command.starts_with("APOP") ||
            command.starts_with("LOGIN"))
            s.authSent_ = true;
        if (command == "AUTH" || command == "AUTHENTICATE") {
            // "[tag] AUTH mechanism [initial response]": the word after the command.
            std::string_view rest = head.substr(static_cast<std::size_t>(word.data() - head.data()) + word.size());
            while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
            // "AUTH LOGIN\r\n" gives mechanism "LOGIN"; "AUTH PLAIN dGVzdA==" gives "PLAIN", the
            // initial response left out.
            s.mechanismSent_ = veldar::ToUpper(rest.substr(0, rest.find_first_of(" \r\n")));
        }
        // What the server listed in the clear may change once TLS is on.
        if ((command == "STARTTLS" || command == "STLS") && !s.authSent_) s.repliesBeforeLogOn_.clear();
        if (!command.empty()) s.lastCommand_ = command;
        s.trace_.Sent(text);
    } else if (type == CURLINFO_HEADER_IN) {
        const std::string_view line = LastLine(text);
        if (!line.empty()) s.lastReply_ = std::string(line);
        if (s.lastCommand_ != "QUIT" && s.lastCommand_ != "LOGOUT") {
            // Replies to a log-off are not taken as refusals; a later refusal in the same transfer
            // overwrites an earlier one.
            if (std::string refusal = Refusal(line); !refusal.empty()) {
                s.failedReply_ = std::move(refusal);
                s.failedReplyCode_ = RefusalCode(line);
            }
        }
        ++s.repliesDuringPerform_;
        if (s.replyLineSink_) s.ForwardReplyLines(text);
        // When dropOnErrorReply_ is set, a POP3 "-ERR" shuts the connection's sockets at once.
        if (s.dropOnErrorReply_ && line.starts_with("-ERR")) s.ShutdownSockets();
        // A capability list is short; a server that talks on is not kept word for word.
        if (!s.authSent_ && s.repliesBeforeLogOn_.size() < 65536) s.repliesBeforeLogOn_.append(text);
        s.trace_.Received(text);
    }
    // libcurl requires 0 from a debug callback.
    return 0;
}

curl_socket_t CurlSession::OnOpenSocket(void* self, curlsocktype, curl_sockaddr* address)
{
    auto& s = *static_cast<CurlSession*>(self);
    if (!s.allowConnect_) {
        s.refusedConnect_ = true;
        return CURL_SOCKET_BAD;
    }
    // SOCK_CLOEXEC keeps the descriptor out of any process this one starts; each open socket is
    // recorded for ShutdownSockets.
    const curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd != CURL_SOCKET_BAD) {
        s.sockets_.push_back(fd);
        s.trace_.NewConnection();
    }
    return fd;
}

int CurlSession::OnCloseSocket(void* self, curl_socket_t socket)
{
    auto& s = *static_cast<CurlSession*>(self);
    // sockets_ holds only sockets still open, since libcurl closes each one through this callback.
    std::erase(s.sockets_, socket);
    return ::close(socket);
}

int CurlSession::OnProgress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow)
{
    auto& s = *static_cast<CurlSession*>(self);
    // A nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK, which Perform reports
    // as "Aborted".
    if (s.cancelled_ && s.cancelled_()) return 1;
    if (s.progress_) s.progress_(dlnow, ulnow);
    return 0;
}

size_t CurlSession::OnWriteString(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    // Returning the full size tells libcurl every byte was taken.
    return size * count;
}

size_t CurlSession::OnWriteSink(char* data, size_t size, size_t count, void* self)
{
    static_cast<CurlSession*>(self)->bodySink_(data, size * count);
    return size * count;
}

size_t CurlSession::OnWriteWriter(char* data, size_t size, size_t count, void* self)
{
    // A writer that returns false makes the callback return 0, and libcurl then ends the transfer
    // with a write error.
    return static_cast<CurlSession*>(self)->bodyWriter_(data, size * count) ? size * count : 0;
}

size_t CurlSession::OnWriteDiscard(char*, size_t size, size_t count, void*) { return size * count; }

size_t CurlSession::OnReadSource(char* data, size_t size, size_t count, void* self)
{
    return static_cast<CurlSession*>(self)->uploadSource_(data, size * count);
}

} // namespace zendpost
