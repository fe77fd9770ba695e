#include "WinPath.h"

#include "StringUtil.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace veldar {

namespace {

// Set once at start-up, but transfer threads resolve paths too.
struct DriveMap {
    std::mutex lock;
    std::map<char, fs::path> letters;
};

DriveMap& driveMap()
{
    static DriveMap map;
    return map;
}

char upperLetter(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool hasDrivePrefix(std::string_view s)
{
    return s.size() >= 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

std::vector<std::string> splitComponents(std::string_view s)
{
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isSeparator(s[i])) ++i;
        std::size_t b = i;
        while (i < s.size() && !isSeparator(s[i])) ++i;
        if (i > b) parts.emplace_back(s.substr(b, i - b));
    }
    return parts;
}

bool existsExactly(const fs::path& p)
{
    std::error_code ec;
    // A dangling link still occupies its name.
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// The first name (sorted) in `dir` equal to `name` without regard to case, or "".
std::string findNoCase(const fs::path& dir, const std::string& name)
{
    // Read with readdir: a folder of thousands of files is looked through after every
    // request, and a path object per entry would cost more than the reading.
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(dir.empty() ? "." : dir.c_str()), ::closedir);
    if (!folder) return {};
    std::string best;
    while (const dirent* entry = ::readdir(folder.get())) {
        const std::string_view candidate(entry->d_name);
        if (candidate.size() != name.size() || candidate == "." || candidate == "..") continue;
        if (EqualsNoCase(candidate, name) && (best.empty() || candidate < best)) best = candidate;
    }
    return best;
}

bool globMatch(std::string_view pat, std::string_view name)
{
    std::size_t p = 0, n = 0;
    std::size_t starP = std::string_view::npos, starN = 0;
    auto same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    while (n < name.size()) {
        if (p < pat.size() && pat[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pat.size() && (pat[p] == '?' || same(pat[p], name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == '*') ++p;
    return p == pat.size();
}

bool isDeviceName(std::string_view name)
{
    // Windows reserves these with any extension, and ignores blanks before the dot.
    std::string stem(name.substr(0, name.find('.')));
    stem = RTrim(stem);
    stem = ToUpper(stem);
    static constexpr std::array<std::string_view, 4> plain{"CON", "PRN", "AUX", "NUL"};
    if (std::find(plain.begin(), plain.end(), stem) != plain.end()) return true;
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' &&
           stem[3] <= '9';
}

} // namespace

fs::path WinPath::driveRoot()
{
    for (const char* var : {"ZENDPOST_ROOT", "HOME"}) {
        const char* v = std::getenv(var);
        if (v && *v) return fs::path(v);
    }
    return fs::path("/");
}

void WinPath::setDriveMap(std::map<char, fs::path> map)
{
    std::map<char, fs::path> upper;
    for (auto& [letter, target] : map) upper[upperLetter(letter)] = std::move(target);
    auto& dm = driveMap();
    std::lock_guard guard(dm.lock);
    dm.letters = std::move(upper);
}

fs::path WinPath::driveFor(char letter)
{
    {
        auto& dm = driveMap();
        std::lock_guard guard(dm.lock);
        auto it = dm.letters.find(upperLetter(letter));
        if (it != dm.letters.end()) return it->second;
    }
    return driveRoot();
}

std::vector<char> WinPath::mappedLetters()
{
    auto& dm = driveMap();
    std::lock_guard guard(dm.lock);
    std::vector<char> letters;
    for (const auto& entry : dm.letters) letters.push_back(entry.first);
    return letters;
}

bool WinPath::isUnc(const std::string& path)
{
    return path.size() >= 2 && path[0] == '\\' && path[1] == '\\';
}

fs::path WinPath::resolve(const std::string& path)
{
    if (path.empty() || isUnc(path)) return fs::path(path);

    fs::path base;
    std::string_view rest(path);
    if (hasDrivePrefix(rest)) {
        base = driveFor(rest[0]);
        rest.remove_prefix(2);
    } else if (rest.front() == '/') {
        base = "/";
    } else if (rest.front() == '\\') {
        base = driveRoot();
    }
    // Otherwise relative to the current directory: base stays empty.

    // "." and ".." are taken as Windows takes them, by the text: ".." never climbs above the
    // drive's root ("C:\..\x" is "C:\x"), nor above the start of a relative path.
    std::vector<std::string> parts;
    for (auto& part : splitComponents(rest)) {
        if (part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(std::move(part));
    }

    fs::path result = base;
    bool matching = true;
    for (const auto& part : parts) {
        if (matching) {
            fs::path exact = result / part;
            if (existsExactly(exact)) {
                result = std::move(exact);
                continue;
            }
            std::string other = findNoCase(result, part);
            if (!other.empty()) {
                result /= other;
                continue;
            }
            matching = false;
        }
        result /= part;
    }
    if (result.empty()) return base;
    return result;
}

bool WinPath::matchPattern(const std::string& pattern, const std::string& name)
{
    if (pattern == "*.*" || pattern == "*") return true;
    // "NAME." asks for names without an extension.
    if (pattern.size() > 1 && pattern.back() == '.' && pattern.find_first_not_of('.') != std::string::npos)
        return name.find('.') == std::string::npos &&
               globMatch(std::string_view(pattern).substr(0, pattern.size() - 1), name);
    if (globMatch(pattern, name)) return true;
    // A final ".*" also takes names without any extension, as on Windows.
    if (pattern.size() > 2 && pattern.ends_with(".*") && name.find('.') == std::string::npos)
        return globMatch(std::string_view(pattern).substr(0, pattern.size() - 2), name);
    return false;
}

std::vector<std::string> WinPath::listMatches(const fs::path& dir, const std::string& pattern)
{
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code sec;
        if (!it->is_regular_file(sec)) continue;
        std::string name = it->path().filename().string();
        if (matchPattern(pattern, name)) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string WinPath::bareFileName(const std::string& name)
{
    std::string_view s(name);
    auto sep = s.find_last_of("\\/");
    if (sep != std::string_view::npos) s.remove_prefix(sep + 1);
    while (hasDrivePrefix(s)) s.remove_prefix(2);

    std::string clean;
    clean.reserve(s.size());
    for (char c : s) {
        auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7f) clean += c;
    }
    auto edge = [](char c) { return c == ' ' || c == '.'; };
    std::size_t b = 0, e = clean.size();
    while (b < e && edge(clean[b])) ++b;
    while (e > b && edge(clean[e - 1])) --e;
    clean = clean.substr(b, e - b);

    if (clean.empty() || isDeviceName(clean)) return {};
    return clean;
}

} // namespace veldar
