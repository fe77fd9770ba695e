/*
 * Reads command files into records. CommandFileLines splits the bytes into trimmed lines, and
 * CommandLines indexes the lines that open a section. LeesOpdrachtHeader, LeesOpdrachtItems and
 * LeesOpdrachtItem each find their section and walk its entries through SectionEntries. They turn
 * yes/no words, code words, numbers and relative paths (through Maak_VastPad) into field values,
 * and a later entry with the same key overwrites an earlier one. Faults are thrown as RunError:
 * kErrInvalidCall for a line without "=", and 6 for a number outside the 16-bit range.
 */
#include "CommandFile.h"

#include "CommandScramble.h"
#include "CommandWords.h"
#include "log/LogMessages.h"
#include "settings/Zendpost_Props.h"
#include "engine/ProcessValues.h"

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

using namespace command_words;

// This is the number CommandCheck's LineProblem recognises as an out-of-range number.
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
    // Only the first head.size() characters are compared, so "[ITEMS]" also matches "[items] ;
    // note", and a head "[A" matches "[ABC]".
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
    // A line without "]" gets no key and is found only by ScanForSection.
    if (line.empty() || line[0] != '[') return std::nullopt;
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // The key runs up to and includes the first "]", so "[items] x" is indexed as "[ITEMS]".
    return veldar::ToUpper(line.substr(0, close + 1));
}

// The entries of the section that opens at line `start`, in file order.
std::vector<Entry> SectionEntries(const std::vector<std::string>& lines, std::size_t start)
{
    std::vector<Entry> entries;
    for (std::size_t i = start + 1; i < lines.size(); ++i) {
        const std::string line = veldar::Trim(lines[i]);
        if (line.empty()) continue;
        // The next section head ends this section.
        if (line[0] == '[') break;
        const std::size_t eq = line.find('=');
        // A single line without "=" makes the whole section unreadable.
        if (eq == std::string::npos) ThrowFormatError();
        // A "KEY=" line is skipped and does not overwrite an earlier value.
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
    // The cast cuts toward zero, so callers floor or round first.
    return static_cast<std::int16_t>(value);
}

// Rounding as the command files have always been read: a half goes to the even neighbour.
double RoundHalfEven(double x)
{
    // For example, 2.5 gives 2, 3.5 gives 4, and -0.5 gives 0, since the floor -1 is odd.
    const double lower = std::floor(x);
    const double diff = x - lower;
    if (diff < 0.5) return lower;
    if (diff > 0.5) return lower + 1.0;
    return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

// 1 for a yes-word, 0 for a no-word, -1 for anything else.
int YesNo(const std::string& upper)
{
    // Callers pass text already upper-cased, so "ja" counts too.
    if (upper == "JA" || upper == "AAN" || upper == "1") return 1;
    if (upper == "NEE" || upper == "UIT" || upper == "0") return 0;
    return -1;
}

std::size_t LastSeparator(const std::string& s)
{
    return s.find_last_of("\\/");
}

// Applies a word of `words` to `field`; other words leave it.
template <typename E, std::size_t N>
void SetByWord(E& field, const Word (&words)[N], const std::string& upper)
{
    // A word CodeOf does not find leaves the field as it was.
    if (const auto code = CodeOf(words, upper)) field = static_cast<E>(*code);
}

template <typename E>
void SetYesNo(E& field, const std::string& upper)
{
    const int yn = YesNo(upper);
    // -1, for a word that is neither yes nor no, leaves the field unchanged.
    if (yn >= 0) field = static_cast<E>(yn);
}

std::string TwoDigits(int n)
{
    char buf[16];
    // Pads to two digits, so 7 becomes "07".
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

// VANAF_DATUM as year, month and day digits; std::nullopt when it is no such date.
std::optional<std::string> VanafDatum(const std::string& value)
{
    // The year is taken from the first four characters, the month from characters five and six,
    // and the day from the last two.
    const double year = veldar::Val(std::string_view(value).substr(0, 4));
    const double month = value.size() > 4 ? veldar::Val(std::string_view(value).substr(4, 2)) : 0.0;
    const double day = veldar::Val(value.size() > 2 ? std::string_view(value).substr(value.size() - 2) : value);
    // The bound below 1e9 keeps the year inside the long cast. The result is rebuilt with a
    // two-digit month and day.
    if (!(year > 1900 && year < 1e9 && month >= 1 && month <= 12 && day >= 1 && day <= 31)) return std::nullopt;
    return std::to_string(static_cast<long>(year)) + TwoDigits(static_cast<int>(month)) +
           TwoDigits(static_cast<int>(day));
}

} // namespace

CommandLines::CommandLines(std::vector<std::string> lines) : lines_(std::move(lines))
{
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const std::string line = veldar::Trim(lines_[i]);
        // try_emplace keeps the first line for a repeated head, so FindSection returns the first
        // section, as ScanForSection does.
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
    // Only the values are kept and the keys are ignored, so every entry in [ITEMS] names an item.
    for (Entry& e : SectionEntries(astrLines.lines(), *start)) names.push_back(std::move(e.value));
    return names;
}

std::optional<OpdrachtItem> LeesOpdrachtItem(const CommandLines& astrLines,
                                             const std::string& strItemNaam,
                                             const std::string& strFileName,
                                             std::int16_t iHeaderPogingen,
                                             const Zendpost_Props& props)
{
    // The head is built trimmed and upper-cased to match the index key.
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

    // The same key decodes both PASSWORD and ZIP_PASS.
    const std::uint8_t key = ScrambleKey(props);
    veldar::h_DatumTijd datum;
    for (const Entry& e : SectionEntries(astrLines.lines(), *start)) {
        const std::string& k = e.key;
        const std::string& v = e.value;
        const std::string upper = veldar::ToUpper(v);

        // An ACTIE word that is not known gives 0.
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
            // A yes/no word is stored as "1" or "0", and any other text is kept as written.
            item.login_req = yn < 0 ? v : std::to_string(yn);
        }
        else if (k == "MELDING") item.melding = v;
        else if (k == "NIEUWSTE") SetYesNo(item.nieuwste, upper);
        else if (k == "OMSCHRIJVING") item.omschrijving = v;
        else if (k == "ONDERWERP") item.onderwerp = v;
        else if (k == "ONTVANGER") item.ontvanger = v;
        else if (k == "OPDRACHT") SetByWord(item.opdracht, kOpdrachtWords, upper);
        else if (k == "OVERSCHRIJVEN") {
            // A third case, "skip", comes before the plain yes/no.
            if (upper == "NIET AANWEZIG" || upper == "2") item.overschrijven = OpdrOverschrijven::Overslaan;
            else SetYesNo(item.overschrijven, upper);
        }
        else if (k == "PASSWORD") item.Password = DecodeerTekst(v, key);
        else if (k == "POGINGEN") {
            const double n = veldar::Val(v);
            // For example, 0.4 rounds to 0 and becomes 3, 2.5 becomes 2, a negative value becomes
            // 3, and 40000 throws overflow.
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
            // An unreadable VANAF_DATUM leaves the earlier value.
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

std::vector<std::string> CommandFileLines(const std::string& content)
{
    std::string_view text(content);
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "\r", "\n" and "\r\n" each end one line. "a\r\nb\rc\n" gives a, b, c, and the last
        // newline adds no empty line.
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.push_back(veldar::Trim(text.substr(start, i - start)));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // The last line is kept even without a line end.
    if (start < text.size()) lines.push_back(veldar::Trim(text.substr(start)));
    return lines;
}

std::optional<std::string> ReadRegularFile(const fs::path& file, std::string& why, bool followLinks)
{
    // O_NONBLOCK keeps opening a FIFO from hanging, and fstat then refuses it. Without
    // followLinks, O_NOFOLLOW makes opening a link fail.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    // The check is made on the opened descriptor, so the type tested is that of the file that is
    // read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "not a regular file";
        ::close(fd);
        return std::nullopt;
    }
    std::string content;
    const bool read = veldar::ReadAll(fd, content);
    // errno is read before close, which may change it.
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
        // A single leading "\" is rooted at the base's drive. Base "C:\data" and "\in\x" give
        // "C:\in\x". For base "\\srv\sh\dir" the drive is "\\srv\sh", and without a share part the
        // whole base is used.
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
        // ".\" is dropped, and each "..\" removes the last folder of the base. Base "C:\a\b" and
        // "..\x" give "C:\a\x". Any other path starting with "." is simply appended to the base.
        if (StartsWith(path, ".")) {
            if (StartsWith(path, ".\\")) {
                path.erase(0, 2);
            } else {
                while (StartsWith(path, "..\\")) {
                    const std::size_t sep = LastSeparator(base);
                    // When no separator is left in the base, the error is caught below.
                    if (sep == std::string::npos) ThrowFormatError();
                    base.resize(sep);
                    path.erase(0, 3);
                }
            }
            return base + "\\" + path;
        }
        // Any other path, a drive path or a bare name, is returned unchanged.
        return path;
    } catch (const std::exception& e) {
        LogTrappedError(e, "OpdrachtMachine_Maak_VastPad");
        // Stops at the drive's top, as Windows reads "C:\..\X": never above the base's root.
        while (StartsWith(path, "..\\")) path.erase(0, 3);
        return base + "\\" + path;
    }
}

} // namespace zendpost
