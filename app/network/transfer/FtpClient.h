#pragma once
// The FTP client (Ftp1) over libcurl, through CurlSession. Every operation returns at once and
// runs on the client's own worker thread, one after the other in the order called. A session
// (LogIn .. LogOut) uses one curl handle, so every listing, store, retrieve and delete goes
// over the same logged-in control connection. Results come back through queued signals and
// through the readers below; the readers are up to date as soon as Busy() is false again.
//
// Signals are emitted on the thread that owns the client (queued from the worker), as the mail
// clients' are.

#include "network/transfer/FtpListing.h"
#include "network/transfer/FtpStringList.h"
#include "network/transfer/FtpUrl.h"

#include <QObject>
#include <QtGlobal>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace zendpost {

// State(): 2 is a logged-in control connection.
enum FtpConnState : int {
    ftpClosed = 0,
    ftpConnecting = 1,
    ftpConnected = 2,
    ftpClosing = 3,
};

// Operation codes of the progress signal. Retrieve and store carry a byte count; the codes 22
// and 27 mark the chatter of TYPE and of the data-port commands, which nobody shows.
enum FtpOperation : int {
    ftpOpLogIn = 1,
    ftpOpLogOut = 2,
    ftpOpList = 9,
    ftpOpDelete = 12,
    ftpOpRetrieve = 14,
    ftpOpStore = 15,
    ftpOpTransferType = 22,
    ftpOpDataPort = 27,
};

// Security codes of SetSecurity.
inline constexpr int kFtpSecurityExplicit = 5;
inline constexpr int kFtpSecurityImplicit = 16;
inline constexpr int kFtpSecuritySftp = 3;

// How an SFTP log-on trusts the server and proves itself. The server's key must be vouched
// for: by `hostKey` (a SHA256 fingerprint) when given, else by an exact entry in `knownHosts`.
// With a `keyFile` the log-on offers that key (its public half from "<keyFile>.pub" when
// present), the password then serving as its passphrase and as the fallback.
struct SftpLogOn {
    std::string knownHosts;
    std::string hostKey;
    std::string keyFile;
};

// Status codes of the progress and finished signals and of LastStatus(): 0 success; a server
// reply code (400..599) when the server refused; otherwise the curl error code (1..99).
inline constexpr int kFtpStatusNotLoggedIn = 530;

class FtpClient : public QObject {
    Q_OBJECT

public:
    explicit FtpClient(QObject* parent = nullptr);
    // Cancels what runs, drops what waits and closes the session.
    ~FtpClient() override;

    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    int State() const noexcept;

    // Secured mode of the next log-in: (5, 1) explicit FTPS, (16, 1) implicit FTPS, (3, 1)
    // SFTP, anything else plain FTP.
    void SetSecurity(int code, int onOff);
    FtpSecurity Security() const;
    // A CA file trusted beside the system's store ("" for the system store alone).
    void SetCAFile(const std::string& path);
    // Host key and key file of the next SFTP log-in.
    void SetSftpLogOn(const SftpLogOn& logOn);
    // Connect, reply and stall limit of every operation, in seconds (default 60).
    void SetTimeout(int seconds);

    // "host", "host:port", "[v6]:port"; default port 21, 990 for implicit FTPS. Connects and
    // logs in; an earlier session is closed first. Without a user the log-in is anonymous.
    void LogIn(const std::string& host);
    void LogIn(const std::string& host, const std::string& user, const std::string& password);

    // 0 text (ASCII), 1 binary; taken by the operations called after it.
    void SetTransferType(int type);
    int TransferType() const;
    // Passive (default) or active data connections; taken by the operations called after it.
    void SetPassive(bool passive);
    bool Passive() const;

    // "-lr <path>": the files of a folder, or of the folder part when the last part is a
    // pattern ("*", "?") or names a single file. Folders are left out. "r" lists in reverse
    // name order.
    void List(const std::string& command);
    int ListingCount() const;
    // Entry i, from 1.
    FtpListEntry ListingEntry(int i) const;
    std::vector<FtpListEntry> Listing() const;

    // Stores every file matching `localSource` (a folder and a pattern, quotes allowed:
    // "\"C:\\stage\\*.*\"") into `remoteFolder`, streamed from disk. Each stored file's remote
    // path goes to `results`, each failure to `errors`; both must outlive the operation.
    void Store(const std::string& localSource, const std::string& remoteFolder, FtpStringList& results,
               FtpStringList& errors);
    // Retrieves one remote file (quotes allowed) into `localFolder`, streamed to disk, under its
    // bare file name: a remote "../x" arrives as "x". The local path goes to `results`, a
    // failure to `errors`.
    void Retrieve(const std::string& remoteFile, const std::string& localFolder, FtpStringList& results,
                  FtpStringList& errors);
    void Delete(const std::string& remotePath);
    void LogOut();
    // The caller is done with the session for now: it stays open for the next caller and is
    // logged out once `keepOpenMs` pass without an operation (at once for 0).
    void Release(int keepOpenMs);

    // Cancels the running operation and drops those waiting.
    void Abort();
    bool Busy() const noexcept;
    // Blocks the calling thread until no operation runs or `limit` has passed; true when idle.
    bool WaitIdle(std::chrono::milliseconds limit) const;

    // The "SHA256:" fingerprint of the host key the server offered at the last SFTP log-in,
    // when it was checked against the known-hosts file (whether it was found there or not);
    // "" otherwise.
    std::string OfferedHostKey() const;

    // Status and final reply text of the last finished operation.
    int LastStatus() const noexcept;
    std::string LastReply() const;
    // Local port of the control connection (0 when none): names the connection in server logs.
    int LocalPort() const noexcept;

signals:
    void stateChanged(int state);
    // One server reply (status 0) or the end of an operation (its status); `count` is the byte
    // count for retrieve and store, the number of entries for a listing.
    void progress(int operation, int status, const std::string& reply, qint64 count);
    void finished(int operation, int status);
    // Every operation queued so far has finished: Busy() reads false.
    void idle();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace zendpost
