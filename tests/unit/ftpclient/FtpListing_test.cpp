// Listing lines as FTP servers send them, read into a name, a size and a calendar date.

#include "network/transfer/FtpListing.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

using zendpost::FtpListEntry;
using zendpost::FtpListing;
using std::chrono::year_month_day;

namespace {

// Builds a year_month_day from plain integers so the case tables can read as Ymd(2024, 3, 5).
// Being constexpr, it also lets kToday be a compile-time constant. It does not check that the day
// exists: Ymd(2024, 2, 30) still builds, and only ok() on the result would report false.
constexpr year_month_day Ymd(int y, unsigned m, unsigned d)
{
    return year_month_day{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

// The day the year-less lines are read against: 15 June 2024.
constexpr year_month_day kToday = Ymd(2024, 6, 15);

// Gives the expected time of day as minutes since midnight wrapped in an optional, so it compares
// directly with the parsed timeOfDay. For example, At(14, 30) is 870 minutes.
std::optional<std::chrono::minutes> At(int h, int m) { return std::chrono::hours(h) + std::chrono::minutes(m); }

// One row of the listing-line table. An empty expected means parseLine must reject the line
// outright rather than return a partial entry.
struct LineCase {
    const char* label;
    const char* line;
    std::optional<FtpListEntry> expected;
};

// Test names in CTest show the case label instead of raw bytes.
[[maybe_unused]] void PrintTo(const LineCase& c, std::ostream* os) { *os << c.label; }

// Takes arguments in the order the tables read them (name, date, size) and reorders them into
// FtpListEntry's aggregate order: name, date, time, size, directory flag. The defaults fit plain
// files that show no time. Members after the fifth, such as exact, keep their default, which the
// MLSD tests override.
FtpListEntry entry(std::string name, std::optional<year_month_day> date, std::int64_t size, bool dir = false,
                   std::optional<std::chrono::minutes> time = std::nullopt)
{
    return FtpListEntry{std::move(name), date, time, size, dir};
}

class ListingLine : public ::testing::TestWithParam<LineCase> {};

// Presence is asserted first, because dereferencing expected after a mismatch would be invalid.
// The fields are then compared one by one, so a failure names the field that differs. Each line is
// read against kToday, which decides the year of year-less dates.
TEST_P(ListingLine, ReadsNameDateSizeAndKind)
{
    const auto& c = GetParam();
    auto got = FtpListing::parseLine(c.line, kToday);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.line;
    if (got) {
        EXPECT_EQ(got->name, c.expected->name);
        EXPECT_EQ(got->date, c.expected->date);
        EXPECT_EQ(got->timeOfDay, c.expected->timeOfDay);
        EXPECT_EQ(got->size, c.expected->size);
        EXPECT_EQ(got->isDirectory, c.expected->isDirectory);
    }
}

// Year-less dates depend on kToday (15 June 2024): Jun 16 and Sep 9 come after it, so they fall
// back to 2023. Two-digit DOS years split between 29, read as 2029, and 30, read as 1930. A DOS
// <DIR> line gets size -1. An impossible day, hour or year keeps the entry but leaves its date
// empty; for example, 25:00 drops the date even though Mar 5 exists.
INSTANTIATE_TEST_SUITE_P(
    Lines, ListingLine,
    ::testing::Values(
        // Unix ls -l: recent files show a time, older ones a year.
        LineCase{"unix_time", "-rw-r--r--   1 owner    group        1234 Mar  5 14:30 report.csv",
                 entry("report.csv", Ymd(2024, 3, 5), 1234, false, At(14, 30))},
        LineCase{"unix_year", "-rw-r--r--   1 owner    group     9876543 Dec 31  2019 old.zip",
                 entry("old.zip", Ymd(2019, 12, 31), 9876543)},
        LineCase{"unix_blanks_in_name", "-rw-r--r--   1 owner group 10 Jan 10 09:05 two  words.txt",
                 entry("two  words.txt", Ymd(2024, 1, 10), 10, false, At(9, 5))},
        LineCase{"unix_no_group", "-rw-r--r-- 1 ftp 512 Oct 01 2023 a.txt", entry("a.txt", Ymd(2023, 10, 1), 512)},
        LineCase{"unix_dutch_month", "-rw-r--r-- 1 u g 7 okt 3 2022 n.txt", entry("n.txt", Ymd(2022, 10, 3), 7)},
        LineCase{"unix_directory", "drwxr-xr-x   2 owner group 4096 Feb 29 2024 archive",
                 entry("archive", Ymd(2024, 2, 29), 4096, true)},
        // A year-less day after today was last year's.
        LineCase{"unix_symlink", "lrwxrwxrwx 1 o g 11 Jul 4 12:00 latest -> data/v2.csv",
                 entry("latest", Ymd(2023, 7, 4), 11, false, At(12, 0))},
        LineCase{"unix_today", "-rw-r--r-- 1 o g 1 Jun 15 23:59 t.txt", entry("t.txt", Ymd(2024, 6, 15), 1, false, At(23, 59))},
        LineCase{"unix_tomorrow", "-rw-r--r-- 1 o g 1 Jun 16 00:01 t.txt", entry("t.txt", Ymd(2023, 6, 16), 1, false, At(0, 1))},
        LineCase{"unix_one_digit_hour", "-rw-r--r-- 1 o g 1 Sep 9 9:05 s.txt", entry("s.txt", Ymd(2023, 9, 9), 1, false, At(9, 5))},
        LineCase{"unix_owner_named_like_month", "-rw-r--r-- 1 May Jun 33 Aug 8 2021 x.bin",
                 entry("x.bin", Ymd(2021, 8, 8), 33)},
        LineCase{"unix_hostile_name", "-rw-r--r-- 1 o g 1 Jan 1 2020 ../../etc/passwd",
                 entry("../../etc/passwd", Ymd(2020, 1, 1), 1)},
        // A day the calendar does not have leaves the entry without a date.
        LineCase{"unix_no_such_day", "-rw-r--r-- 1 o g 1 Feb 30 2024 bad.txt", entry("bad.txt", std::nullopt, 1)},
        LineCase{"unix_no_such_day_without_year", "-rw-r--r-- 1 o g 1 Apr 31 10:00 bad.txt",
                 entry("bad.txt", std::nullopt, 1)},
        LineCase{"unix_no_such_time", "-rw-r--r-- 1 o g 1 Mar 5 25:00 bad.txt", entry("bad.txt", std::nullopt, 1)},
        LineCase{"unix_year_too_early", "-rw-r--r-- 1 o g 1 Mar 5 0099 bad.txt", entry("bad.txt", std::nullopt, 1)},
        // MS-DOS / IIS.
        LineCase{"dos_file", "03-05-24  02:15PM              1234 report.csv",
                 entry("report.csv", Ymd(2024, 3, 5), 1234, false, At(14, 15))},
        LineCase{"dos_dir", "12-31-99  11:59PM       <DIR>          Old Stuff",
                 entry("Old Stuff", Ymd(1999, 12, 31), -1, true, At(23, 59))},
        LineCase{"dos_year_30", "06-01-30  09:00AM                 7 old.txt", entry("old.txt", Ymd(1930, 6, 1), 7, false, At(9, 0))},
        LineCase{"dos_year_29", "06-01-29  12:05AM                 7 new.txt", entry("new.txt", Ymd(2029, 6, 1), 7, false, At(0, 5))},
        LineCase{"dos_four_digit_year", "10-01-2023  08:00AM   99 b c.txt", entry("b c.txt", Ymd(2023, 10, 1), 99, false, At(8, 0))},
        LineCase{"dos_24_hour_clock", "10-01-2023  20:45   99 late.txt", entry("late.txt", Ymd(2023, 10, 1), 99, false, At(20, 45))},
        LineCase{"dos_no_such_day", "02-30-24  10:00AM   5 x.txt", entry("x.txt", std::nullopt, 5)},
        // Not entries.
        LineCase{"total_line", "total 48", std::nullopt},
        LineCase{"blank", "   ", std::nullopt},
        LineCase{"garbage", "this is not a listing", std::nullopt},
        LineCase{"unix_without_date", "-rw-r--r-- 1 o g 12 sometime name", std::nullopt}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.label); });

// MLSD times are UTC; the date text shows the local calendar day.
class MlsdLine : public ::testing::Test {
protected:
    // Records both whether TZ was set and its value. useZone changes the zone for the whole
    // process, so TearDown must put back exactly what was there, and hadTz_ keeps an unset TZ
    // apart from an empty one.
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        if (tz) savedTz_ = tz;
        hadTz_ = tz != nullptr;
    }
    void TearDown() override
    {
        // Unsets TZ when it was absent instead of setting it empty. tzset then makes the C library
        // reread the zone, so later local-time conversions stop using the test's zone.
        if (hadTz_) setenv("TZ", savedTz_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    // tzset must follow setenv, or local-time conversion may keep the zone it read earlier.
    static void useZone(const char* zone)
    {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    std::string savedTz_;
    bool hadTz_ = false;
};

TEST_F(MlsdLine, FileAndFolderFacts)
{
    // UTC is forced so the local day equals the day written in the modify fact.
    useZone("UTC0");
    // The server gives the whole moment: the date is exact, no year is guessed.
    auto exact = [](FtpListEntry e) {
        e.exact = true;
        return e;
    };
    // The name is the text after "; " and keeps its inner blank. The seconds are dropped because
    // timeOfDay counts whole minutes.
    auto file = FtpListing::parseLine("type=file;size=2048;modify=20240305141500;perm=r; my file.txt");
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, exact(entry("my file.txt", Ymd(2024, 3, 5), 2048, false, At(14, 15))));

    // Fact names are accepted in mixed case, and fractional seconds after the dot are allowed. A
    // folder without a size fact gets -1, and 23:59:59 becomes At(23, 59).
    auto dir = FtpListing::parseLine("Type=dir;Modify=20231231235959.123; sub");
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, exact(entry("sub", Ymd(2023, 12, 31), -1, true, At(23, 59))));

    // A cdir fact also counts as a directory.
    auto here = FtpListing::parseLine("type=cdir;modify=20240101000000; .");
    ASSERT_TRUE(here);
    EXPECT_TRUE(here->isDirectory);
}

TEST_F(MlsdLine, UtcTimeBecomesLocalDay)
{
    // 23:30 UTC on 5 March is already 6 March two hours east of Greenwich.
    useZone("XST-2");
    // 23:30 UTC plus two hours is 01:30 on the next day, so both the date and the time of day
    // move.
    auto e = FtpListing::parseLine("type=file;modify=20240305233000; late.txt");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->date, Ymd(2024, 3, 6));
    EXPECT_EQ(e->timeOfDay, At(1, 30));
}

TEST_F(MlsdLine, MissingModifyLeavesDateEmpty)
{
    // No zone is fixed here, since without a modify fact there is no time to convert. exact stays
    // false because the server gave no moment.
    auto e = FtpListing::parseLine("type=file;size=1; nodate.txt");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name, "nodate.txt");
    EXPECT_EQ(e->date, std::nullopt);
    EXPECT_EQ(e->timeOfDay, std::nullopt);
    EXPECT_FALSE(e->exact);
}

TEST_F(MlsdLine, ALaterModifyFactReplacesDateAndTime)
{
    useZone("UTC0");
    // The later modify fact decides the result even though the first one is a valid moment.
    // Because the later one yields no valid date, both the date and the time end up empty rather
    // than keeping the earlier values.
    auto e = FtpListing::parseLine("type=file;modify=20240229235959;modify=00000001269923; twice.txt");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->date, std::nullopt);
    EXPECT_EQ(e->timeOfDay, std::nullopt);
}

TEST(FtpListingText, SplitsLinesAndSkipsWhatIsNoEntry)
{
    std::string text = "total 3\r\n"
                       "-rw-r--r-- 1 o g 5 Jan 2 10:00 a.txt\r\n"
                       "drwxr-xr-x 2 o g 4096 Jan 2 10:00 dir\r\n"
                       "\r\n"
                       "-rw-r--r-- 1 o g 6 Feb 3 2020 b.txt";
    // parse splits on CRLF, so names come out without a trailing carriage return. It drops the
    // lines parseLine rejects, here "total 3" and the empty line, and keeps a final line that has
    // no line end. Jan 2 is before 15 June, so it reads as 2024.
    auto entries = FtpListing::parse(text, kToday);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "a.txt");
    EXPECT_EQ(entries[1].name, "dir");
    EXPECT_TRUE(entries[1].isDirectory);
    EXPECT_EQ(entries[2].name, "b.txt");
    EXPECT_EQ(entries[0].date, Ymd(2024, 1, 2));
    EXPECT_EQ(entries[2].date, Ymd(2020, 2, 3));
}

TEST(FtpListingText, OktAndOctGiveTheSameDateInAnyCase)
{
    // Both the year form and the time form are tried. With a time, Oct 12 lies after 15 June 2024
    // and falls back to 2023, which matches the explicit year.
    for (const char* last : {"2023", "10:00"}) {
        // English and Dutch month abbreviations are matched in any case.
        for (const char* month : {"Okt", "OKT", "okt", "Oct", "OCT", "oct"}) {
            const std::string line = "-rw-r--r-- 1 o g 5 " + std::string(month) + " 12 " + last + " a.txt";
            auto e = FtpListing::parseLine(line, kToday);
            ASSERT_TRUE(e) << line;
            EXPECT_EQ(e->date, Ymd(2023, 10, 12)) << line;
        }
    }
}

// Servers leave the year out for recent files; the day is the latest one not after today.
struct RecentCase {
    const char* label;
    year_month_day today;
    unsigned month, day;
    // Empty when no year can hold the month and day, as with February 30.
    std::optional<year_month_day> expected;
};

[[maybe_unused]] void PrintTo(const RecentCase& c, std::ostream* os) { *os << c.label; }

class YearlessDate : public ::testing::TestWithParam<RecentCase> {};

TEST_P(YearlessDate, IsTheLatestSuchDayNotAfterToday)
{
    const auto& c = GetParam();
    // RecentDate is checked directly first, then through a parsed line that ends in 23:59. Ending
    // in a time sends the line down the year-less path, and the result must match.
    EXPECT_EQ(FtpListing::RecentDate(std::chrono::month{c.month}, std::chrono::day{c.day}, c.today), c.expected);

    // The same through a listing line.
    char line[96];
    // c.month indexes the name table with c.month - 1, so every case needs a month from 1 to 12.
    // The 96-byte buffer fits the longest line these cases produce.
    std::snprintf(line, sizeof line, "-rw-r--r-- 1 o g 5 %s %u 23:59 f.txt",
                  std::array{"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"}[c.month - 1],
                  c.day);
    auto e = FtpListing::parseLine(line, c.today);
    ASSERT_TRUE(e) << line;
    EXPECT_EQ(e->date, c.expected) << line;
}

// Jan 4 seen on 3 January 2025 has not come yet that year, so it goes back to 2024. The leap day
// goes back to the latest leap year: from 28 February 2024 that is 2020, because 2023 has no Feb
// 29, and from 2101 it is 2096, because 2100 is not a leap year.
INSTANTIATE_TEST_SUITE_P(
    Table, YearlessDate,
    ::testing::Values(
        // Across the year end: early January sees December of the year before.
        RecentCase{"dec_30_seen_on_jan_3", Ymd(2025, 1, 3), 12, 30, Ymd(2024, 12, 30)},
        RecentCase{"dec_31_seen_on_jan_1", Ymd(2025, 1, 1), 12, 31, Ymd(2024, 12, 31)},
        RecentCase{"jan_1_seen_on_jan_1", Ymd(2025, 1, 1), 1, 1, Ymd(2025, 1, 1)},
        RecentCase{"jan_3_seen_on_jan_3", Ymd(2025, 1, 3), 1, 3, Ymd(2025, 1, 3)},
        RecentCase{"jan_4_seen_on_jan_3", Ymd(2025, 1, 3), 1, 4, Ymd(2024, 1, 4)},
        RecentCase{"jan_1_seen_on_dec_31", Ymd(2024, 12, 31), 1, 1, Ymd(2024, 1, 1)},
        RecentCase{"dec_31_seen_on_dec_31", Ymd(2024, 12, 31), 12, 31, Ymd(2024, 12, 31)},
        RecentCase{"jun_16_seen_on_jun_15", Ymd(2024, 6, 15), 6, 16, Ymd(2023, 6, 16)},
        // The leap day goes back to the last year that had one.
        RecentCase{"feb_29_seen_in_a_leap_year", Ymd(2024, 3, 1), 2, 29, Ymd(2024, 2, 29)},
        RecentCase{"feb_29_seen_before_it_comes", Ymd(2024, 2, 28), 2, 29, Ymd(2020, 2, 29)},
        RecentCase{"feb_29_seen_the_year_after", Ymd(2025, 3, 10), 2, 29, Ymd(2024, 2, 29)},
        RecentCase{"feb_29_seen_three_years_on", Ymd(2027, 1, 10), 2, 29, Ymd(2024, 2, 29)},
        RecentCase{"feb_29_across_a_century_without_one", Ymd(2101, 1, 1), 2, 29, Ymd(2096, 2, 29)},
        RecentCase{"no_such_day", Ymd(2024, 6, 15), 2, 30, std::nullopt}),
    [](const ::testing::TestParamInfo<RecentCase>& info) { return std::string(info.param.label); });

} // namespace

TEST(FtpListingText, AbsurdNumbersFromAServerNeitherThrowNorOverflow)
{
    const char* lines[] = {
        "-rw-r--r--   1 owner group 123456789012345678901234567890 Mar  5 14:30 huge.bin",
        "03-05-24  02:30PM       123456789012345678901234567890 huge.bin",
        "type=file;size=123456789012345678901234567890;modify=20240305143000; huge.bin",
        "-rw-r--r--   1 owner group 10 Mar 99999999999999 14:30 odd.bin",
    };
    for (const char* line : lines) {
        std::optional<FtpListEntry> got;
        EXPECT_NO_THROW(got = FtpListing::parseLine(line)) << line;
        if (got && got->name == "huge.bin") {
            EXPECT_GT(got->size, 0) << line;
        }
    }
}
