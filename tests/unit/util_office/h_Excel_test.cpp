#include "h_Excel.h"

#include "Python.h"
#include "RunError.h"
#include "ScopedLocale.h"
#include "TestTempDir.h"
#include "Workbook.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace veldar;
using office_test::RunPython;
namespace fs = std::filesystem;

namespace {

// Every sheet of a workbook as openpyxl reads it: name, active sheet, and per cell its value,
// type and quote-prefix mark.
const char* kDumpWorkbook = R"PY(
import json, sys, datetime, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
out = {"sheets": wb.sheetnames, "active": wb.sheetnames.index(wb.active.title), "cells": {}}
for ws in wb.worksheets:
    for row in ws.iter_rows():
        for c in row:
            if c.value is None: continue
            v = c.value
            if isinstance(v, datetime.datetime): v = v.isoformat()
            out["cells"][ws.title + "!" + c.coordinate] = {"v": v, "type": type(c.value).__name__, "quote": bool(c.quotePrefix)}
print(json.dumps(out))
)PY";

QJsonObject DumpWorkbook(const fs::path& file)
{
    auto r = RunPython(kDumpWorkbook, {file.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
}

QJsonObject Cell(const QJsonObject& dump, const char* ref) { return dump["cells"].toObject()[ref].toObject(); }

} // namespace

TEST(h_Excel, FilledCellsReadBackThroughOpenpyxl)
{
    zendpost_test::TempDir dir;
    h_Excel xl;
    auto app = xl.Open_Excel();
    ASSERT_TRUE(xl.Open_Excel_Document(app));
    xl.Vul_Excel_Cel(app, 1, 1, std::string("Regel een\r\nRegel twee"));
    xl.Vul_Excel_Cel(app, 1, 2, true);
    xl.Vul_Excel_Cel(app, 1, 3, false);
    xl.Vul_Excel_Cel(app, 2, 1, 42.5);
    xl.Vul_Excel_Cel(app, 2, 2, std::int64_t{7});
    xl.Vul_Excel_Cel(app, 2, 3, DateTime::compose(2024, 1, 31, 23, 59, 7));
    xl.Vul_Excel_Cel(app, 2, 4, std::string("0012"));
    xl.Vul_Excel_Cel(app, 3, 1, std::monostate{});
    // A sheet beyond the last: the sheets between are added, the last one is active.
    ASSERT_TRUE(xl.Maak_Excel_Blad(app, 3));
    xl.Vul_Excel_Cel(app, 30, 28, std::string("AB30 & <tekst>"));

    std::string name = "REPORT";
    ASSERT_TRUE(xl.Opslaan_Excel_Document(app, dir.path().string(), name));
    EXPECT_EQ(name, "REPORT.xlsx");
    office_test::KeepForInspection(dir.path() / "REPORT.xlsx");
    auto dump = DumpWorkbook(dir.path() / "REPORT.xlsx");

    EXPECT_EQ(dump["sheets"].toArray().size(), 3);
    EXPECT_EQ(dump["active"].toInt(), 2);
    const std::string sheet1 = dump["sheets"].toArray()[0].toString().toStdString();
    const std::string sheet3 = dump["sheets"].toArray()[2].toString().toStdString();
    auto at = [&](const std::string& ref) { return Cell(dump, ref.c_str()); };

    EXPECT_EQ(at(sheet1 + "!A1")["v"].toString().toStdString(), "Regel een\nRegel twee");
    EXPECT_TRUE(at(sheet1 + "!A1")["quote"].toBool());
    EXPECT_EQ(at(sheet1 + "!B1")["v"].toString(), "Ja");
    EXPECT_TRUE(at(sheet1 + "!B1")["quote"].toBool());
    EXPECT_EQ(at(sheet1 + "!C1")["v"].toString(), "Nee");
    EXPECT_DOUBLE_EQ(at(sheet1 + "!A2")["v"].toDouble(), 42.5);
    EXPECT_FALSE(at(sheet1 + "!A2")["quote"].toBool());
    EXPECT_EQ(at(sheet1 + "!B2")["v"].toInt(), 7);
    EXPECT_EQ(at(sheet1 + "!C2")["type"].toString(), "datetime");
    EXPECT_EQ(at(sheet1 + "!C2")["v"].toString(), "2024-01-31T23:59:07");
    // Text that looks like a number stays text.
    EXPECT_EQ(at(sheet1 + "!D2")["type"].toString(), "str");
    EXPECT_EQ(at(sheet1 + "!D2")["v"].toString(), "0012");
    EXPECT_TRUE(at(sheet1 + "!A3").isEmpty());
    EXPECT_EQ(at(sheet3 + "!AB30")["v"].toString(), "AB30 & <tekst>");
}

TEST(h_Excel, SaveNamesFollowTheNameRules)
{
    struct Case {
        const char* given;
        const char* written;
    } cases[] = {
        {"REPORT", "REPORT.xlsx"},
        {"REPORT.", "REPORT.xlsx"},
        {"REPORT.XLSX", "REPORT.XLSX"},
        {"lijst.xls", "lijst.xls"},
    };
    for (const auto& c : cases) {
        zendpost_test::TempDir dir;
        h_Excel xl;
        auto app = xl.Open_Excel();
        xl.Open_Excel_Document(app);
        std::string name = c.given;
        ASSERT_TRUE(xl.Opslaan_Excel_Document(app, dir.path().string(), name)) << c.given;
        EXPECT_EQ(name, c.written);
        EXPECT_TRUE(fs::is_regular_file(dir.path() / c.written)) << c.given;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1) << c.given;
    }
}

TEST(h_Excel, MissingFolderAnswersNoAndWritesNothing)
{
    zendpost_test::TempDir dir;
    h_Excel xl;
    auto app = xl.Open_Excel();
    xl.Open_Excel_Document(app);
    std::string name = "REPORT";
    EXPECT_FALSE(xl.Opslaan_Excel_Document(app, (dir.path() / "nope").string(), name));
    EXPECT_FALSE(fs::exists(dir.path() / "nope"));
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(h_Excel, FailedSaveLeavesNothingBehind)
{
    zendpost_test::TempDir dir;
    fs::create_directory(dir.path() / "REPORT.xlsx"); // a folder in the way: the final rename fails
    h_Excel xl;
    auto app = xl.Open_Excel();
    xl.Open_Excel_Document(app);
    xl.Vul_Excel_Cel(app, 1, 1, 1.0);
    std::string name = "REPORT";
    EXPECT_THROW(xl.Opslaan_Excel_Document(app, dir.path().string(), name), RunError);
    std::vector<std::string> left;
    for (auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"REPORT.xlsx"});
    EXPECT_TRUE(fs::is_directory(dir.path() / "REPORT.xlsx"));
}

TEST(h_Excel, WorkbookOfOpenpyxlIsReadChangedAndSavedInPlace)
{
    zendpost_test::TempDir dir;
    const fs::path file = dir.path() / "bron.xlsx";
    auto made = RunPython(R"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Gegevens"
ws["A1"] = "Naam"; ws["B1"] = 12; ws["C1"] = 2.5; ws["D1"] = True; ws["E1"] = "=B1*2"
ws["A3"] = "onder"
ws.column_dimensions["A"].width = 33
ws.merge_cells("F1:G2")
wb.create_sheet("Tweede")["B2"] = "tweede blad"
wb.save(sys.argv[1])
)PY", {file.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;

    h_Excel xl;
    auto app = xl.Open_Excel();
    ASSERT_TRUE(xl.Open_Excel_Document(app, file.string()));
    Workbook& wb = app.activeWorkbook();
    ASSERT_EQ(wb.sheetCount(), 2);
    EXPECT_EQ(wb.sheetIndex("tweede"), 2);
    EXPECT_EQ(wb.cell(1, 1, 1), CellValue(std::string("Naam")));
    EXPECT_EQ(wb.cell(1, 1, 2), CellValue(12.0));
    EXPECT_EQ(wb.cell(1, 1, 3), CellValue(2.5));
    EXPECT_EQ(wb.cell(1, 1, 4), CellValue(true));
    EXPECT_EQ(wb.cell(1, 2, 1), CellValue());
    EXPECT_EQ(wb.cell(2, 2, 2), CellValue(std::string("tweede blad")));
    EXPECT_EQ(wb.lastRow(1), 3);

    // A row between existing rows and a cell before existing cells.
    xl.Vul_Excel_Cel(app, 2, 3, std::string("nieuw"));
    xl.Vul_Excel_Cel(app, 3, 1, 99.0);
    std::string name = "bron.xlsx";
    ASSERT_TRUE(xl.Opslaan_Excel_Document(app, dir.path().string(), name));

    auto check = RunPython(R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb["Gegevens"]
assert ws["A1"].value == "Naam" and ws["B1"].value == 12 and ws["D1"].value is True, "old cells"
assert ws["E1"].value == "=B1*2", ws["E1"].value
assert ws["C2"].value == "nieuw" and ws["C2"].quotePrefix, "new text"
assert ws["A3"].value == 99, ws["A3"].value
assert ws.column_dimensions["A"].width == 33, "width"
assert "F1:G2" in [str(r) for r in ws.merged_cells.ranges], "merge"
assert wb["Tweede"]["B2"].value == "tweede blad"
print("ok")
)PY", {file.string()});
    EXPECT_EQ(check.exitCode, 0) << check.err;
    EXPECT_EQ(check.out, "ok\n");
}

TEST(h_Excel, SharedAndRichStringsAndCellsWithoutReferencesAreRead)
{
    zendpost_test::TempDir dir;
    const fs::path file = dir.path() / "hand.xlsx";
    // A workbook as other writers make it: shared strings with runs, prefixed elements, rows and
    // cells without references.
    auto made = RunPython(R"PY(
import sys, zipfile
parts = {
 "[Content_Types].xml": '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/s.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/strings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>',
 "_rels/.rels": '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="a" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="/xl/workbook.xml"/></Relationships>',
 "xl/workbook.xml": '<x:workbook xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:rr="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><x:sheets><x:sheet name="Data" sheetId="4" rr:id="s1"/></x:sheets></x:workbook>',
 "xl/_rels/workbook.xml.rels": '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="s1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/s.xml"/><Relationship Id="s2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="strings.xml"/></Relationships>',
 "xl/strings.xml": '<x:sst xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:si><x:t>plain</x:t></x:si><x:si><x:r><x:t>rich </x:t></x:r><x:r><x:rPr><x:b/></x:rPr><x:t>text</x:t></x:r><x:rPh sb="0" eb="1"><x:t>hint</x:t></x:rPh></x:si><x:si><x:t>ctl_x0001_end</x:t></x:si></x:sst>',
 "xl/worksheets/s.xml": '<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData><x:row><x:c t="s"><x:v>0</x:v></x:c><x:c t="s"><x:v>1</x:v></x:c></x:row><x:row r="4"><x:c r="C4" t="s"><x:v>2</x:v></x:c><x:c><x:v>-1.5E3</x:v></x:c><x:c t="inlineStr"><x:is><x:t>inline</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>',
}
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for name, text in parts.items(): z.writestr(name, text)
)PY", {file.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;

    Workbook wb = Workbook::open(file);
    EXPECT_EQ(wb.sheetName(1), "Data");
    EXPECT_EQ(wb.cell(1, 1, 1), CellValue(std::string("plain")));
    EXPECT_EQ(wb.cell(1, 1, 2), CellValue(std::string("rich text")));
    EXPECT_EQ(wb.cell(1, 4, 3), CellValue(std::string("ctl\x01" "end")));
    EXPECT_EQ(wb.cell(1, 4, 4), CellValue(-1500.0));
    EXPECT_EQ(wb.cell(1, 4, 5), CellValue(std::string("inline")));

    // Written again with a cell inserted before the unreferenced ones, it still reads the same,
    // also for openpyxl; the new text is added to the shared strings of the prefixed part.
    wb.setText(1, 1, 1, "first", true);
    wb.setText(1, 4, 2, "B4 _x0041_ \x02", true);
    wb.saveAs(file);
    Workbook again = Workbook::open(file);
    EXPECT_EQ(again.cell(1, 1, 1), CellValue(std::string("first")));
    EXPECT_EQ(again.cell(1, 1, 2), CellValue(std::string("rich text")));
    EXPECT_EQ(again.cell(1, 4, 2), CellValue(std::string("B4 _x0041_ \x02")));
    EXPECT_EQ(again.cell(1, 4, 4), CellValue(-1500.0));
    auto check = RunPython(R"PY(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])["Data"]
assert ws["A1"].value == "first" and ws["A1"].quotePrefix, ws["A1"].value
assert ws["D4"].value == -1500 and ws["E4"].value == "inline"
print("ok")
)PY", {file.string()});
    EXPECT_EQ(check.exitCode, 0) << check.err;
}

TEST(h_Excel, OperationsWithoutAWorkbookAndUnreadableFilesRaise)
{
    zendpost_test::TempDir dir;
    h_Excel xl;
    auto app = xl.Open_Excel();
    EXPECT_THROW(xl.Vul_Excel_Cel(app, 1, 1, 1.0), RunError);
    EXPECT_THROW(xl.Sluit_Excel_Document(app), RunError);

    std::ofstream(dir.file("kapot.xlsx")) << "no zip here";
    EXPECT_THROW(xl.Open_Excel_Document(app, dir.file("kapot.xlsx")), RunError);

    // A missing file starts an empty workbook; closing it leaves none.
    EXPECT_TRUE(xl.Open_Excel_Document(app, dir.file("bestaat-niet.xlsx")));
    EXPECT_EQ(app.workbookCount(), 1u);
    EXPECT_THROW(xl.Vul_Excel_Cel(app, 0, 1, 1.0), RunError);
    EXPECT_THROW(xl.Maak_Excel_Blad(app, 0), RunError);
    EXPECT_TRUE(xl.Sluit_Excel_Document(app));
    EXPECT_EQ(app.workbookCount(), 0u);
    xl.Open_Excel_Document(app);
    xl.Sluit_Excel(app);
    EXPECT_THROW(xl.Maak_Excel_Blad(app, 1), RunError);
}

TEST(h_Excel, TextNotInUtf8AndCharactersXmlCannotCarryStillMakeAWorkbookThatOpens)
{
    struct Case {
        const char* given;  // the bytes handed to Vul_Excel_Cel
        const char* shown;  // the cell's text in UTF-8, as a spreadsheet program shows it
        const char* raw;    // as openpyxl reads it: it leaves the format's "_xHHHH_" escapes as they are
    };
    const Case cases[] = {
        {"Zo\xeb", "Zo\xc3\xab", "Zo\xc3\xab"}, // windows-1252
        {"\x80 5,- \x93kort\x94", "\xe2\x82\xac 5,- \xe2\x80\x9ckort\xe2\x80\x9d",
         "\xe2\x82\xac 5,- \xe2\x80\x9ckort\xe2\x80\x9d"},
        {"Zo\xc3\xab", "Zo\xc3\xab", "Zo\xc3\xab"}, // already UTF-8: unchanged
        {"bel\x07 tab\t vt\x0b nul\x01", "bel\x07 tab\t vt\x0b nul\x01", "bel_x0007_ tab\t vt_x000B_ nul_x0001_"},
        {"niet\xef\xbf\xbf teken", "niet\xef\xbf\xbf teken", "niet_xFFFF_ teken"}, // U+FFFF
    };
    zendpost_test::TempDir dir;
    h_Excel xl;
    auto app = xl.Open_Excel();
    xl.Open_Excel_Document(app);
    for (int row = 1; const auto& c : cases) xl.Vul_Excel_Cel(app, row++, 1, std::string(c.given));
    std::string name = "ansi";
    ASSERT_TRUE(xl.Opslaan_Excel_Document(app, dir.path().string(), name));
    office_test::KeepForInspection(dir.path() / name);

    // Every part is well-formed XML, and openpyxl opens the workbook and reads each cell.
    auto r = RunPython(R"PY(
import sys, json, zipfile, xml.dom.minidom, openpyxl
with zipfile.ZipFile(sys.argv[1]) as z:
    for n in z.namelist():
        if n.endswith(".xml") or n.endswith(".rels"): xml.dom.minidom.parseString(z.read(n))
ws = openpyxl.load_workbook(sys.argv[1]).active
print(json.dumps([ws.cell(row=i, column=1).value for i in range(1, int(sys.argv[2]) + 1)]))
)PY", {(dir.path() / name).string(), std::to_string(std::size(cases))});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const QJsonArray cells = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).array();
    ASSERT_EQ(cells.size(), static_cast<qsizetype>(std::size(cases))) << r.out;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cells[static_cast<qsizetype>(i)].toString().toStdString(), cases[i].raw) << cases[i].given;

    // The library reads back what it wrote, as UTF-8.
    Workbook again = Workbook::open(dir.path() / name);
    for (int row = 1; const auto& c : cases) EXPECT_EQ(again.cell(1, row++, 1), CellValue(std::string(c.shown))) << c.given;
}

TEST(h_Excel, NumbersInTheFileAreReadWithTheirPointUnderADutchLocale)
{
    zendpost_test::TempDir dir;
    Workbook written = Workbook::create();
    written.setNumber(1, 1, 1, 2.5);
    written.setNumber(1, 1, 2, -1500.25);
    written.saveAs(dir.path() / "getallen.xlsx");

    zendpost_test::ScopedLocale dutch("nl_NL.UTF-8");
    ASSERT_TRUE(dutch.active()) << "the locale nl_NL.UTF-8 is missing: scripts/install-deps.sh generates it";
    const Workbook read = Workbook::open(dir.path() / "getallen.xlsx");
    EXPECT_EQ(read.cell(1, 1, 1), CellValue(2.5));
    EXPECT_EQ(read.cell(1, 1, 2), CellValue(-1500.25));
}
