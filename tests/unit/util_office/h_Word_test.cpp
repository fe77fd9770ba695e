#include "h_Word.h"

#include "Python.h"
#include "RunError.h"
#include "TestTempDir.h"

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

// A letter made with python-docx, with fields of every kind added as XML: a simple field, a
// complex field whose result spans two runs, one that does not match, a field nested in the
// result of another, and fields in the header and the footer.
const char* kMakeLetter = R"PY(
import sys, docx
from docx.oxml import parse_xml
from docx.oxml.ns import nsdecls
W = nsdecls("w")
def run(inner): return "<w:r>%s</w:r>" % inner
def t(text): return run('<w:t xml:space="preserve">%s</w:t>' % text)
def fc(kind): return run('<w:fldChar w:fldCharType="%s"/>' % kind)
def instr(text): return run('<w:instrText xml:space="preserve">%s</w:instrText>' % text)
def complex_field(code, result): return fc("begin") + instr(code) + fc("separate") + result + fc("end")
def para(inner): return parse_xml("<w:p %s>%s</w:p>" % (W, inner))
doc = docx.Document()
body = doc.element.body
paras = [
  '<w:fldSimple w:instr=" MERGEFIELD Naam "><w:r><w:t>\u00abNaam\u00bb</w:t></w:r></w:fldSimple>',
  complex_field(" MERGEFIELD Adres ", t("\u00abAdres") + '<w:r><w:rPr><w:b/></w:rPr><w:t>regel\u00bb</w:t></w:r>') + t(" na"),
  complex_field(" DATE ", t("Other")),
  complex_field(' IF 1 = 1 "x" ', t("[") + complex_field(" MERGEFIELD naam ", t("\u00abnaam\u00bb")) + t("]")),
]
for p in paras: body.insert(len(body) - 1, para(p))
section = doc.sections[0]
section.header.paragraphs[0]._p.append(parse_xml("<w:r %s><w:t>kop </w:t></w:r>" % W))
for x in parse_xml("<w:p %s>%s</w:p>" % (W, complex_field(" MERGEFIELD NAAM ", t("\u00abNAAM\u00bb")))): section.header.paragraphs[0]._p.append(x)
section.footer.paragraphs[0]._p.append(parse_xml('<w:fldSimple %s w:instr=" MERGEFIELD naam "><w:r><w:t>voet \u00abnaam\u00bb</w:t></w:r></w:fldSimple>' % W))
doc.save(sys.argv[1])
)PY";

// The text of every paragraph (w:t only) of the body, header and footer, and the count of each
// kind of field character, as python-docx and lxml see the file.
const char* kDumpLetter = R"PY(
import sys, json, docx
doc = docx.Document(sys.argv[1])
W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
def texts(el): return ["".join(t.text or "" for t in p.iter(W + "t")) for p in el.iter(W + "p")]
def chars(el):
    out = {}
    for f in el.iter(W + "fldChar"):
        k = f.get(W + "fldCharType"); out[k] = out.get(k, 0) + 1
    return out
s = doc.sections[0]
print(json.dumps({"body": texts(doc.element.body), "header": texts(s.header._element), "footer": texts(s.footer._element),
                  "chars": chars(doc.element.body), "instr": "".join(i.text for i in doc.element.body.iter(W + "instrText"))}))
)PY";

QJsonObject Dump(const fs::path& file)
{
    auto r = RunPython(kDumpLetter, {file.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
}

std::vector<std::string> Strings(const QJsonValue& v)
{
    std::vector<std::string> out;
    for (const auto& e : v.toArray()) out.push_back(e.toString().toStdString());
    return out;
}

} // namespace

TEST(h_Word, FieldResultsAreReplacedWholeInBodyHeaderAndFooter)
{
    zendpost_test::TempDir dir;
    const fs::path letter = dir.path() / "brief.docx";
    auto made = RunPython(kMakeLetter, {letter.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;

    h_Word wd;
    auto app = wd.Open_Word();
    auto doc = wd.Open_Word_Document(app, letter.string());
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(doc->fieldResults(), (std::vector<std::string>{"«Naam»", "«Adresregel»", "Other", "[«naam»]", "«naam»",
                                                             "«NAAM»", "voet «naam»"}));

    wd.Vervang_Word(*doc, "NAAM", "J. Jansen");
    wd.Vervang_Word(*doc, "adresRegel", "Dorpsstraat 1");
    wd.Opslaan_Word(*doc, (dir.path() / "uit").string());
    ASSERT_TRUE(fs::is_regular_file(dir.path() / "uit.docx"));
    office_test::KeepForInspection(dir.path() / "uit.docx");

    auto dump = Dump(dir.path() / "uit.docx");
    auto body = Strings(dump["body"]);
    ASSERT_EQ(body.size(), 4u);
    EXPECT_EQ(body[0], "J. Jansen");
    EXPECT_EQ(body[1], "Dorpsstraat 1 na");
    EXPECT_EQ(body[2], "Other");
    // The outer field came first and its whole result, nested field and all, was replaced.
    EXPECT_EQ(body[3], "J. Jansen");
    EXPECT_EQ(Strings(dump["header"]), std::vector<std::string>{"kop J. Jansen"});
    EXPECT_EQ(Strings(dump["footer"]), std::vector<std::string>{"J. Jansen"});
    // Field structure intact: three complex fields left in the body, codes untouched.
    auto chars = dump["chars"].toObject();
    EXPECT_EQ(chars["begin"].toInt(), 3);
    EXPECT_EQ(chars["separate"].toInt(), 3);
    EXPECT_EQ(chars["end"].toInt(), 3);
    EXPECT_EQ(dump["instr"].toString(), " MERGEFIELD Adres  DATE  IF 1 = 1 \"x\" ");
    // The source file is not changed: the document was a new one based on it.
    EXPECT_EQ(Dump(letter)["body"].toArray()[0].toString(), "«Naam»");
}

TEST(h_Word, NewAndMissingDocuments)
{
    zendpost_test::TempDir dir;
    h_Word wd;
    auto app = wd.Open_Word();
    EXPECT_FALSE(wd.Open_Word_Document(app, dir.file("bestaat-niet.docx")).has_value());

    auto blank = wd.Open_Word_Document(app, "  ");
    ASSERT_TRUE(blank.has_value());
    EXPECT_TRUE(blank->fieldResults().empty());
    wd.Vervang_Word(*blank, "", "x");
    wd.Opslaan_Word(*blank, dir.file("leeg.doc.docx"));
    auto check = RunPython("import sys, docx; d = docx.Document(sys.argv[1]); print(len(d.paragraphs))", {dir.file("leeg.doc.docx")});
    EXPECT_EQ(check.exitCode, 0) << check.err;
    EXPECT_EQ(check.out, "1\n");

    std::ofstream(dir.file("kapot.docx")) << "geen zip";
    EXPECT_THROW(wd.Open_Word_Document(app, dir.file("kapot.docx")), RunError);
    // A folder that does not exist: the save fails and says so.
    EXPECT_THROW(wd.Opslaan_Word(*blank, (dir.path() / "nope" / "x").string()), RunError);
}

TEST(h_Word, DocumentBasedOnATemplateIsSavedAsADocument)
{
    zendpost_test::TempDir dir;
    const fs::path dotx = dir.path() / "sjabloon.dotx";
    auto made = RunPython(R"PY(
import sys, docx, zipfile
docx.Document().save(sys.argv[1] + ".tmp")
with zipfile.ZipFile(sys.argv[1] + ".tmp") as src, zipfile.ZipFile(sys.argv[1], "w") as dst:
    for item in src.infolist():
        data = src.read(item.filename)
        if item.filename == "[Content_Types].xml":
            data = data.replace(b"document.main+xml", b"template.main+xml")
        dst.writestr(item, data)
)PY", {dotx.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // python-docx refuses a template, so it reads the result only when its type was changed.
    auto refused = RunPython("import sys, docx; docx.Document(sys.argv[1])", {dotx.string()});
    ASSERT_NE(refused.exitCode, 0);

    h_Word wd;
    auto app = wd.Open_Word();
    auto doc = wd.Open_Word_Document(app, dotx.string());
    ASSERT_TRUE(doc.has_value());
    wd.Opslaan_Word(*doc, dir.file("nieuw.docx"));
    auto check = RunPython("import sys, docx; docx.Document(sys.argv[1]); print('ok')", {dir.file("nieuw.docx")});
    EXPECT_EQ(check.exitCode, 0) << check.err;
}

TEST(h_Word, TextNotInUtf8AndCharactersXmlCannotCarryStillMakeADocumentThatOpens)
{
    struct Case {
        const char* search;      // as the caller hands it over
        const char* replacement;
        const char* shown;       // the paragraph as python-docx reads it
    };
    const Case cases[] = {
        {"NAAM", "Zo\xeb \x80", "Zo\xc3\xab \xe2\x82\xac"},                  // windows-1252
        {"NAAM", "Zo\xc3\xab", "Zo\xc3\xab"},                                // UTF-8 unchanged
        {"NAAM", "a\x01" "b\x0b" "c\x1f" "d\xef\xbf\xbe" "e", "abcde"},        // dropped: XML cannot carry them
        {"stra\xdf", "gevonden", "gevonden"},                                 // a windows-1252 search text
    };
    for (const auto& c : cases) {
        zendpost_test::TempDir dir;
        const fs::path letter = dir.path() / "brief.docx";
        auto made = RunPython(R"PY(
import sys, docx
from docx.oxml import parse_xml
from docx.oxml.ns import nsdecls
doc = docx.Document()
p = doc.add_paragraph()
p._p.append(parse_xml('<w:fldSimple %s w:instr=" MERGEFIELD Naam "><w:r><w:t>\u00abNaam Stra\u00dfe\u00bb</w:t></w:r></w:fldSimple>' % nsdecls("w")))
doc.save(sys.argv[1])
)PY", {letter.string()});
        ASSERT_EQ(made.exitCode, 0) << made.err;

        h_Word wd;
        auto app = wd.Open_Word();
        auto doc = wd.Open_Word_Document(app, letter.string());
        ASSERT_TRUE(doc.has_value());
        wd.Vervang_Word(*doc, c.search, c.replacement);
        wd.Opslaan_Word(*doc, dir.file("ansi.docx"));
        office_test::KeepForInspection(dir.path() / "ansi.docx");

        auto dump = Dump(dir.path() / "ansi.docx");
        auto body = Strings(dump["body"]);
        ASSERT_EQ(body.size(), 1u) << c.replacement;
        EXPECT_EQ(body[0], c.shown) << c.replacement;
    }
}
