#include "commands/JournalView.h"

#include <sqlite3.h>

#include <memory>
#include <system_error>

namespace zendpost {

namespace {

struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct Finalize {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;
using Stmt = std::unique_ptr<sqlite3_stmt, Finalize>;

Stmt Prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return nullptr;
    return Stmt(st);
}

std::string Text(sqlite3_stmt* st, int col)
{
    const auto* p = static_cast<const char*>(sqlite3_column_blob(st, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, col))) : std::string();
}

bool HasTable(sqlite3* db, const char* name)
{
    const Stmt st = Prepare(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    if (!st) return false;
    sqlite3_bind_text(st.get(), 1, name, -1, SQLITE_STATIC);
    return sqlite3_step(st.get()) == SQLITE_ROW;
}

std::vector<JournalSnapshot::Request> Requests(sqlite3* db, const char* sql, int limit)
{
    std::vector<JournalSnapshot::Request> found;
    const Stmt st = Prepare(db, sql);
    if (!st) return found;
    if (limit >= 0) sqlite3_bind_int(st.get(), 1, limit);
    while (sqlite3_step(st.get()) == SQLITE_ROW) {
        JournalSnapshot::Request r;
        r.id = sqlite3_column_int64(st.get(), 0);
        r.file = Text(st.get(), 1);
        r.content = Text(st.get(), 2);
        r.claimed = sqlite3_column_double(st.get(), 3);
        if (sqlite3_column_type(st.get(), 4) != SQLITE_NULL) r.closed = sqlite3_column_double(st.get(), 4);
        r.how = Text(st.get(), 5);
        found.push_back(std::move(r));
    }
    return found;
}

void AddOutcomes(sqlite3* db, JournalSnapshot::Request& r, bool withAttempts)
{
    if (const Stmt st = Prepare(db, "SELECT position, resultaat, melding, result_pog FROM item WHERE request = ?")) {
        sqlite3_bind_int64(st.get(), 1, r.id);
        while (sqlite3_step(st.get()) == SQLITE_ROW) {
            r.decided[sqlite3_column_int(st.get(), 0)] = {static_cast<std::int16_t>(sqlite3_column_int(st.get(), 1)),
                                                          Text(st.get(), 2),
                                                          static_cast<std::int16_t>(sqlite3_column_int(st.get(), 3))};
        }
    }
    if (!withAttempts) return;
    if (const Stmt st = Prepare(db, "SELECT position, failed FROM attempt WHERE request = ?")) {
        sqlite3_bind_int64(st.get(), 1, r.id);
        while (sqlite3_step(st.get()) == SQLITE_ROW)
            r.failed[sqlite3_column_int(st.get(), 0)] = sqlite3_column_int(st.get(), 1);
    }
}

} // namespace

std::optional<JournalSnapshot> ReadJournal(const std::filesystem::path& file, int lastClosed, std::string& why)
{
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return JournalSnapshot{};

    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr);
    Db db(raw);
    if (rc != SQLITE_OK) {
        why = raw ? sqlite3_errmsg(raw) : "out of memory";
        return std::nullopt;
    }
    // The writer holds its locks for moments only.
    sqlite3_busy_timeout(db.get(), 5000);
    // One transaction: the requests and their outcomes as of one moment.
    if (sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
        !HasTable(db.get(), "request")) {
        why = sqlite3_errmsg(db.get());
        if (why == "not an error") why = "no request journal";
        return std::nullopt;
    }
    const bool withAttempts = HasTable(db.get(), "attempt");
    JournalSnapshot snapshot;
    snapshot.open = Requests(db.get(),
                             "SELECT id, file, content, claimed, closed, how FROM request WHERE closed IS NULL ORDER BY id",
                             -1);
    snapshot.answered = Requests(db.get(),
                                 "SELECT id, file, content, claimed, closed, how FROM request WHERE closed IS NOT NULL "
                                 "ORDER BY closed DESC, id DESC LIMIT ?",
                                 lastClosed);
    for (auto* list : {&snapshot.open, &snapshot.answered})
        for (JournalSnapshot::Request& r : *list) AddOutcomes(db.get(), r, withAttempts && !r.closed);
    sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr);
    return snapshot;
}

} // namespace zendpost
