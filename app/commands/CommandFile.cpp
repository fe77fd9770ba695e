#include "CommandFile.h"

#include "LinkedList.h"
#include "RequestList.h"
#include "settings/LogMessages.h"
#include "settings/Zendpost_Props.h"
#include "engine/ProcessValues.h"
#include "platform/FailPoint.h"

#include "DurableFile.h"
#include "RunError.h"
#include "StringUtil.h"
#include "WinPath.h"
#include "h_DatumTijd.h"
#include "h_IniFile.h"
#include "h_fileio.h"

#include <algorithm>
#include <any>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zendpost {

namespace fs = std::filesystem;

namespace {

constexpr std::int32_t kErrOverflow = 6;
const char* const kSource = "ZENDPOST";

[[noreturn]] void ThrowFormatError()
{
    throw veldar::RunError(veldar::kErrInvalidCall, kSource, "Invalid procedure call or argument");
}

[[noreturn]] void ThrowOverflow()
{
    throw veldar::RunError(kErrOverflow, kSource, "Overflow");
}

struct Entry {
    std::string key;   // upper-cased
    std::string value; // trimmed
};

bool StartsWith(const std::string& s, const std::string& head)
{
    return s.size() >= head.size() && s.compare(0, head.size(), head) == 0;
}

// The first line that opens the section `head` (compared upper-cased over head's length),
// looked for line by line.
std::optional<std::size_t> ScanForSection(const std::vector<std::string>& lines, const std::string& head)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line = veldar::Trim(lines[i]);
        if (line.size() >= head.size() && veldar::ToUpper(std::string_view(line).substr(0, head.size())) == head)
            return i;
    }
    return std::nullopt;
}

// A section line's key in the index: up to its first "]", upper-cased.
std::optional<std::string> SectionKey(std::string_view line)
{
    if (line.empty() || line[0] != '[') return std::nullopt;
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return veldar::ToUpper(line.substr(0, close + 1));
}

// The entries of the section that opens at line `start`, in file order.
std::vector<Entry> SectionEntries(const std::vector<std::string>& lines, std::size_t start)
{
    std::vector<Entry> entries;
    for (std::size_t i = start + 1; i < lines.size(); ++i) {
        const std::string line = veldar::Trim(lines[i]);
        if (line.empty()) continue;
        if (line[0] == '[') break;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) ThrowFormatError();
        if (eq + 1 == line.size()) continue; // "KEY=" carries no value
        entries.push_back({veldar::ToUpper(veldar::Trim(std::string_view(line).substr(0, eq))),
                           veldar::Trim(std::string_view(line).substr(eq + 1))});
    }
    return entries;
}

std::int16_t ToInt16(double value)
{
    // Written so that NaN fails too.
    if (!(value >= -32768.0 && value <= 32767.0)) ThrowOverflow();
    return static_cast<std::int16_t>(value);
}

// Rounding as the command files have always been read: a half goes to the even neighbour.
double RoundHalfEven(double x)
{
    const double lower = std::floor(x);
    const double diff = x - lower;
    if (diff < 0.5) return lower;
    if (diff > 0.5) return lower + 1.0;
    return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

// 1 for a yes-word, 0 for a no-word, -1 for anything else.
int YesNo(const std::string& upper)
{
    if (upper == "JA" || upper == "AAN" || upper == "1") return 1;
    if (upper == "NEE" || upper == "UIT" || upper == "0") return 0;
    return -1;
}

struct Word {
    const char* text;
    std::int32_t code;
};

constexpr Word kActieWords[] = {{"OPSLAAN", 1}, {"EML_OPSLAAN", 2}, {"AFDRUKKEN", 4},
                                {"MELDING", 8}, {"EXECUTE", 16},    {"ONDERWERP", 32}};
constexpr Word kCriteriumWords[] = {{"AND", 0}, {"OR", 1}};
constexpr Word kHerhaalWords[] = {{"START", 0}, {"EDIT", 1}, {"STOP", 2}};
constexpr Word kOpdrachtWords[] = {{"CHECK", 1},      {"OOGSTWEB", 2},   {"OPHALEN", 4},    {"RECV_FTP", 8},
                                   {"RECV_HTTP", 16}, {"RECV_MAIL", 32}, {"SEND_FTP", 64},  {"SEND_MAIL", 128},
                                   {"SEND_SMS", 256}, {"VERSTUREN", 512}, {"SMS", 1024}};
constexpr Word kTypeWords[] = {{"STANDAARD", 0}, {"EAB", 1}, {"HTML", 2}};

template <std::size_t N>
std::optional<std::int32_t> CodeOf(const Word (&words)[N], const std::string& upper)
{
    for (const Word& w : words)
        if (upper == w.text) return w.code;
    return std::nullopt;
}

template <std::size_t N>
std::string WordOf(const Word (&words)[N], std::int32_t code)
{
    for (const Word& w : words)
        if (w.code == code) return w.text;
    return "";
}

// Applies a word of `words` to `field`; other words leave it.
template <typename E, std::size_t N>
void SetByWord(E& field, const Word (&words)[N], const std::string& upper)
{
    if (const auto code = CodeOf(words, upper)) field = static_cast<E>(*code);
}

template <typename E>
void SetYesNo(E& field, const std::string& upper)
{
    const int yn = YesNo(upper);
    if (yn >= 0) field = static_cast<E>(yn);
}

std::string TwoDigits(int n)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

// VANAF_DATUM as year, month and day digits; std::nullopt when it is no such date.
std::optional<std::string> VanafDatum(const std::string& value)
{
    const double year = veldar::Val(std::string_view(value).substr(0, 4));
    const double month = value.size() > 4 ? veldar::Val(std::string_view(value).substr(4, 2)) : 0.0;
    const double day = veldar::Val(value.size() > 2 ? std::string_view(value).substr(value.size() - 2) : value);
    if (!(year > 1900 && year < 1e9 && month >= 1 && month <= 12 && day >= 1 && day <= 31)) return std::nullopt;
    return std::to_string(static_cast<long>(year)) + TwoDigits(static_cast<int>(month)) +
           TwoDigits(static_cast<int>(day));
}

std::string YesNoWord(std::int32_t code)
{
    if (code == 1) return "JA";
    if (code == 0) return "NEE";
    return "";
}

// A number turned into text with a leading blank in place of a plus sign.
std::string SignForm(std::int32_t n)
{
    return n < 0 ? std::to_string(n) : " " + std::to_string(n);
}

std::string Timestamp14(const veldar::DateTime& dt)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", dt.year(), dt.month(), dt.day(), dt.hour(),
                  dt.minute(), dt.second());
    return buf;
}

// The names of `bestanden` before its last ";".
std::vector<std::string> BestandNamen(const std::optional<std::string>& bestanden)
{
    std::vector<std::string> names;
    if (!bestanden) return names;
    const std::size_t last = bestanden->rfind(';');
    if (last == std::string::npos || last == 0) return names;
    const std::string list = bestanden->substr(0, last);
    std::size_t from = 0;
    for (;;) {
        const std::size_t sep = list.find(';', from);
        names.push_back(list.substr(from, sep == std::string::npos ? std::string::npos : sep - from));
        if (sep == std::string::npos) break;
        from = sep + 1;
    }
    return names;
}

std::size_t LastSeparator(const std::string& s)
{
    return s.find_last_of("\\/");
}

// The ".ACT" work file beside the result file the header names.
std::optional<std::string> WorkFileName(const std::string& terugmelding, const Zendpost_Props& props)
{
    std::string target = veldar::Trim(terugmelding);
    if (target.empty()) return std::nullopt;
    // A bare name goes beside the command files rather than to the drive root.
    if (LastSeparator(target) == std::string::npos) target = Maak_VastPad(".\\" + target, props);
    const std::size_t sep = LastSeparator(target);
    const std::string dir = target.substr(0, sep);
    std::string name = target.substr(sep + 1);
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
    return dir + "\\" + name + ".ACT";
}

// The result file built in memory in the order the entries are written, then put on disk
// in one piece: a request with many items is written once, not once per entry.
class ResultWriter {
public:
    void put(const std::string& section, const std::string& key, std::string value)
    {
        // A value that came in with an LF (only CR ends a line of a command file) must not
        // plant further lines in the result.
        std::replace_if(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
        if (mask_) value = MaskSecrets(value);
        // Found by name: a request of many items has as many sections.
        auto [at, added] = index_.try_emplace(section, sections_.size());
        if (added) sections_.push_back(Section{section, {}, {}});
        Section& target = sections_[at->second];
        // Keys match without regard to case. A section of a few dozen keys is looked through;
        // [ITEMS], with one key per item, gets an index.
        if (target.keys.empty() && target.entries.size() < kScannedKeys) {
            for (auto& [k, v] : target.entries) {
                if (veldar::EqualsNoCase(k, key)) {
                    v = std::move(value);
                    return;
                }
            }
        } else {
            if (target.keys.empty())
                for (std::size_t i = 0; i < target.entries.size(); ++i)
                    target.keys.emplace(veldar::ToUpper(target.entries[i].first), i);
            auto [entry, fresh] = target.keys.try_emplace(veldar::ToUpper(key), target.entries.size());
            if (!fresh) {
                target.entries[entry->second].second = std::move(value);
                return;
            }
        }
        target.entries.emplace_back(key, std::move(value));
    }
    void putText(const std::string& section, const std::string& key, const std::optional<std::string>& value)
    {
        if (value) put(section, key, *value);
    }
    // Scrambled passwords are the requester's own data and pass unmasked.
    void putRaw(const std::string& section, const std::string& key, const std::string& value)
    {
        mask_ = false;
        put(section, key, value);
        mask_ = true;
    }
    std::string text() const
    {
        std::string out;
        for (const Section& s : sections_) {
            out += "[" + s.name + "]\r\n";
            for (const auto& [k, v] : s.entries) out += k + "=" + v + "\r\n";
        }
        return out;
    }

private:
    static constexpr std::size_t kScannedKeys = 64;
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> entries;
        std::unordered_map<std::string, std::size_t> keys; // upper-cased key → entry
    };
    std::vector<Section> sections_;
    std::unordered_map<std::string, std::size_t> index_;
    bool mask_ = true;
};

void WriteItem(ResultWriter& out, const std::string& section, const OpdrachtItem& item, std::uint8_t key)
{
    veldar::h_DatumTijd datum;
    auto code = [](auto e) { return static_cast<std::int32_t>(e); };

    out.put(section, "ACTIE", WordOf(kActieWords, code(item.actie)));
    out.putText(section, "ADRES", item.adres);
    out.putText(section, "APPLICATIE", item.applicatie);
    out.putText(section, "BESTAND", item.bestand);
    out.putText(section, "BESTANDSNAAM", item.bestandsnaam);
    out.putText(section, "BODY", item.body);
    out.putText(section, "COMPOORT", item.compoort);
    out.put(section, "CRITERIUM", item.criterium == RecvCriterium::cOr ? "OR" : "AND");
    out.putText(section, "DAILSTRING", item.dailstring);
    out.putText(section, "EMAIL_ADRES", item.email_adres);
    out.putText(section, "EMAIL_AFZENDER", item.email_afzender);
    out.putText(section, "FTP_LOC", item.ftp_loc);
    out.put(section, "HERHAAL_ACTIE", WordOf(kHerhaalWords, code(item.herhaal_actie)));
    out.putText(section, "HERHAAL_ID", item.herhaal_id);
    out.putText(section, "HERHAAL_INT", item.herhaal_int);
    if (item.herhaal_start > veldar::DateTime{}) out.put(section, "HERHAAL_START", datum.TTOC(item.herhaal_start, "-", ":"));
    out.putText(section, "ID", item.ID);
    out.putText(section, "INITSTRING", item.initstring);
    out.put(section, "LAN", YesNoWord(item.lan));
    out.putText(section, "LOCATIE", item.locatie);
    out.putText(section, "LOGIN_REQ", item.login_req);
    out.put(section, "Nieuwste", YesNoWord(code(item.nieuwste)));
    out.putText(section, "OMSCHRIJVING", item.omschrijving);
    out.putText(section, "ONDERWERP", item.onderwerp);
    out.putText(section, "ONTVANGER", item.ontvanger);
    out.put(section, "OPDRACHT", WordOf(kOpdrachtWords, code(item.opdracht)));
    out.put(section, "OVERSCHRIJVEN",
            item.overschrijven == OpdrOverschrijven::Overslaan ? "NIET AANWEZIG" : YesNoWord(code(item.overschrijven)));
    out.putRaw(section, "PASSWORD", CodeerTekst(item.Password.value_or(""), key));
    out.put(section, "POGINGEN", SignForm(item.pogingen));
    out.putText(section, "RESETSTRING", item.resetstring);
    out.putText(section, "SERVERNAME", item.ServerName);
    out.putText(section, "SMS_CENTRALE", item.sms_centrale);
    out.putText(section, "TERUGMELDING", item.terugmelding);
    out.put(section, "TYPE", WordOf(kTypeWords, code(item.type)));
    out.putText(section, "USERNAME", item.UserName);
    out.putText(section, "VERBINDING", item.verbinding);
    out.put(section, "VERWIJDER", YesNoWord(code(item.verwijder)));
    out.putText(section, "ZENDER", item.zender);
    out.putText(section, "MELDING", item.melding);
    out.put(section, "RESULTAAT", SignForm(code(item.resultaat)));
    out.put(section, "RESULT_POG", SignForm(item.result_pog));
    const std::vector<std::string> names = BestandNamen(item.bestanden);
    for (std::size_t i = 0; i < names.size(); ++i) out.put(section, "BESTAND" + std::to_string(i + 1), names[i]);
    out.put(section, "ZIP", YesNoWord(code(item.zip)));
    out.put(section, "UNZIP", YesNoWord(code(item.unzip)));
    out.putRaw(section, "ZIP_PASS", CodeerTekst(item.zip_pass.value_or(""), key));
    out.putText(section, "ZIPFILE", item.zipfile);
    out.put(section, "VANAF_DATUM", item.vanaf_datum);
    out.putText(section, "EMAIL_REPLY", item.email_reply);
    out.put(section, "EMAIL_APART", item.email_apart ? "JA" : "NEE");
    out.put(section, "FTP_PASV", YesNoWord(item.ftp_pasv));
    out.put(section, "SECURE", std::to_string(item.secure));
    out.putText(section, "BCC", item.BCC);
    out.putText(section, "CC", item.CC);
}

void WriteHeader(ResultWriter& out, const OpdrachtHeader& header)
{
    // The result goes back to the requester: addressee and sender change places.
    out.put("OPDRACHT", "OMSCHRIJVING", header.omschrijving);
    out.put("OPDRACHT", "ID", header.ID);
    out.put("OPDRACHT", "AAN", header.van);
    out.put("OPDRACHT", "VAN", header.aan);
    out.put("OPDRACHT", "TERUGMELDING", header.terugmelding);
    out.put("OPDRACHT", "pogingen", std::to_string(header.pogingen));
    if (header.limiet > veldar::DateTime{}) out.put("OPDRACHT", "LIMIET", Timestamp14(header.limiet));
}

// The working folder holds the program's own files (settings, logs, lists, journal); no
// result ever goes there, nor over the suite's note beside it.
bool IsProgramFile(const fs::path& target)
{
    const std::string& dataDir = Process().strDataDir;
    if (dataDir.empty()) return false;
    std::error_code ec;
    const fs::path data = fs::weakly_canonical(dataDir, ec);
    if (ec) return false;
    const fs::path t = fs::weakly_canonical(target, ec);
    if (ec) return false;
    if (t.parent_path() == data) return true;
    return t.parent_path() == data.parent_path() && veldar::EqualsNoCase(t.filename().string(), "computer.ini");
}

[[noreturn]] void ThrowFileError(const std::string& what)
{
    throw veldar::RunError(veldar::kErrPathFileAccess, kSource, "Path/File access error (" + what + ")");
}

// Writes the work file whole and flushed, then gives it the ".INI" name. Neither name is
// followed when it is a symbolic link: the link itself is replaced.
void PutResultFile(const std::string& workFile, const std::string& text)
{
    const fs::path work = veldar::WinPath::resolve(workFile);
    fs::path final = work;
    final.replace_extension(".INI");
    if (IsProgramFile(work) || IsProgramFile(final)) ThrowFileError("result file refused, one of the program's own: " + final.string());

    veldar::h_fileio fileio;
    fileio.Delete_File(workFile);
    const int fd = ::open(work.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) ThrowFileError(work.string());
    const bool synced = veldar::WriteAll(fd, text) && veldar::SyncFile(fd);
    if (::close(fd) != 0 || !synced) ThrowFileError(work.string());

    FailPoint("before-result-rename");
    fileio.SetFileExt(workFile, "INI");
    veldar::SyncFolder(work.parent_path());
    FailPoint("after-result-rename");
}

} // namespace

CommandLines::CommandLines(std::vector<std::string> lines) : lines_(std::move(lines))
{
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const std::string line = veldar::Trim(lines_[i]);
        if (auto key = SectionKey(line)) sections_.try_emplace(std::move(*key), i);
    }
}

std::optional<std::size_t> CommandLines::FindSection(const std::string& head) const
{
    // A head whose only "]" ends it is found by its key: every line it opens has its first
    // "]" at the same place. Any other head is looked for the long way.
    if (head.empty() || head.front() != '[' || head.find(']') != head.size() - 1) return ScanForSection(lines_, head);
    const auto it = sections_.find(head);
    if (it == sections_.end()) return std::nullopt;
    return it->second;
}

std::optional<OpdrachtHeader> LeesOpdrachtHeader(const CommandLines& astrLines, const Zendpost_Props& props)
{
    const auto start = astrLines.FindSection("[OPDRACHT]");
    if (!start) return std::nullopt;

    OpdrachtHeader header;
    veldar::h_DatumTijd datum;
    for (const Entry& e : SectionEntries(astrLines.lines(), *start)) {
        if (e.key == "OMSCHRIJVING") header.omschrijving = e.value;
        else if (e.key == "ID") header.ID = e.value;
        else if (e.key == "VAN") header.van = e.value;
        else if (e.key == "AAN") header.aan = e.value;
        else if (e.key == "TERUGMELDING") header.terugmelding = Maak_VastPad(e.value, props);
        else if (e.key == "POGINGEN") header.pogingen = ToInt16(std::floor(veldar::Val(e.value)));
        else if (e.key == "LIMIET") header.limiet = e.value.size() == 14 ? datum.STOT(e.value) : veldar::DateTime{};
    }
    return header;
}

std::vector<std::string> LeesOpdrachtItems(const CommandLines& astrLines)
{
    std::vector<std::string> names;
    const auto start = astrLines.FindSection("[ITEMS]");
    if (!start) return names;
    for (Entry& e : SectionEntries(astrLines.lines(), *start)) names.push_back(std::move(e.value));
    return names;
}

std::optional<OpdrachtItem> LeesOpdrachtItem(const CommandLines& astrLines,
                                             const std::string& strItemNaam,
                                             const std::string& strFileName,
                                             std::int16_t iHeaderPogingen,
                                             const Zendpost_Props& props)
{
    const auto start = astrLines.FindSection("[" + veldar::ToUpper(veldar::Trim(strItemNaam)) + "]");
    if (!start) return std::nullopt;

    OpdrachtItem item;
    {
        // JustStem reads "\" as the only separator; native names carry "/".
        std::string name = strFileName;
        std::replace(name.begin(), name.end(), '/', '\\');
        item.itemnaam = veldar::h_fileio().JustStem(name);
    }
    // A header without a sensible number of attempts leaves the usual three.
    item.pogingen = iHeaderPogingen > 0 ? iHeaderPogingen : 3;

    const std::uint8_t key = ScrambleKey(props);
    veldar::h_DatumTijd datum;
    for (const Entry& e : SectionEntries(astrLines.lines(), *start)) {
        const std::string& k = e.key;
        const std::string& v = e.value;
        const std::string upper = veldar::ToUpper(v);

        if (k == "ACTIE") item.actie = static_cast<RecvAct>(CodeOf(kActieWords, upper).value_or(0));
        else if (k == "ADRES") item.adres = v;
        else if (k == "APPLICATIE") item.applicatie = v;
        else if (k == "BESTAND") item.bestand = Maak_VastPad(v, props);
        else if (k == "BESTANDSNAAM") item.bestandsnaam = v;
        else if (k == "BODY") item.body = Maak_VastPad(v, props);
        else if (k == "COMPOORT") item.compoort = v;
        else if (k == "CRITERIUM") SetByWord(item.criterium, kCriteriumWords, upper);
        else if (k == "DAILSTRING") item.dailstring = v;
        else if (k == "EMAIL_ADRES") item.email_adres = v;
        else if (k == "EMAIL_AFZENDER") item.email_afzender = v;
        else if (k == "FTP_LOC") item.ftp_loc = v;
        else if (k == "HERHAAL_ACTIE") SetByWord(item.herhaal_actie, kHerhaalWords, upper);
        else if (k == "HERHAAL_ID") item.herhaal_id = v;
        else if (k == "HERHAAL_INT") item.herhaal_int = v;
        else if (k == "HERHAAL_START") item.herhaal_start = datum.STOT(v);
        else if (k == "ID") item.ID = v;
        else if (k == "INITSTRING") item.initstring = v;
        else if (k == "LAN") SetYesNo(item.lan, upper);
        else if (k == "LOCATIE") item.locatie = Maak_VastPad(v, props);
        else if (k == "LOGIN_REQ") {
            const int yn = YesNo(upper);
            item.login_req = yn < 0 ? v : std::to_string(yn);
        }
        else if (k == "MELDING") item.melding = v;
        else if (k == "NIEUWSTE") SetYesNo(item.nieuwste, upper);
        else if (k == "OMSCHRIJVING") item.omschrijving = v;
        else if (k == "ONDERWERP") item.onderwerp = v;
        else if (k == "ONTVANGER") item.ontvanger = v;
        else if (k == "OPDRACHT") SetByWord(item.opdracht, kOpdrachtWords, upper);
        else if (k == "OVERSCHRIJVEN") {
            if (upper == "NIET AANWEZIG" || upper == "2") item.overschrijven = OpdrOverschrijven::Overslaan;
            else SetYesNo(item.overschrijven, upper);
        }
        else if (k == "PASSWORD") item.Password = DecodeerTekst(v, key);
        else if (k == "POGINGEN") {
            const double n = veldar::Val(v);
            const std::int16_t rounded = n > 0 ? ToInt16(RoundHalfEven(n)) : 0;
            // Below one attempt (0.4 rounds to 0) counts as not given, like 0 itself.
            item.pogingen = rounded > 0 ? rounded : 3;
        }
        else if (k == "RESETSTRING") item.resetstring = v;
        else if (k == "SERVERNAME") item.ServerName = v;
        else if (k == "SMS_CENTRALE") item.sms_centrale = v;
        else if (k == "TERUGMELDING") item.terugmelding = v;
        else if (k == "TYPE") SetByWord(item.type, kTypeWords, upper);
        else if (k == "USERNAME") item.UserName = v;
        else if (k == "VERBINDING") item.verbinding = v;
        else if (k == "VERWIJDER") SetYesNo(item.verwijder, upper);
        else if (k == "UNZIP") SetYesNo(item.unzip, upper);
        else if (k == "ZENDER") item.zender = v;
        else if (k == "ZIP") SetYesNo(item.zip, upper);
        else if (k == "ZIPFILE") item.zipfile = v;
        else if (k == "ZIP_PASS") item.zip_pass = DecodeerTekst(v, key);
        else if (k == "VANAF_DATUM") {
            if (auto date = VanafDatum(v)) item.vanaf_datum = std::move(*date);
        }
        else if (k == "EMAIL_APART") {
            const int yn = YesNo(upper);
            if (yn >= 0) item.email_apart = yn == 1;
        }
        else if (k == "EMAIL_REPLY") item.email_reply = v;
        else if (k == "FTP_PASV") SetYesNo(item.ftp_pasv, upper);
        else if (k == "SECURE") item.secure = ToInt16(RoundHalfEven(veldar::Val(v)));
        else if (k == "BCC") item.BCC = v;
        else if (k == "CC") item.CC = v;
    }
    return item;
}

std::optional<fs::path> ResultFileOf(const OpdrachtHeader& header, const Zendpost_Props& props)
{
    const auto workFile = WorkFileName(header.terugmelding, props);
    if (!workFile) return std::nullopt;
    fs::path final = veldar::WinPath::resolve(*workFile);
    final.replace_extension(".INI");
    return final;
}

std::vector<std::string> CommandFileLines(const std::string& content)
{
    std::string_view text(content);
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.push_back(veldar::Trim(text.substr(start, i - start)));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.push_back(veldar::Trim(text.substr(start)));
    return lines;
}

std::optional<std::string> ReadRegularFile(const fs::path& file, std::string& why, bool followLinks)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "not a regular file";
        ::close(fd);
        return std::nullopt;
    }
    std::string content;
    const bool read = veldar::ReadAll(fd, content);
    if (!read) why = std::strerror(errno);
    ::close(fd);
    if (!read) return std::nullopt;
    return content;
}

std::string Maak_VastPad(const std::string& Path, const Zendpost_Props& props)
{
    return Maak_VastPad(Path, props.strLocatie_Stuurfiles);
}

std::string Maak_VastPad(const std::string& Path, const std::string& strLocatie_Stuurfiles)
{
    std::string path = veldar::Trim(Path);
    std::string base = veldar::Trim(strLocatie_Stuurfiles);
    // A native base from the settings may end in "/" instead.
    if (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();

    try {
        if (StartsWith(path, "\\") && !StartsWith(path, "\\\\")) {
            // The base's drive: "C:", or "\\server\share" for a network base.
            std::string drive;
            if (base.size() >= 2 && base[1] == ':') {
                drive = base.substr(0, 2);
            } else if (StartsWith(base, "\\\\")) {
                const std::size_t server = base.find('\\', 2);
                const std::size_t share = server == std::string::npos ? server : base.find('\\', server + 1);
                drive = base.substr(0, share);
            }
            return drive + path;
        }
        if (StartsWith(path, ".")) {
            if (StartsWith(path, ".\\")) {
                path.erase(0, 2);
            } else {
                while (StartsWith(path, "..\\")) {
                    const std::size_t sep = LastSeparator(base);
                    if (sep == std::string::npos) ThrowFormatError();
                    base.resize(sep);
                    path.erase(0, 3);
                }
            }
            return base + "\\" + path;
        }
        return path;
    } catch (const std::exception& e) {
        LogTrappedError(e, "OpdrachtMachine_Maak_VastPad");
        // Stops at the drive's top, as Windows reads "C:\..\X": never above the base's root.
        while (StartsWith(path, "..\\")) path.erase(0, 3);
        return base + "\\" + path;
    }
}

std::string CodeerTekst(const std::string& Text, std::uint8_t Key)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(Text.size() * 2);
    for (const char c : Text) {
        const unsigned v = static_cast<unsigned char>(c) ^ Key;
        out += kHex[v >> 4];
        out += kHex[v & 0x0F];
    }
    return out;
}

std::string DecodeerTekst(const std::string& Text, std::uint8_t Key)
{
    auto digit = [](char c) -> unsigned {
        if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
        if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
        if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
        return 0;
    };
    std::string out;
    out.reserve(Text.size() / 2 + 1);
    for (std::size_t i = 0; i < Text.size(); i += 2) {
        const char first = Text[i];
        const char second = i + 1 < Text.size() ? Text[i + 1] : first;
        out += static_cast<char>(((digit(first) << 4) | digit(second)) ^ Key);
    }
    return out;
}

std::uint8_t ScrambleKey(const Zendpost_Props& props)
{
    return static_cast<std::uint8_t>(props.iScrambleKey & 0xFF);
}

bool SchrijfResult(std::int32_t Index, const Zendpost_Props& props)
{
    return SchrijfResult(RequestList(), Index, props);
}

bool SchrijfResult(LinkedList& list, std::int32_t Index, const Zendpost_Props& props)
{
    try {
        const auto header = std::any_cast<OpdrachtHeader>(list.NodeItem(Index));
        const auto workFile = WorkFileName(header.terugmelding, props);
        if (!workFile) return true; // the requester asked for no result

        ResultWriter out;
        WriteHeader(out, header);
        const std::uint8_t key = ScrambleKey(props);
        std::int32_t n = 0;
        for (std::int32_t child = list.FirstChildIndex(Index); child != 0; child = list.NextIndex(child)) {
            const auto item = std::any_cast<OpdrachtItem>(list.NodeItem(child));
            const std::string name = "ITEM" + std::to_string(++n);
            out.put("ITEMS", name, name);
            WriteItem(out, name, item, key);
        }
        PutResultFile(*workFile, out.text());
        return true;
    } catch (const std::exception& e) {
        LogTrappedError(e, "SchrijfResult");
        return false;
    }
}

bool SchrijfFoutResult(const std::vector<std::string>& astrLines, const std::string& strMelding,
                       const Zendpost_Props& props)
{
    try {
        const auto start = ScanForSection(astrLines, "[OPDRACHT]");
        if (!start) return false;
        // Read leniently: the strict reading is what failed.
        OpdrachtHeader header;
        veldar::h_DatumTijd datum;
        for (std::size_t i = *start + 1; i < astrLines.size(); ++i) {
            const std::string line = veldar::Trim(astrLines[i]);
            if (!line.empty() && line[0] == '[') break;
            const std::size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string k = veldar::ToUpper(veldar::Trim(std::string_view(line).substr(0, eq)));
            const std::string v = veldar::Trim(std::string_view(line).substr(eq + 1));
            if (k == "OMSCHRIJVING") header.omschrijving = v;
            else if (k == "ID") header.ID = v;
            else if (k == "VAN") header.van = v;
            else if (k == "AAN") header.aan = v;
            else if (k == "TERUGMELDING") header.terugmelding = Maak_VastPad(v, props);
            else if (k == "POGINGEN")
                header.pogingen = static_cast<std::int16_t>(std::clamp(std::floor(veldar::Val(v)), 0.0, 32767.0));
            else if (k == "LIMIET") header.limiet = v.size() == 14 ? datum.STOT(v) : veldar::DateTime{};
        }
        const auto workFile = WorkFileName(header.terugmelding, props);
        if (!workFile) return false;
        ResultWriter out;
        WriteHeader(out, header);
        out.put("OPDRACHT", "MELDING", strMelding);
        out.put("OPDRACHT", "RESULTAAT", SignForm(static_cast<std::int32_t>(AllErrors::GeneralError)));
        PutResultFile(*workFile, out.text());
        return true;
    } catch (const std::exception& e) {
        LogTrappedError(e, "SchrijfResult");
        return false;
    }
}

} // namespace zendpost
