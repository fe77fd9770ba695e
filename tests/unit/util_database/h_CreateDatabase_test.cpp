#include "h_CreateDatabase.h"

#include "BuilderFixture.h"
#include "DbProgress.h"
#include "RunError.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace veldar;
using namespace database_test;
namespace fs = std::filesystem;

namespace {

const QJsonValue N; // an empty cell

// Tables with a composite primary key, a unique index that ignores nulls, two relations (one
// cascading, one not, and a second row for the first that must be ignored), an unknown type,
// names with quotes, and a code list.
std::vector<Sheet> Definition()
{
    return {
        {"Tabeldefinities",
         {{"Tabel", "Veld", "Type", "LENGTE", "Default", "Omschrijving"},
          {"klant", "KLANTNR", "LANGE INTEGER", N, N, "nummer"},
          {"klant", "NAAM", "TEXT", 10, N, N},
          {"klant", "PLAATS", "CODE", N, "Delft", N},
          {"klant", "ACTIEF", "BYTE", N, 1, N},
          {"klant", "EXTRA", "VARCHAR", 10, N, "onbekend"},
          {"klant", N, N, N, N, "een regel zonder veld"},
          {"ORDERS", "KLANTNR", "LANGE INTEGER", N, N, N},
          {"ORDERS", "ORDERNR", "INTEGER", N, N, N},
          {"ORDERS", "DATUM", "DATETIME", N, N, N},
          {"ORDERS", "BEDRAG", "DOUBLE", N, 0, N},
          {"REGEL", "KLANTNR", "LANGE INTEGER", N, N, N},
          {"REGEL", "NR", "INTEGER", N, N, N},
          {"REGEL", "OMS\"CHR", "MEMO", N, N, N},
          {"ART'IKEL", "CODE'X", "TEXT", 5, N, N}}},
        {"Indexdefinities",
         {{"INDEX_NAAM", "Tabel", "veld", "sorteervolgorde", "primair", "negeer_nul", "uniek"},
          {"PrimaryKey", "KLANT", "KLANTNR", "UP", "YES", "NO", "YES"},
          {"Naam", "KLANT", "NAAM", "UP", "NO", "YES", "YES"},
          {"PrimaryKey", "ORDERS", "KLANTNR", "UP", "yes", "NO", "YES"},
          {"PrimaryKey", "ORDERS", "ORDERNR", "DOWN", "yes", "NO", "YES"},
          {"PrimaryKey", "REGEL", "NR", "UP", "YES", "NO", "YES"},
          {"PrimaryKey", "ART'IKEL", "CODE'X", "UP", "YES", "NO", "YES"},
          {"Klant", "REGEL", "KLANTNR", "UP", "NO", "NO", "NO"}}},
        {"Relatiedefinities",
         {{"TBL_MASTER", "TBL_CHILD", "ref_guard", "ref_update", "ref_delete", "KEYFIELD", "FOREIGNNAME"},
          {"klant", "orders", "YES", "YES", "YES", "KLANTNR", "KLANTNR"},
          {"KLANT", "ORDERS", "YES", "NO", "NO", "NAAM", "ORDERNR"},
          {"KLANT", "REGEL", "YES", "NO", "NO", "KLANTNR", "KLANTNR"}}},
        {"Codelijsten",
         {{"CODELIJST", "CODESLEUTEL", "CODEWAARDE"},
          {"PLAATS", "DLF", "Delft"},
          {"PLAATS", 15, "Pijnacker"},
          {N, "X", "zonder lijst"},
          {"BTW", "H", "Hoog"}}},
    };
}

// An old database: a null key, keys that occur twice (the last stored is kept), keys whose
// texts join to the same text, a field the new definition drops and a table it no longer has.
void MakeOldDatabase(const fs::path& db)
{
    auto r = Sqlite(db, R"SQL(
CREATE TABLE KLANT (KLANTNR INTEGER, NAAM TEXT, PLAATS TEXT, OUD TEXT);
INSERT INTO KLANT VALUES (1, 'Eerste', 'Delft', 'x'), (NULL, 'Zonder', 'Delft', 'x'), (1, 'Jansen', 'Den Haag', 'x'),
                         (2, 'Smit', NULL, 'x'), (3, NULL, 'Gouda', 'x'), (4, NULL, 'Leiden', 'x');
CREATE TABLE ORDERS (KLANTNR INTEGER, ORDERNR INTEGER, DATUM REAL, BEDRAG REAL);
INSERT INTO ORDERS VALUES (1, 1, 45000.5, 10), (1, 1, 45001, 11), (1, 12, 45002, 12), (2, 2, 45003, 13), (3, 7, NULL, NULL);
CREATE TABLE REGEL (KLANTNR INTEGER, NR INTEGER, "OMS""CHR" TEXT);
INSERT INTO REGEL VALUES (1, 1, 'a''b'), (2, 2, 'c');
CREATE TABLE "ART'IKEL" ("CODE'X" TEXT);
INSERT INTO "ART'IKEL" VALUES ('q''1'), ('q''1'), ('r');
CREATE TABLE WEG (A INTEGER);
INSERT INTO WEG VALUES (1);
)SQL");
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

struct Recorder : DbProgress {
    std::vector<int> steps;
    std::vector<int> percentages;
    void Start_Status(std::int16_t i) override { steps.push_back(i); }
    void Zet_Percentage(std::int16_t p) override { percentages.push_back(p); }
};

struct Rebuild {
    h_CreateDatabase builder;
    Recorder progress;
    std::vector<std::pair<std::string, std::string>> messages;
    Rebuild()
    {
        builder.Voortgang = &progress;
        builder.Melding = [this](const std::string& t, const std::string& c) { messages.emplace_back(t, c); };
    }
    void build(const DataFolder& f, const std::string& meta = "meta")
    {
        builder.Maak_Database(f.dir.path().string(), f.ini, "datastru.xlsx", meta, "app.db", true);
    }
};

std::string Out(const fs::path& db, const std::string& sql)
{
    auto r = Sqlite(db, sql);
    EXPECT_EQ(r.exitCode, 0) << sql << ": " << r.err;
    return r.out;
}

// Whether a change is refused by the database, as the sqlite3 tool reports it.
bool Refused(const fs::path& db, const std::string& sql)
{
    auto r = Sqlite(db, sql);
    return r.exitCode != 0 && r.err.find("constraint failed") != std::string::npos;
}

std::string Bytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

TEST(h_CreateDatabase, RebuildsOldDatabaseIntoDefinedSchema)
{
    DataFolder f;
    WriteWorkbook(f.workbook(), Definition());
    MakeOldDatabase(f.db());
    const std::string oldBytes = Bytes(f.db());

    Rebuild run;
    run.build(f);

    EXPECT_EQ(run.messages, (std::vector<std::pair<std::string, std::string>>{{"Onbekend type: VARCHAR", ""}}));
    EXPECT_EQ(run.progress.steps, (std::vector<int>{2, 3, 4, 5, 6}));
    ASSERT_FALSE(run.progress.percentages.empty());
    EXPECT_EQ(run.progress.percentages.back(), 100);
    EXPECT_TRUE(std::is_sorted(run.progress.percentages.begin(), run.progress.percentages.end()));
    EXPECT_FALSE(fs::exists(f.data / "dbNew.mdb"));
    // The backup is the old database with its keys cleaned.
    ASSERT_TRUE(fs::exists(f.data / "dbOld.bak"));
    EXPECT_NE(Bytes(f.data / "dbOld.bak"), oldBytes);
    EXPECT_EQ(Out(f.data / "dbOld.bak", "SELECT count(*) FROM KLANT; SELECT count(*) FROM WEG;"), "4\n1\n");

    const fs::path db = f.db();
    EXPECT_EQ(Out(db, "SELECT name FROM sqlite_schema WHERE type='table' ORDER BY name"), "ART'IKEL\nKLANT\nMETA\nORDERS\nREGEL\n");
    EXPECT_EQ(Out(db, "SELECT name FROM pragma_table_info('KLANT')"), "KLANTNR\nNAAM\nPLAATS\nACTIEF\n");
    // Null key gone, the last of the duplicates kept; fields matched by name, defaults for the new ones.
    EXPECT_EQ(Out(db, "SELECT KLANTNR, NAAM, quote(PLAATS), ACTIEF FROM KLANT ORDER BY KLANTNR"),
              "1|Jansen|'Den Haag'|1\n2|Smit|NULL|1\n3||'Gouda'|1\n4||'Leiden'|1\n");
    EXPECT_EQ(Out(db, "SELECT KLANTNR, ORDERNR, DATUM, BEDRAG FROM ORDERS ORDER BY KLANTNR, ORDERNR"),
              "1|1|45001.0|11.0\n1|12|45002.0|12.0\n2|2|45003.0|13.0\n3|7||\n");
    EXPECT_EQ(Out(db, "SELECT \"CODE'X\" FROM \"ART'IKEL\" ORDER BY 1"), "q'1\nr\n");
    EXPECT_EQ(Out(db, "SELECT \"OMS\"\"CHR\" FROM REGEL ORDER BY NR"), "a'b\nc\n");
    // Every row of the table sheet with a field, the unknown type too, went into the meta table.
    EXPECT_EQ(Out(db, "SELECT count(*) FROM META; SELECT \"Omschrijving\" FROM META WHERE VELD='EXTRA'"), "13\nonbekend\n");
    EXPECT_EQ(Out(db, "SELECT name, \"unique\", partial FROM pragma_index_list('META')"), "TAB_FLD|1|0\n");
    EXPECT_EQ(Out(db, "SELECT name, \"unique\", partial FROM pragma_index_list('KLANT') WHERE origin='c' ORDER BY 1"),
              "KLANT_Naam|1|1\n");
    EXPECT_EQ(Out(db, "SELECT name, \"desc\" FROM pragma_index_xinfo('REGEL_Klant') WHERE key"), "KLANTNR|0\n");
    EXPECT_EQ(Out(db, "SELECT \"table\", \"from\", \"to\", on_update, on_delete FROM pragma_foreign_key_list('ORDERS')"),
              "KLANT|KLANTNR|KLANTNR|CASCADE|CASCADE\n");
    EXPECT_EQ(Out(db, "SELECT \"table\", on_update, on_delete FROM pragma_foreign_key_list('REGEL')"),
              "KLANT|NO ACTION|NO ACTION\n");
}

TEST(h_CreateDatabase, RebuiltSchemaEnforcesKeysSizesAndRelations)
{
    DataFolder f;
    WriteWorkbook(f.workbook(), Definition());
    MakeOldDatabase(f.db());
    Rebuild run;
    run.build(f);
    const fs::path db = f.db();

    struct Case {
        const char* sql;
        bool refused;
    } cases[] = {
        {"INSERT INTO ORDERS (KLANTNR, ORDERNR) VALUES (1, 1)", true},        // composite primary key
        {"INSERT INTO ORDERS (KLANTNR, ORDERNR) VALUES (2, 1)", false},
        {"INSERT INTO ORDERS (KLANTNR, ORDERNR) VALUES (99, 1)", true},       // no such customer
        {"INSERT INTO ORDERS (KLANTNR, ORDERNR) VALUES (2, 40000)", true},    // 16-bit integer
        {"INSERT INTO ORDERS (KLANTNR, ORDERNR) VALUES (2, 'x')", true},
        {"INSERT INTO KLANT (KLANTNR, NAAM) VALUES (5, '12345678901')", true}, // TEXT of 10
        {"INSERT INTO KLANT (KLANTNR, NAAM) VALUES (5, 'jansen')", true},      // unique name, no case
        {"INSERT INTO KLANT (KLANTNR, NAAM) VALUES (5, NULL)", false},         // nulls ignored
        {"INSERT INTO KLANT (KLANTNR, ACTIEF) VALUES (6, 256)", true},         // byte
        {"INSERT INTO KLANT (KLANTNR) VALUES (NULL)", true},                   // key required
        {"INSERT INTO KLANT (KLANTNR, PLAATS) VALUES (7, '12345678901234567890123456')", true}, // CODE of 25
        {"INSERT INTO \"ART'IKEL\" VALUES ('123456')", true},
        {"DELETE FROM KLANT WHERE KLANTNR = 2", true},                         // REGEL refers to it, no cascade
    };
    for (const auto& c : cases) EXPECT_EQ(Refused(db, c.sql), c.refused) << c.sql;

    // The default of a new row, then cascading updates and deletes from customer to orders.
    EXPECT_EQ(Out(db, "INSERT INTO KLANT (KLANTNR) VALUES (8); SELECT PLAATS, ACTIEF FROM KLANT WHERE KLANTNR = 8"), "Delft|1\n");
    EXPECT_EQ(Out(db, "UPDATE KLANT SET KLANTNR = 30 WHERE KLANTNR = 3; SELECT KLANTNR FROM ORDERS WHERE ORDERNR = 7"), "30\n");
    EXPECT_EQ(Out(db, "DELETE FROM KLANT WHERE KLANTNR = 30; SELECT count(*) FROM ORDERS WHERE ORDERNR = 7"), "0\n");
}

TEST(h_CreateDatabase, WithoutDatabaseBuildsEmptyOneWithoutBackup)
{
    DataFolder f;
    WriteWorkbook(f.workbook(), Definition());
    Rebuild run;
    run.build(f, "");
    EXPECT_EQ(run.progress.steps, (std::vector<int>{2, 3, 4, 5, 6}));
    EXPECT_FALSE(fs::exists(f.data / "dbOld.bak"));
    EXPECT_FALSE(fs::exists(f.data / "dbNew.mdb"));
    EXPECT_EQ(Out(f.db(), "SELECT count(*) FROM sqlite_schema WHERE type='table'; SELECT count(*) FROM KLANT"), "4\n0\n");
    // Without rows to count the copy reports nothing; the form then shows no percentage.
    EXPECT_TRUE(run.progress.percentages.empty());
}

TEST(h_CreateDatabase, MissingWorkbookIsReportedAndNothingChanges)
{
    DataFolder f;
    MakeOldDatabase(f.db());
    const std::string before = Bytes(f.db());
    Rebuild run;
    run.build(f);
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0].first, "Definitiebestand: " + f.data.string() + "\\datastru.xlsx kan niet worden gevonden");
    EXPECT_EQ(run.progress.steps, std::vector<int>{0});
    EXPECT_EQ(Bytes(f.db()), before);
    EXPECT_FALSE(fs::exists(f.data / "dbOld.bak"));
}

TEST(h_CreateDatabase, FailurePartWayLeavesOldDatabaseAndNoNewOne)
{
    DataFolder f;
    WriteWorkbook(f.workbook(), Definition());
    std::ofstream(f.db(), std::ios::binary) << std::string(4096, 'x'); // not a database
    const std::string before = Bytes(f.db());
    Rebuild run;
    EXPECT_THROW(run.build(f), RunError);
    EXPECT_EQ(Bytes(f.db()), before);
    EXPECT_FALSE(fs::exists(f.data / "dbNew.mdb"));
    EXPECT_FALSE(fs::exists(f.data / "dbOld.bak"));

    // A definition without the relation sheet cannot be read: raised, nothing changed either.
    DataFolder g;
    auto sheets = Definition();
    sheets.erase(sheets.begin() + 2);
    WriteWorkbook(g.workbook(), sheets);
    MakeOldDatabase(g.db());
    const std::string old = Bytes(g.db());
    EXPECT_THROW(run.build(g), RunError);
    EXPECT_EQ(Bytes(g.db()), old);
    EXPECT_FALSE(fs::exists(g.data / "dbNew.mdb"));
}

TEST(h_CreateDatabase, StepErrorsAreReportedPerStepAndTheRebuildGoesOn)
{
    DataFolder f;
    auto sheets = Definition();
    // Duplicate names make the unique index fail; an order of a customer that does not exist
    // breaks the relation.
    WriteWorkbook(f.workbook(), sheets);
    MakeOldDatabase(f.db());
    ASSERT_EQ(Sqlite(f.db(), "UPDATE KLANT SET NAAM = 'Smit' WHERE KLANTNR = 4; INSERT INTO ORDERS VALUES (11, 2, 1, 1)").exitCode, 0);
    Rebuild run;
    run.build(f);
    ASSERT_EQ(run.messages.size(), 3u);
    EXPECT_EQ(run.messages[1].second, "Fout in MaakIndex");
    EXPECT_NE(run.messages[1].first.find("UNIQUE constraint failed"), std::string::npos) << run.messages[1].first;
    EXPECT_EQ(run.messages[2].second, "Fout in MaakRelaties");
    EXPECT_EQ(run.messages[2].first.rfind("(787) Relation KLANTORDERS: 1 rows of ORDERS", 0), 0u) << run.messages[2].first;
    EXPECT_EQ(run.progress.steps, (std::vector<int>{2, 3, 4, 5, 6}));
    // The rebuild still took place; the old database is the backup.
    EXPECT_TRUE(fs::exists(f.data / "dbOld.bak"));
    EXPECT_EQ(Out(f.db(), "SELECT count(*) FROM KLANT"), "4\n");
}

TEST(h_CreateDatabase, ARelationNamingAFieldThatIsNotThereIsReportedLikeTheOtherRelationErrors)
{
    struct Case {
        std::vector<QJsonValue> relation; // TBL_MASTER ... FOREIGNNAME
        const char* message;
    };
    const char* invalid = " in definition of index or relationship.";
    const Case cases[] = {
        {{"KLANT", "REGEL", "YES", "NO", "NO", "GEENVELD", "KLANTNR"}, "'GEENVELD' of table KLANT"},
        {{"KLANT", "REGEL", "YES", "NO", "NO", "KLANTNR", "GEENVELD"}, "'GEENVELD' of table REGEL"},
        {{"KLANT", "REGEL", "NO", "NO", "NO", "KLANTNR", "GEENVELD"}, "'GEENVELD' of table REGEL"}, // not enforced
        {{"KLANT", "REGEL", "YES", "NO", "NO", "EXTRA", "KLANTNR"}, "'EXTRA' of table KLANT"},       // its type is unknown
        {{"KLANT", "REGEL", "YES", "NO", "NO", N, "KLANTNR"}, "'' of table KLANT"},
    };
    for (const auto& c : cases) {
        DataFolder f;
        auto sheets = Definition();
        Rows& relations = sheets[2].rows;
        relations.resize(2); // the header and the good relation from customer to orders
        relations.push_back(c.relation);
        WriteWorkbook(f.workbook(), sheets);
        MakeOldDatabase(f.db());
        Rebuild run;
        run.build(f);

        ASSERT_EQ(run.messages.size(), 2u) << c.message;
        EXPECT_EQ(run.messages[1].first, std::string("(3409) Relation KLANTREGEL: invalid field name ") + c.message + invalid);
        EXPECT_EQ(run.messages[1].second, "Fout in MaakRelaties");
        // The database is rebuilt and in place as after the other relation errors; the relation
        // before the faulty one stands, the faulty one is not there.
        EXPECT_EQ(run.progress.steps, (std::vector<int>{2, 3, 4, 5, 6})) << c.message;
        EXPECT_TRUE(fs::exists(f.data / "dbOld.bak"));
        EXPECT_FALSE(fs::exists(f.data / "dbNew.mdb"));
        EXPECT_EQ(Out(f.db(), "SELECT count(*) FROM KLANT; SELECT count(*) FROM REGEL"), "4\n2\n");
        EXPECT_EQ(Out(f.db(), "SELECT \"table\" FROM pragma_foreign_key_list('ORDERS')"), "KLANT\n");
        EXPECT_EQ(Out(f.db(), "SELECT count(*) FROM pragma_foreign_key_list('REGEL')"), "0\n");
    }
}

TEST(h_CreateDatabase, OldKeysAreCleanedAlsoWhereTheCopyCannotShowThem)
{
    // WEG is keyed in the index sheet but no longer built; REGEL's key NR is built, but its
    // old table lacks the second key field VOLGNR, so the copy into the new key cannot show
    // whether the old keys are clean.
    DataFolder f;
    auto sheets = Definition();
    sheets[0].rows.insert(sheets[0].rows.begin() + 14, {"REGEL", "VOLGNR", "INTEGER", N, 1, N}); // after NR, OMS"CHR
    sheets[1].rows.push_back({"PrimaryKey", "WEG", "A", "UP", "YES", "NO", "YES"});
    sheets[1].rows.insert(sheets[1].rows.begin() + 6, {"PrimaryKey", "REGEL", "VOLGNR", "UP", "YES", "NO", "YES"});
    WriteWorkbook(f.workbook(), sheets);
    MakeOldDatabase(f.db());
    ASSERT_EQ(Sqlite(f.db(), "INSERT INTO WEG VALUES (1), (NULL), (2); INSERT INTO REGEL VALUES (3, 2, 'dubbel')").exitCode, 0);
    Rebuild run;
    run.build(f);

    EXPECT_EQ(run.messages, (std::vector<std::pair<std::string, std::string>>{{"Onbekend type: VARCHAR", ""}}));
    EXPECT_EQ(Out(f.data / "dbOld.bak", "SELECT A FROM WEG ORDER BY A"), "1\n2\n");
    // The last stored of the doubled NR 2 was kept, and it was what the new table received.
    EXPECT_EQ(Out(f.data / "dbOld.bak", "SELECT KLANTNR, NR FROM REGEL ORDER BY NR"), "1|1\n3|2\n");
    EXPECT_EQ(Out(f.db(), "SELECT KLANTNR, NR, VOLGNR FROM REGEL ORDER BY NR"), "1|1|1\n3|2|1\n");
}

TEST(h_CreateDatabase, AnOldTableWithNoFieldInCommonGivesOneRowOfDefaultsPerOldRow)
{
    DataFolder f;
    auto sheets = Definition();
    sheets[0].rows.push_back({"LEEG", "ROWID", "INTEGER", N, 7, N}); // a field that hides one name of the row number
    sheets[0].rows.push_back({"LEEG", "X", "TEXT", 5, "x", N});
    WriteWorkbook(f.workbook(), sheets);
    MakeOldDatabase(f.db());
    ASSERT_EQ(Sqlite(f.db(), "CREATE TABLE LEEG (Y); INSERT INTO LEEG VALUES (1), (2), (3)").exitCode, 0);
    Rebuild run;
    run.build(f);
    EXPECT_EQ(Out(f.db(), "SELECT \"ROWID\", X FROM LEEG"), "7|x\n7|x\n7|x\n");
    EXPECT_EQ(run.progress.percentages.back(), 100);
}

TEST(h_CreateDatabase, CodeListIsRecreatedFromTheWorkbook)
{
    DataFolder f;
    WriteWorkbook(f.workbook(), Definition());
    ASSERT_EQ(Sqlite(f.db(), "CREATE TABLE codes (x); INSERT INTO codes VALUES (1)").exitCode, 0);
    h_CreateDatabase builder;
    builder.Vul_Codelijst(f.dir.path().string(), f.ini, "datastru.xlsx", "codes", "app.db");
    EXPECT_EQ(Out(f.db(), "SELECT name FROM sqlite_schema WHERE type='table'"), "CODES\n");
    EXPECT_EQ(Out(f.db(), "SELECT CODELIJST, CODESLEUTEL, CODEWAARDE FROM CODES ORDER BY rowid"),
              "PLAATS|DLF|Delft\nPLAATS|15|Pijnacker\nBTW|H|Hoog\n");
    EXPECT_TRUE(Refused(f.db(), "INSERT INTO CODES VALUES ('1234567890123', 'a', 'b')"));

    // No database: raised, nothing created.
    DataFolder g;
    WriteWorkbook(g.workbook(), Definition());
    EXPECT_THROW(builder.Vul_Codelijst(g.dir.path().string(), g.ini, "datastru.xlsx", "codes", "app.db"), RunError);
    EXPECT_FALSE(fs::exists(g.db()));
}
