/*
 * Keeps an SQLite journal of claimed command files so requests outlive a crash of the program.
 * Claim stores a file's bytes and gives it an id. Per-item outcomes, failed attempts, pending
 * output paths and committed progress all hang off that id, and Close marks the request done and
 * drops its side tables. OldestOpen and OpenFiles find requests left unfinished, and Prune removes
 * old closed ones. Every public method takes the mutex through Lock. After a failure the database
 * is closed and later calls find db_ null and do nothing, returning 0 or empty.
 */
#include "commands/RequestJournal.h"

#include "log/LogMessages.h"

#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zendpost {

namespace {

// Seconds since the epoch with a fraction; the claimed and closed columns hold this, and Prune
// compares against the same scale.
double NowUnix()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// One prepared statement; binds by position from 1.
class Statement {
public:
    // When preparing fails, stmt_ stays null, so every bind is skipped and step and run return
    // false; callers see one failed run, not a crash.
    Statement(sqlite3* db, const char* sql)
    {
        if (db && sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
    }
    // Prepared once into `cache` and kept there: a statement run once per item.
    Statement(sqlite3* db, const char* sql, sqlite3_stmt*& cache) : cached_(true)
    {
        // The statement is prepared only while the cache is empty. It stays owned by the cache and
        // is finalized in CloseDb, not here.
        if (!cache && db && sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &cache, nullptr) != SQLITE_OK)
            cache = nullptr;
        stmt_ = cache;
    }
    // A cached statement is reset and unbound rather than finalized, so its next use starts with
    // no rows pending and no old values.
    ~Statement()
    {
        if (!cached_) {
            sqlite3_finalize(stmt_);
        } else if (stmt_) {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    Statement& bind(int i, std::int64_t v)
    {
        if (stmt_) sqlite3_bind_int64(stmt_, i, v);
        return *this;
    }
    Statement& bind(int i, double v)
    {
        if (stmt_) sqlite3_bind_double(stmt_, i, v);
        return *this;
    }
    Statement& bind(int i, const std::string& v)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so temporaries and strings that change
        // later may be bound.
        if (stmt_) sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& blob(int i, const std::string& v)
    {
        if (stmt_) sqlite3_bind_blob(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // True while a row is there.
    bool step() { return stmt_ && sqlite3_step(stmt_) == SQLITE_ROW; }
    // Runs a statement without rows; true when it succeeded.
    bool run() { return stmt_ && sqlite3_step(stmt_) == SQLITE_DONE; }
    std::int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
    std::string text(int col) const
    {
        // Read as a blob with its byte count, so embedded zero bytes survive. A NULL column gives
        // an empty string.
        const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    bool cached_ = false;
};

// Each request row is one claimed file, and a NULL closed marks it open. The other tables
// reference it with ON DELETE CASCADE, which acts only because Open turns foreign_keys on, so
// deleting a request removes all its rows. progress, seen and pending keep a rowid, which
// PendingFiles and ItemProgress sort on to return rows in the order added.
constexpr const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS request(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  file TEXT NOT NULL,
  content BLOB NOT NULL,
  claimed REAL NOT NULL,
  recoveries INTEGER NOT NULL DEFAULT 0,
  closed REAL,
  how TEXT);
CREATE TABLE IF NOT EXISTS item(
  request INTEGER NOT NULL REFERENCES request(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  resultaat INTEGER NOT NULL,
  melding TEXT NOT NULL,
  result_pog INTEGER NOT NULL,
  bestanden TEXT NOT NULL,
  PRIMARY KEY(request, position)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS progress(
  request INTEGER NOT NULL REFERENCES request(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  bestanden TEXT NOT NULL DEFAULT '',
  PRIMARY KEY(request, position));
CREATE TABLE IF NOT EXISTS seen(
  request INTEGER NOT NULL REFERENCES request(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  list TEXT NOT NULL,
  msgid TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS attempt(
  request INTEGER NOT NULL REFERENCES request(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  failed INTEGER NOT NULL,
  PRIMARY KEY(request, position)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS pending(
  request INTEGER NOT NULL REFERENCES request(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  path TEXT NOT NULL);
)SQL";

} // namespace

RequestJournal::RequestJournal(const std::filesystem::path& file) : file_(file)
{
    // With no path nothing is opened; db_ stays null and every call is a no-op.
    if (file_.empty()) return;
    std::string damage;
    // Returns here when the journal opened, or when it failed for a reason other than damage; Fail
    // has already logged and closed that case.
    if (Open(damage) || damage.empty()) return;

    // A journal that is no database any more (cut short, overwritten) is kept aside for a
    // look later and a new one begun; what it held is found again in the command folder.
    CloseDb();
    db_ = nullptr;
    const std::string stamp = DamageStamp();
    std::filesystem::path aside = file_;
    aside += ".damaged-" + stamp;
    std::error_code ec;
    // On rename failure the journal stays closed (db_ null) for this object's life.
    std::filesystem::rename(file_, aside, ec);
    if (ec) {
        LogMessage("Request journal " + file_.string() + " is damaged (" + damage + ") and cannot be put aside (" +
                       ec.message() + "); requests are not kept across a crash.",
                   "RequestJournal", 0, 0, "ZENDPOST", lvlCritical, false);
        return;
    }
    // Errors are ignored here: either file may not exist. The kept copy is moved together with its
    // -wal and -shm files.
    for (const char* part : {"-wal", "-shm"}) {
        std::filesystem::path from = file_;
        from += part;
        std::filesystem::path to = aside;
        to += part;
        std::filesystem::rename(from, to, ec);
    }
    LogMessage("Request journal " + file_.string() + " is damaged (" + damage + "); kept as " + aside.filename().string() +
                   ", a new one started. Requests in the command folder are taken up again.",
               "RequestJournal", 0, 0, "ZENDPOST", lvlCritical, false);
    std::string again;
    if (Open(again)) {
        // Reported once through TakeDamageNotice, so the caller takes up the folder's requests
        // again.
        damagedAtStart_ = true;
    } else if (!again.empty()) {
        Fail("open");
    }
}

bool RequestJournal::Open(std::string& damage)
{
    // Created owner-only: it holds whole command files, passwords scrambled but present.
    if (const int fd = ::open(file_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600); fd >= 0) {
        ::fchmod(fd, 0600);
        // A file with bytes but no database header (zeroed, written over) would be taken for
        // an empty database.
        static constexpr char kHeader[] = "SQLite format 3";
        char head[sizeof kHeader] = {};
        const ssize_t n = ::pread(fd, head, sizeof head, 0);
        ::close(fd);
        // Reads 16 bytes, the 15-character text plus its terminating zero. An empty file (n == 0)
        // passes as a new database. A 10-byte file gives n = 10 < 16 and counts as damaged. When
        // ::open fails, the check is skipped and SQLite reports the problem.
        if (n > 0 && (n < static_cast<ssize_t>(sizeof head) || std::memcmp(head, kHeader, sizeof head) != 0)) {
            damage = "no database header";
            return false;
        }
    }
    if (sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
        Fail("open");
        return false;
    }
    // Waits up to 5000 ms on a lock held by another connection before a statement fails as busy.
    sqlite3_busy_timeout(db_, 5000);
    const auto damaged = [this] {
        // The mask reduces an extended result code to its primary code, so every corrupt variant
        // compares equal to SQLITE_CORRUPT.
        const int code = sqlite3_errcode(db_) & 0xff;
        return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
    };
    if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=NORMAL") || !Exec("PRAGMA foreign_keys=ON") ||
        !Exec(kSchema)) {
        // Only corrupt or not-a-database results count as damage and make the constructor set the
        // file aside; other errors close the journal through Fail with damage left empty.
        if (damaged()) {
            damage = sqlite3_errmsg(db_);
            return false;
        }
        Fail("prepare");
        return false;
    }
    // A file cut short can still open; its pages tell.
    Statement check(db_, "PRAGMA quick_check");
    if (!check.step()) {
        // With no row and no damage the check has nothing to say and the journal is used. An error
        // message becomes damage.
        damage = damaged() || !check.ok() ? std::string(sqlite3_errmsg(db_)) : std::string();
        if (damage.empty()) return true;
        return false;
    }
    // The first row is "ok" for a sound file; otherwise it is the first problem found, and it
    // becomes the damage reason.
    if (const std::string verdict = check.text(0); verdict != "ok") {
        damage = verdict;
        return false;
    }
    return true;
}

std::string RequestJournal::DamageStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    // Local time to the second as 14 digits, appended to the kept file's name.
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return text;
}

bool RequestJournal::TakeDamageNotice()
{
    const auto lock = Lock();
    // True only on the first call after a restart that set the file aside; it reads false after
    // that.
    return std::exchange(damagedAtStart_, false);
}

RequestJournal::~RequestJournal()
{
    CloseDb();
}

RequestJournal::Flushed::Flushed(RequestJournal& journal) : journal_(journal)
{
    // For this scope, commits wait for the disk. Claim, CountRecovery, Close, AddPendingFile and
    // CommitProgress use it; ItemDecided and ItemAttemptFailed stay at NORMAL.
    journal_.Exec("PRAGMA synchronous=FULL");
}

RequestJournal::Flushed::~Flushed()
{
    journal_.Exec("PRAGMA synchronous=NORMAL");
}

void RequestJournal::CloseDb()
{
    sqlite3_finalize(insertItem_);
    insertItem_ = nullptr;
    // The cached outcomes belong to the connection being closed and are dropped with it.
    decided_ = {};
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
}

bool RequestJournal::Exec(const char* sql)
{
    return db_ && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool RequestJournal::IsOpen() const
{
    const auto lock = Lock();
    return db_ != nullptr;
}

std::unique_lock<std::mutex> RequestJournal::Lock() const
{
    std::unique_lock lock(mutex_);
    // A failure recorded on another thread is logged here, the first time the owner thread takes
    // the lock.
    if (!deferredFailure_.empty() && std::this_thread::get_id() == owner_) {
        LogMessage(std::exchange(deferredFailure_, std::string()), "RequestJournal", 0, 0, "ZENDPOST", lvlCritical,
                   false);
    }
    return lock;
}

void RequestJournal::Fail(const char* what)
{
    // With db_ null there is no connection to ask; the reason then given is a failed allocation.
    const std::string reason = db_ ? sqlite3_errmsg(db_) : "out of memory";
    std::string text = "Request journal " + file_.string() + " unusable (" + what + ": " + reason +
                       "); requests are not kept across a crash.";
    // The log shows in the window: only its own thread writes there.
    if (std::this_thread::get_id() == owner_)
        LogMessage(text, "RequestJournal", 0, 0, "ZENDPOST", lvlCritical, false);
    else
        deferredFailure_ = std::move(text);
    // Closing makes every later call a no-op. Callers test db_ before calling Fail so a closed
    // journal is not reported twice.
    CloseDb();
    db_ = nullptr;
}

std::int64_t RequestJournal::Claim(const std::string& file, const std::string& content)
{
    const auto lock = Lock();
    const Flushed flushed(*this);
    Statement st(db_, "INSERT INTO request(file, content, claimed) VALUES(?, ?, ?)");
    // Returns 0 on failure. AUTOINCREMENT ids start at 1, so 0 never names a request, and the
    // methods below ignore id 0.
    if (!st.bind(1, file).blob(2, content).bind(3, NowUnix()).run()) {
        if (db_) Fail("claim");
        return 0;
    }
    return sqlite3_last_insert_rowid(db_);
}

void RequestJournal::Unclaim(std::int64_t id)
{
    const auto lock = Lock();
    // The cascade removes any rows of other tables for this id too.
    Statement(db_, "DELETE FROM request WHERE id = ?").bind(1, id).run();
}

std::int32_t RequestJournal::CountRecovery(std::int64_t id)
{
    const auto lock = Lock();
    const Flushed flushed(*this);
    // Returns the new count, 1 after the first recovery; returns 0 when the journal is closed or
    // the id is gone.
    Statement(db_, "UPDATE request SET recoveries = recoveries + 1 WHERE id = ?").bind(1, id).run();
    // Taken up again, every unfinished item has all its attempts again.
    Statement(db_, "DELETE FROM attempt WHERE request = ?").bind(1, id).run();
    Statement st(db_, "SELECT recoveries FROM request WHERE id = ?");
    st.bind(1, id);
    return st.step() ? static_cast<std::int32_t>(st.integer(0)) : 0;
}

void RequestJournal::ItemDecided(std::int64_t id, const Outcome& o)
{
    const auto lock = Lock();
    if (id == 0) return;
    // Kept across a crash of the program without waiting for the disk (see Flushed).
    {
        Statement st(db_,
                     "INSERT OR REPLACE INTO item(request, position, resultaat, melding, result_pog, bestanden) "
                     "VALUES(?, ?, ?, ?, ?, ?)",
                     insertItem_);
        // INSERT OR REPLACE: deciding the same position again overwrites the earlier outcome.
        st.bind(1, id).bind(2, std::int64_t{o.position}).bind(3, std::int64_t{o.resultaat}).bind(4, o.melding);
        if (!st.bind(5, std::int64_t{o.result_pog}).bind(6, o.bestanden).run()) {
            if (db_) Fail("item");
            return;
        }
    }
    // The cache is updated only while it holds this request. For another id, the next DecidedItem
    // reloads from the table, so the two never disagree.
    if (decided_.id == id) decided_.items[o.position] = o;
}

void RequestJournal::ItemAttemptFailed(std::int64_t id, std::int32_t position, std::int32_t failed)
{
    const auto lock = Lock();
    if (id == 0) return;
    // A note for onlookers: kept without waiting for the disk, like an outcome.
    Statement st(db_, "INSERT OR REPLACE INTO attempt(request, position, failed) VALUES(?, ?, ?)");
    // One row per position holding the latest failure count; CountRecovery and Close delete it.
    if (!st.bind(1, id).bind(2, std::int64_t{position}).bind(3, std::int64_t{failed}).run() && db_) Fail("attempt");
}

void RequestJournal::Close(std::int64_t id, const std::string& how)
{
    const auto lock = Lock();
    if (id == 0) return;
    // Dropped before the update so a closed request is not served from memory.
    if (decided_.id == id) decided_ = {};
    const Flushed flushed(*this);
    Statement st(db_, "UPDATE request SET closed = ?, how = ? WHERE id = ?");
    // The request row and its item outcomes stay until Prune removes them. The deletes below run
    // even when this update failed; after Fail they do nothing.
    if (!st.bind(1, NowUnix()).bind(2, how).bind(3, id).run() && db_) Fail("close");
    // What only served the unfinished request can go now.
    Statement(db_, "DELETE FROM pending WHERE request = ?").bind(1, id).run();
    Statement(db_, "DELETE FROM seen WHERE request = ?").bind(1, id).run();
    Statement(db_, "DELETE FROM progress WHERE request = ?").bind(1, id).run();
    Statement(db_, "DELETE FROM attempt WHERE request = ?").bind(1, id).run();
}

std::optional<RequestJournal::OpenRequest> RequestJournal::OldestOpen()
{
    const auto lock = Lock();
    // The lowest open id is the request claimed first.
    Statement st(db_, "SELECT id, file, content, recoveries FROM request WHERE closed IS NULL ORDER BY id LIMIT 1");
    if (!st.step()) return std::nullopt;
    return OpenRequest{st.integer(0), st.text(1), st.text(2), static_cast<std::int32_t>(st.integer(3))};
}

std::optional<RequestJournal::Outcome> RequestJournal::DecidedItem(std::int64_t id, std::int32_t position)
{
    const auto lock = Lock();
    if (id == 0) return std::nullopt;
    // Asked for every item of a request, twice: the request's outcomes are read once.
    if (decided_.id != id) {
        // Only one request is cached at a time: asking for positions 1, 2 and 3 of request 7 runs
        // one SELECT, while asking for request 8 next replaces the cache.
        decided_ = {id, {}};
        Statement st(db_, "SELECT position, resultaat, melding, result_pog, bestanden FROM item WHERE request = ?");
        st.bind(1, id);
        while (st.step()) {
            const auto at = static_cast<std::int32_t>(st.integer(0));
            decided_.items[at] = Outcome{at, static_cast<std::int16_t>(st.integer(1)), st.text(2),
                                         static_cast<std::int16_t>(st.integer(3)), st.text(4)};
        }
    }
    const auto it = decided_.items.find(position);
    if (it == decided_.items.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> RequestJournal::OpenFiles()
{
    const auto lock = Lock();
    std::vector<std::string> files;
    // Names of all unfinished requests, in no set order.
    Statement st(db_, "SELECT file FROM request WHERE closed IS NULL");
    while (st.step()) files.push_back(st.text(0));
    return files;
}

void RequestJournal::AddPendingFile(std::int64_t id, std::int32_t position, const std::string& path)
{
    const auto lock = Lock();
    if (id == 0) return;
    const Flushed flushed(*this);
    Statement st(db_, "INSERT INTO pending(request, position, path) VALUES(?, ?, ?)");
    if (!st.bind(1, id).bind(2, std::int64_t{position}).bind(3, path).run() && db_) Fail("pending");
}

std::vector<std::string> RequestJournal::PendingFiles(std::int64_t id, std::int32_t position)
{
    const auto lock = Lock();
    std::vector<std::string> files;
    // Ordered by rowid, so paths come back in the order AddPendingFile added them.
    Statement st(db_, "SELECT path FROM pending WHERE request = ? AND position = ? ORDER BY rowid");
    st.bind(1, id).bind(2, std::int64_t{position});
    while (st.step()) files.push_back(st.text(0));
    return files;
}

void RequestJournal::ClearPendingFiles(std::int64_t id, std::int32_t position)
{
    const auto lock = Lock();
    Statement(db_, "DELETE FROM pending WHERE request = ? AND position = ?").bind(1, id).bind(2, std::int64_t{position}).run();
}

void RequestJournal::CommitProgress(std::int64_t id, std::int32_t position, const std::string& bestanden,
                                    const std::vector<std::pair<std::string, std::string>>& seen)
{
    const auto lock = Lock();
    if (id == 0 || !db_) return;
    const Flushed flushed(*this);
    // One transaction: the files count as reported exactly when their messages count as handled.
    if (!Exec("BEGIN IMMEDIATE")) {
        Fail("progress");
        return;
    }
    // Creates the row with an empty bestanden on the first commit for a position, and leaves an
    // existing row alone.
    bool ok = Statement(db_, "INSERT OR IGNORE INTO progress(request, position) VALUES(?, ?)")
                  .bind(1, id)
                  .bind(2, std::int64_t{position})
                  .run();
    // Appends, so committing "a;" and then "b;" leaves "a;b;".
    ok = ok && Statement(db_, "UPDATE progress SET bestanden = bestanden || ? WHERE request = ? AND position = ?")
                   .bind(1, bestanden)
                   .bind(2, id)
                   .bind(3, std::int64_t{position})
                   .run();
    for (const auto& [list, msgid] : seen) {
        // Once ok is false, && skips the remaining statements; they are not even prepared.
        ok = ok && Statement(db_, "INSERT INTO seen(request, position, list, msgid) VALUES(?, ?, ?, ?)")
                       .bind(1, id)
                       .bind(2, std::int64_t{position})
                       .bind(3, list)
                       .bind(4, msgid)
                       .run();
    }
    ok = ok && Statement(db_, "DELETE FROM pending WHERE request = ? AND position = ?")
                   .bind(1, id)
                   .bind(2, std::int64_t{position})
                   .run();
    // A failed step or commit undoes the whole transaction, then closes the journal.
    if (!ok || !Exec("COMMIT")) {
        Exec("ROLLBACK");
        Fail("progress");
    }
}

RequestJournal::Progress RequestJournal::ItemProgress(std::int64_t id, std::int32_t position)
{
    const auto lock = Lock();
    Progress p;
    {
        Statement st(db_, "SELECT bestanden FROM progress WHERE request = ? AND position = ?");
        st.bind(1, id).bind(2, std::int64_t{position});
        // No row means nothing was committed: bestanden stays empty.
        if (st.step()) p.bestanden = st.text(0);
    }
    Statement st(db_, "SELECT list, msgid FROM seen WHERE request = ? AND position = ? ORDER BY rowid");
    st.bind(1, id).bind(2, std::int64_t{position});
    while (st.step()) p.seen.emplace_back(st.text(0), st.text(1));
    return p;
}

void RequestJournal::Prune(double cutoffUnixSeconds)
{
    const auto lock = Lock();
    // Open requests are never removed, however old; the cascade removes the outcomes of those that
    // are.
    Statement(db_, "DELETE FROM request WHERE closed IS NOT NULL AND closed < ?").bind(1, cutoffUnixSeconds).run();
}

} // namespace zendpost
