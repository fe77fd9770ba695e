// The FTP listing parser. On an arbitrary answer every entry it gives is well-formed and the
// whole answer reads as its lines one by one. A name, size and date put into a Unix, MS-DOS or
// MLSD line of the usual form come back exactly.

#include "FuzzSupport.h"

#include "network/transfer/FtpListing.h"

#include "DateTime.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using zendpost::FtpListEntry;
using zendpost::FtpListing;

using std::chrono::year_month_day;

// The day year-less lines are read against.
constexpr year_month_day kToday{std::chrono::year{2024}, std::chrono::June, std::chrono::day{15}};

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void CheckEntry(const FtpListEntry& e)
{
    fuzz::Check(!e.name.empty(), "entry without a name");
    fuzz::Check(e.name.find('\n') == std::string::npos, "a name spans lines", e.name);
    fuzz::Check(e.size >= -1, "negative size");
    if (!e.date) {
        fuzz::Check(!e.timeOfDay, "a time of day without a date");
        return;
    }
    const int year = static_cast<int>(e.date->year());
    fuzz::Check(e.date->ok() && year >= 100 && year <= 9999, "date is no day of the calendar", e.name);
    if (e.timeOfDay) fuzz::Check(e.timeOfDay->count() >= 0 && e.timeOfDay->count() < 24 * 60, "time of day out of range", e.name);
}

void CheckWhole(std::string_view text)
{
    const auto all = FtpListing::parse(text, kToday);
    std::vector<FtpListEntry> byLine;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto nl = text.find('\n', pos);
        const auto line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        if (auto e = FtpListing::parseLine(line, kToday)) byLine.push_back(*e);
    }
    fuzz::Check(all == byLine, "the answer does not read as its lines");
    for (const auto& e : all) CheckEntry(e);
}

void Expect(std::string_view line, const FtpListEntry& want)
{
    const auto got = FtpListing::parseLine(line, kToday);
    fuzz::Check(got.has_value(), "a well-formed line was not read", line);
    fuzz::Check(got->name == want.name, "name not read back", got->name);
    fuzz::Check(got->size == want.size && got->isDirectory == want.isDirectory, "size or kind not read back", line);
    // An expected entry without a date leaves the date unchecked (MLSD: the local day depends on the zone).
    fuzz::Check(!want.date || (got->date == want.date && got->timeOfDay == want.timeOfDay), "date not read back", line);
}

void RoundTrips(FuzzedDataProvider& in)
{
    std::string name = in.ConsumeRandomLengthString(300);
    // What no listing line can carry: a line end inside or at the end, or nothing at all.
    if (name.empty() || name.find('\n') != std::string::npos || name.back() == '\r') return;
    const bool dir = in.ConsumeBool();
    const auto size = in.ConsumeIntegralInRange<std::int64_t>(0, 999'999'999'999LL);
    const int month = in.ConsumeIntegralInRange<int>(1, 12);
    const int day = in.ConsumeIntegralInRange<int>(1, 28);
    const int year = in.ConsumeIntegralInRange<int>(1970, 2069);
    const int hour = in.ConsumeIntegralInRange<int>(0, 23);
    const int minute = in.ConsumeIntegralInRange<int>(0, 59);
    char clock[8];
    std::snprintf(clock, sizeof clock, "%02d:%02d", hour, minute);

    // Unix: the name is everything after the one blank that follows the time.
    const auto at = std::chrono::hours(hour) + std::chrono::minutes(minute);
    FtpListEntry unix{name,
                      FtpListing::RecentDate(std::chrono::month(static_cast<unsigned>(month)),
                                             std::chrono::day(static_cast<unsigned>(day)), kToday),
                      at, dir ? 4096 : size, dir};
    Expect(std::string(dir ? "drwxr-xr-x" : "-rw-r--r--") + "   1 owner group " + std::to_string(unix.size) + " " +
               kMonths[month - 1] + (day < 10 ? "  " : " ") + std::to_string(day) + " " + clock + " " + name,
           unix);

    // MLSD: the name is everything after the first blank.
    FtpListEntry mlsd{name, std::nullopt, std::nullopt, dir ? -1 : size, dir};
    Expect(std::string("type=") + (dir ? "dir" : "file") + (dir ? "" : ";size=" + std::to_string(size)) +
               ";modify=20240305143000; " + name,
           mlsd);

    // MS-DOS: blanks before the name are the column's, so a name cannot start with one.
    if (name.front() == ' ' || name.front() == '\t') return;
    char date[16];
    std::snprintf(date, sizeof date, "%02d-%02d-%02d", month, day, year % 100);
    const year_month_day listed{std::chrono::year{veldar::FullYear(year % 100)},
                                std::chrono::month(static_cast<unsigned>(month)),
                                std::chrono::day(static_cast<unsigned>(day))};
    FtpListEntry dos{name, listed, at, dir ? -1 : size, dir};
    Expect(std::string(date) + "  " + (hour % 12 == 0 ? "12" : std::to_string(hour % 12)) + (clock + 2) +
               (hour < 12 ? "AM" : "PM") + "       " + (dir ? "<DIR>" : std::to_string(size)) + " " + name,
           dos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CheckWhole(std::string_view(reinterpret_cast<const char*>(data), size));
    FuzzedDataProvider in(data, size);
    RoundTrips(in);
    return 0;
}
