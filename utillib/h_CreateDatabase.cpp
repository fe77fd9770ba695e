#include "h_CreateDatabase.h"

#include "DbProgress.h"
#include "RunError.h"
#include "SqliteDb.h"
#include "StringUtil.h"
#include "UserMessage.h"
#include "WinPath.h"
#include "Workbook.h"
#include "h_IniFile.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace veldar {

namespace {

// Errors of the database layer that the steps report in their message.
constexpr std::int32_t kErrSheetMissing = 3011;
constexpr std::int32_t kErrNoFields = 3264;
constexpr std::int32_t kErrPrimaryExists = 3283;
constexpr std::int32_t kErrNoUniqueIndex = 3173;
constexpr std::int32_t kErrInvalidField = 3409;
// SQLite's extended codes of a primary key or a required field that refuses a row.
constexpr std::int32_t kSqliteConstraintPrimaryKey = 1555;
constexpr std::int32_t kSqliteConstraintNotNull = 1299;
constexpr std::int32_t kErrNoDatabase = 3024;

// A sheet read as a table: the first row names the columns (matched without regard to case).
class SheetTable {
public:
    SheetTable(const Workbook& wb, const std::string& sheet)
    {
        int s = wb.sheetIndex(sheet);
        if (s == 0) throw RunError(kErrSheetMissing, "h_CreateDatabase", "The definition workbook has no sheet '" + sheet + "'");
        const int lastCol = wb.lastColumn(s), lastRow = wb.lastRow(s);
        for (int c = 1; c <= lastCol; ++c) {
            std::string h = Trim(Text(wb.cell(s, 1, c)));
            if (h.empty() || column(h) >= 0) continue; // a column without a usable name is not read
            headers_.push_back(h);
            cols_.push_back(c);
        }
        for (int r = 2; r <= lastRow; ++r) {
            std::vector<CellValue> row;
            for (int c : cols_) row.push_back(wb.cell(s, r, c));
            rows_.push_back(std::move(row));
        }
    }

    static std::string Text(const CellValue& v)
    {
        if (auto* s = std::get_if<std::string>(&v)) return *s;
        if (auto* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
        if (auto* d = std::get_if<double>(&v)) {
            if (std::floor(*d) == *d && std::fabs(*d) < 1e15) return std::to_string(static_cast<long long>(*d));
            char buf[64];
            auto [p, ec] = std::to_chars(buf, buf + sizeof buf, *d);
            return std::string(buf, p);
        }
        return {};
    }

    int column(std::string_view name) const
    {
        for (std::size_t i = 0; i < headers_.size(); ++i)
            if (EqualsNoCase(headers_[i], name)) return static_cast<int>(i);
        return -1;
    }
    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    const std::vector<std::string>& headers() const { return headers_; }
    const CellValue& value(std::size_t row, int col) const { return rows_[row][static_cast<std::size_t>(col)]; }
    const CellValue& value(std::size_t row, std::string_view name) const
    {
        static const CellValue none;
        int c = column(name);
        return c < 0 ? none : value(row, c);
    }
    std::string text(std::size_t row, std::string_view name) const { return Text(value(row, name)); }
    bool yes(std::size_t row, std::string_view name) const { return EqualsNoCase(Trim(text(row, name)), "YES"); }

private:
    std::vector<std::string> headers_;
    std::vector<int> cols_;
    std::vector<std::vector<CellValue>> rows_;
};

DbValue ToDb(const CellValue& v)
{
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    if (auto* d = std::get_if<double>(&v)) return *d;
    if (auto* b = std::get_if<bool>(&v)) return static_cast<std::int64_t>(*b ? -1 : 0);
    return std::monostate{};
}

struct IndexDef {
    std::string table; // upper-cased
    std::string name;
    bool primary = false, ignoreNulls = false, unique = false;
    std::vector<std::pair<std::string, bool>> fields; // name, descending
};

// Consecutive rows with the same Tabel and INDEX_NAAM make one index.
std::vector<IndexDef> ReadIndexes(const SheetTable& sheet)
{
    std::vector<IndexDef> out;
    for (std::size_t r = 0; r < sheet.size(); ++r) {
        std::string name = Trim(sheet.text(r, "INDEX_NAAM"));
        if (name.empty()) continue;
        std::string table = ToUpper(Trim(sheet.text(r, "Tabel")));
        if (out.empty() || out.back().table != table || !EqualsNoCase(out.back().name, name) ||
            r == 0 || Trim(sheet.text(r - 1, "INDEX_NAAM")).empty()) {
            out.push_back({table, name, sheet.yes(r, "primair"), sheet.yes(r, "negeer_nul"), sheet.yes(r, "uniek"), {}});
        }
        out.back().fields.emplace_back(Trim(sheet.text(r, "veld")),
                                       !EqualsNoCase(Trim(sheet.text(r, "sorteervolgorde")), "UP"));
    }
    return out;
}

struct RelationDef {
    std::string name, master, child, keyField, foreignName;
    bool enforced = false, cascadeUpdate = false, cascadeDelete = false;
};

// One relation per master and child: the first row wins.
std::vector<RelationDef> ReadRelations(const SheetTable& sheet)
{
    std::vector<RelationDef> out;
    std::set<std::string> seen;
    for (std::size_t r = 0; r < sheet.size(); ++r) {
        std::string master = ToUpper(Trim(sheet.text(r, "TBL_MASTER")));
        if (master.empty()) continue;
        RelationDef d;
        d.master = master;
        d.child = ToUpper(Trim(sheet.text(r, "TBL_CHILD")));
        d.name = d.master + d.child;
        if (!seen.insert(d.name).second) continue;
        d.keyField = Trim(sheet.text(r, "KEYFIELD"));
        d.foreignName = Trim(sheet.text(r, "FOREIGNNAME"));
        d.enforced = sheet.yes(r, "ref_guard");
        d.cascadeUpdate = d.enforced && sheet.yes(r, "ref_update");
        d.cascadeDelete = d.enforced && sheet.yes(r, "ref_delete");
        out.push_back(std::move(d));
    }
    return out;
}

bool HasName(const std::vector<std::string>& names, std::string_view n)
{
    return std::any_of(names.begin(), names.end(), [&](const std::string& s) { return EqualsNoCase(s, n); });
}

// The text when SQL reads it as a number literal, else "". The point is the decimal sign
// whatever the locale.
std::string NumberLiteral(std::string_view text)
{
    std::string t = Trim(text);
    std::string_view digits = t;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || !(std::isdigit(static_cast<unsigned char>(digits.front())) || digits.front() == '.')) return {};
    double value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return ec == std::errc() && end == digits.data() + digits.size() ? t : std::string{};
}

// What the definition's Type makes of a field: its column definition, or nothing.
std::optional<std::string> ColumnDefinition(const std::string& field, const std::string& type, double length,
                                            const CellValue& defaultValue, bool required)
{
    const std::string q = QuoteIdent(field);
    auto text = [&](long size) {
        return "TEXT COLLATE NOCASE CHECK (" + q + " IS NULL OR length(" + q + ") <= " + std::to_string(size) + ")";
    };
    auto integer = [&](const char* lo, const char* hi) {
        // "INT", not "INTEGER": a one-field integer key must not become the row number, which
        // fills in a missing key instead of refusing it.
        return "INT CHECK (" + q + " IS NULL OR (typeof(" + q + ") = 'integer' AND " + q + " BETWEEN " + lo +
               " AND " + hi + "))";
    };
    const std::string real = "REAL CHECK (" + q + " IS NULL OR typeof(" + q + ") IN ('integer', 'real'))";
    std::string def;
    bool numeric = true, dateTime = false;
    if (type == "OBJECT") def = text(60), numeric = false;
    else if (type == "TEXT") def = text(length >= 1 ? static_cast<long>(length) : 255), numeric = false;
    else if (type == "LANGE TEXT") def = text(20), numeric = false;
    else if (type == "CODE") def = text(25), numeric = false;
    else if (type == "LANGE INTEGER") def = integer("-2147483648", "2147483647");
    else if (type == "INTEGER") def = integer("-32768", "32767");
    else if (type == "BYTE") def = integer("0", "255");
    else if (type == "DOUBLE" || type == "NUMBER") def = real;
    else if (type == "DATETIME") def = real, dateTime = true;
    else if (type == "MEMO") def = "TEXT COLLATE NOCASE", numeric = false;
    else return std::nullopt;

    std::string column = q + " " + def;
    if (required) column += " NOT NULL";
    if (!std::holds_alternative<std::monostate>(defaultValue)) {
        std::string d = Trim(SheetTable::Text(defaultValue));
        // The engine's own default expressions for "now" and "today", as day-based values.
        if (dateTime && (EqualsNoCase(d, "Now()") || EqualsNoCase(d, "Date()")))
            column += EqualsNoCase(d, "Now()") ? " DEFAULT (julianday('now', 'localtime') - 2415018.5)"
                                               : " DEFAULT (julianday('now', 'localtime', 'start of day') - 2415018.5)";
        else if (numeric && !NumberLiteral(d).empty())
            column += " DEFAULT " + NumberLiteral(d);
        else {
            if (d.size() >= 2 && d.front() == '"' && d.back() == '"') d = d.substr(1, d.size() - 2);
            column += " DEFAULT " + QuoteLiteral(d);
        }
    }
    return column;
}

// Cleaning the old keys is outside the steps' own traps: a failure there is raised to the caller
// even while a step runs.
struct KeyCleaningFailed {
    RunError error;
};

class Builder {
public:
    Builder(std::function<void(const std::string&, const std::string&)> message,
            DbProgress* progress)
        : message_(std::move(message)), progress_(progress) {}

    // The new database, with the old one (when there is one) attached as "old": rows go from one
    // into the other in one statement per table, and one transaction covers both files.
    SqlDatabase db;
    bool hasOld = false;
    std::vector<IndexDef> indexes;
    std::vector<RelationDef> relations;
    // Relations declared as foreign keys when their child table was made.
    std::set<std::string> declared;
    // Relations left out because the master's key is not unique.
    std::set<std::string> notUnique;

    void status(std::int16_t step)
    {
        if (progress_) progress_->Start_Status(step);
    }

    void MakeTables(const SheetTable& sheet, const std::string& metaTable);
    void MakeIndexes();
    void MakeRelations();
    // The old tables with a primary index whose keys the copy did not already show clean.
    void CleanRemainingKeys();

    // A step's own error trap: the message box with the error, and the step ends.
    template <typename F>
    void Trapped(const char* caption, F&& step)
    {
        try {
            step();
        } catch (const RunError& e) {
            message_("(" + std::to_string(e.number()) + ") " + e.description(), caption);
        }
    }

private:
    std::function<void(const std::string&, const std::string&)> message_;
    DbProgress* progress_;
    // Rows to copy and copied, for the percentage; the last percentage shown.
    long long total_ = 0, done_ = 0;
    int shown_ = -1;
    // Old tables whose keys hold no nulls and no doubles (any more).
    std::set<std::string> keysClean_;
    // New tables made with their whole primary index as primary key.
    std::set<std::string> keyed_;

    const IndexDef* primaryOf(const std::string& table) const
    {
        for (const auto& ix : indexes)
            if (ix.primary && ix.table == table) return &ix;
        return nullptr;
    }
    // Deletes the old rows with a null key and all but the last of each key; returns their number.
    std::int64_t CleanOldKeys(const IndexDef& ix);
    bool masterKeyIsUnique(const RelationDef& rel, const std::vector<std::string>& masterFields) const;
    std::string createTableSql(const std::string& table, const std::vector<std::string>& columns,
                               const std::vector<std::string>& fieldNames,
                               const std::map<std::string, std::vector<std::string>>& allFields);
    void copyRows(const std::string& table, const std::vector<std::string>& fields);
    void rowCopied();
};

std::int64_t Builder::CleanOldKeys(const IndexDef& ix)
{
    try {
        const auto oldColumns = db.columns(ix.table, "old");
        const std::string t = "\"old\"." + QuoteIdent(ix.table);
        std::int64_t deleted = 0;
        std::string groupBy;
        for (const auto& [field, desc] : ix.fields) {
            if (!HasName(oldColumns, field)) continue;
            db.exec("DELETE FROM " + t + " WHERE " + QuoteIdent(field) + " IS NULL");
            deleted += db.changes();
            groupBy += (groupBy.empty() ? "" : ", ") + QuoteIdent(field) + " COLLATE NOCASE";
        }
        // One row per key value is kept, the last one stored; keys compare field by field, so
        // different keys whose texts join to the same text stay apart.
        if (!groupBy.empty()) {
            db.exec("DELETE FROM " + t + " WHERE rowid NOT IN (SELECT max(rowid) FROM " + t + " GROUP BY " + groupBy + ")");
            deleted += db.changes();
        }
        keysClean_.insert(ix.table);
        return deleted;
    } catch (const RunError& e) {
        throw KeyCleaningFailed{e};
    }
}

void Builder::CleanRemainingKeys()
{
    if (!hasOld) return;
    for (const auto& ix : indexes)
        if (ix.primary && !keysClean_.count(ix.table) && primaryOf(ix.table) == &ix && db.hasTable(ix.table, "old"))
            CleanOldKeys(ix);
}

bool Builder::masterKeyIsUnique(const RelationDef& rel, const std::vector<std::string>& masterFields) const
{
    (void)masterFields;
    for (const auto& ix : indexes) {
        if (ix.table != rel.master || !(ix.primary || ix.unique) || ix.fields.size() != 1) continue;
        if (EqualsNoCase(ix.fields[0].first, rel.keyField)) return true;
    }
    return false;
}

std::string Builder::createTableSql(const std::string& table, const std::vector<std::string>& columns,
                                    const std::vector<std::string>& fieldNames,
                                    const std::map<std::string, std::vector<std::string>>& allFields)
{
    std::string sql = "CREATE TABLE \"main\"." + QuoteIdent(table) + " (";
    for (std::size_t i = 0; i < columns.size(); ++i) sql += (i ? ", " : "") + columns[i];
    if (const IndexDef* pk = primaryOf(table)) {
        bool complete = std::all_of(pk->fields.begin(), pk->fields.end(),
                                    [&](const auto& f) { return HasName(fieldNames, f.first); });
        if (complete && !pk->fields.empty()) {
            keyed_.insert(table);
            sql += ", CONSTRAINT " + QuoteIdent(pk->name) + " PRIMARY KEY (";
            for (std::size_t i = 0; i < pk->fields.size(); ++i)
                sql += (i ? ", " : "") + QuoteIdent(pk->fields[i].first) + (pk->fields[i].second ? " DESC" : " ASC");
            sql += ")";
        }
    }
    for (const auto& rel : relations) {
        if (!rel.enforced || rel.child != table || !HasName(fieldNames, rel.foreignName)) continue;
        auto master = allFields.find(rel.master);
        if (master == allFields.end() || !HasName(master->second, rel.keyField)) continue;
        if (!masterKeyIsUnique(rel, master->second)) {
            notUnique.insert(rel.name);
            continue;
        }
        sql += ", CONSTRAINT " + QuoteIdent(rel.name) + " FOREIGN KEY (" + QuoteIdent(rel.foreignName) + ") REFERENCES " +
               QuoteIdent(rel.master) + " (" + QuoteIdent(rel.keyField) + ")";
        if (rel.cascadeUpdate) sql += " ON UPDATE CASCADE";
        if (rel.cascadeDelete) sql += " ON DELETE CASCADE";
        declared.insert(rel.name);
    }
    return sql + ")";
}

void Builder::rowCopied()
{
    ++done_;
    const int pct = total_ > 0 ? static_cast<int>(std::min(done_ * 100 / total_, 100LL)) : 100;
    // A copy tried again after its keys were cleaned counts its rows again; what is shown never goes back.
    if (pct > shown_) progress_->Zet_Percentage(static_cast<std::int16_t>(shown_ = pct));
}

void Builder::copyRows(const std::string& table, const std::vector<std::string>& fields)
{
    if (!hasOld || !db.hasTable(table, "old")) return;
    const auto oldColumns = db.columns(table, "old");
    std::vector<std::string> common;
    for (const auto& f : fields)
        if (HasName(oldColumns, f)) common.push_back(f);

    // The old keys need cleaning only when they hold nulls or doubles, which the new table's
    // primary key refuses: a copy into a table keyed on all of them that succeeds shows they
    // are clean, without sorting them first. Otherwise they are cleaned before the copy.
    const IndexDef* pk = primaryOf(table);
    const bool copyChecksKeys =
        pk && keyed_.count(table) &&
        std::all_of(pk->fields.begin(), pk->fields.end(), [&](const auto& f) { return HasName(oldColumns, f.first); });
    if (pk && !keysClean_.count(table) && !copyChecksKeys) total_ -= CleanOldKeys(*pk);

    const std::string source = "\"old\"." + QuoteIdent(table);
    const std::string tick = progress_ ? " WHERE \"zendpost_row_copied\"()" : "";
    std::string sql;
    if (common.empty()) {
        // Nothing to take over: one row of defaults per old row, numbered by the table itself
        // (through a name of the row number that no field of the table hides).
        const char* rowNumber = "rowid";
        for (const char* alias : {"rowid", "_rowid_", "oid"})
            if (!HasName(fields, alias)) {
                rowNumber = alias;
                break;
            }
        sql = "INSERT INTO \"main\"." + QuoteIdent(table) + " (" + rowNumber + ") SELECT NULL FROM " + source + tick;
    } else {
        std::string list;
        for (std::size_t i = 0; i < common.size(); ++i) list += (i ? ", " : "") + QuoteIdent(common[i]);
        sql = "INSERT INTO \"main\"." + QuoteIdent(table) + " (" + list + ") SELECT " + list + " FROM " + source + tick;
    }
    const long long doneBefore = done_;
    try {
        db.exec(sql);
    } catch (const RunError& e) {
        const bool keyRefused = e.number() == kSqliteConstraintPrimaryKey || e.number() == kSqliteConstraintNotNull;
        if (!copyChecksKeys || keysClean_.count(table) || !keyRefused) throw;
        // The failed statement left nothing behind; clean the old keys and copy again.
        done_ = doneBefore;
        total_ -= CleanOldKeys(*pk);
        db.exec(sql);
    }
    if (pk) keysClean_.insert(table);
}

void Builder::MakeTables(const SheetTable& sheet, const std::string& metaTable)
{
    // Every table's fields first: a foreign key names a master's field before that table is made.
    std::map<std::string, std::vector<std::string>> allFields;
    for (std::size_t r = 0; r < sheet.size(); ++r) {
        std::string veld = Trim(sheet.text(r, "Veld"));
        if (!veld.empty()) allFields[ToUpper(Trim(sheet.text(r, "Tabel")))].push_back(veld);
    }

    std::optional<SqlStatement> meta;
    std::vector<int> metaCols;
    if (!Trim(metaTable).empty()) {
        const std::string name = ToUpper(Trim(metaTable));
        std::string sql = "CREATE TABLE \"main\"." + QuoteIdent(name) + " (";
        bool first = true;
        for (std::size_t c = 0; c < sheet.headers().size(); ++c) {
            bool numeric = sheet.size() > 0;
            for (std::size_t r = 0; r < sheet.size(); ++r) {
                const auto& v = sheet.value(r, static_cast<int>(c));
                if (!std::holds_alternative<std::monostate>(v) && !std::holds_alternative<double>(v)) numeric = false;
            }
            sql += (first ? "" : ", ") + QuoteIdent(sheet.headers()[c]) + (numeric ? " REAL" : " TEXT COLLATE NOCASE");
            first = false;
            metaCols.push_back(static_cast<int>(c));
        }
        db.exec(sql + ")");
        db.exec("CREATE UNIQUE INDEX \"main\".\"TAB_FLD\" ON " + QuoteIdent(name) + " (\"TABEL\", \"VELD\")");
        std::string ins = "INSERT INTO \"main\"." + QuoteIdent(name) + " VALUES (";
        for (std::size_t i = 0; i < metaCols.size(); ++i) ins += (i ? ", ?" : "?") + std::to_string(i + 1);
        meta.emplace(db.prepare(ins + ")"));
    }

    if (progress_ && hasOld) {
        for (const auto& [table, fields] : allFields)
            if (!db.hasTable(table) && db.hasTable(table, "old"))
                total_ += std::get<std::int64_t>(db.scalar("SELECT count(*) FROM \"old\"." + QuoteIdent(table)));
        db.defineFunction("zendpost_row_copied", [this] {
            rowCopied();
            return true;
        });
    }

    std::string current;
    std::vector<std::string> columns, fieldNames;
    auto finish = [&] {
        if (current.empty()) return;
        if (columns.empty()) throw RunError(kErrNoFields, "h_CreateDatabase", "No field defined--cannot append table " + current);
        db.exec(createTableSql(current, columns, fieldNames, allFields));
        copyRows(current, fieldNames);
        current.clear();
        columns.clear();
        fieldNames.clear();
    };

    for (std::size_t r = 0; r < sheet.size(); ++r) {
        const std::string table = ToUpper(Trim(sheet.text(r, "Tabel")));
        if (table != current) finish();
        const std::string veld = Trim(sheet.text(r, "Veld"));
        if (veld.empty() || table.empty() || (current.empty() && db.hasTable(table))) continue;
        if (meta) {
            for (std::size_t i = 0; i < metaCols.size(); ++i) meta->bind(static_cast<int>(i) + 1, ToDb(sheet.value(r, metaCols[i])));
            meta->step();
            meta->reset();
        }
        current = table;
        const std::string type = ToUpper(Trim(sheet.text(r, "Type")));
        const IndexDef* pk = primaryOf(table);
        bool inKey = pk && std::any_of(pk->fields.begin(), pk->fields.end(), [&](const auto& f) { return EqualsNoCase(f.first, veld); });
        auto column = ColumnDefinition(veld, type, Val(sheet.text(r, "LENGTE")), sheet.value(r, "Default"), inKey);
        if (!column) {
            message_("Onbekend type: " + type, "");
            continue;
        }
        columns.push_back(*column);
        fieldNames.push_back(veld);
    }
    finish();
}

void Builder::MakeIndexes()
{
    std::set<std::string> primaryDone;
    for (const auto& ix : indexes) {
        // A table or field the database does not have is passed over.
        if (!db.hasTable(ix.table)) continue;
        const auto columns = db.columns(ix.table);
        if (ix.fields.empty() ||
            !std::all_of(ix.fields.begin(), ix.fields.end(), [&](const auto& f) { return HasName(columns, f.first); }))
            continue;
        if (ix.primary) {
            // The table was made with its first primary index as its primary key.
            if (!primaryDone.insert(ix.table).second || primaryOf(ix.table) != &ix)
                throw RunError(kErrPrimaryExists, "h_CreateDatabase", "Primary key already exists.");
            continue;
        }
        // Index names are per table here, as they were in the definition.
        const std::string name = ix.table + "_" + ix.name;
        if (!std::holds_alternative<std::monostate>(
                db.scalar("SELECT name FROM \"main\".sqlite_schema WHERE type='index' AND name=?1 COLLATE NOCASE", {name})))
            continue;
        std::string sql = std::string("CREATE ") + (ix.unique ? "UNIQUE " : "") + "INDEX \"main\"." + QuoteIdent(name) + " ON " +
                          QuoteIdent(ix.table) + " (";
        std::string where;
        for (std::size_t i = 0; i < ix.fields.size(); ++i) {
            sql += (i ? ", " : "") + QuoteIdent(ix.fields[i].first) + (ix.fields[i].second ? " DESC" : " ASC");
            where += (i ? " AND " : "") + QuoteIdent(ix.fields[i].first) + " IS NOT NULL";
        }
        sql += ")";
        if (ix.ignoreNulls) sql += " WHERE " + where;
        db.exec(sql);
    }
}

void Builder::MakeRelations()
{
    for (const auto& rel : relations) {
        // A table that is not there is passed over; a field that is not there is an error.
        if (!db.hasTable(rel.master) || !db.hasTable(rel.child)) continue;
        for (const auto& [table, field] : {std::pair{rel.master, rel.keyField}, std::pair{rel.child, rel.foreignName}})
            if (!HasName(db.columns(table), field))
                throw RunError(kErrInvalidField, "h_CreateDatabase",
                               "Relation " + rel.name + ": invalid field name '" + field + "' of table " + table +
                                   " in definition of index or relationship.");
        if (notUnique.count(rel.name))
            throw RunError(kErrNoUniqueIndex, "h_CreateDatabase",
                           "No unique index found for the referenced field of the primary table " + rel.master + ".");
        if (!declared.count(rel.name)) continue;
        // The relation is in the schema; the copied rows must satisfy it.
        auto check = db.prepare("SELECT count(*) FROM pragma_foreign_key_check(?1, 'main') WHERE \"parent\" = ?2 COLLATE NOCASE");
        check.bind(1, rel.child).bind(2, rel.master);
        check.step();
        if (auto orphans = check.columnInt(0); orphans > 0)
            throw RunError(787, "h_CreateDatabase",
                           "Relation " + rel.name + ": " + std::to_string(orphans) + " rows of " + rel.child +
                               " have no matching row in " + rel.master + ".");
    }
}

struct DataFiles {
    std::string folderText; // as configured, for messages
    fs::path folder, database, building, backup, workbook;
};

DataFiles Locate(const std::string& strStartDir, const std::string& strIniFile, const std::string& strDataStruName,
                 const std::string& strMainDataBaseName)
{
    h_IniFile ini;
    DataFiles f;
    f.folderText = Trim(ini.GetIniEntry("System", "DataPath", strIniFile, strStartDir + "\\data"));
    const std::string name = Trim(ini.GetIniEntry("System", "DataName", strIniFile, strMainDataBaseName));
    f.folder = WinPath::resolve(f.folderText);
    f.database = WinPath::resolve(f.folderText + "\\" + name);
    f.building = WinPath::resolve(f.folderText + "\\dbNew.mdb");
    f.backup = WinPath::resolve(f.folderText + "\\dbOld.bak");
    f.workbook = WinPath::resolve(f.folderText + "\\" + strDataStruName);
    return f;
}

void RemoveDatabaseFile(const fs::path& p)
{
    std::error_code ec;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(fs::path(p.string() + suffix), ec);
}

} // namespace

void h_CreateDatabase::Message(const std::string& text, const std::string& caption)
{
    if (Melding)
        Melding(text, caption);
    else
        ShowUserMessage(text, caption);
}

void h_CreateDatabase::Maak_Database(const std::string& strStartDir, const std::string& strIniFile,
                                    const std::string& strDataStruName, const std::string& strMetaTabel,
                                    const std::string& strMainDataBaseName, bool bVoortgang)
{
    const DataFiles files = Locate(strStartDir, strIniFile, strDataStruName, strMainDataBaseName);
    Builder b([this](const std::string& t, const std::string& c) { Message(t, c); }, bVoortgang ? Voortgang : nullptr);
    std::error_code ec;
    if (!fs::is_regular_file(files.workbook, ec)) {
        b.status(0);
        Message("Definitiebestand: " + files.folderText + "\\" + strDataStruName + " kan niet worden gevonden", "");
        return;
    }

    RemoveDatabaseFile(files.building);
    b.status(2);
    try {
        const Workbook wb = Workbook::open(files.workbook);
        const SheetTable tables(wb, "Tabeldefinities");
        const SheetTable indexSheet(wb, "Indexdefinities");
        const SheetTable relationSheet(wb, "Relatiedefinities");
        b.indexes = ReadIndexes(indexSheet);
        b.relations = ReadRelations(relationSheet);

        b.db = SqlDatabase::open(files.building, true);
        // Tables are filled in sheet order, children perhaps before their masters: the keys are
        // checked once everything is in, in the relations step.
        b.db.exec("PRAGMA foreign_keys=OFF");
        b.hasOld = fs::is_regular_file(files.database, ec);
        if (b.hasOld) b.db.attach(files.database, "old");
        // One transaction over both: the old database's cleaned keys are kept only when the
        // whole rebuild succeeds, and nobody writes into it meanwhile.
        b.db.exec("BEGIN IMMEDIATE");

        b.status(3);
        if (!tables.empty()) b.Trapped("Fout in MaakTabellen", [&] { b.MakeTables(tables, strMetaTabel); });
        if (!indexSheet.empty()) b.CleanRemainingKeys();
        b.status(4);
        if (!indexSheet.empty()) b.Trapped("Fout in MaakIndex", [&] { b.MakeIndexes(); });
        if (!relationSheet.empty()) b.Trapped("Fout in MaakRelaties", [&] { b.MakeRelations(); });
        b.status(5);

        b.db.exec("COMMIT");
        b.db.close();
    } catch (const KeyCleaningFailed& failed) {
        b.db.close(); // an open transaction is rolled back on close
        RemoveDatabaseFile(files.building);
        throw failed.error;
    } catch (...) {
        b.db.close();
        RemoveDatabaseFile(files.building);
        throw;
    }

    RemoveDatabaseFile(files.backup);
    const bool hadOld = fs::is_regular_file(files.database, ec);
    if (hadOld) {
        fs::rename(files.database, files.backup, ec);
        if (ec) {
            RemoveDatabaseFile(files.building);
            throw RunError(kErrNoDatabase, "h_CreateDatabase", "Cannot move the old database aside: " + ec.message());
        }
    }
    fs::rename(files.building, files.database, ec);
    if (ec) {
        std::error_code ignored;
        if (hadOld) fs::rename(files.backup, files.database, ignored);
        RemoveDatabaseFile(files.building);
        throw RunError(kErrNoDatabase, "h_CreateDatabase", "Cannot put the new database in place: " + ec.message());
    }
    b.status(6);
}

void h_CreateDatabase::Vul_Codelijst(const std::string& strStartDir, const std::string& strIniFile,
                                    const std::string& strDataStruName, const std::string& strTableName,
                                    const std::string& strMainDataBaseName)
{
    const DataFiles files = Locate(strStartDir, strIniFile, strDataStruName, strMainDataBaseName);
    std::error_code ec;
    if (!fs::is_regular_file(files.workbook, ec)) {
        Message("Definitiebestand: " + files.folderText + "\\" + strDataStruName + " kan niet worden gevonden", "");
        return;
    }
    if (!fs::is_regular_file(files.database, ec))
        throw RunError(kErrNoDatabase, "h_CreateDatabase", "Could not find file '" + files.database.string() + "'.");

    const Workbook wb = Workbook::open(files.workbook);
    const SheetTable codes(wb, "Codelijsten");
    SqlDatabase db = SqlDatabase::open(files.database, false);
    db.exec("BEGIN");
    const std::string table = QuoteIdent(ToUpper(Trim(strTableName)));
    if (db.hasTable(Trim(strTableName))) db.exec("DROP TABLE " + QuoteIdent(Trim(strTableName)));
    db.exec("CREATE TABLE " + table + " (" + *ColumnDefinition("CODELIJST", "TEXT", 12, {}, false) + ", " +
            *ColumnDefinition("CODESLEUTEL", "TEXT", 25, {}, false) + ", " +
            *ColumnDefinition("CODEWAARDE", "TEXT", 25, {}, false) + ")");
    auto insert = db.prepare("INSERT INTO " + table + " (\"CODELIJST\", \"CODESLEUTEL\", \"CODEWAARDE\") VALUES (?1, ?2, ?3)");
    for (std::size_t r = 0; r < codes.size(); ++r) {
        if (Trim(codes.text(r, "CODELIJST")).empty()) continue;
        int i = 1;
        for (const char* col : {"CODELIJST", "CODESLEUTEL", "CODEWAARDE"}) {
            const CellValue& v = codes.value(r, col);
            insert.bind(i++, std::holds_alternative<std::monostate>(v) ? DbValue{} : DbValue(SheetTable::Text(v)));
        }
        insert.step();
        insert.reset();
    }
    db.exec("COMMIT"); // on any failure above the database closes with the transaction rolled back
}

} // namespace veldar
