#include "network/transfer/FtpClient.h"
#include "network/transfer/CurlSession.h"
#include "network/transfer/FtpUrl.h"
#include "network/transfer/ProgressGate.h"
#include "network/transfer/SftpHostKey.h"
#include "network/transfer/TransferWorker.h"

#include "StringUtil.h"
#include "WinPath.h"

#include <curl/curl.h>

#include <QByteArray>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

namespace fs = std::filesystem;

namespace zendpost {

namespace {

bool hasLineBreak(const std::string& s)
{
    return s.find_first_of("\r\n") != std::string::npos;
}

// curl's receive and send buffers: its defaults (16 KB, 64 KB) cost a callback and a system
// call per small buffer.
constexpr long kDownloadBufferSize = 512L * 1024;
constexpr long kUploadBufferSize = 512L * 1024;

struct Session {
    std::string base; // "ftp://host:port/"
    std::string host; // as in the URL
    int port = 0;
    std::string user;
    std::string password;
    bool anonymous = true;
    FtpSecurity security = FtpSecurity::None;
    long timeout = 60;
    SftpLogOn sftp;
};

// Whether a FEAT reply lists MLST or MLSD (RFC 3659: MLST brings MLSD with it).
bool OffersMlsd(const std::string& features)
{
    std::size_t pos = 0;
    while (pos < features.size()) {
        auto end = features.find('\n', pos);
        if (end == std::string::npos) end = features.size();
        const std::string word = veldar::ToUpper(veldar::Trim(features.substr(pos, end - pos)));
        pos = end + 1;
        if (word.starts_with("MLST") || word.starts_with("MLSD")) return true;
    }
    return false;
}

struct OpOptions {
    int transferType = 1;
    bool passive = true;
};

} // namespace

struct FtpClient::Impl {
    explicit Impl(FtpClient* owner) : q(owner) {}

    FtpClient* q;

    // The operations run one after the other on the transfer components' common worker.
    TransferWorker worker;
    // Abort raises the generation; a running operation of an older one is cancelled.
    std::atomic<std::uint64_t> generation{0};

    std::atomic<int> state{ftpClosed};
    std::atomic<int> lastStatus{0};
    std::atomic<int> localPort{0};

    // Settings, written by the caller and copied into each operation when it is queued.
    mutable std::mutex settingsMutex;
    FtpSecurity security = FtpSecurity::None;
    std::string caFile;
    SftpLogOn sftpLogOn;
    long timeout = 60;
    int transferType = 1;
    bool passive = true;

    mutable std::mutex resultMutex;
    std::vector<FtpListEntry> listing;
    std::string lastReply;
    std::string offeredHostKey;

    // Worker thread only: the handle of the session, without one while logged out.
    CurlSession curl{"ftp,ftps"};
    Session session;
    // Whether the server's FEAT lists MLST (and with it MLSD).
    enum class Mlsd { Yes, No } mlsd = Mlsd::No;

    // One curl transfer: what its callbacks need.
    struct Perform {
        Impl* impl = nullptr;
        int operation = 0;
        std::uint64_t gen = 0;
        std::string lastReplyLine;
        std::int64_t baseBytes = 0; // bytes of earlier files of the same store
        ProgressGate progress;
        long response = 0;
        // retrieve target, opened on the first bytes
        fs::path target;
        std::ofstream out;
        bool opened = false;
        bool writeFailed = false;
        // why an SFTP server or log-on was refused
        std::string sftpRefusal;
        // the lines of a FEAT reply
        std::string features;
    };

    OpOptions options() const
    {
        std::lock_guard lock(settingsMutex);
        return {transferType, passive};
    }

    // Ends a released session that nobody took up again; it lives on the owner's thread.
    QTimer idleClose;

    // Called on the owner's thread, as every operation is.
    void enqueue(std::function<void()> task)
    {
        idleClose.stop();
        worker.Post(std::move(task));
    }

    // Reports leave through the owner's event loop, from whichever thread they are made on.
    template <typename Report>
    void notify(Report report)
    {
        QMetaObject::invokeMethod(q, std::move(report), Qt::QueuedConnection);
    }

    void setState(int s)
    {
        if (state.exchange(s) != s) notify([q = q, s] { emit q->stateChanged(s); });
    }

    void finish(int operation, int status, const std::string& reply, std::int64_t count)
    {
        lastStatus = status;
        {
            std::lock_guard lock(resultMutex);
            lastReply = reply;
        }
        notify([q = q, operation, status, reply, count] {
            emit q->progress(operation, status, reply, static_cast<qint64>(count));
            emit q->finished(operation, status);
        });
    }

    bool loggedIn() const { return curl.Handle() && state == ftpConnected; }

    // --- what libcurl reports during a transfer

    void onReplyLine(Perform& p, std::string_view line)
    {
        p.lastReplyLine = std::string(line);
        const std::string& command = curl.LastCommand();
        if (command == "FEAT") p.features += p.lastReplyLine + "\n";
        int op = p.operation;
        if (command == "TYPE") op = ftpOpTransferType;
        else if (command == "PASV" || command == "EPSV" || command == "PORT" || command == "EPRT")
            op = ftpOpDataPort;
        const std::int64_t count = p.progress.Last() < 0 ? p.baseBytes : p.progress.Last();
        notify([q = q, op, line = p.lastReplyLine, count] {
            emit q->progress(op, 0, line, static_cast<qint64>(count));
        });
    }

    // curl calls this for every buffer: the count crosses to the event loop a few times a
    // second, and the operation's end reports the final count anyway.
    void onProgress(Perform& p, std::int64_t received, std::int64_t sent)
    {
        std::int64_t now = -1;
        if (p.operation == ftpOpRetrieve) now = received;
        else if (p.operation == ftpOpStore) now = p.baseBytes + sent;
        if (now < 0 || !p.progress.Pass(now)) return;
        notify([q = q, operation = p.operation, now] {
            emit q->progress(operation, 0, std::string(), static_cast<qint64>(now));
        });
    }

    static bool writeFile(Perform& p, const char* data, std::size_t size)
    {
        if (!p.opened) {
            p.out.open(p.target, std::ios::binary | std::ios::trunc);
            p.opened = true;
            if (!p.out) {
                p.writeFailed = true;
                return false;
            }
        }
        p.out.write(data, static_cast<std::streamsize>(size));
        if (!p.out) {
            p.writeFailed = true;
            return false;
        }
        return true;
    }

    // Only a key the known-hosts file holds for exactly this host is accepted.
    static int onSftpHostKey(CURL*, const curl_khkey*, const curl_khkey* found, curl_khmatch match, void* user)
    {
        auto* p = static_cast<Perform*>(user);
        std::string fingerprint;
        if (found && found->key) {
            if (found->len > 0) {
                fingerprint = SftpHostKey::Fingerprint(std::string_view(found->key, found->len));
            } else {
                const QByteArray blob = QByteArray::fromBase64(QByteArray(found->key));
                fingerprint = SftpHostKey::Fingerprint(std::string_view(blob.constData(), static_cast<std::size_t>(blob.size())));
            }
        }
        {
            std::lock_guard lock(p->impl->resultMutex);
            p->impl->offeredHostKey = fingerprint;
        }
        if (match == CURLKHMATCH_OK) return CURLKHSTAT_FINE;
        const Session& s = p->impl->session;
        p->sftpRefusal = SftpHostKey::RefusalText(
            match == CURLKHMATCH_MISMATCH ? SftpKeyMatch::Changed : SftpKeyMatch::Unknown, s.host, s.port, fingerprint,
            s.sftp.knownHosts);
        return CURLKHSTAT_REJECT;
    }

    void applySftp(CURL* c, Perform& p) const
    {
        const SftpLogOn& ssh = session.sftp;
        const std::string fingerprint = SftpHostKey::NormalizeFingerprint(ssh.hostKey);
        if (!fingerprint.empty()) {
            curl_easy_setopt(c, CURLOPT_SSH_HOST_PUBLIC_KEY_SHA256, fingerprint.c_str());
        } else {
            curl_easy_setopt(c, CURLOPT_SSH_KNOWNHOSTS, ssh.knownHosts.c_str());
            curl_easy_setopt(c, CURLOPT_SSH_KEYFUNCTION, &Impl::onSftpHostKey);
            curl_easy_setopt(c, CURLOPT_SSH_KEYDATA, &p);
        }
        long auth = CURLSSH_AUTH_PASSWORD;
        if (!ssh.keyFile.empty()) {
            auth |= CURLSSH_AUTH_PUBLICKEY;
            curl_easy_setopt(c, CURLOPT_SSH_PRIVATE_KEYFILE, ssh.keyFile.c_str());
            // Without a public key file libssh2 derives it from the private one.
            std::error_code ec;
            const std::string pub = ssh.keyFile + ".pub";
            if (fs::is_regular_file(pub, ec)) curl_easy_setopt(c, CURLOPT_SSH_PUBLIC_KEYFILE, pub.c_str());
            if (!session.anonymous) curl_easy_setopt(c, CURLOPT_KEYPASSWD, session.password.c_str());
        }
        curl_easy_setopt(c, CURLOPT_SSH_AUTH_TYPES, auth);
    }

    // A setting that cannot work refuses the log-on before anything goes to the server.
    std::string sftpSettingsProblem() const
    {
        const SftpLogOn& ssh = session.sftp;
        if (!veldar::Trim(ssh.hostKey).empty()) {
            if (SftpHostKey::NormalizeFingerprint(ssh.hostKey).empty())
                return "The setting SFTP_HostKey is no SHA256 fingerprint (as ssh-keygen -lf prints it): "
                    + veldar::Trim(ssh.hostKey);
        } else if (ssh.knownHosts.empty()) {
            return "No known_hosts file to check the SFTP host key of " + SftpHostKey::KnownHostsName(session.host, session.port)
                + " against";
        }
        std::error_code ec;
        if (!ssh.keyFile.empty() && !fs::is_regular_file(ssh.keyFile, ec))
            return "SFTP key file not found: " + ssh.keyFile;
        return {};
    }

    // --- transfers

    Perform makePerform(int operation, std::uint64_t gen)
    {
        Perform p;
        p.impl = this;
        p.operation = operation;
        p.gen = gen;
        return p;
    }

    CURLcode perform(Perform& p, const std::string& url, const OpOptions& opt,
                     const std::function<void(CURL*)>& extra)
    {
        curl.ResetOptions();
        CURL* c = curl.Handle();
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        const bool sftp = session.security == FtpSecurity::Sftp;
        // "./in" and "../in" must reach the server as CWDs, not be folded away by the URL parser.
        curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
        if (!session.anonymous) {
            curl_easy_setopt(c, CURLOPT_USERNAME, session.user.c_str());
            curl_easy_setopt(c, CURLOPT_PASSWORD, session.password.c_str());
        }
        if (sftp) applySftp(c, p);
        if (session.security == FtpSecurity::Explicit || session.security == FtpSecurity::Implicit) {
            // Data connections protected as well (PROT P), whether TLS came by AUTH or at once.
            curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
            curl_easy_setopt(c, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
        }
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, session.timeout);
        curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, session.timeout);
        curl_easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS, session.timeout * 1000L);
        // A transfer that moves nothing for the time-out ends by itself.
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, session.timeout);
        curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 1L);
        if (!opt.passive) curl_easy_setopt(c, CURLOPT_FTPPORT, "-");
        curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, opt.transferType == 0 ? 1L : 0L);
        curl.SetCancelCheck([this, gen = p.gen] { return gen != generation.load(); });
        curl.SetProgressSink([this, &p](std::int64_t received, std::int64_t sent) { onProgress(p, received, sent); });
        curl.SetReplyLineSink([this, &p](std::string_view line) { onReplyLine(p, line); });
        if (extra) extra(c);
        curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kDownloadBufferSize);
        curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferSize);

        const CURLcode rc = curl.Perform().code;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &p.response);
        long port = 0;
        if (curl_easy_getinfo(c, CURLINFO_LOCAL_PORT, &port) == CURLE_OK && port > 0) localPort = static_cast<int>(port);
        if (sftp) {
            // The key callback's data dies with `p`; the handle must not keep pointing at it.
            curl_easy_setopt(c, CURLOPT_SSH_KEYDATA, nullptr);
            if (rc == CURLE_PEER_FAILED_VERIFICATION && p.sftpRefusal.empty() && !session.sftp.hostKey.empty()) {
                const std::string offered = SftpHostKey::OfferedInRefusal(curl.ErrorDetail());
                p.sftpRefusal = SftpHostKey::SettingMismatchText(session.host, session.port, offered, session.sftp.hostKey);
                std::lock_guard lock(resultMutex);
                offeredHostKey = offered;
            }
            if (rc == CURLE_LOGIN_DENIED && session.anonymous)
                p.sftpRefusal = "SFTP log-on to " + SftpHostKey::KnownHostsName(session.host, session.port)
                    + " refused: SFTP has no anonymous log-on, an account is needed";
            else if (rc == CURLE_LOGIN_DENIED)
                p.sftpRefusal = "SFTP log-on as " + session.user + " to "
                    + SftpHostKey::KnownHostsName(session.host, session.port) + " refused ("
                    + (session.sftp.keyFile.empty() ? "password" : "key file " + session.sftp.keyFile) + "): "
                    + (curl.ErrorDetail()[0] ? std::string(curl.ErrorDetail()) : curl_easy_strerror(rc));
        }
        return rc;
    }

    static int statusOf(CURLcode rc, long response)
    {
        if (rc == CURLE_OK) return 0;
        if (response >= 400 && response <= 599) return static_cast<int>(response);
        return static_cast<int>(rc);
    }

    std::string messageOf(const Perform& p, CURLcode rc) const
    {
        if (rc == CURLE_OK) return p.lastReplyLine;
        if (!p.sftpRefusal.empty()) return p.sftpRefusal;
        // The answer to the command that failed, not to whatever was sent after it.
        if (!curl.FailedReply().empty()) return curl.FailedReply();
        if (p.response >= 400 && !p.lastReplyLine.empty()) return p.lastReplyLine;
        return curl.ErrorText();
    }

    // After a failure: a control connection curl has dropped ends the session.
    void checkAlive()
    {
        if (!curl.Handle()) return;
        curl_socket_t s = CURL_SOCKET_BAD;
        if (curl_easy_getinfo(curl.Handle(), CURLINFO_ACTIVESOCKET, &s) != CURLE_OK || s == CURL_SOCKET_BAD) {
            curl.Close();
            localPort = 0;
            setState(ftpClosed);
        }
    }

    // QUIT and close; `replyTimeout` bounds the wait for the server's answer.
    void closeSession(long replyTimeout)
    {
        if (!curl.Handle()) {
            setState(ftpClosed);
            return;
        }
        setState(ftpClosing);
        curl_easy_setopt(curl.Handle(), CURLOPT_SERVER_RESPONSE_TIMEOUT, replyTimeout);
        curl.Close();
        localPort = 0;
        setState(ftpClosed);
    }

    std::string folderUrl(const std::string& folder) const { return FtpFolderUrl(session.base, session.security, folder); }

    std::string fileUrl(const std::string& folder, const std::string& name) const
    {
        return FtpFileUrl(session.base, session.security, folder, name);
    }

    // --- operations (worker thread)

    void doLogIn(const std::string& host, const std::string& user, const std::string& password, bool anonymous,
                 FtpSecurity sec, const std::string& ca, const SftpLogOn& sftp, long secs, std::uint64_t gen)
    {
        closeSession(secs);
        // SFTP lists folders in one form only.
        mlsd = Mlsd::No;
        const FtpServerUrl server = ParseFtpServer(host, sec);
        if (!server.ok) {
            finish(ftpOpLogIn, CURLE_URL_MALFORMAT, "Invalid server name: " + host + " (" + server.error + ")", 0);
            return;
        }
        session = Session{};
        {
            std::lock_guard lock(resultMutex);
            offeredHostKey.clear();
        }
        session.base = server.base;
        session.host = server.host;
        session.port = server.port;
        session.sftp = sftp;
        session.user = user;
        session.password = password;
        session.anonymous = anonymous;
        session.security = sec;
        session.timeout = secs;
        if (sec == FtpSecurity::Sftp) {
            if (std::string problem = sftpSettingsProblem(); !problem.empty()) {
                finish(ftpOpLogIn, CURLE_LOGIN_DENIED, problem, 0);
                return;
            }
        }

        curl.SetProtocols(sec == FtpSecurity::Sftp ? "sftp" : "ftp,ftps");
        const bool tls = sec == FtpSecurity::Explicit || sec == FtpSecurity::Implicit;
        if (std::string error; !curl.Begin(sec == FtpSecurity::Explicit ? MailSecurity::StartTls
                                           : sec == FtpSecurity::Implicit ? MailSecurity::Tls : MailSecurity::None,
                                           tls ? ca : std::string(), error)) {
            finish(ftpOpLogIn, tls ? CURLE_SSL_CACERT_BADFILE : CURLE_FAILED_INIT, error, 0);
            return;
        }
        setState(ftpConnecting);
        Perform p = makePerform(ftpOpLogIn, gen);
        // NOBODY on the entry folder: connect, AUTH, USER, PASS, PWD, and FEAT to learn whether
        // the server lists folders by MLSD ("*": a server without FEAT is no failure).
        curl_slist* feat = sec == FtpSecurity::Sftp ? nullptr : curl_slist_append(nullptr, "*FEAT");
        CURLcode rc = perform(p, session.base, OpOptions{}, [&](CURL* c) {
            curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
            if (feat) curl_easy_setopt(c, CURLOPT_QUOTE, feat);
        });
        curl_slist_free_all(feat);
        if (sec != FtpSecurity::Sftp) mlsd = OffersMlsd(p.features) ? Mlsd::Yes : Mlsd::No;
        if (rc == CURLE_OK) {
            checkAlive();
            if (curl.Handle()) setState(ftpConnected);
        } else {
            curl.Close();
            localPort = 0;
            setState(ftpClosed);
        }
        finish(ftpOpLogIn, statusOf(rc, p.response), messageOf(p, rc), 0);
    }

    CURLcode fetchListing(Perform& p, const std::string& folder, const OpOptions& opt, std::string& text)
    {
        const std::string url = folderUrl(folder);
        auto listWith = [&](const char* command) {
            text.clear();
            return perform(p, url, opt, [&](CURL* c) {
                curl.BodyToString(text);
                if (command) curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, command);
            });
        };
        // Exact UTC times and types where the server offers them; LIST's formats otherwise.
        return listWith(mlsd == Mlsd::Yes ? "MLSD" : nullptr);
    }

    void doList(const std::string& command, OpOptions opt, std::uint64_t gen)
    {
        {
            std::lock_guard lock(resultMutex);
            listing.clear();
        }
        if (!loggedIn()) {
            finish(ftpOpList, kFtpStatusNotLoggedIn, "Not logged in", 0);
            return;
        }
        // Options first ("-lr"), then the path, which may hold blanks.
        std::string rest = veldar::Trim(command);
        bool reverse = false;
        while (!rest.empty() && rest.front() == '-') {
            auto blank = rest.find(' ');
            std::string flags = rest.substr(1, blank == std::string::npos ? rest.npos : blank - 1);
            if (flags.find('r') != std::string::npos) reverse = true;
            rest = blank == std::string::npos ? std::string() : veldar::Trim(rest.substr(blank + 1));
        }
        std::string path = UnquotedPath(rest);
        std::replace(path.begin(), path.end(), '\\', '/');
        if (hasLineBreak(path)) {
            finish(ftpOpList, CURLE_URL_MALFORMAT, "Invalid path", 0);
            return;
        }

        auto [folder, last] = SplitRemotePath(path);
        bool wildcard = last.find_first_of("*?") != std::string::npos;
        bool isFolder = last.empty() || last == "." || last == "..";
        std::string pattern;
        std::string listFolder = path;
        if (wildcard) {
            listFolder = folder;
            pattern = last;
        }

        Perform p = makePerform(ftpOpList, gen);
        std::string text;
        CURLcode rc = fetchListing(p, listFolder, opt, text);
        const bool notAFolder = rc == CURLE_REMOTE_ACCESS_DENIED
            || (session.security == FtpSecurity::Sftp && rc == CURLE_REMOTE_FILE_NOT_FOUND);
        if (notAFolder && !wildcard && !isFolder && curl.Handle()) {
            // Not a folder: the one file of that name in its folder.
            listFolder = folder;
            pattern = last;
            p = makePerform(ftpOpList, gen);
            rc = fetchListing(p, listFolder, opt, text);
        }
        std::vector<FtpListEntry> entries;
        if (rc == CURLE_OK) {
            for (auto& e : FtpListing::parse(text)) {
                if (e.isDirectory || e.name == "." || e.name == "..") continue;
                if (!pattern.empty() && !veldar::WinPath::matchPattern(pattern, e.name)) continue;
                entries.push_back(std::move(e));
            }
            std::sort(entries.begin(), entries.end(), [&](const FtpListEntry& a, const FtpListEntry& b) {
                return reverse ? b.name < a.name : a.name < b.name;
            });
        } else {
            checkAlive();
        }
        auto count = static_cast<std::int64_t>(entries.size());
        {
            std::lock_guard lock(resultMutex);
            listing = std::move(entries);
        }
        finish(ftpOpList, statusOf(rc, p.response), messageOf(p, rc), count);
    }

    void doStore(const std::string& source, const std::string& remoteFolder, FtpStringList* results,
                 FtpStringList* errors, OpOptions opt, std::uint64_t gen)
    {
        if (!loggedIn()) {
            errors->Add("Not logged in");
            finish(ftpOpStore, kFtpStatusNotLoggedIn, "Not logged in", 0);
            return;
        }
        std::string src = UnquotedPath(source);
        auto sep = src.find_last_of("\\/");
        std::string dirPart = sep == std::string::npos ? std::string(".") : src.substr(0, sep);
        if (dirPart.empty()) dirPart = "/";
        std::string pattern = sep == std::string::npos ? src : src.substr(sep + 1);
        if (pattern.empty()) pattern = "*.*";
        fs::path dir = veldar::WinPath::resolve(dirPart);
        std::vector<std::string> names = veldar::WinPath::listMatches(dir, pattern);
        if (names.empty()) {
            errors->Add("No files to store (" + src + ")");
            finish(ftpOpStore, CURLE_READ_ERROR, "No files to store", 0);
            return;
        }
        std::string remote = UnquotedPath(remoteFolder);
        std::replace(remote.begin(), remote.end(), '\\', '/');
        std::string remotePrefix = remote.empty() || remote.back() == '/' ? remote : remote + "/";

        std::int64_t total = 0;
        int status = 0;
        std::string reply;
        for (const auto& name : names) {
            if (generation.load() != gen) break;
            fs::path file = dir / name;
            std::error_code ec;
            auto size = fs::file_size(file, ec);
            std::ifstream in(file, std::ios::binary);
            if (ec || !in) {
                errors->Add(name + ": cannot be read");
                status = CURLE_READ_ERROR;
                continue;
            }
            Perform p = makePerform(ftpOpStore, gen);
            p.baseBytes = total;
            CURLcode rc = perform(p, fileUrl(remote, name), opt, [&](CURL* c) {
                curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
                curl.UploadFrom([&in](char* buffer, std::size_t size) -> std::size_t {
                    in.read(buffer, static_cast<std::streamsize>(size));
                    if (in.bad()) return CURL_READFUNC_ABORT;
                    return static_cast<std::size_t>(in.gcount());
                });
                curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
            });
            reply = messageOf(p, rc);
            if (rc == CURLE_OK) {
                total += static_cast<std::int64_t>(size);
                results->Add(remotePrefix + name);
            } else {
                status = statusOf(rc, p.response);
                errors->Add(name + ": " + reply);
                checkAlive();
                if (!curl.Handle()) break;
            }
        }
        finish(ftpOpStore, status, reply, total);
    }

    void doRetrieve(const std::string& remoteFile, const std::string& localFolder, FtpStringList* results,
                    FtpStringList* errors, OpOptions opt, std::uint64_t gen)
    {
        std::string remote = UnquotedPath(remoteFile);
        if (!loggedIn()) {
            errors->Add(remote + ": Not logged in");
            finish(ftpOpRetrieve, kFtpStatusNotLoggedIn, "Not logged in", 0);
            return;
        }
        auto [folder, last] = SplitRemotePath(remote);
        std::string name = veldar::WinPath::bareFileName(remote);
        if (last.empty() || name.empty() || hasLineBreak(remote)) {
            errors->Add(remote + ": no usable file name");
            finish(ftpOpRetrieve, CURLE_URL_MALFORMAT, "No usable file name", 0);
            return;
        }
        std::string local = UnquotedPath(localFolder);
        while (local.size() > 1 && (local.back() == '\\' || local.back() == '/')) local.pop_back();
        fs::path dir = veldar::WinPath::resolve(local.empty() ? std::string(".") : local);
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) {
            errors->Add(remote + ": local folder not found (" + local + ")");
            finish(ftpOpRetrieve, CURLE_WRITE_ERROR, "Local folder not found", 0);
            return;
        }

        Perform p = makePerform(ftpOpRetrieve, gen);
        p.target = dir / name;
        CURLcode rc = perform(p, fileUrl(folder, last), opt, [&](CURL*) {
            curl.BodyToWriter([&p](const char* data, std::size_t size) { return writeFile(p, data, size); });
        });
        if (p.opened) p.out.close();
        if (rc == CURLE_OK && !p.opened) {
            // An empty file sends no data at all.
            std::ofstream(p.target, std::ios::binary | std::ios::trunc);
        }
        std::int64_t bytes = 0;
        if (rc == CURLE_OK && fs::exists(p.target, ec)) {
            bytes = static_cast<std::int64_t>(fs::file_size(p.target, ec));
            results->Add(p.target.string());
        } else {
            if (p.opened) fs::remove(p.target, ec);
            std::string why = p.writeFailed ? "cannot write " + p.target.string() : messageOf(p, rc);
            errors->Add(remote + ": " + why);
            checkAlive();
        }
        finish(ftpOpRetrieve, statusOf(rc, p.response), messageOf(p, rc), bytes);
    }

    void doDelete(const std::string& remotePath, OpOptions opt, std::uint64_t gen)
    {
        if (!loggedIn()) {
            finish(ftpOpDelete, kFtpStatusNotLoggedIn, "Not logged in", 0);
            return;
        }
        // Backslashes stay: on the server they may be part of a name.
        std::string path = UnquotedPath(remotePath);
        auto [folder, last] = SplitRemotePath(path);
        if (last.empty() || hasLineBreak(path)) {
            finish(ftpOpDelete, CURLE_URL_MALFORMAT, "No file to delete", 0);
            return;
        }
        Perform p = makePerform(ftpOpDelete, gen);
        if (session.security == FtpSecurity::Sftp) {
            doSftpDelete(p, path, opt);
            return;
        }
        std::string command = "DELE " + last;
        curl_slist* commands = curl_slist_append(nullptr, command.c_str());
        // Into the folder first, then DELE there: the name is never taken relative to
        // wherever an earlier operation left the connection.
        CURLcode rc = perform(p, folderUrl(folder), opt, [&](CURL* c) {
            curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
            curl_easy_setopt(c, CURLOPT_POSTQUOTE, commands);
        });
        curl_slist_free_all(commands);
        if (rc != CURLE_OK) checkAlive();
        finish(ftpOpDelete, statusOf(rc, p.response), messageOf(p, rc), 0);
    }

    void doSftpDelete(Perform& p, const std::string& path, const OpOptions& opt);
};

void FtpClient::Impl::doSftpDelete(Perform& p, const std::string& path, const OpOptions& opt)
{
    // The server takes a relative path from the folder the session started in: the home.
    const std::string command = "rm " + SftpQuoted(path);
    curl_slist* commands = curl_slist_append(nullptr, command.c_str());
    CURLcode rc = perform(p, folderUrl(""), opt, [&](CURL* c) {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(c, CURLOPT_QUOTE, commands);
    });
    curl_slist_free_all(commands);
    if (rc != CURLE_OK) checkAlive();
    finish(ftpOpDelete, statusOf(rc, p.response), messageOf(p, rc), 0);
}

FtpClient::FtpClient(QObject* parent) : QObject(parent), d(std::make_unique<Impl>(this))
{
    qRegisterMetaType<std::string>("std::string");
    d->worker.SetIdleHandler([this] { d->notify([this] { emit idle(); }); });
    d->idleClose.setSingleShot(true);
    connect(&d->idleClose, &QTimer::timeout, this, [this] {
        if (State() == ftpConnected && !Busy()) LogOut();
    });
}

FtpClient::~FtpClient()
{
    Abort();
    // The session belongs to the worker's thread: it is closed there, then the thread ends.
    d->worker.SetIdleHandler({});
    d->enqueue([this] { d->closeSession(5); });
    d->worker.WaitIdle(std::chrono::seconds(30));
    d->worker.Stop();
}

int FtpClient::State() const noexcept
{
    return d->state.load();
}

void FtpClient::SetSecurity(int code, int onOff)
{
    std::lock_guard lock(d->settingsMutex);
    if (code == kFtpSecurityExplicit && onOff == 1) d->security = FtpSecurity::Explicit;
    else if (code == kFtpSecurityImplicit && onOff == 1) d->security = FtpSecurity::Implicit;
    else if (code == kFtpSecuritySftp && onOff == 1) d->security = FtpSecurity::Sftp;
    else d->security = FtpSecurity::None;
}

FtpSecurity FtpClient::Security() const
{
    std::lock_guard lock(d->settingsMutex);
    return d->security;
}

void FtpClient::SetCAFile(const std::string& path)
{
    std::lock_guard lock(d->settingsMutex);
    d->caFile = path;
}

void FtpClient::SetSftpLogOn(const SftpLogOn& logOn)
{
    std::lock_guard lock(d->settingsMutex);
    d->sftpLogOn = logOn;
}

void FtpClient::SetTimeout(int seconds)
{
    std::lock_guard lock(d->settingsMutex);
    d->timeout = std::max(1, seconds);
}

void FtpClient::LogIn(const std::string& host)
{
    std::lock_guard lock(d->settingsMutex);
    auto sec = d->security;
    auto ca = d->caFile;
    auto sftp = d->sftpLogOn;
    auto secs = d->timeout;
    auto gen = d->generation.load();
    d->enqueue([this, host, sec, ca, sftp, secs, gen] { d->doLogIn(host, {}, {}, true, sec, ca, sftp, secs, gen); });
}

void FtpClient::LogIn(const std::string& host, const std::string& user, const std::string& password)
{
    std::lock_guard lock(d->settingsMutex);
    auto sec = d->security;
    auto ca = d->caFile;
    auto sftp = d->sftpLogOn;
    auto secs = d->timeout;
    auto gen = d->generation.load();
    d->enqueue([this, host, user, password, sec, ca, sftp, secs, gen] {
        d->doLogIn(host, user, password, user.empty(), sec, ca, sftp, secs, gen);
    });
}

void FtpClient::SetTransferType(int type)
{
    std::lock_guard lock(d->settingsMutex);
    d->transferType = type == 0 ? 0 : 1;
}

int FtpClient::TransferType() const
{
    std::lock_guard lock(d->settingsMutex);
    return d->transferType;
}

void FtpClient::SetPassive(bool passive)
{
    std::lock_guard lock(d->settingsMutex);
    d->passive = passive;
}

bool FtpClient::Passive() const
{
    std::lock_guard lock(d->settingsMutex);
    return d->passive;
}

void FtpClient::List(const std::string& command)
{
    auto opt = d->options();
    auto gen = d->generation.load();
    d->enqueue([this, command, opt, gen] { d->doList(command, opt, gen); });
}

int FtpClient::ListingCount() const
{
    std::lock_guard lock(d->resultMutex);
    return static_cast<int>(d->listing.size());
}

FtpListEntry FtpClient::ListingEntry(int i) const
{
    std::lock_guard lock(d->resultMutex);
    if (i < 1 || i > static_cast<int>(d->listing.size())) return {};
    return d->listing[static_cast<std::size_t>(i - 1)];
}

std::vector<FtpListEntry> FtpClient::Listing() const
{
    std::lock_guard lock(d->resultMutex);
    return d->listing;
}

void FtpClient::Store(const std::string& localSource, const std::string& remoteFolder, FtpStringList& results,
                      FtpStringList& errors)
{
    auto opt = d->options();
    auto gen = d->generation.load();
    d->enqueue([this, localSource, remoteFolder, r = &results, e = &errors, opt, gen] {
        d->doStore(localSource, remoteFolder, r, e, opt, gen);
    });
}

void FtpClient::Retrieve(const std::string& remoteFile, const std::string& localFolder, FtpStringList& results,
                         FtpStringList& errors)
{
    auto opt = d->options();
    auto gen = d->generation.load();
    d->enqueue([this, remoteFile, localFolder, r = &results, e = &errors, opt, gen] {
        d->doRetrieve(remoteFile, localFolder, r, e, opt, gen);
    });
}

void FtpClient::Delete(const std::string& remotePath)
{
    auto opt = d->options();
    auto gen = d->generation.load();
    d->enqueue([this, remotePath, opt, gen] { d->doDelete(remotePath, opt, gen); });
}

void FtpClient::LogOut()
{
    long secs;
    {
        std::lock_guard lock(d->settingsMutex);
        secs = d->timeout;
    }
    d->enqueue([this, secs] {
        d->closeSession(secs);
        d->finish(ftpOpLogOut, 0, "Logged out", 0);
    });
}

void FtpClient::Release(int keepOpenMs)
{
    d->idleClose.stop();
    if (State() != ftpConnected) return;
    if (keepOpenMs <= 0) return LogOut();
    d->idleClose.start(keepOpenMs);
}

void FtpClient::Abort()
{
    // The running operation sees the new generation and gives up; queued ones never start.
    ++d->generation;
    d->worker.Discard();
}

bool FtpClient::Busy() const noexcept
{
    return d->worker.Busy();
}

bool FtpClient::WaitIdle(std::chrono::milliseconds limit) const
{
    return d->worker.WaitIdle(limit);
}

int FtpClient::LastStatus() const noexcept
{
    return d->lastStatus.load();
}

std::string FtpClient::OfferedHostKey() const
{
    std::lock_guard lock(d->resultMutex);
    return d->offeredHostKey;
}

std::string FtpClient::LastReply() const
{
    std::lock_guard lock(d->resultMutex);
    return d->lastReply;
}

int FtpClient::LocalPort() const noexcept
{
    return d->localPort.load();
}

} // namespace zendpost
