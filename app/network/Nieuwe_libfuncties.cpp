#include "network/Nieuwe_libfuncties.h"

#include "StringUtil.h"

#include <array>
#include <cctype>
#include <optional>
#include <string_view>

namespace zendpost {

namespace {

// Characters `from` to `to` (counted from 1, inclusive), as much of them as the text holds.
std::string Mid(const std::string& text, std::size_t from, std::size_t count)
{
    if (from < 1 || from > text.size()) return {};
    return text.substr(from - 1, count);
}

// A whole number written with digits only, blanks around it allowed.
std::optional<int> Number(const std::string& text)
{
    const std::string t = veldar::Trim(text);
    if (t.empty() || t.size() > 9) return std::nullopt;
    int value = 0;
    for (char c : t) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

int MonthNumber(const std::string& name)
{
    static constexpr std::array<std::string_view, 12> kMonths = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const std::string upper = veldar::ToUpper(name);
    for (std::size_t i = 0; i < kMonths.size(); ++i)
        if (upper == kMonths[i]) return static_cast<int>(i) + 1;
    return 0;
}

// "hh:mm:ss" as seconds of the day; nothing when it is no time of day.
std::optional<int> TimeOfDay(const std::string& text)
{
    const std::string t = veldar::Trim(text);
    const auto first = t.find(':');
    const auto second = first == std::string::npos ? first : t.find(':', first + 1);
    if (second == std::string::npos) return std::nullopt;
    const auto h = Number(t.substr(0, first));
    const auto m = Number(t.substr(first + 1, second - first - 1));
    const auto s = Number(t.substr(second + 1));
    if (!h || !m || !s || *h > 23 || *m > 59 || *s > 59) return std::nullopt;
    return *h * 3600 + *m * 60 + *s;
}

} // namespace

std::string Maak_Bestandsnaam(const std::string& strNaam)
{
    std::string name = strNaam;
    for (char& c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || c == '"' || c == '<' || c == '>' || c == ':' || c == '/' || c == '\\' || c == '|') c = '_';
    }
    return name.empty() ? "tmp.dat" : name;
}

veldar::DateTime Vertaal_Mail_Date(const std::string& strDatum)
{
    const std::string part = Mid(strDatum, 6, 21);
    const int month = MonthNumber(Mid(part, 4, 3));
    const auto year = Number(Mid(part, 8, 4));
    const auto day = Number(Mid(part, 1, 2));
    const auto time = TimeOfDay(Mid(part, 13, 8));
    if (!year || !day || !time) return {};
    const int fullYear = veldar::FullYear(static_cast<int>(*year));

    // Month 0 is December of the year before: compose normalises it.
    veldar::DateTime result = veldar::DateTime::compose(fullYear, month, *day).addSeconds(*time);

    const std::string zone = Mid(strDatum, 27, 5);
    const auto hours = static_cast<std::int64_t>(veldar::Val(Mid(zone, 2, 2)));
    const auto minutes = static_cast<std::int64_t>(veldar::Val(Mid(zone, 4, 2)));
    const std::int64_t offset = hours * 3600 + minutes * 60;
    return result.addSeconds(zone.starts_with('+') ? -offset : offset);
}

} // namespace zendpost
