#include "SqliteDb.h"

#include "RunError.h"

#include <sqlite3.h>

#include <utility>

namespace veldar {

namespace {

[[noreturn]] void Fail(sqlite3* db, int rc, std::string_view context = {})
{
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (!context.empty()) msg += " (" + std::string(context) + ")";
    throw RunError(rc, "SQLite", msg);
}

} // namespace

std::string QuoteIdent(std::string_view name)
{
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string QuoteLiteral(std::string_view text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

SqlStatement::SqlStatement(sqlite3* db, std::string_view sql) : db_(db)
{
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) Fail(db, rc, sql);
}

SqlStatement::SqlStatement(SqlStatement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

SqlStatement& SqlStatement::operator=(SqlStatement&& other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(stmt_);
        db_ = std::exchange(other.db_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

SqlStatement::~SqlStatement() { sqlite3_finalize(stmt_); }

SqlStatement& SqlStatement::bind(int index, const DbValue& value)
{
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(value)) rc = sqlite3_bind_null(stmt_, index);
    else if (auto* i = std::get_if<std::int64_t>(&value)) rc = sqlite3_bind_int64(stmt_, index, *i);
    else if (auto* d = std::get_if<double>(&value)) rc = sqlite3_bind_double(stmt_, index, *d);
    else if (auto* s = std::get_if<std::string>(&value))
        rc = sqlite3_bind_text64(stmt_, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    else if (auto* b = std::get_if<std::vector<unsigned char>>(&value))
        rc = sqlite3_bind_blob64(stmt_, index, b->data(), b->size(), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) Fail(db_, rc);
    return *this;
}

SqlStatement& SqlStatement::bindColumn(int index, const SqlStatement& from, int column)
{
    int rc = sqlite3_bind_value(stmt_, index, sqlite3_column_value(from.stmt_, column));
    if (rc != SQLITE_OK) Fail(db_, rc);
    return *this;
}

bool SqlStatement::step()
{
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The extended code tells a CHECK from a UNIQUE or FOREIGN KEY failure.
    int ext = sqlite3_extended_errcode(db_);
    std::string msg = sqlite3_errmsg(db_);
    sqlite3_reset(stmt_);
    throw RunError(ext, "SQLite", msg);
}

void SqlStatement::reset()
{
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int SqlStatement::columnCount() const { return sqlite3_column_count(stmt_); }

std::string SqlStatement::columnName(int column) const
{
    const char* n = sqlite3_column_name(stmt_, column);
    return n ? n : "";
}

DbValue SqlStatement::column(int column) const
{
    switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
    case SQLITE_FLOAT: return sqlite3_column_double(stmt_, column);
    case SQLITE_TEXT: return columnText(column);
    case SQLITE_BLOB: {
        auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt_, column));
        return std::vector<unsigned char>(p, p + sqlite3_column_bytes(stmt_, column));
    }
    default: return std::monostate{};
    }
}

std::string SqlStatement::columnText(int column) const
{
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string{};
}

std::int64_t SqlStatement::columnInt(int column) const { return sqlite3_column_int64(stmt_, column); }

SqlDatabase SqlDatabase::open(const std::filesystem::path& file, bool create)
{
    SqlDatabase db;
    int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    int rc = sqlite3_open_v2(file.c_str(), &db.db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = db.db_ ? sqlite3_errmsg(db.db_) : sqlite3_errstr(rc);
        sqlite3_close(db.db_);
        db.db_ = nullptr;
        throw RunError(rc, "SQLite", msg + ": " + file.string());
    }
    sqlite3_extended_result_codes(db.db_, 1);
    sqlite3_busy_timeout(db.db_, 5000);
    db.exec("PRAGMA foreign_keys=ON");
    return db;
}

SqlDatabase::SqlDatabase(SqlDatabase&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), functions_(std::move(other.functions_)) {}

SqlDatabase& SqlDatabase::operator=(SqlDatabase&& other) noexcept
{
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
        functions_ = std::move(other.functions_);
    }
    return *this;
}

SqlDatabase::~SqlDatabase() { close(); }

void SqlDatabase::close()
{
    if (!db_) return;
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

void SqlDatabase::exec(std::string_view sql)
{
    char* err = nullptr;
    std::string text(sql);
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        throw RunError(sqlite3_extended_errcode(db_), "SQLite", msg);
    }
}

SqlStatement SqlDatabase::prepare(std::string_view sql) { return SqlStatement(db_, sql); }

DbValue SqlDatabase::scalar(std::string_view sql, const std::vector<DbValue>& params)
{
    auto st = prepare(sql);
    for (std::size_t i = 0; i < params.size(); ++i) st.bind(static_cast<int>(i) + 1, params[i]);
    return st.step() ? st.column(0) : DbValue{};
}

void SqlDatabase::attach(const std::filesystem::path& file, std::string_view schema)
{
    auto st = prepare("ATTACH ?1 AS " + QuoteIdent(schema));
    st.bind(1, file.string());
    st.step();
}

std::int64_t SqlDatabase::changes() const { return sqlite3_changes64(db_); }

void SqlDatabase::defineFunction(std::string_view name, std::function<bool()> function)
{
    functions_.push_back(std::make_unique<std::function<bool()>>(std::move(function)));
    auto call = [](sqlite3_context* context, int, sqlite3_value**) {
        auto* f = static_cast<std::function<bool()>*>(sqlite3_user_data(context));
        sqlite3_result_int(context, (*f)() ? 1 : 0);
    };
    int rc = sqlite3_create_function_v2(db_, std::string(name).c_str(), 0, SQLITE_UTF8, functions_.back().get(), call,
                                        nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) Fail(db_, rc, name);
}

bool SqlDatabase::hasTable(std::string_view table, std::string_view schema)
{
    return !std::holds_alternative<std::monostate>(
        scalar("SELECT name FROM " + QuoteIdent(schema) + ".sqlite_schema WHERE type='table' AND name=?1 COLLATE NOCASE",
               {std::string(table)}));
}

std::vector<std::string> SqlDatabase::tables(std::string_view schema)
{
    std::vector<std::string> out;
    auto st = prepare("SELECT name FROM " + QuoteIdent(schema) +
                      ".sqlite_schema WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid");
    while (st.step()) out.push_back(st.columnText(0));
    return out;
}

std::vector<std::string> SqlDatabase::columns(std::string_view table, std::string_view schema)
{
    std::vector<std::string> out;
    auto st = prepare("SELECT name FROM pragma_table_info(?1, ?2)");
    st.bind(1, std::string(table)).bind(2, std::string(schema));
    while (st.step()) out.push_back(st.columnText(0));
    return out;
}

} // namespace veldar
