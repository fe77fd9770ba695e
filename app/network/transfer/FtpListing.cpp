/*
 * Turns the text of an FTP directory listing into FtpListEntry records, one line at a time. parse
 * splits the text on newlines and passes each line to parseLine, which strips line ends, splits
 * the line into tokens on blanks and tabs, and chooses one parser by the first token: MLSD facts,
 * the MS-DOS layout when it starts with a digit, and the Unix ls layout otherwise. Lines that the
 * chosen parser rejects are dropped. Unix dates that carry no year are resolved against the
 * `today` passed in, through RecentDate.
 */
#include "network/transfer/FtpListing.h"

#include "DateTime.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>

namespace zendpost {

namespace {

// The position in this table gives monthOf its month number, counting from 1: "Mar" sits at index
// 2 and yields 3.
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct Token {
    std::string_view text;
    // Lets the parsers take a name from the raw line after a given token, so blanks inside the
    // name are kept rather than rebuilt from tokens.
    std::size_t end; // position just past the token in the line
};

// Runs of blanks and tabs separate tokens, and leading or trailing runs produce no empty token: "a
// b" gives "a" (end 1) and "b" (end 4).
std::vector<Token> tokenize(std::string_view line)
{
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::size_t b = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        tokens.push_back({line.substr(b, i - b), i});
    }
    return tokens;
}

bool allDigits(std::string_view s)
{
    // An empty field never counts as a number, so a missing column cannot pass as a size, day or
    // year.
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Digits from a server's listing: a line with absurdly long numbers must not overflow.
long long toSize(std::string_view s)
{
    constexpr long long kMax = 999'999'999'999'999'999LL;
    long long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        // Checking against kMax / 10 before multiplying keeps v * 10 + 9 within kMax, so the sum
        // cannot overflow. Reading stops at the first non-digit: "12ab" gives 12.
        if (v > kMax / 10) return kMax;
        v = v * 10 + (c - '0');
    }
    return v;
}

int toInt(std::string_view s)
{
    const long long v = toSize(s);
    // Clamped so that any digit run fits an int; the callers then reject the clamped value as an
    // out-of-range field.
    return v > 999'999'999 ? 999'999'999 : static_cast<int>(v);
}

// Month names as Unix servers print them, 1..12, or 0 for any other word; "Okt" comes from
// servers with a Dutch or German locale.
int monthOf(std::string_view s)
{
    if (s.size() != 3) return 0;
    auto same = [&](const char* m) {
        for (int i = 0; i < 3; ++i)
            if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(m[i])))
                return false;
        return true;
    };
    for (std::size_t m = 0; m < kMonths.size(); ++m)
        if (same(kMonths[m])) return static_cast<int>(m) + 1;
    return same("Okt") ? 10 : 0;
}

// A real day in the years the day-based dates of the system can hold.
std::optional<std::chrono::year_month_day> calendarDate(int year, int month, int day)
{
    // std::chrono accepts any year, so the range is enforced here; ok() then rejects days that do
    // not exist, such as (2023, 2, 29).
    if (year < 100 || year > 9999) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month(static_cast<unsigned>(month)),
                                          std::chrono::day(static_cast<unsigned>(day))};
    if (!ymd.ok()) return std::nullopt;
    return ymd;
}

bool isClock(std::string_view s)
{
    auto colon = s.find(':');
    // One or two digits, a colon, then exactly two digits: "9:05" and "14:30" pass, "123:45" and
    // "14:3" fail. The ranges are checked later, in clockTime.
    return colon != std::string_view::npos && colon >= 1 && colon <= 2 && s.size() - colon - 1 == 2
        && allDigits(s.substr(0, colon)) && allDigits(s.substr(colon + 1));
}

// "14:30", or "02:30PM" with the MS-DOS tail; empty for an hour or minute out of range.
std::optional<std::chrono::minutes> clockTime(std::string_view clock, std::string_view tail = {})
{
    // Callers pass only text that isClock accepted, so a colon is present.
    const auto colon = clock.find(':');
    int hours = toInt(clock.substr(0, colon));
    const int minutes = toInt(clock.substr(colon + 1));
    if (!tail.empty()) {
        const char half = static_cast<char>(std::toupper(static_cast<unsigned char>(tail[0])));
        // Only the first letter of the tail is read, so "PM" and "P" behave the same.
        if (hours < 1 || hours > 12 || (half != 'A' && half != 'P')) return std::nullopt;
        // 12AM becomes 0, 12PM stays 12, 02PM becomes 14.
        hours = hours % 12 + (half == 'P' ? 12 : 0);
    }
    if (hours > 23 || minutes > 59) return std::nullopt;
    return std::chrono::hours(hours) + std::chrono::minutes(minutes);
}

std::optional<FtpListEntry> parseMlsd(std::string_view line)
{
    // "fact=value;fact=value; name": facts never hold a blank, the name is all after the first.
    auto blank = line.find(' ');
    // A blank in first position means there are no facts, so the line is not MLSD.
    if (blank == std::string_view::npos || blank == 0) return std::nullopt;
    std::string_view facts = line.substr(0, blank);
    FtpListEntry e;
    e.name = std::string(line.substr(blank + 1));
    if (e.name.empty()) return std::nullopt;
    bool any = false;
    std::size_t pos = 0;
    while (pos < facts.size()) {
        auto semi = facts.find(';', pos);
        std::string_view fact = facts.substr(pos, semi == std::string_view::npos ? facts.npos : semi - pos);
        pos = semi == std::string_view::npos ? facts.size() : semi + 1;
        auto eq = fact.find('=');
        // A fact without '=' is skipped and does not count; a line with no fact containing '=' is
        // rejected below.
        if (eq == std::string_view::npos) continue;
        any = true;
        std::string key;
        for (char c : fact.substr(0, eq)) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string_view value = fact.substr(eq + 1);
        if (key == "type") {
            std::string v;
            for (char c : value) v += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Only these three type values mark a directory; any other type value leaves
            // isDirectory false.
            e.isDirectory = v == "dir" || v == "cdir" || v == "pdir";
        } else if (key == "size" && allDigits(value)) {
            e.size = toSize(value);
        } else if (key == "modify" && value.size() >= 14 && allDigits(value.substr(0, 14))) {
            // Always UTC; shown as the local calendar date.
            std::tm utc{};
            // Only the first 14 digits are read, so a fractional-seconds tail such as ".123" is
            // ignored.
            utc.tm_year = toInt(value.substr(0, 4)) - 1900;
            utc.tm_mon = toInt(value.substr(4, 2)) - 1;
            utc.tm_mday = toInt(value.substr(6, 2));
            utc.tm_hour = toInt(value.substr(8, 2));
            utc.tm_min = toInt(value.substr(10, 2));
            utc.tm_sec = toInt(value.substr(12, 2));
            std::time_t t = timegm(&utc);
            std::tm local{};
            // A later modify fact replaces an earlier one, date and time together.
            e.date.reset();
            e.timeOfDay.reset();
            // The local date can differ from the UTC one: "20240301003000" read in a UTC-5 zone
            // becomes 2024-02-29 at 19:30.
            if (t != static_cast<std::time_t>(-1) && localtime_r(&t, &local)) {
                e.date = calendarDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
                if (e.date) e.timeOfDay = std::chrono::hours(local.tm_hour) + std::chrono::minutes(local.tm_min);
            }
            // MLSD is the only path that sets exact, and it is true here only when a date was
            // read.
            e.exact = e.date.has_value();
        }
    }
    if (!any) return std::nullopt;
    return e;
}

// "03-05-24  02:15PM       <DIR>          folder" or "... 1234 name with blanks".
std::optional<FtpListEntry> parseDos(std::string_view line, const std::vector<Token>& t)
{
    // A DOS line needs a date, a time, a size or <DIR>, and a name.
    if (t.size() < 4) return std::nullopt;
    std::string_view d = t[0].text;
    // Accepts "03-05-24" or "03-05-2024", with the same separator, '-' or '/', in both places.
    if (!(d.size() == 8 || d.size() == 10) || d[2] != d[5] || (d[2] != '-' && d[2] != '/')) return std::nullopt;
    if (!allDigits(d.substr(0, 2)) || !allDigits(d.substr(3, 2)) || !allDigits(d.substr(6))) return std::nullopt;
    std::string_view clock = t[1].text;
    // Splits "02:15PM" into the clock "02:15" (clockEnd 5) and the tail "PM"; for "14:30", npos is
    // capped to the size and the tail is empty.
    const auto clockEnd = std::min(clock.size(), clock.find_first_not_of("0123456789:"));
    if (clock.size() < 4 || !isClock(clock.substr(0, clockEnd))) return std::nullopt;
    // The fields are read as month, then day, then year.
    int month = toInt(d.substr(0, 2));
    int day = toInt(d.substr(3, 2));
    int year = toInt(d.substr(6));
    if (d.size() == 8) year = veldar::FullYear(year);
    // Day 31 passes here for every month; calendarDate later clears the date of an impossible day
    // such as 02-31, but the entry is still kept.
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;

    FtpListEntry e;
    std::string_view kind = t[2].text;
    if (kind == "<DIR>" || kind == "<dir>") {
        e.isDirectory = true;
    } else if (allDigits(kind)) {
        e.size = toSize(kind);
    } else {
        return std::nullopt;
    }
    // The name is taken from the raw line, so "my file.txt" keeps its inner blank.
    std::size_t start = t[2].end;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
    e.name = std::string(line.substr(start));
    if (e.name.empty()) return std::nullopt;
    e.date = calendarDate(year, month, day);
    // A bad hour such as "13:00PM" leaves the date set and the time empty; this differs from the
    // Unix parser, which clears both.
    if (e.date) e.timeOfDay = clockTime(clock.substr(0, clockEnd), clock.substr(clockEnd));
    return e;
}

// "-rw-r--r--   1 owner group   1234 Mar  5 14:30 name" (group may be missing).
std::optional<FtpListEntry> parseUnix(std::string_view line, const std::vector<Token>& t,
                                      std::chrono::year_month_day today)
{
    if (t.size() < 6) return std::nullopt;
    char type = t[0].text[0];
    // The first character must be an ls type letter, and the mode field must be at least 10
    // characters long.
    if (std::string_view("-dlbcps").find(type) == std::string_view::npos || t[0].text.size() < 10) return std::nullopt;
    // Searches for a month that follows a numeric size and is followed by a day and a time or
    // year, so a missing group column does not matter. In "-rw-r--r-- 1 owner group 1234 Mar 5
    // 14:30 name", the match is at k=5, with the size at token 4. The first match wins.
    for (std::size_t k = 2; k + 2 < t.size(); ++k) {
        const int month = monthOf(t[k].text);
        if (month == 0 || !allDigits(t[k - 1].text)) continue;
        std::string_view day = t[k + 1].text;
        std::string_view last = t[k + 2].text;
        if (day.size() > 2 || !allDigits(day) || toInt(day) < 1 || toInt(day) > 31) continue;
        if (!isClock(last) && !(last.size() == 4 && allDigits(last))) continue;
        // The name starts after the one blank that follows the time or year.
        std::size_t start = t[k + 2].end + 1;
        if (start >= line.size()) return std::nullopt;
        FtpListEntry e;
        e.name = std::string(line.substr(start));
        if (type == 'l') {
            // A symbolic link's "name -> target" is cut down to "name".
            auto arrow = e.name.find(" -> ");
            if (arrow != std::string::npos) e.name.resize(arrow);
        }
        if (e.name.empty()) return std::nullopt;
        e.isDirectory = type == 'd';
        e.size = toSize(t[k - 1].text);
        if (isClock(last)) {
            // A time no clock shows ("25:00") makes the whole date unreadable.
            e.timeOfDay = clockTime(last);
            if (e.timeOfDay)
                e.date = FtpListing::RecentDate(std::chrono::month(static_cast<unsigned>(month)),
                                                std::chrono::day(static_cast<unsigned>(toInt(day))), today);
            if (!e.date) e.timeOfDay.reset();
        } else {
            // The year form "Mar 5 2019" gives 2019-03-05 with no time of day.
            e.date = calendarDate(toInt(last), month, toInt(day));
        }
        return e;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::chrono::year_month_day> FtpListing::RecentDate(std::chrono::month m, std::chrono::day d,
                                                                   std::chrono::year_month_day today)
{
    // Eight years reach the leap day across a century that has none.
    for (int back = 0; back <= 8; ++back) {
        const std::chrono::year_month_day candidate{today.year() - std::chrono::years(back), m, d};
        // A date later than today belongs to an earlier year: with today at 2025-01-10, "Mar 5"
        // resolves to 2024-03-05.
        if (candidate.ok() && candidate <= today) return candidate;
    }
    return std::nullopt;
}

std::chrono::year_month_day FtpListing::Today()
{
    const veldar::DateTime now = veldar::DateTime::now();
    return {std::chrono::year{now.year()}, std::chrono::month(static_cast<unsigned>(now.month())),
            std::chrono::day(static_cast<unsigned>(now.day()))};
}

std::optional<FtpListEntry> FtpListing::parseLine(std::string_view line, std::chrono::year_month_day today)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.empty()) return std::nullopt;
    auto tokens = tokenize(line);
    if (tokens.empty()) return std::nullopt;

    std::string_view first = tokens[0].text;
    if (first.find('=') != std::string_view::npos && first.find(';') != std::string_view::npos)
        return parseMlsd(line);
    // A line that starts with a digit is tried only as DOS; if that fails, it is not tried as
    // Unix.
    if (std::isdigit(static_cast<unsigned char>(first[0]))) return parseDos(line, tokens);
    return parseUnix(line, tokens, today);
}

std::vector<FtpListEntry> FtpListing::parse(std::string_view text, std::chrono::year_month_day today)
{
    std::vector<FtpListEntry> entries;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // A last line without '\n' is still parsed, and the '\r' of CRLF line ends is stripped in
        // parseLine.
        auto nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? text.npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        // Lines such as "total 12" have too few tokens for Unix and are dropped here.
        if (auto e = parseLine(line, today)) entries.push_back(std::move(*e));
    }
    return entries;
}

} // namespace zendpost
