#include "StringUtil.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace veldar {

std::string LTrim(std::string_view s)
{
    std::size_t b = 0;
    while (b < s.size() && s[b] == ' ') ++b;
    return std::string(s.substr(b));
}

std::string RTrim(std::string_view s)
{
    std::size_t e = s.size();
    while (e > 0 && s[e - 1] == ' ') --e;
    return std::string(s.substr(0, e));
}

std::string Trim(std::string_view s) { return LTrim(RTrim(s)); }

std::string ToUpper(std::string_view s)
{
    std::string r(s);
    for (auto& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

std::string ToLower(std::string_view s)
{
    std::string r(s);
    for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::size_t FindNoCase(std::string_view s, std::string_view what, std::size_t from)
{
    if (what.empty()) return from <= s.size() ? from : std::string_view::npos;
    for (std::size_t i = from; i + what.size() <= s.size(); ++i)
        if (EqualsNoCase(s.substr(i, what.size()), what)) return i;
    return std::string_view::npos;
}

double Val(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::string num;
    bool dot = false, wholePart = false; // digits before the point other than 0
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            num += c;
            wholePart = wholePart || (!dot && c != '0');
        } else if (c == '.' && !dot) {
            dot = true;
            num += c;
        } else if (c == ' ') {
            continue; // Val skips blanks inside the number
        } else {
            break;
        }
    }
    // The point is the decimal sign whatever the C library's locale says.
    double value = 0.0;
    const auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), value, std::chars_format::fixed);
    if (ec == std::errc::result_out_of_range) value = wholePart ? HUGE_VAL : 0.0;
    else if (ec != std::errc() || end != num.data() + num.size()) return 0.0;
    return negative ? -value : value;
}

} // namespace veldar
