#pragma once
// The request journal: a request exists on disk from the moment its command file is taken
// until its result file is in place. Kept in SQLite (WAL, synchronous FULL) in the working
// folder; requesters never read it.
//
// The list nodes carry the journal's numbers: a header node's item data is its request id,
// an item node's item data its position (from 1) in the request.
//
// Nothing here throws: a journal that cannot be opened or written logs once and the program
// runs on without it (as it did before there was one).
//
// Safe from any thread: a receive notes the files it stores from its worker thread. A failure
// met on another thread than the one that opened the journal is logged by that one, at its
// next call.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace zendpost {

class RequestJournal {
public:
    // What was decided for one item.
    struct Outcome {
        std::int32_t position = 0;
        std::int16_t resultaat = 0;
        std::string melding;
        std::int16_t result_pog = 0;
        std::string bestanden;
        bool operator==(const Outcome&) const = default;
    };
    // A request that was taken but never answered.
    struct OpenRequest {
        std::int64_t id = 0;
        std::string file;    // the command file's name when it was taken (".ini")
        std::string content; // its bytes as read then
        std::int32_t recoveries = 0;
    };
    // What an unfinished receive item already stored, reported and marked handled.
    struct Progress {
        std::string bestanden;
        std::vector<std::pair<std::string, std::string>> seen; // handled-list file, Message-ID
    };

    // An empty path gives a journal that records nothing.
    explicit RequestJournal(const std::filesystem::path& file);
    ~RequestJournal();
    RequestJournal(const RequestJournal&) = delete;
    RequestJournal& operator=(const RequestJournal&) = delete;

    bool IsOpen() const;
    // True once when the journal was found damaged at this start and a new one begun: the
    // requests it held are known only from the command folder now.
    bool TakeDamageNotice();
    const std::filesystem::path& File() const noexcept { return file_; }

    // A command file is taken: its bytes are kept. Returns the request id, 0 without journal.
    std::int64_t Claim(const std::string& file, const std::string& content);
    // The claim did not happen after all (the rename was refused): forget it.
    void Unclaim(std::int64_t id);
    // Counts a recovery; returns the number so far.
    std::int32_t CountRecovery(std::int64_t id);
    void ItemDecided(std::int64_t id, const Outcome& outcome);
    // An attempt at an item failed and another follows: `failed` attempts are used up. Read
    // by other processes that show what is in progress; a take-up starts the count afresh.
    void ItemAttemptFailed(std::int64_t id, std::int32_t position, std::int32_t failed);
    // The request is answered (result file in place) or ended without one.
    void Close(std::int64_t id, const std::string& how);

    std::optional<OpenRequest> OldestOpen();
    std::optional<Outcome> DecidedItem(std::int64_t id, std::int32_t position);
    // Command-file names of every open request (the clean-up leaves them).
    std::vector<std::string> OpenFiles();

    // Receive items: files stored by an attempt not yet committed, and what committed.
    void AddPendingFile(std::int64_t id, std::int32_t position, const std::string& path);
    std::vector<std::string> PendingFiles(std::int64_t id, std::int32_t position);
    void ClearPendingFiles(std::int64_t id, std::int32_t position);
    // Moves the pending files into the item's progress together with the handled ids.
    void CommitProgress(std::int64_t id, std::int32_t position, const std::string& bestanden,
                        const std::vector<std::pair<std::string, std::string>>& seen);
    Progress ItemProgress(std::int64_t id, std::int32_t position);

    // Drops closed requests closed before `cutoff` (seconds since the epoch).
    void Prune(double cutoffUnixSeconds);

private:
    // Held through every public call; logs a failure another thread met.
    std::unique_lock<std::mutex> Lock() const;
    bool Exec(const char* sql);
    void CloseDb();
    // Commits in its scope reach the disk before they return: the claim, the answer and what
    // a receive stored are never taken back by a power cut. Other commits (an item's
    // outcome) survive a crash of the program without waiting for the disk; the next flushed
    // commit takes them along.
    class Flushed {
    public:
        explicit Flushed(RequestJournal& journal);
        ~Flushed();
        Flushed(const Flushed&) = delete;
        Flushed& operator=(const Flushed&) = delete;

    private:
        RequestJournal& journal_;
    };
    // Opens and prepares the file; false with `damage` set when it is no usable database.
    bool Open(std::string& damage);
    static std::string DamageStamp();
    void Fail(const char* what);

    std::filesystem::path file_;
    sqlite3* db_ = nullptr;
    mutable std::mutex mutex_;
    std::thread::id owner_ = std::this_thread::get_id();
    mutable std::string deferredFailure_;
    bool damagedAtStart_ = false;
    sqlite3_stmt* insertItem_ = nullptr;
    // The outcomes of the request asked about last.
    struct Decided {
        std::int64_t id = 0;
        std::unordered_map<std::int32_t, Outcome> items;
    };
    Decided decided_;
};

} // namespace zendpost
