#include "h_IniFile.h"

#include "DurableFile.h"
#include "StringUtil.h"
#include "WinPath.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace veldar {

namespace {

// What the profile read is given as its default: a stored value equal to it reads as absent.
constexpr std::string_view kAbsent = "$%&^*(";
// The read buffer holds 2000 characters with the terminator.
constexpr std::size_t kMaxValue = 1999;
// A section listing fills the same buffer less its two closing zeros.
constexpr std::size_t kMaxSectionText = 1998;
constexpr std::string_view kCrLf = "\r\n";

// Keys and values lose spaces and tabs at both ends, as the profile functions do.
std::string TrimBlanks(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t b = 0, e = s.size();
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

// One line of the file with the line end it had, so untouched lines are written back as read.
struct Line {
    std::string text;
    std::string eol;
};

// CR LF, LF and a lone CR all end a line.
std::vector<Line> SplitLines(const std::string& content)
{
    std::vector<Line> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < content.size(); ++i) {
        if (content[i] != '\r' && content[i] != '\n') continue;
        std::size_t eolLen = (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ? 2 : 1;
        lines.push_back({content.substr(start, i - start), content.substr(i, eolLen)});
        i += eolLen - 1;
        start = i + 1;
    }
    if (start < content.size()) lines.push_back({content.substr(start), ""});
    return lines;
}

std::string JoinLines(const std::vector<Line>& lines)
{
    std::string out;
    for (const auto& l : lines) out += l.text + l.eol;
    return out;
}

enum class Kind { Blank, Comment, Section, Entry };

struct Parsed {
    Kind kind = Kind::Blank;
    std::string name;   // section name or key, trimmed
    std::string value;  // trimmed; "" for a key without "="
    bool hasEquals = false;
};

Parsed Classify(std::string_view text, bool firstLine)
{
    // A UTF-8 byte-order mark from an editor must not hide the first section.
    if (firstLine && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    Parsed p;
    std::string t = TrimBlanks(text);
    if (t.empty()) return p;
    if (t.front() == ';') { p.kind = Kind::Comment; return p; }
    if (t.front() == '[') {
        // A header without its "]" still opens a section: its lines must not fall to the one before.
        std::size_t close = t.find(']');
        p.kind = Kind::Section;
        p.name = TrimBlanks(std::string_view(t).substr(1, close == std::string::npos ? std::string::npos : close - 1));
        return p;
    }
    p.kind = Kind::Entry;
    std::size_t eq = t.find('=');
    if (eq == std::string::npos) {
        p.name = t;
    } else {
        p.hasEquals = true;
        p.name = TrimBlanks(std::string_view(t).substr(0, eq));
        p.value = TrimBlanks(std::string_view(t).substr(eq + 1));
    }
    return p;
}

// The first section of that name wins, as with the profile functions.
struct SectionSpan {
    std::size_t header = 0;
    std::size_t end = 0; // one past its last line
};

std::optional<SectionSpan> FindSection(const std::vector<Line>& lines, const std::string& section)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Parsed p = Classify(lines[i].text, i == 0);
        if (p.kind != Kind::Section || !EqualsNoCase(p.name, section)) continue;
        std::size_t j = i + 1;
        while (j < lines.size() && Classify(lines[j].text, false).kind != Kind::Section) ++j;
        return SectionSpan{i, j};
    }
    return std::nullopt;
}

enum class Load { Ok, Missing, Failed };

Load ReadFile(const fs::path& path, std::string& content)
{
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);
    if (st.type() == fs::file_type::not_found) return Load::Missing;
    if (ec || st.type() != fs::file_type::regular) return Load::Failed;
    std::ifstream in(path, std::ios::binary);
    if (!in) return Load::Failed;
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return in.bad() ? Load::Failed : Load::Ok;
}

// Closes the descriptor and removes the temporary file unless it was put in place.
class TempFile {
public:
    explicit TempFile(const fs::path& target)
    {
        std::string tmpl = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
        name_.assign(tmpl.begin(), tmpl.end());
        name_.push_back('\0');
        fd_ = ::mkstemp(name_.data()); // mode 0600 whatever the umask
        created_ = fd_ >= 0;
    }
    ~TempFile()
    {
        if (fd_ >= 0) ::close(fd_);
        if (created_ && !committed_) ::unlink(name_.data());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const char* name() const { return name_.data(); }
    bool close()
    {
        int r = ::close(fd_);
        fd_ = -1;
        return r == 0;
    }
    void committed() { committed_ = true; }

private:
    std::vector<char> name_;
    int fd_ = -1;
    bool created_ = false;
    bool committed_ = false;
};

// Written beside the target and renamed over it, so a crash leaves the old file or the new
// one, never half of either. An existing file keeps its mode (and owner where allowed); a new
// one is owner-only, since settings files hold passwords.
bool ReplaceFile(const fs::path& target, const std::string& content)
{
    struct stat old {};
    bool existed = ::stat(target.c_str(), &old) == 0;

    TempFile tmp(target);
    if (!tmp.ok()) return false;
    if (!WriteAll(tmp.fd(), content)) return false;
    if (existed) {
        if (::fchmod(tmp.fd(), old.st_mode & 07777) != 0) return false;
        [[maybe_unused]] int ignored = ::fchown(tmp.fd(), old.st_uid, old.st_gid);
    }
    if (!SyncFile(tmp.fd())) return false;
    if (!tmp.close()) return false;
    if (::rename(tmp.name(), target.c_str()) != 0) return false;
    tmp.committed();

    SyncFolder(target.parent_path());
    return true;
}

bool HasLineBreakOrZero(std::string_view s)
{
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Names that could not be read back as written are refused rather than stored.
bool WritableSection(const std::string& section)
{
    return !section.empty() && !HasLineBreakOrZero(section) && section.find(']') == std::string::npos;
}

bool WritableKey(const std::string& key)
{
    return !key.empty() && !HasLineBreakOrZero(key) && key.find('=') == std::string::npos
        && key.front() != '[' && key.front() != ';';
}

// A write aims at the file a symbolic link points to, not at the link.
fs::path WriteTarget(const fs::path& path)
{
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
        fs::path real = fs::weakly_canonical(path, ec);
        if (!ec) return real;
    }
    return path;
}

// Ensures a line end before text is added after the last line.
void EndLastLine(std::vector<Line>& lines)
{
    if (!lines.empty() && lines.back().eol.empty()) lines.back().eol = kCrLf;
}

#ifndef VELDAR_L01
// Natural order of device names: digit runs compare by their value.
bool NaturalLess(const std::string& a, const std::string& b)
{
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && digit(a[ie])) ++ie;
            while (je < b.size() && digit(b[je])) ++je;
            std::string_view na = std::string_view(a).substr(i, ie - i);
            std::string_view nb = std::string_view(b).substr(j, je - j);
            while (na.size() > 1 && na.front() == '0') na.remove_prefix(1);
            while (nb.size() > 1 && nb.front() == '0') nb.remove_prefix(1);
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}
#endif

} // namespace

std::string h_IniFile::GetIniEntry(const std::string& strSection, const std::string& strEntry,
                                   const std::string& strIniFile,
                                   const std::optional<std::string>& strDef_Value)
{
    std::string value(kAbsent);
    std::string content;
    if (ReadFile(WinPath::resolve(strIniFile), content) == Load::Ok) {
        std::vector<Line> lines = SplitLines(content);
        const std::string section = TrimBlanks(strSection);
        const std::string key = TrimBlanks(strEntry);
        if (auto span = FindSection(lines, section); span && !key.empty()) {
            for (std::size_t i = span->header + 1; i < span->end; ++i) {
                Parsed p = Classify(lines[i].text, false);
                if (p.kind == Kind::Entry && EqualsNoCase(p.name, key)) {
                    value = p.value.substr(0, kMaxValue);
                    break;
                }
            }
        }
    }
    if (value != kAbsent) return value;

    if (!strDef_Value) return "";
    WriteIniEntry(strDef_Value, strSection, strEntry, strIniFile);
    return *strDef_Value;
}

std::int16_t h_IniFile::Get_IniSection(std::vector<std::string>& a_strEntry, const std::string& strSection,
                                       const std::string& strIniFile)
{
    std::string content;
    if (ReadFile(WinPath::resolve(strIniFile), content) != Load::Ok) return 0;
    std::vector<Line> lines = SplitLines(content);
    auto span = FindSection(lines, TrimBlanks(strSection));
    if (!span) return 0;

    // The section as the profile functions deliver it: each entry as key=value, zero-ended.
    std::string text;
    for (std::size_t i = span->header + 1; i < span->end; ++i) {
        Parsed p = Classify(lines[i].text, false);
        if (p.kind != Kind::Entry) continue;
        text += p.hasEquals ? p.name + "=" + p.value : p.name;
        text += '\0';
    }
    if (text.size() > kMaxSectionText) text.resize(kMaxSectionText);
    if (text.empty()) return 0;

    std::int16_t count = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t zero = text.find('\0', pos);
        std::string line = text.substr(pos, zero == std::string::npos ? std::string::npos : zero - pos);
        pos = zero == std::string::npos ? text.size() : zero + 1;
        if (Trim(line).empty()) continue;
        std::string name = line.substr(0, line.find('='));
        if (Trim(name).empty()) continue;
        ++count;
        a_strEntry.resize(static_cast<std::size_t>(count));
        a_strEntry[static_cast<std::size_t>(count) - 1] = name;
    }
    return count;
}

std::int16_t h_IniFile::WriteIniEntry(const std::optional<std::string>& strValue, const std::string& strSection,
                                      const std::string& strEntry, const std::string& strIniFile)
{
    const std::string section = TrimBlanks(strSection);
    const std::string key = TrimBlanks(strEntry);
    // A line break in a value would plant further entries in the file.
    if (!WritableSection(section) || !WritableKey(key) || (strValue && HasLineBreakOrZero(*strValue)))
        return 0;

    const fs::path path = WriteTarget(WinPath::resolve(strIniFile));
    std::string content;
    switch (ReadFile(path, content)) {
    case Load::Failed:
        return 0; // never overwrite what could not be read
    case Load::Missing:
        if (!strValue) return 1; // nothing to remove
        break;
    case Load::Ok:
        break;
    }

    std::vector<Line> lines = SplitLines(content);
    auto span = FindSection(lines, section);

    if (!strValue) {
        if (!span) return 1;
        std::size_t removed = 0;
        for (std::size_t i = span->end; i-- > span->header + 1;) {
            Parsed p = Classify(lines[i].text, false);
            if (p.kind == Kind::Entry && EqualsNoCase(p.name, key)) {
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
                ++removed;
            }
        }
        if (removed == 0) return 1;
    } else if (span) {
        std::size_t insertAt = span->header + 1;
        bool replaced = false;
        for (std::size_t i = span->header + 1; i < span->end; ++i) {
            Parsed p = Classify(lines[i].text, false);
            if (p.kind != Kind::Entry) continue;
            if (EqualsNoCase(p.name, key)) {
                // The file's own spelling of the key stays.
                lines[i] = {p.name + "=" + *strValue, std::string(kCrLf)};
                replaced = true;
                break;
            }
            insertAt = i + 1;
        }
        if (!replaced) {
            if (lines[insertAt - 1].eol.empty()) lines[insertAt - 1].eol = kCrLf;
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt),
                         Line{key + "=" + *strValue, std::string(kCrLf)});
        }
    } else {
        EndLastLine(lines);
        lines.push_back({"[" + section + "]", std::string(kCrLf)});
        lines.push_back({key + "=" + *strValue, std::string(kCrLf)});
    }

    std::string updated = JoinLines(lines);
    if (updated == content && !content.empty()) return 1;
    return ReplaceFile(path, updated) ? 1 : 0;
}

#ifndef VELDAR_L01
IniContents h_IniFile::ReadAll(const std::string& strIniFile)
{
    IniContents contents;
    std::string content;
    if (ReadFile(WinPath::resolve(strIniFile), content) != Load::Ok) return contents;
    const std::vector<Line> lines = SplitLines(content);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Parsed p = Classify(lines[i].text, i == 0);
        if (p.kind == Kind::Section)
            contents.sections_.push_back({std::move(p.name), {}});
        else if (p.kind == Kind::Entry && !contents.sections_.empty())
            contents.sections_.back().entries.push_back({std::move(p.name), std::move(p.value)});
    }
    return contents;
}

std::optional<std::string> IniContents::Find(const std::string& strSection, const std::string& strEntry) const
{
    const std::string section = TrimBlanks(strSection);
    const std::string key = TrimBlanks(strEntry);
    if (key.empty()) return std::nullopt;
    // Only the first section of a name counts, and in it the first entry of a key.
    const auto s = std::find_if(sections_.begin(), sections_.end(),
                                [&](const Section& candidate) { return EqualsNoCase(candidate.name, section); });
    if (s == sections_.end()) return std::nullopt;
    const auto e = std::find_if(s->entries.begin(), s->entries.end(),
                                [&](const Entry& candidate) { return EqualsNoCase(candidate.key, key); });
    if (e == s->entries.end()) return std::nullopt;
    std::string value = e->value.substr(0, kMaxValue);
    if (value == kAbsent) return std::nullopt;
    return value;
}

// No registry here: whatever key is asked for, the answer is the machine's serial ports,
// which is what the one caller asks the registry for.
std::vector<std::string> h_IniFile::GetKeys(std::int32_t rkc, const std::string& sKey)
{
    (void)rkc;
    (void)sKey;
    return SerialPorts();
}

std::vector<std::string> h_IniFile::SerialPorts(const fs::path& devDir)
{
    std::vector<std::string> ports;
    std::error_code ec;
    for (fs::directory_iterator it(devDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const bool serial = name.starts_with("ttyS") || name.starts_with("ttyUSB") || name.starts_with("ttyACM");
        if (serial && name.find_first_of("0123456789") != std::string::npos) ports.push_back(it->path().string());
    }
    std::sort(ports.begin(), ports.end(), NaturalLess);
    return ports;
}
#endif

} // namespace veldar
