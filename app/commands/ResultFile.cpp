#include "ResultFile.h"

#include "CommandFile.h"
#include "CommandScramble.h"
#include "CommandWords.h"
#include "LinkedList.h"
#include "RequestList.h"
#include "engine/ProcessValues.h"
#include "platform/FailPoint.h"
#include "log/LogMessages.h"
#include "settings/Zendpost_Props.h"

#include "DurableFile.h"
#include "RunError.h"
#include "StringUtil.h"
#include "WinPath.h"
#include "h_DatumTijd.h"
#include "h_fileio.h"

#include <algorithm>
#include <any>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace zendpost {

namespace fs = std::filesystem;

namespace {

using namespace command_words;

const char* const kSource = "ZENDPOST";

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

// The ".ACT" work file beside the result file the header names.
std::optional<std::string> WorkFileName(const std::string& terugmelding, const Zendpost_Props& props)
{
    std::string target = veldar::Trim(terugmelding);
    if (target.empty()) return std::nullopt;
    // A bare name goes beside the command files rather than to the drive root.
    if (target.find_last_of("\\/") == std::string::npos) target = Maak_VastPad(".\\" + target, props);
    const std::size_t sep = target.find_last_of("\\/");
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

std::optional<fs::path> ResultFileOf(const OpdrachtHeader& header, const Zendpost_Props& props)
{
    const auto workFile = WorkFileName(header.terugmelding, props);
    if (!workFile) return std::nullopt;
    fs::path final = veldar::WinPath::resolve(*workFile);
    final.replace_extension(".INI");
    return final;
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
        const auto start = CommandLines(astrLines).FindSection("[OPDRACHT]");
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
