#include "WordDocument.h"

#include "OoxmlPackage.h"
#include "OoxmlXml.h"
#include "RunError.h"
#include "TextCharset.h"

#include <QString>

#include <pugixml.hpp>

namespace fs = std::filesystem;

namespace veldar {

using namespace ooxml;

namespace {

constexpr const char* kCtDocument = "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";

const char* kEmptyDocument =
     R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
     R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
     R"(<w:body><w:p/><w:sectPr><w:pgSz w:w="11906" w:h="16838"/>)"
     R"(<w:pgMar w:top="1417" w:right="1417" w:bottom="1417" w:left="1417" w:header="708" w:footer="708" w:gutter="0"/>)"
     R"(</w:sectPr></w:body></w:document>)";

// One field as found in a part: where its result lives and what it says.
struct Field {
    pugi::xml_node separateRun;
    std::vector<pugi::xml_node> resultRuns;
    std::string result;
};

// Walks a part in document order and collects its fields, outer fields before the fields
// nested in them. A complex field runs from its "begin" to its "end" field character; its
// result is what lies between "separate" and "end", nested fields' results included.
class FieldScanner {
public:
    std::vector<Field> scan(pugi::xml_node root)
    {
        fields_.clear();
        open_.clear();
        walk(root);
        return std::move(fields_);
    }

private:
    struct Open {
        std::size_t index;
        bool inResult = false;
    };
    std::vector<Field> fields_;
    std::vector<Open> open_;
    // Simple fields being walked, as indexes into fields_.
    std::vector<std::size_t> simple_;

    void addText(std::string_view text, pugi::xml_node run)
    {
        auto note = [&](Field& f) {
            // Text sharing a run with the field's own "separate" stays: that run cannot go.
            if (f.separateRun == run) return;
            f.result += text;
            if (f.resultRuns.empty() || f.resultRuns.back() != run) f.resultRuns.push_back(run);
        };
        for (auto& o : open_)
            if (o.inResult) note(fields_[o.index]);
        for (auto i : simple_) note(fields_[i]);
    }

    void noteRun(pugi::xml_node run) { addText("", run); }

    void walk(pugi::xml_node node)
    {
        for (auto c = node.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element) continue;
            auto name = LocalName(c);
            if (name == "fldSimple") {
                fields_.push_back({});
                simple_.push_back(fields_.size() - 1);
                walk(c);
                simple_.pop_back();
            } else if (name == "r") {
                run(c);
            } else {
                walk(c);
            }
        }
    }

    void run(pugi::xml_node r)
    {
        noteRun(r);
        for (auto c = r.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element) continue;
            auto name = LocalName(c);
            if (name == "fldChar") {
                std::string_view type = Attr(c, "fldCharType").value();
                if (type == "begin") {
                    fields_.push_back({});
                    open_.push_back({fields_.size() - 1});
                } else if (type == "separate" && !open_.empty()) {
                    open_.back().inResult = true;
                    fields_[open_.back().index].separateRun = r;
                } else if (type == "end" && !open_.empty()) {
                    // The run holding "end" is not part of the result it closes.
                    auto& f = fields_[open_.back().index];
                    if (!f.resultRuns.empty() && f.resultRuns.back() == r) f.resultRuns.pop_back();
                    open_.pop_back();
                }
            } else if (name == "t") {
                addText(c.text().get(), r);
            } else if (name == "tab") {
                addText("\t", r);
            } else if (name == "br" || name == "cr") {
                addText("\r", r);
            }
        }
    }
};

bool ContainsNoCase(const std::string& text, std::string_view search)
{
    // An empty result never matches; an empty search text matches any other result.
    if (text.empty()) return false;
    const std::string utf8 = TextToUtf8(search);
    return QString::fromUtf8(text).contains(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())),
                                            Qt::CaseInsensitive);
}

// Replaces what a run holds (but its formatting) by `raw`, read as UTF-8 or else
// windows-1252: tabs and line breaks as the format's own elements, other characters that XML
// cannot carry (control characters, U+FFFE, U+FFFF) dropped.
void FillRun(pugi::xml_node run, std::string_view raw)
{
    for (auto c = run.first_child(); c;) {
        auto next = c.next_sibling();
        if (!(c.type() == pugi::node_element && LocalName(c) == "rPr")) run.remove_child(c);
        c = next;
    }
    std::string chunk;
    auto flush = [&] {
        if (chunk.empty()) return;
        auto t = AppendChild(run, "t");
        t.append_attribute("xml:space") = "preserve";
        t.append_child(pugi::node_pcdata).set_value(chunk.c_str());
        chunk.clear();
    };
    bool afterCr = false;
    ForEachCodePoint(TextToUtf8(raw), [&](char32_t cp, std::string_view bytes) {
        const bool lfOfCrLf = afterCr && cp == '\n';
        afterCr = cp == '\r';
        if (lfOfCrLf) return;
        if (cp == '\t') {
            flush();
            AppendChild(run, "tab");
        } else if (cp == '\r' || cp == '\n') {
            flush();
            AppendChild(run, "br");
        } else if (IsXmlChar(cp)) {
            chunk += bytes;
        }
    });
    flush();
}

} // namespace

struct WordDocument::Impl {
    struct Part {
        std::string name;
        pugi::xml_document doc;
    };
    OoxmlPackage pkg;
    fs::path path;
    std::vector<std::unique_ptr<Part>> parts; // body first, then headers and footers

    void load()
    {
        const std::string main = MainPart(pkg);
        auto add = [&](const std::string& name) {
            auto p = std::make_unique<Part>();
            p->name = name;
            Parse(p->doc, pkg.part(name), name);
            parts.push_back(std::move(p));
        };
        add(main);
        if (LocalName(parts.front()->doc.document_element()) != "document") Fail("The file is not a text document");
        for (const auto& r : ReadRels(pkg, main))
            if (!r.external && (IsRelType(r.type, "header") || IsRelType(r.type, "footer")) && pkg.has(r.target))
                add(r.target);
    }

    [[noreturn]] static void Fail(const std::string& what) { throw RunError(kErrDocument, "WordDocument", what); }
};

WordDocument::WordDocument() : d(std::make_unique<Impl>()) {}
WordDocument::WordDocument(WordDocument&&) noexcept = default;
WordDocument& WordDocument::operator=(WordDocument&&) noexcept = default;
WordDocument::~WordDocument() = default;

WordDocument WordDocument::create()
{
    WordDocument w;
    w.d->pkg = NewPackage("word/document.xml", {{"word/document.xml", kCtDocument}});
    w.d->pkg.setPart("word/document.xml", kEmptyDocument);
    w.d->load();
    return w;
}

WordDocument WordDocument::basedOn(const fs::path& file)
{
    WordDocument w;
    w.d->pkg = OoxmlPackage::load(file);
    w.d->load();
    // A document based on a template is a document: it is saved as one.
    const std::string main = w.d->parts.front()->name;
    const std::string type = OverrideOf(w.d->pkg, main);
    if (type.find("wordprocessingml.template.main") != std::string::npos) SetOverride(w.d->pkg, main, kCtDocument);
    return w;
}

std::vector<std::string> WordDocument::fieldResults() const
{
    std::vector<std::string> out;
    FieldScanner scanner;
    for (const auto& p : d->parts)
        for (auto& f : scanner.scan(p->doc.document_element())) out.push_back(f.result);
    return out;
}

int WordDocument::replaceFieldResults(std::string_view search, std::string_view replacement)
{
    int changed = 0;
    FieldScanner scanner;
    for (auto& p : d->parts) {
        // Replacing a result removes the fields nested in it, so the part is scanned again after
        // each change; the fields before the changed one and the changed one itself keep their place.
        for (std::size_t i = 0;; ++i) {
            auto fields = scanner.scan(p->doc.document_element());
            if (i >= fields.size()) break;
            auto& f = fields[i];
            if (!ContainsNoCase(f.result, search) || f.resultRuns.empty()) continue;
            // The new text goes into the first result run that is no field character of a nested
            // field (keeping its formatting), or a new run in front of them.
            pugi::xml_node holder;
            for (auto r : f.resultRuns)
                if (!Child(r, "fldChar")) {
                    holder = r;
                    break;
                }
            if (!holder) holder = InsertChildBefore(f.resultRuns.front().parent(), "r", f.resultRuns.front());
            FillRun(holder, replacement);
            for (auto r : f.resultRuns)
                if (r != holder) r.parent().remove_child(r);
            ++changed;
        }
    }
    return changed;
}

const fs::path& WordDocument::path() const { return d->path; }

void WordDocument::saveAs(const fs::path& file)
{
    for (const auto& p : d->parts) d->pkg.setPart(p->name, Serialize(p->doc));
    d->pkg.save(file);
    d->path = file;
}

} // namespace veldar
