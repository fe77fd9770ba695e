#pragma once
// The IMAP client: one folder of an IMAP mailbox read the way the POP3 client reads a
// mailbox. Operations return at once and run in order on the client's worker thread; results
// come back as queued signals and Busy() stays true until they are done.
//
// Messages are numbered by their UID. The folder is opened read-only for listing and fetching,
// so that reading leaves no flag behind; only Delete opens it for changes. A message is known
// for good by the folder's UIDVALIDITY and its UID (its Uidl(): "IMAP <uidvalidity>/<uid>"),
// and a fetch of a folder whose UIDVALIDITY changed during the session fails.

#include "ReceiveClient.h"

#include <cstdint>
#include <mutex>
#include <set>

namespace zendpost {

class ImapClient final : public ReceiveClient {
    Q_OBJECT

public:
    explicit ImapClient(QObject* parent = nullptr);
    ~ImapClient() override;

    // Read at the next log-on: the folder to read ("INBOX" when empty), and where handled
    // messages go instead of being deleted ("" deletes them).
    void SetFolder(const std::string& folder);
    void SetMoveTo(const std::string& folder);

    // Connects, logs on and opens the folder; the state becomes 2 on success. A port of 0 or
    // less takes the default of the security setting (143, or 993 for "TLS"). A folder that
    // does not exist fails the log-on.
    void LogOn(const std::string& host, const std::string& account, const std::string& password,
               int port = 0) override;
    // FetchHeaders numbers the messages by UID; Delete marks the message \Deleted or moves it
    // to the move-to folder; LogOff expunges the messages Delete marked (only those) and ends
    // the session.

private:
    void RunLogOn(const Options& options, const std::string& folderSetting, const std::string& moveToSetting,
                  const std::string& host, const std::string& account, const std::string& password, int port);
    void RunFetchHeaders() override;
    void RunFetchMessage(int number, const std::string& attachmentDir, bool overwrite) override;
    void RunDelete(int number) override;
    void RunLogOff() override;

    // Sends `command` (a complete IMAP command without tag) on the session; its untagged
    // replies go to `replies`.
    CurlOutcome Command(const std::string& command, std::string* replies = nullptr);
    // The URL of one message (or of the folder when `uid` is 0), bound to the UIDVALIDITY.
    std::string MessageUrl(std::uint32_t uid, const std::string& section = {}) const;
    bool RequireMessage(int number);

    std::mutex settingsMutex_;
    std::string folderSetting_;
    std::string moveToSetting_;
    // Worker-thread state of the session.
    std::string folder_;
    std::string moveTo_;
    std::string uidValidity_;
    bool writable_ = false;
    bool uidPlus_ = false;
    bool move_ = false;
    std::set<int> uids_;
    std::set<int> marked_;
};

// An IMAP quoted string.
std::string ImapQuoted(const std::string& text);
// The folder name as a URL path (everything but letters, digits, "/", "-", ".", "_" and "~"
// percent-encoded).
std::string ImapUrlPath(const std::string& folder);
// The untagged replies "* n EXISTS" and "[UIDVALIDITY n]" of a SELECT or EXAMINE; -1 and ""
// when absent.
int ImapExists(const std::string& replies);
std::string ImapUidValidity(const std::string& replies);
// The (UID, RFC822.SIZE) pairs of FETCH replies, in the order given.
std::vector<std::pair<std::uint32_t, std::int64_t>> ImapFetchSizes(const std::string& replies);
// The capability words of CAPABILITY replies, upper-cased.
std::set<std::string> ImapCapabilities(const std::string& replies);
// The UIDs of a "* SEARCH" reply.
std::set<std::uint32_t> ImapSearch(const std::string& replies);

} // namespace zendpost
