#include "Workbook.h"

#include "OoxmlPackage.h"
#include "OoxmlXml.h"
#include "RunError.h"
#include "StringUtil.h"
#include "TextCharset.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <map>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

namespace veldar {

using namespace ooxml;

namespace {

constexpr int kMaxRow = 1048576;
constexpr int kMaxColumn = 16384;
// The built-in number format "m/d/yy h:mm".
constexpr int kDateTimeFormat = 22;
constexpr const char* kCtBook = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
constexpr const char* kCtSheet = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
constexpr const char* kCtStrings = "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
constexpr const char* kCtStyles = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";

// Child elements of a worksheet and a workbook in the order the format requires.
const std::vector<std::string_view> kSheetOrder = {"sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols",
                                                   "sheetData"};
const std::vector<std::string_view> kBookOrder = {"fileVersion", "fileSharing", "workbookPr", "workbookProtection",
                                                  "bookViews", "sheets"};

[[noreturn]] void Fail(const std::string& what) { throw RunError(kErrDocument, "Workbook", what); }

const char* kEmptyParts[][2] = {
    {"xl/workbook.xml",
     R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
     R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
     R"(<bookViews><workbookView activeTab="0"/></bookViews>)"
     R"(<sheets><sheet name="Blad1" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
    {"xl/_rels/workbook.xml.rels",
     R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
     R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
     R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
     R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
     R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
     R"(</Relationships>)"},
    {"xl/worksheets/sheet1.xml", nullptr},
    {"xl/styles.xml", nullptr},
};

const char* kEmptySst = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                        R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="0" uniqueCount="0"/>)";

const char* kEmptySheet =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<dimension ref="A1"/><sheetViews><sheetView workbookViewId="0"/></sheetViews>)"
    R"(<sheetFormatPr defaultRowHeight="15"/><sheetData/>)"
    R"(<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/></worksheet>)";

const char* kEmptyStyles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/><family val="2"/></font></fonts>)"
    R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
    R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
    R"(<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>)"
    R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
    R"(</styleSheet>)";

std::string ColumnLetters(int column)
{
    std::string s;
    for (int c = column; c > 0; c = (c - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (c - 1) % 26));
    return s;
}

std::string CellRef(int row, int column) { return ColumnLetters(column) + std::to_string(row); }

// "AB12" -> (12, 28); (0, 0) when it is not a reference.
std::pair<int, int> ParseRef(std::string_view ref)
{
    int column = 0;
    std::size_t i = 0;
    while (i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i])) && column <= kMaxColumn)
        column = column * 26 + (std::toupper(static_cast<unsigned char>(ref[i++])) - 'A' + 1);
    int row = 0;
    auto [p, ec] = std::from_chars(ref.data() + i, ref.data() + ref.size(), row);
    if (ec != std::errc() || p != ref.data() + ref.size() || column == 0) return {0, 0};
    return {row, column};
}

int ToInt(const char* s, int fallback)
{
    int v = 0;
    std::string_view sv(s);
    auto [p, ec] = std::from_chars(sv.data(), sv.data() + sv.size(), v);
    return ec == std::errc() && p == sv.data() + sv.size() ? v : fallback;
}

bool IsHex4(std::string_view s)
{
    return s.size() == 4 && std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

bool IsEscapeAt(std::string_view s, std::size_t i)
{
    return s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && IsHex4(s.substr(i + 2, 4)) && s[i + 6] == '_';
}

// UTF-8 text as a cell's XML carries it: characters XML cannot carry (control characters,
// U+FFFE, U+FFFF) written as "_xHHHH_", and a literal "_xHHHH_" with its "_" written as
// "_x005F_" so that it reads back as itself.
std::string EscapeText(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    std::size_t at = 0;
    ForEachCodePoint(s, [&](char32_t cp, std::string_view bytes) {
        if (!IsXmlChar(cp)) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "_x%04X_", static_cast<unsigned>(cp));
            out += buf;
        } else if (IsEscapeAt(s, at)) {
            out += "_x005F_";
        } else {
            out += bytes;
        }
        at += bytes.size();
    });
    return out;
}

std::string UnescapeText(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (IsEscapeAt(s, i)) {
            AppendUtf8(out, static_cast<char32_t>(std::strtoul(std::string(s.substr(i + 2, 4)).c_str(), nullptr, 16)));
            i += 6;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The text of a shared string or an inline string: plain or in runs, without phonetic hints.
std::string RichText(pugi::xml_node si)
{
    std::string out;
    for (auto c = si.first_child(); c; c = c.next_sibling()) {
        if (LocalName(c) == "t") out += c.text().get();
        else if (LocalName(c) == "r")
            for (auto t : Children(c, "t")) out += t.text().get();
    }
    return UnescapeText(out);
}

void SetTextElement(pugi::xml_node t, std::string_view text)
{
    std::string escaped = EscapeText(text);
    t.append_attribute("xml:space") = "preserve";
    t.append_child(pugi::node_pcdata).set_value(escaped.c_str());
}

std::string NumberText(double v)
{
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, p);
}

// Inserts a child where the format's order puts it: before the first sibling that must follow.
pugi::xml_node InsertOrdered(pugi::xml_node parent, std::string_view local, const std::vector<std::string_view>& order)
{
    auto pos = std::find(order.begin(), order.end(), local);
    for (auto c = parent.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        auto cp = std::find(order.begin(), order.end(), LocalName(c));
        if (cp == order.end() || cp > pos) return InsertChildBefore(parent, local, c);
    }
    return AppendChild(parent, local);
}

} // namespace

struct Workbook::Impl {
    struct Sheet {
        std::string name;
        std::string part;
        pugi::xml_document doc;
        pugi::xml_node sheetData;
        std::map<int, pugi::xml_node> rows;
        std::map<std::pair<int, int>, pugi::xml_node> cells;
        bool changed = false;
    };

    OoxmlPackage pkg;
    fs::path path;
    std::string wbPart;
    pugi::xml_document wb;
    std::vector<std::unique_ptr<Sheet>> sheets;
    int active = 1;

    std::string sstPart;
    pugi::xml_document sst;
    std::vector<std::string> strings;
    std::unordered_map<std::string, int> stringIndex;

    std::string stylesPart;
    pugi::xml_document styles;
    std::map<std::tuple<int, bool, int>, int> xfCache;

    bool cellsWritten = false;

    void load();
    void loadSheet(Sheet& s);
    Sheet& sheet(int n);
    const Sheet& sheet(int n) const { return const_cast<Impl*>(this)->sheet(n); }
    pugi::xml_node sheetsNode() { return Child(wb.document_element(), "sheets"); }
    int addString(const std::string& text);
    int styleVariant(int base, bool quotePrefix, int numFmtId);
    pugi::xml_node cellForWrite(Sheet& s, int row, int column);
    void selectTabs();
    void dropCalcChain();
    void store();
};

void Workbook::Impl::load()
{
    wbPart = MainPart(pkg);
    Parse(wb, pkg.part(wbPart), wbPart);
    if (LocalName(wb.document_element()) != "workbook") Fail("The file is not a workbook");
    const auto rels = ReadRels(pkg, wbPart);

    for (auto s : Children(sheetsNode(), "sheet")) {
        std::string id = Attr(s, "id").value();
        auto rel = std::find_if(rels.begin(), rels.end(), [&](const Relationship& r) { return r.id == id; });
        if (rel == rels.end() || !pkg.has(rel->target)) Fail(std::string("Sheet ") + s.attribute("name").value() + " has no part");
        auto sh = std::make_unique<Sheet>();
        sh->name = s.attribute("name").value();
        sh->part = rel->target;
        loadSheet(*sh);
        sheets.push_back(std::move(sh));
    }
    if (sheets.empty()) Fail("The workbook has no worksheets");

    auto view = Child(Child(wb.document_element(), "bookViews"), "workbookView");
    active = std::clamp(ToInt(Attr(view, "activeTab").value(), 0) + 1, 1, static_cast<int>(sheets.size()));

    for (const auto& r : rels) {
        if (IsRelType(r.type, "sharedStrings") && pkg.has(r.target)) {
            sstPart = r.target;
            Parse(sst, pkg.part(sstPart), sstPart);
            for (auto si : Children(sst.document_element(), "si")) {
                strings.push_back(RichText(si));
                stringIndex.emplace(strings.back(), static_cast<int>(strings.size()) - 1);
            }
        } else if (IsRelType(r.type, "styles") && pkg.has(r.target)) {
            stylesPart = r.target;
            Parse(styles, pkg.part(stylesPart), stylesPart);
        }
    }
}

void Workbook::Impl::loadSheet(Sheet& s)
{
    Parse(s.doc, pkg.part(s.part), s.part);
    auto root = s.doc.document_element();
    s.sheetData = Child(root, "sheetData");
    if (!s.sheetData) {
        if (LocalName(root) != "worksheet") return; // a chart sheet or dialog sheet: no cells
        s.sheetData = InsertOrdered(root, "sheetData", kSheetOrder);
    }
    // Writers may leave out the references; give every row and cell its own so that cells
    // can be found and inserted in order.
    int rowNo = 0;
    for (auto row : Children(s.sheetData, "row")) {
        int r = ToInt(row.attribute("r").value(), rowNo + 1);
        if (r < 1 || r > kMaxRow) Fail("Bad row number in " + s.part);
        rowNo = r;
        if (!row.attribute("r")) row.append_attribute("r") = r;
        s.rows[r] = row;
        int colNo = 0;
        for (auto c : Children(row, "c")) {
            auto [rr, cc] = ParseRef(c.attribute("r").value());
            if (rr == 0) {
                cc = colNo + 1;
                if (!c.attribute("r")) c.append_attribute("r");
                c.attribute("r") = CellRef(r, cc).c_str();
            }
            if (cc < 1 || cc > kMaxColumn) Fail("Bad cell reference in " + s.part);
            colNo = cc;
            s.cells[{r, cc}] = c;
        }
    }
}

Workbook::Impl::Sheet& Workbook::Impl::sheet(int n)
{
    if (n < 1 || n > static_cast<int>(sheets.size())) throw RunError(9, "Workbook", "Subscript out of range");
    return *sheets[static_cast<std::size_t>(n - 1)];
}

int Workbook::Impl::addString(const std::string& text)
{
    if (auto it = stringIndex.find(text); it != stringIndex.end()) return it->second;
    if (sstPart.empty()) {
        sstPart = "xl/sharedStrings.xml";
        Parse(sst, kEmptySst, sstPart);
        AddRel(pkg, wbPart, "sharedStrings", sstPart);
        SetOverride(pkg, sstPart, kCtStrings);
    }
    auto si = AppendChild(sst.document_element(), "si");
    SetTextElement(AppendChild(si, "t"), text);
    strings.push_back(text);
    int idx = static_cast<int>(strings.size()) - 1;
    stringIndex.emplace(text, idx);
    return idx;
}

int Workbook::Impl::styleVariant(int base, bool quotePrefix, int numFmtId)
{
    if (stylesPart.empty()) {
        stylesPart = "xl/styles.xml";
        Parse(styles, kEmptyStyles, stylesPart);
        AddRel(pkg, wbPart, "styles", stylesPart);
        SetOverride(pkg, stylesPart, kCtStyles);
    }
    const auto key = std::make_tuple(base, quotePrefix, numFmtId);
    if (auto it = xfCache.find(key); it != xfCache.end()) return it->second;

    auto root = styles.document_element();
    auto cellXfs = Child(root, "cellXfs");
    if (!cellXfs) {
        cellXfs = InsertOrdered(root, "cellXfs", {"numFmts", "fonts", "fills", "borders", "cellStyleXfs", "cellXfs"});
        auto xf = AppendChild(cellXfs, "xf");
        for (const char* a : {"numFmtId", "fontId", "fillId", "borderId", "xfId"}) xf.append_attribute(a) = 0;
    }
    auto xfs = Children(cellXfs, "xf");
    if (base < 0 || base >= static_cast<int>(xfs.size())) base = 0;
    pugi::xml_node from = xfs[static_cast<std::size_t>(base)];

    auto candidate = cellXfs.append_copy(from);
    if (quotePrefix) {
        if (!candidate.attribute("quotePrefix")) candidate.append_attribute("quotePrefix");
        candidate.attribute("quotePrefix") = "1";
    } else {
        candidate.remove_attribute("quotePrefix");
    }
    if (numFmtId >= 0) {
        if (!candidate.attribute("numFmtId")) candidate.append_attribute("numFmtId");
        candidate.attribute("numFmtId") = numFmtId;
        if (!candidate.attribute("applyNumberFormat")) candidate.append_attribute("applyNumberFormat");
        candidate.attribute("applyNumberFormat") = "1";
    }
    const std::string wanted = Serialize(candidate);
    int result = static_cast<int>(xfs.size());
    for (std::size_t i = 0; i < xfs.size(); ++i) {
        bool sameQuote = std::string_view(xfs[i].attribute("quotePrefix").value()) == "1" ||
                         std::string_view(xfs[i].attribute("quotePrefix").value()) == "true";
        if ((i == static_cast<std::size_t>(base) && sameQuote == quotePrefix && numFmtId < 0) || Serialize(xfs[i]) == wanted) {
            result = static_cast<int>(i);
            break;
        }
    }
    if (result < static_cast<int>(xfs.size())) {
        cellXfs.remove_child(candidate);
    } else {
        if (!cellXfs.attribute("count")) cellXfs.append_attribute("count");
        cellXfs.attribute("count") = result + 1;
    }
    xfCache[key] = result;
    return result;
}

pugi::xml_node Workbook::Impl::cellForWrite(Sheet& s, int row, int column)
{
    if (row < 1 || row > kMaxRow || column < 1 || column > kMaxColumn)
        Fail("Cell row " + std::to_string(row) + ", column " + std::to_string(column) + " lies outside the sheet");
    if (!s.sheetData) Fail("Sheet " + s.name + " holds no cells");
    s.changed = true;
    cellsWritten = true;
    if (auto it = s.cells.find({row, column}); it != s.cells.end()) return it->second;

    pugi::xml_node rowNode;
    if (auto it = s.rows.find(row); it != s.rows.end()) {
        rowNode = it->second;
    } else {
        auto next = s.rows.upper_bound(row);
        rowNode = next == s.rows.end() ? AppendChild(s.sheetData, "row") : InsertChildBefore(s.sheetData, "row", next->second);
        rowNode.append_attribute("r") = row;
        s.rows[row] = rowNode;
    }
    auto next = s.cells.upper_bound({row, column});
    pugi::xml_node c = (next != s.cells.end() && next->first.first == row) ? InsertChildBefore(rowNode, "c", next->second)
                                                                          : AppendChild(rowNode, "c");
    c.append_attribute("r") = CellRef(row, column).c_str();
    s.cells[{row, column}] = c;
    // A row that states its span must include the new cell.
    rowNode.remove_attribute("spans");
    return c;
}

void Workbook::Impl::selectTabs()
{
    auto root = wb.document_element();
    auto views = Child(root, "bookViews");
    if (!views) views = InsertOrdered(root, "bookViews", kBookOrder);
    auto view = Child(views, "workbookView");
    if (!view) view = AppendChild(views, "workbookView");
    if (!view.attribute("activeTab")) view.append_attribute("activeTab");
    view.attribute("activeTab") = active - 1;
    if (ToInt(view.attribute("firstSheet").value(), 0) > active - 1) view.attribute("firstSheet") = active - 1;

    for (std::size_t i = 0; i < sheets.size(); ++i) {
        auto& s = *sheets[i];
        auto root = s.doc.document_element();
        bool isActive = static_cast<int>(i) + 1 == active;
        auto sv = Child(root, "sheetViews");
        if (!sv && isActive) {
            sv = InsertOrdered(root, "sheetViews", kSheetOrder);
            AppendChild(sv, "sheetView").append_attribute("workbookViewId") = 0;
        }
        for (auto v : Children(sv, "sheetView")) {
            v.remove_attribute("tabSelected");
            if (isActive) v.append_attribute("tabSelected") = 1;
        }
    }
}

void Workbook::Impl::dropCalcChain()
{
    // The calculation chain names formula cells; once cells are overwritten it may name cells
    // that no longer hold a formula, which spreadsheet programs report as damage. They rebuild it.
    for (const auto& r : ReadRels(pkg, wbPart)) {
        if (!IsRelType(r.type, "calcChain")) continue;
        pkg.removePart(r.target);
        RemoveOverride(pkg, r.target);
        RemoveRel(pkg, wbPart, r.id);
    }
}

void Workbook::Impl::store()
{
    selectTabs();
    for (auto& sp : sheets) {
        auto& s = *sp;
        if (s.changed && !s.cells.empty()) {
            auto root = s.doc.document_element();
            auto dim = Child(root, "dimension");
            if (!dim) dim = InsertOrdered(root, "dimension", kSheetOrder);
            int minR = s.cells.begin()->first.first, maxR = s.cells.rbegin()->first.first;
            int minC = kMaxColumn, maxC = 1;
            for (const auto& [rc, n] : s.cells) {
                minC = std::min(minC, rc.second);
                maxC = std::max(maxC, rc.second);
            }
            std::string ref = CellRef(minR, minC);
            if (minR != maxR || minC != maxC) ref += ":" + CellRef(maxR, maxC);
            if (!dim.attribute("ref")) dim.append_attribute("ref");
            dim.attribute("ref") = ref.c_str();
        }
        pkg.setPart(s.part, Serialize(s.doc));
    }
    pkg.setPart(wbPart, Serialize(wb));
    if (!sstPart.empty()) {
        long refs = 0;
        for (const auto& sp : sheets)
            for (const auto& [rc, n] : sp->cells)
                if (std::string_view(n.attribute("t").value()) == "s") ++refs;
        auto root = sst.document_element();
        for (const char* a : {"count", "uniqueCount"})
            if (!root.attribute(a)) root.append_attribute(a);
        root.attribute("count") = refs;
        root.attribute("uniqueCount") = static_cast<long>(strings.size());
        pkg.setPart(sstPart, Serialize(sst));
    }
    if (!stylesPart.empty()) pkg.setPart(stylesPart, Serialize(styles));
    if (cellsWritten) dropCalcChain();
}

Workbook::Workbook() : d(std::make_unique<Impl>()) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

Workbook Workbook::create()
{
    Workbook w;
    w.d->pkg = NewPackage("xl/workbook.xml", {{"xl/workbook.xml", kCtBook},
                                              {"xl/worksheets/sheet1.xml", kCtSheet},
                                              {"xl/styles.xml", kCtStyles},
                                              {"xl/sharedStrings.xml", kCtStrings}});
    for (const auto& [name, text] : kEmptyParts) {
        std::string content = text ? text : (std::string_view(name) == "xl/styles.xml" ? kEmptyStyles : kEmptySheet);
        w.d->pkg.setPart(name, std::move(content));
    }
    w.d->pkg.setPart("xl/sharedStrings.xml", kEmptySst);
    w.d->load();
    return w;
}

Workbook Workbook::open(const fs::path& file)
{
    Workbook w;
    w.d->pkg = OoxmlPackage::load(file);
    w.d->load();
    w.d->path = file;
    return w;
}

const fs::path& Workbook::path() const { return d->path; }
int Workbook::sheetCount() const { return static_cast<int>(d->sheets.size()); }
std::string Workbook::sheetName(int sheet) const { return d->sheet(sheet).name; }

int Workbook::sheetIndex(std::string_view name) const
{
    for (std::size_t i = 0; i < d->sheets.size(); ++i)
        if (EqualsNoCase(d->sheets[i]->name, name)) return static_cast<int>(i) + 1;
    return 0;
}

int Workbook::addSheet()
{
    auto& pkg = d->pkg;
    std::string part;
    for (int k = 1;; ++k) {
        part = "xl/worksheets/sheet" + std::to_string(k) + ".xml";
        if (!pkg.has(part)) break;
    }
    std::string name;
    for (int k = static_cast<int>(d->sheets.size()) + 1;; ++k) {
        name = "Blad" + std::to_string(k);
        if (sheetIndex(name) == 0) break;
    }
    pkg.setPart(part, kEmptySheet);
    SetOverride(pkg, part, kCtSheet);
    std::string id = AddRel(pkg, d->wbPart, "worksheet", part);

    auto sheetsNode = d->sheetsNode();
    int maxId = 0;
    for (auto s : Children(sheetsNode, "sheet")) maxId = std::max(maxId, ToInt(s.attribute("sheetId").value(), 0));
    auto s = AppendChild(sheetsNode, "sheet");
    s.append_attribute("name") = name.c_str();
    s.append_attribute("sheetId") = maxId + 1;
    const std::string r = PrefixFor(d->wb.document_element(), kNsRelationships, "r");
    s.append_attribute((r + "id").c_str()) = id.c_str();

    auto sh = std::make_unique<Impl::Sheet>();
    sh->name = name;
    sh->part = part;
    d->loadSheet(*sh);
    d->sheets.push_back(std::move(sh));
    return sheetCount();
}

int Workbook::activeSheet() const { return d->active; }

void Workbook::activateSheet(int sheet)
{
    d->sheet(sheet);
    d->active = sheet;
}

CellValue Workbook::cell(int sheet, int row, int column) const
{
    const auto& s = d->sheet(sheet);
    auto it = s.cells.find({row, column});
    if (it == s.cells.end()) return {};
    auto c = it->second;
    std::string_view t = c.attribute("t").value();
    auto v = Child(c, "v");
    if (t == "inlineStr") return RichText(Child(c, "is"));
    if (!v) return {};
    std::string_view text = v.text().get();
    if (t == "s") {
        int idx = ToInt(v.text().get(), -1);
        if (idx < 0 || idx >= static_cast<int>(d->strings.size())) return {};
        return d->strings[static_cast<std::size_t>(idx)];
    }
    if (t == "b") return text == "1" || text == "true";
    if (t == "str" || t == "e" || t == "d") return UnescapeText(text);
    // Numbers in the file are written with a point, whatever the locale.
    const std::string num = Trim(text);
    double value = 0;
    const auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), value);
    if (num.empty() || ec != std::errc() || end != num.data() + num.size()) return std::string(text);
    return value;
}

int Workbook::lastRow(int sheet) const
{
    const auto& s = d->sheet(sheet);
    return s.cells.empty() ? 0 : s.cells.rbegin()->first.first;
}

int Workbook::lastColumn(int sheet) const
{
    int maxC = 0;
    for (const auto& [rc, n] : d->sheet(sheet).cells) maxC = std::max(maxC, rc.second);
    return maxC;
}

void Workbook::setText(int sheet, int row, int column, std::string_view text, bool keepAsText)
{
    auto& s = d->sheet(sheet);
    auto c = d->cellForWrite(s, row, column);
    int base = ToInt(c.attribute("s").value(), 0);
    int style = d->styleVariant(base, keepAsText, -1);
    // Text from the suite's older programs is windows-1252; the workbook holds UTF-8.
    int idx = d->addString(TextToUtf8(text));
    while (c.first_child()) c.remove_child(c.first_child());
    for (const char* a : {"t", "s", "cm", "vm", "ph"}) c.remove_attribute(a);
    if (style != 0) c.append_attribute("s") = style;
    c.append_attribute("t") = "s";
    AppendChild(c, "v").text() = idx;
}

void Workbook::setNumber(int sheet, int row, int column, double value, bool asDateTime)
{
    if (!std::isfinite(value)) throw RunError(kErrDocument, "Workbook", "A cell cannot hold an infinite number");
    auto& s = d->sheet(sheet);
    auto c = d->cellForWrite(s, row, column);
    int base = ToInt(c.attribute("s").value(), 0);
    int style = d->styleVariant(base, false, asDateTime ? kDateTimeFormat : -1);
    while (c.first_child()) c.remove_child(c.first_child());
    for (const char* a : {"t", "s", "cm", "vm", "ph"}) c.remove_attribute(a);
    if (style != 0) c.append_attribute("s") = style;
    AppendChild(c, "v").text() = NumberText(value).c_str();
}

void Workbook::saveAs(const fs::path& file)
{
    d->store();
    d->pkg.save(file);
    d->path = file;
}

} // namespace veldar
