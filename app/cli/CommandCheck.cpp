/*
 * Checks a command file the way the agent's own reader would take it and ties each problem to the
 * line it is on. CheckCommandFile first applies the folder rules (a link, a non-regular file, a
 * name with "\" or not matching *.ini), but only when the file lies in the command folder, then
 * reads the bytes and gets AAN and VAN through the INI reader. CheckCommandContent splits the
 * bytes into lines and hands a Checker to CheckAll. CheckAll first runs each entry line of
 * [OPDRACHT], [ITEMS] and the named item sections through a read step on its own, emptying each
 * line that is refused. It then reads the remaining lines as a whole to check the header, the
 * deadline, the result file and the item types. Problems collect in the CheckedCommand and are
 * sorted by line at the end.
 */
#include "cli/CommandCheck.h"

#include "commands/CommandFile.h"
#include "commands/ResultFile.h"
#include "engine/ProcessValues.h"
#include "settings/Zendpost_Props.h"

#include "DateTime.h"
#include "RunError.h"
#include "StringUtil.h"
#include "WinPath.h"
#include "h_IniFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zendpost {

namespace {

// The value is trimmed and upper-cased first, so " zendpost2 " also counts as addressed to this
// program.
bool AddressedToUs(const std::string& value)
{
    const std::string v = veldar::ToUpper(veldar::Trim(value));
    return v == "ZENDPOST2" || v == "ZENDPOST3";
}

// What the agent does with an item of this type: the types it carries out.
bool IsCarriedOut(OpdrTypes type)
{
    // Only these types give true; any other type gives false, including the unknown type 0, which
    // CheckItem handles before it calls this.
    switch (type) {
    case OpdrTypes::Send_ftp:
    case OpdrTypes::Recv_ftp:
    case OpdrTypes::Recv_mail:
    case OpdrTypes::ophalen:
    case OpdrTypes::Send_mail:
    case OpdrTypes::versturen:
    case OpdrTypes::Send_sms:
    case OpdrTypes::sms:
        return true;
    default:
        return false;
    }
}

// The lines come trimmed from CommandFileLines, so a head indented with spaces still starts with
// "[" here.
bool IsSectionLine(const std::string& line) { return !line.empty() && line[0] == '['; }

// The key of an entry line, as the reader compares it.
std::string KeyOf(const std::string& line)
{
    // A line without "=" gives an empty key, which matches no key that lineOf looks for.
    const std::size_t eq = line.find('=');
    return eq == std::string::npos ? std::string() : veldar::ToUpper(veldar::Trim(std::string_view(line).substr(0, eq)));
}

std::string ValueOf(const std::string& line)
{
    // This is empty both without "=" and for "KEY=". Callers treat that as no entry, just as
    // SectionEntries drops such lines.
    const std::size_t eq = line.find('=');
    return eq == std::string::npos ? std::string() : veldar::Trim(std::string_view(line).substr(eq + 1));
}

// Holds the file's lines, the settings and the output, plus a copy in which refused lines are
// emptied. lineOf and line read that copy, so later checks never point at a refused line. checked_
// keeps the section starts already done, so an item named twice in [ITEMS] is checked once.
class Checker {
public:
    Checker(const CommandLines& lines, const Zendpost_Props& props, CheckedCommand& out)
        : lines_(lines), props_(props), out_(out)
    {
    }

    // `line` counts from 1, and 0 stands for the whole file; callers pass a 0-based index plus
    // one.
    void add(std::size_t line, bool error, std::string text) { out_.problems.push_back({line, error, std::move(text)}); }

    // Each line of the section at `start` read on its own by `read` (one of the program's
    // read steps): a line the reader refuses is reported with its line and left out of what
    // is read further, so that the lines after it are looked at too, where the agent would
    // stop at the first.
    template <typename Read>
    void checkLines(std::size_t start, Read read)
    {
        // insert reports false for a start already checked, and then nothing is read again.
        if (!checked_.insert(start).second) return;
        const auto& all = lines_.lines();
        // The section ends at the next line starting with "[" or at the end of the file.
        for (std::size_t i = start + 1; i < all.size() && !IsSectionLine(all[i]); ++i) {
            if (all[i].empty()) continue;
            try {
                // The head line and this one line form a two-line file, so the read step finds its
                // section with just this entry in it. Any throw therefore belongs to line i.
                read(CommandLines(std::vector<std::string>{all[start], all[i]}));
                continue;
            } catch (const veldar::RunError& e) {
                add(i + 1, true, LineProblem(e));
            } catch (const std::exception& e) {
                add(i + 1, true, std::string("not readable: ") + e.what());
            }
            // The copy is made at the first refusal only. readable_ is dropped so that the next
            // readable() builds its index over the newly emptied line.
            if (!kept_) kept_ = all;
            (*kept_)[i].clear();
            readable_.reset();
        }
    }

    // The file without the lines the reader refuses (an empty line is skipped by it).
    const CommandLines& readable()
    {
        // With no refusal at all, the original lines are used as they are.
        if (!kept_) return lines_;
        // The result is built on first use and kept until the next refusal resets it.
        if (!readable_) readable_ = CommandLines(*kept_);
        return *readable_;
    }

    // The line that gives `key` its value in the section at `start` (the last one wins).
    std::optional<std::size_t> lineOf(std::size_t start, const std::string& key) const
    {
        // found moves on at each match, so the last line with a value wins. For LIMIET=A followed
        // by LIMIET=B the second line is returned, and a later "LIMIET=" is passed over.
        std::optional<std::size_t> found;
        const auto& kept = this->kept();
        for (std::size_t i = start + 1; i < kept.size() && !IsSectionLine(kept[i]); ++i) {
            if (KeyOf(kept[i]) == key && !ValueOf(kept[i]).empty()) found = i;
        }
        return found;
    }

    // The index is read from the kept copy, so a refused line reads as empty here.
    const std::string& line(std::size_t index) const { return kept()[index]; }

    static std::string LineProblem(const veldar::RunError& e)
    {
        // SectionEntries throws kErrInvalidCall for a line without "=", and ToInt16 throws number
        // 6 for a value outside -32768..32767.
        if (e.number() == veldar::kErrInvalidCall)
            return "not an entry KEY=value: the agent refuses the whole file (\"" + e.description() + "\")";
        if (e.number() == 6)
            return "number out of range (-32768 to 32767): the agent refuses the whole file (\"" + e.description() +
                   "\")";
        return "the agent refuses the whole file: " + e.description();
    }

    // These are public so that the Check functions below can read the settings and add to the
    // output directly.
    const CommandLines& lines_;
    const Zendpost_Props& props_;
    CheckedCommand& out_;

private:
    const std::vector<std::string>& kept() const { return kept_ ? *kept_ : lines_.lines(); }

    // The lines with those the reader refuses emptied; made at the first refusal only.
    std::optional<std::vector<std::string>> kept_;
    // This CommandLines is built over kept_ and cleared at each new refusal.
    std::optional<CommandLines> readable_;
    // Holds the section starts that checkLines has already gone through.
    std::set<std::size_t> checked_;
};

// The cases follow the header reader. A value that is not 14 characters long, such as a 10-digit
// one, is read as the default DateTime. STOT gives invalidInput() for text it cannot read, and the
// literal 20000101000000 is taken as written. A valid deadline at or before now is the last case
// reported.
void CheckLimiet(Checker& c, std::size_t start, const OpdrachtHeader& header)
{
    const auto at = c.lineOf(start, "LIMIET");
    if (!at) return;
    const std::string value = ValueOf(c.line(*at));
    const std::size_t line = *at + 1;
    if (value.size() != 14) {
        c.add(line, true, "LIMIET=" + value + " is not 14 digits (yyyymmddhhnnss): read as no deadline at all");
        return;
    }
    const bool digits =
        std::all_of(value.begin(), value.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); });
    if (!digits || (header.limiet == veldar::DateTime::invalidInput() && value != "20000101000000")) {
        c.add(line, true,
              "LIMIET=" + value +
                  " is no date and time: read as 1 January 2000, long past; the request is answered as past its "
                  "deadline");
        return;
    }
    if (header.limiet <= veldar::DateTime::now())
        c.add(line, true, "LIMIET=" + value + " has passed: the request is answered as past its deadline, not carried out");
}

void CheckHeader(Checker& c, std::size_t start, const OpdrachtHeader& header, const std::optional<Addressing>& addressing,
                 const std::string& fileName)
{
    // start is a 0-based index, so start + 1 is the [OPDRACHT] line counted from 1, used when no
    // entry line can be named.
    const std::size_t headLine = start + 1;
    // With addressing, a missing INI entry stays nullopt and is reported as "no AAN". Without it,
    // the header's text is used.
    const std::optional<std::string> aan = addressing ? addressing->aan : std::optional<std::string>(header.aan);
    const std::optional<std::string> van = addressing ? addressing->van : std::optional<std::string>(header.van);
    const auto aanLine = c.lineOf(start, "AAN");
    if (!aan || veldar::Trim(*aan).empty()) {
        c.add(aanLine ? *aanLine + 1 : headLine, true,
              "no AAN in [OPDRACHT]: the agent passes the file over (it takes AAN=ZENDPOST2 or ZENDPOST3)");
    } else if (!AddressedToUs(*aan)) {
        c.add(aanLine ? *aanLine + 1 : headLine, true,
              "AAN=" + *aan + " is not ZENDPOST2 or ZENDPOST3: the agent passes the file over");
    } else if (van && AddressedToUs(*van)) {
        const auto vanLine = c.lineOf(start, "VAN");
        c.add(vanLine ? *vanLine + 1 : headLine, true,
              "VAN=" + *van + " names this program: the agent refuses the file as one of its own answers");
    }

    CheckLimiet(c, start, header);

    const auto result = ResultFileOf(header, c.props_);
    const auto resultLine = c.lineOf(start, "TERUGMELDING");
    if (!result) {
        // A missing result file is reported as a warning (error false), so ok() stays true.
        c.add(headLine, false, "no TERUGMELDING: no result file is written for " + fileName);
    } else if (!Process().strDataDir.empty()) {
        std::error_code ec;
        const fs::path data = fs::weakly_canonical(Process().strDataDir, ec);
        if (!ec && fs::weakly_canonical(*result, ec).parent_path() == data)
            c.add(resultLine ? *resultLine + 1 : headLine, true,
                  "the result file " + result->string() + " lies in the working folder: the agent refuses to write it");
    }
}

// Reads the item from the cleaned lines. A throw that is still left is reported at the section
// head line, and nullopt (no such section) adds nothing.
void CheckItem(Checker& c, const CommandLines& readable, const std::string& name, std::size_t start,
               const std::string& fileName, std::int16_t pogingen)
{
    const std::string head = "[" + veldar::ToUpper(veldar::Trim(name)) + "]";
    std::optional<OpdrachtItem> item;
    try {
        item = LeesOpdrachtItem(readable, name, fileName, pogingen, c.props_);
    } catch (const std::exception& e) {
        c.add(start + 1, true, std::string("not readable: ") + e.what());
        return;
    }
    if (!item) return;
    const auto typeLine = c.lineOf(start, "OPDRACHT");
    // A missing OPDRACHT and a word SetByWord does not know both leave the type unset, tested here
    // as 0. The message depends on whether an OPDRACHT line is found.
    if (static_cast<std::int32_t>(item->opdracht) == 0) {
        if (typeLine)
            c.add(*typeLine + 1, true,
                  "unknown item type " + ValueOf(c.line(*typeLine)) + " in " + head + ": answered \"Unknown request type\"");
        else
            c.add(start + 1, true, "no OPDRACHT in " + head + ": answered \"Unknown request type\"");
    } else if (!IsCarriedOut(item->opdracht)) {
        // Without an OPDRACHT line the head line stands in, and its ValueOf is empty.
        c.add(typeLine ? *typeLine + 1 : start + 1, true,
              "item type " + veldar::ToUpper(ValueOf(c.line(typeLine.value_or(start)))) + " in " + head +
                  " is no longer carried out: answered \"Unknown request type\"");
    } else if ((item->opdracht == OpdrTypes::Send_sms || item->opdracht == OpdrTypes::sms) && c.props_.iSMSType < 1) {
        // This is only a warning, because the request is still taken and the item is answered.
        c.add(typeLine ? *typeLine + 1 : start + 1, false,
              "text messages are switched off in the settings (SMS_Type=0): " + head +
                  " is answered \"SMS not available or not activated\"");
    }
    // Every item that could be read is listed, also one reported above, with the type and attempts
    // as read.
    c.out_.items.push_back({name, item->opdracht, item->pogingen});
}

void CheckAll(Checker& c, const std::optional<Addressing>& addressing, const std::string& fileName)
{
    const CommandLines& lines = c.lines_;
    // First every line of every section the agent reads, so that what follows reads the rest.
    const auto headerStart = lines.FindSection("[OPDRACHT]");
    if (headerStart)
        c.checkLines(*headerStart, [&](const CommandLines& one) { LeesOpdrachtHeader(one, c.props_); });
    else
        c.add(0, true, "no [OPDRACHT] section: the agent queues nothing");
    const auto itemsStart = lines.FindSection("[ITEMS]");
    // Names in [ITEMS] are read by LeesOpdrachtItems, which refuses only a line without "=".
    if (itemsStart) c.checkLines(*itemsStart, [](const CommandLines& one) { LeesOpdrachtItems(one); });
    // The header is read only after the lines of both sections have been checked. Refused lines
    // are empty by then and cannot make this read throw.
    std::optional<OpdrachtHeader> header = headerStart ? LeesOpdrachtHeader(c.readable(), c.props_) : std::nullopt;
    // Without a header this is 0, and LeesOpdrachtItem then falls back to 3 attempts.
    const std::int16_t pogingen = header ? header->pogingen : 0;
    const std::vector<std::string> names = LeesOpdrachtItems(c.readable());
    for (const std::string& name : names) {
        // Head lines are never emptied, since checkLines visits entry lines only, so a start found
        // in the original lines is also valid in the kept copy.
        if (const auto start = lines.FindSection("[" + veldar::ToUpper(veldar::Trim(name)) + "]"))
            c.checkLines(*start, [&](const CommandLines& one) { LeesOpdrachtItem(one, name, fileName, pogingen, c.props_); });
    }

    // Taken after every section has been checked, so it reflects every refusal.
    const CommandLines& readable = c.readable();
    if (header) {
        c.out_.header = header;
        CheckHeader(c, *headerStart, *header, addressing, fileName);
    }
    if (!itemsStart) {
        c.add(0, true, "no [ITEMS] section: the request has nothing to do");
        return;
    }
    if (names.empty()) {
        c.add(*itemsStart + 1, true, "[ITEMS] names no item: the request has nothing to do");
        return;
    }
    // The entry lines of [ITEMS] in order, to say where a name comes from.
    std::vector<std::size_t> nameLines;
    // This collects the entry lines with a value in file order, which is how SectionEntries yields
    // the names, so nameLines[n] is the line of names[n]. Refused lines read as empty and are left
    // out on both sides.
    for (std::size_t i = *itemsStart + 1; i < lines.lines().size() && !IsSectionLine(c.line(i)); ++i)
        if (!ValueOf(c.line(i)).empty()) nameLines.push_back(i);
    for (std::size_t n = 0; n < names.size(); ++n) {
        const std::string head = "[" + veldar::ToUpper(veldar::Trim(names[n])) + "]";
        const auto start = readable.FindSection(head);
        if (!start) {
            // When no entry line pairs with the name, the [ITEMS] head line is named instead.
            const std::size_t nameLine = n < nameLines.size() ? nameLines[n] + 1 : *itemsStart + 1;
            c.add(nameLine, true, "section " + head + " not found: the agent passes item " + names[n] + " over");
            continue;
        }
        CheckItem(c, readable, names[n], *start, fileName, pogingen);
    }
}

// True when the file's own folder and `folder` are the same path once both are made canonical. An
// empty folder never matches.
bool InFolder(const fs::path& file, const fs::path& folder)
{
    if (folder.empty()) return false;
    std::error_code ec;
    const fs::path a = fs::weakly_canonical(fs::absolute(file, ec).parent_path(), ec);
    const fs::path b = fs::weakly_canonical(folder, ec);
    return !ec && a == b;
}

} // namespace

bool CheckedCommand::ok() const
{
    // Warnings (error false) do not count, and a file with no problems is ok.
    return std::none_of(problems.begin(), problems.end(), [](const CommandProblem& p) { return p.error; });
}

CheckedCommand CheckCommandContent(const std::string& content, const std::string& fileName,
                                   const Zendpost_Props& props, const std::optional<Addressing>& addressing)
{
    CheckedCommand out;
    // The exact bytes are kept so that what was checked is what a later step can use.
    out.content = content;
    const CommandLines lines(CommandFileLines(content));
    Checker c(lines, props, out);
    try {
        CheckAll(c, addressing, fileName);
    } catch (const std::exception& e) {
        // Not met: the lines the reader refuses are left out before the whole file is read.
        c.add(0, true, std::string("not readable: ") + e.what());
    }
    std::stable_sort(out.problems.begin(), out.problems.end(),
                     [](const CommandProblem& a, const CommandProblem& b) { return a.line < b.line; });
    return out;
}

CheckedCommand CheckCommandFile(const fs::path& file, const Zendpost_Props& props, const fs::path& commandDir)
{
    const bool inFolder = InFolder(file, commandDir);
    const std::string name = file.filename().string();
    CheckedCommand out;
    // Each refusal returns the CheckedCommand with one whole-file error and no content.
    auto refuse = [&](std::string text) {
        out.problems.push_back({0, true, std::move(text)});
        return out;
    };
    if (inFolder) {
        std::error_code ec;
        // symlink_status looks at the link itself. If the call fails, the status is "not found",
        // which passes both tests and is left to the read below.
        const auto status = fs::symlink_status(file, ec);
        if (fs::is_symlink(status)) return refuse("a symbolic link: the agent passes it over");
        if (fs::exists(status) && !fs::is_regular_file(status)) return refuse("not a regular file: the agent passes it over");
        if (name.find('\\') != std::string::npos) return refuse("the name holds a \"\\\": the agent passes it over");
        if (!veldar::WinPath::matchPattern("*.ini", name))
            return refuse("not named *.ini: the agent does not look at it");
    }
    std::string why;
    // Links are followed only for a file outside the folder. Inside it, the read opens with
    // O_NOFOLLOW.
    const auto content = ReadRegularFile(file, why, !inFolder);
    if (!content) return refuse("cannot be read: " + why);

    // The agent finds AAN and VAN through its INI access, not through the command reader.
    const veldar::IniContents ini = veldar::h_IniFile::ReadAll(file.string());
    // AAN and VAN are passed as Find reports them, so a missing entry leads to "no AAN" in
    // CheckHeader.
    return CheckCommandContent(*content, name, props, Addressing{ini.Find("OPDRACHT", "AAN"), ini.Find("OPDRACHT", "VAN")});
}

} // namespace zendpost
