#include "h_DatumTijd.h"

#include "RunError.h"
#include "StringUtil.h"
#include "h_strings.h"

#include <climits>
#include <cmath>
#include <optional>
#include <string_view>

namespace veldar {

namespace {

constexpr int kMonday = 2;

constexpr int kFirstJan1 = 1;
constexpr int kFirstFourDays = 2;
constexpr int kFirstFullWeek = 3;

std::string left(std::string_view s, std::size_t n) { return std::string(s.substr(0, n)); }

std::string right(std::string_view s, std::size_t n)
{
    return std::string(n >= s.size() ? s : s.substr(s.size() - n));
}

// A number read from text becomes a whole number the way the run-time converts it
// (half to even); out-of-range values are held at the limits.
int toInt(double v)
{
    if (!(v == v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(std::nearbyint(v));
}

int valInt(std::string_view s) { return toInt(Val(s)); }


std::string pad(long long n, int width)
{
    h_strings s;
    return s.PadL(std::to_string(n), "0", width);
}

// The system's own setting (code 0, or a code out of range) is taken as Monday with the
// four-day rule, i.e. ISO 8601 weeks, whatever the desktop's locale says.
int firstDayOfWeek(int code) { return (code >= 1 && code <= 7) ? code : kMonday; }
int firstWeekRule(int code) { return (code >= 1 && code <= 3) ? code : kFirstFourDays; }


int dayNo(const DateTime& d, int firstDay) { return (d.weekday() - firstDay + 7) % 7 + 1; }

std::int64_t daysBetween(const DateTime& from, const DateTime& to)
{
    return (to.date().seconds() - from.date().seconds()) / 86400;
}

DateTime weekOneStart(int year, int firstDay, int rule)
{
    const DateTime jan1 = DateTime::compose(year, 1, 1);
    const int before = dayNo(jan1, firstDay) - 1; // days of Jan 1's week that lie in December
    switch (rule) {
    case kFirstJan1: return jan1.addDays(-before);
    case kFirstFullWeek: return before == 0 ? jan1 : jan1.addDays(7 - before);
    default: return before <= 3 ? jan1.addDays(-before) : jan1.addDays(7 - before);
    }
}

// Week number as the run-time's DatePart("ww") gives it. Days before the year's first week
// belong to the last week of the year before (never week 0). Only the four-day rule moves
// the last days of December into week 1 of the next year; under the other rules they stay
// in week 53 (54 with Jan 1 rule in a leap year that starts on the last day of the week).
int weekNumber(const DateTime& d, int firstDay, int rule)
{
    const DateTime day = d.date();
    const int y = day.year();
    DateTime start = weekOneStart(y, firstDay, rule);
    if (day < start) {
        start = weekOneStart(y - 1, firstDay, rule);
    } else if (rule == kFirstFourDays && day >= weekOneStart(y + 1, firstDay, rule)) {
        // With Monday and four days this is ISO 8601 throughout: the last Monday of a year
        // followed by a leap year (29 Dec 2003) opens week 1 too, although some run-times
        // have put it in week 53.
        return 1;
    }
    return static_cast<int>(daysBetween(start, day) / 7) + 1;
}

std::string isoYearWeek(const DateTime& d)
{
    h_DatumTijd dt;
    return dt.YearWeek(d, kMonday, kFirstFourDays);
}

// 53 when the year's 31 December lies in week 53, else 52.
int weeksInYear(int year)
{
    return right(isoYearWeek(DateTime::compose(year, 12, 31)), 2) == "53" ? 53 : 52;
}

// The day part of STOD must be a whole number; anything else is a type mismatch.
int wholeNumber(std::string_view s)
{
    const std::string t = Trim(s);
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (i == t.size()) throw RunError(kErrTypeMismatch, "h_DatumTijd", "Type mismatch");
    for (std::size_t k = i; k < t.size(); ++k)
        if (t[k] < '0' || t[k] > '9') throw RunError(kErrTypeMismatch, "h_DatumTijd", "Type mismatch");
    return valInt(t);
}

struct DateParts {
    int day = 0;
    int month = 0;
    int year = 0;
    std::string rest; // what follows the blank after the date
};

std::string afterBlank(std::string_view s, std::size_t from)
{
    const std::size_t b = s.find(' ', from);
    return b == std::string_view::npos ? std::string() : std::string(s.substr(b + 1));
}

std::string upToBlank(std::string_view s)
{
    return std::string(s.substr(0, s.find(' ')));
}

DateParts splitDate(std::string_view s, std::string_view sep)
{
    DateParts p;
    if (sep.empty()) {
        // Without separators the date is the fixed-width ddmmyyyy that TTOC and DTOC write.
        const std::string t = LTrim(s);
        const std::string token = upToBlank(t);
        p.day = valInt(left(token, 2));
        p.month = valInt(token.size() > 2 ? token.substr(2, 2) : std::string());
        p.year = valInt(token.size() > 4 ? token.substr(4) : std::string());
        p.rest = afterBlank(t, 0);
        return p;
    }
    const std::size_t p1 = FindNoCase(s, sep);
    if (p1 == std::string_view::npos) {
        p.day = valInt(upToBlank(s));
        p.rest = afterBlank(s, 0);
        return p;
    }
    p.day = valInt(s.substr(0, p1));
    const std::size_t m = p1 + sep.size();
    const std::size_t p2 = FindNoCase(s, sep, m);
    if (p2 == std::string_view::npos) {
        p.month = valInt(upToBlank(s.substr(m)));
        p.rest = afterBlank(s, m);
        return p;
    }
    p.month = valInt(s.substr(m, p2 - m));
    const std::string_view yearText = s.substr(p2 + sep.size());
    p.year = valInt(upToBlank(yearText));
    p.rest = afterBlank(yearText, 0);
    return p;
}

struct TimeParts {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
};

TimeParts splitTime(std::string_view s, std::string_view sep)
{
    TimeParts t;
    if (sep.empty()) {
        const std::string token = upToBlank(LTrim(s));
        t.hours = valInt(left(token, 2));
        t.minutes = valInt(token.size() > 2 ? token.substr(2, 2) : std::string());
        t.seconds = valInt(token.size() > 4 ? token.substr(4) : std::string());
        return t;
    }
    const std::size_t q1 = FindNoCase(s, sep);
    if (q1 == std::string_view::npos) {
        t.hours = valInt(s);
        return t;
    }
    t.hours = valInt(s.substr(0, q1));
    const std::size_t m = q1 + sep.size();
    const std::size_t q2 = FindNoCase(s, sep, m);
    if (q2 == std::string_view::npos) {
        t.minutes = valInt(s.substr(m));
        return t;
    }
    t.minutes = valInt(s.substr(m, q2 - m));
    t.seconds = valInt(s.substr(q2 + sep.size()));
    return t;
}

// A day of the week a code names, found as DateWeek does; none when the code cannot be read.
std::optional<DateTime> dayInWeek(const std::string& strWeek)
{
    const std::string s = Trim(strWeek);
    int year;
    if (s.size() == 4) year = 2000 + valInt(s.substr(0, 2));
    else if (s.size() == 6) year = valInt(s.substr(0, 4));
    else return std::nullopt;
    if (year <= 0) return std::nullopt;

    const std::string weekPart = right(s, 2);
    const int week = valInt(weekPart);
    const int month = static_cast<int>(std::floor(week / 4.3)) + 1;
    DateTime d = DateTime::compose(year, month, 15);

    // Compared on the full year: two-digit years would wrap at a century and never meet.
    const std::string target = pad(year, 4) + weekPart;
    constexpr int kMaxSteps = 1000; // a code that no week matches must not loop for ever
    int steps = 0;
    while (isoYearWeek(d) < target) {
        d = d.addDays(7);
        if (++steps > kMaxSteps) return std::nullopt;
    }
    while (isoYearWeek(d) > target) {
        d = d.addDays(-7);
        if (++steps > kMaxSteps) return std::nullopt;
    }
    return d;
}

} // namespace

DateTime h_DatumTijd::STOT(const std::string& strDayTime)
{
    const std::string s = Trim(strDayTime);
    if (s.size() != 14 || !(Val(s) > 0)) return DateTime::invalidInput();
    return DateTime::compose(FullYear(valInt(s.substr(0, 4))), valInt(s.substr(4, 2)), valInt(s.substr(6, 2)),
                             valInt(s.substr(8, 2)), valInt(s.substr(10, 2)), valInt(s.substr(12, 2)));
}

std::string h_DatumTijd::DTOS(const DateTime& vrntDate)
{
    return pad(vrntDate.year(), 4) + pad(vrntDate.month(), 2) + pad(vrntDate.day(), 2);
}

DateTime h_DatumTijd::STOD(std::string& strDay)
{
    strDay = Trim(strDay);
    if (strDay.size() != 8 || !(Val(strDay) > 0)) return DateTime::invalidInput();
    const int day = wholeNumber(std::string_view(strDay).substr(6, 2));
    return DateTime::compose(FullYear(valInt(strDay.substr(0, 4))), valInt(strDay.substr(4, 2)), day);
}

std::string h_DatumTijd::YearWeek(const DateTime& dtDate, std::int16_t iStartWeek, std::int16_t iStartYear)
{
    const int week = weekNumber(dtDate, firstDayOfWeek(iStartWeek), firstWeekRule(iStartYear));
    const int month = dtDate.month();
    long long year = dtDate.year();
    if (week == 1 && month == 12) ++year;
    else if (week > 51 && month == 1) --year;
    return pad(year, 4) + pad(week, 2);
}

DateTime h_DatumTijd::BeginDate(const std::string& strWeek, std::int16_t iStartWeek)
{
    // Asked of the reading itself: 1 January 2000 is also a real day of week 199952.
    const std::optional<DateTime> d = dayInWeek(strWeek);
    if (!d) return DateTime::invalidInput();
    return d->addDays(1 - Week_DayNo(*d, iStartWeek));
}

DateTime h_DatumTijd::DateWeek(const std::string& strWeek)
{
    return dayInWeek(strWeek).value_or(DateTime::invalidInput());
}

DateTime h_DatumTijd::EndDate(const std::string& strWeek, std::int16_t iStartWeek)
{
    const std::optional<DateTime> d = dayInWeek(strWeek);
    if (!d) return DateTime::invalidInput();
    return d->addDays(7 - Week_DayNo(*d, iStartWeek));
}

std::int16_t h_DatumTijd::Week_DayNo(const DateTime& vrntDate, std::int16_t iStartWeek)
{
    return static_cast<std::int16_t>(dayNo(vrntDate, firstDayOfWeek(iStartWeek)));
}

std::string h_DatumTijd::Other_Week(std::int16_t iValue, const std::string& strWeek)
{
    const bool six = strWeek.size() == 6;
    int year = six ? valInt(left(strWeek, 4)) : 2000 + valInt(left(strWeek, 2));
    int week = valInt(right(strWeek, 2)) + iValue;
    // Step over as many year ends as the distance needs, each year with its own 52 or 53 weeks.
    while (week <= 0) {
        --year;
        week += weeksInYear(year);
    }
    for (int n = weeksInYear(year); week > n; n = weeksInYear(year)) {
        week -= n;
        ++year;
    }
    const std::string code = pad(year, 4) + pad(week, 2);
    return six ? code : right(code, 4);
}

bool h_DatumTijd::Controle_Week(std::string& strWeek)
{
    strWeek = Trim(strWeek);
    if (strWeek.size() != 6) return false;
    const int week = valInt(right(strWeek, 2));
    if (week >= 1 && week <= 52) return true;
    if (week != 53) return false;
    return weeksInYear(valInt(left(strWeek, 4))) == 53;
}

std::string h_DatumTijd::TTOC(const DateTime& dtDateTime, const std::string& strDateSep, const std::string& strTimeSep)
{
    return DTOC(dtDateTime, strDateSep) + " " + pad(dtDateTime.hour(), 2) + strTimeSep + pad(dtDateTime.minute(), 2) +
           strTimeSep + pad(dtDateTime.second(), 2);
}

#ifndef VELDAR_L01
std::string h_DatumTijd::TTOS(const DateTime& dtDateTime)
{
    return DTOS(dtDateTime) + pad(dtDateTime.hour(), 2) + pad(dtDateTime.minute(), 2) + pad(dtDateTime.second(), 2);
}
#endif

std::string h_DatumTijd::DTOC(const DateTime& dtDateTime, const std::string& strDateSep, const std::string& /*strTimeSep*/)
{
    return pad(dtDateTime.day(), 2) + strDateSep + pad(dtDateTime.month(), 2) + strDateSep + pad(dtDateTime.year(), 4);
}

DateTime h_DatumTijd::CTOD(const std::string& strDateTime, const std::string& strDateSep, const std::string& /*strTimeSep*/)
{
    const DateParts p = splitDate(strDateTime, strDateSep);
    return DateTime::compose(FullYear(p.year), p.month, p.day);
}

DateTime h_DatumTijd::CTOT(const std::string& strDateTime, const std::string& strDateSep, const std::string& strTimeSep)
{
    const DateParts p = splitDate(strDateTime, strDateSep);
    const TimeParts t = splitTime(p.rest, strTimeSep);
    return DateTime::compose(FullYear(p.year), p.month, p.day, t.hours, t.minutes, t.seconds);
}

} // namespace veldar
