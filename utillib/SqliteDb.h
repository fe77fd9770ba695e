#pragma once
// The embedded database under the recordsets and the database builder: SQLite, opened with
// foreign keys enforced. Statements bind their values; identifiers from outside are quoted.
// Failures raise RunError with SQLite's result code as the number.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace veldar {

// One value of a column: null, integer, real, text or bytes.
using DbValue = std::variant<std::monostate, std::int64_t, double, std::string, std::vector<unsigned char>>;

// "name" with inner quotes doubled: an identifier that cannot change what the SQL does.
std::string QuoteIdent(std::string_view name);
// 'text' with inner quotes doubled, for the few places SQL takes no bound value (DEFAULT).
std::string QuoteLiteral(std::string_view text);

class SqlStatement {
public:
    SqlStatement(sqlite3* db, std::string_view sql);
    SqlStatement(SqlStatement&& other) noexcept;
    SqlStatement& operator=(SqlStatement&& other) noexcept;
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;
    ~SqlStatement();

    // Parameters from 1.
    SqlStatement& bind(int index, const DbValue& value);
    // Binds column `column` of the current row of `from` as it is, whatever its type.
    SqlStatement& bindColumn(int index, const SqlStatement& from, int column);
    // True while it delivers a row; false when done.
    bool step();
    void reset();

    int columnCount() const;
    std::string columnName(int column) const;
    DbValue column(int column) const;
    std::string columnText(int column) const;
    std::int64_t columnInt(int column) const;

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

class SqlDatabase {
public:
    SqlDatabase() = default;
    // Raises RunError when the file cannot be opened (or, without `create`, does not exist).
    static SqlDatabase open(const std::filesystem::path& file, bool create);
    SqlDatabase(SqlDatabase&& other) noexcept;
    SqlDatabase& operator=(SqlDatabase&& other) noexcept;
    SqlDatabase(const SqlDatabase&) = delete;
    SqlDatabase& operator=(const SqlDatabase&) = delete;
    ~SqlDatabase();

    bool isOpen() const { return db_ != nullptr; }
    void close();
    void exec(std::string_view sql);
    SqlStatement prepare(std::string_view sql);
    // A row-less query of one value (the first column of the first row), null when none.
    DbValue scalar(std::string_view sql, const std::vector<DbValue>& params = {});

    // Another database file opened beside this one under the name `schema` ("old"), so that one
    // statement can read from one and write into the other. Outside a transaction only.
    void attach(const std::filesystem::path& file, std::string_view schema);
    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    // A function of no arguments for the SQL of this connection, called for each row it is used
    // on (WHERE name()); it answers true or false. Kept until the connection closes.
    void defineFunction(std::string_view name, std::function<bool()> function);

    // Table names compared without regard to case, as SQL compares them; `schema` is "main" or
    // the name an attached database was given.
    bool hasTable(std::string_view table, std::string_view schema = "main");
    std::vector<std::string> tables(std::string_view schema = "main");
    std::vector<std::string> columns(std::string_view table, std::string_view schema = "main");
    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
    std::vector<std::unique_ptr<std::function<bool()>>> functions_;
};

} // namespace veldar
