#include "DateTime.h"
#include "h_DatumTijd.h"

#include "ScopedTz.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace veldar;
namespace chr = std::chrono;

namespace {

// 30 December 1899 on the system clock's own calendar.
constexpr chr::sys_days kDayZero = chr::sys_days{chr::year{1899} / 12 / 30};

chr::sys_days civil(int y, unsigned m, unsigned d) { return chr::sys_days{chr::year{y} / m / d}; }

std::int64_t serial(chr::sys_days d) { return (d - kDayZero).count(); }

} // namespace

TEST(DateTime, SerialDaysMatchTheAutomationDates)
{
    // Well-known serial numbers of the automation date type.
    struct Case { int y, m, d; double days; } cases[] = {
        {1899, 12, 30, 0},   {1899, 12, 31, 1},      {1899, 12, 29, -1},    {1900, 1, 1, 2},
        {1900, 3, 1, 61},    {2000, 1, 1, 36526},    {2024, 1, 1, 45292},   {100, 1, 1, -657434},
        {9999, 12, 31, 2958465},
    };
    for (const auto& c : cases) {
        const DateTime dt = DateTime::compose(c.y, c.m, c.d);
        EXPECT_DOUBLE_EQ(dt.days(), c.days) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(dt.year(), c.y);
        EXPECT_EQ(dt.month(), c.m);
        EXPECT_EQ(dt.day(), c.d);
    }
    EXPECT_TRUE(DateTime::compose(1899, 12, 30).isZero());
    EXPECT_EQ(DateTime(), DateTime::compose(1899, 12, 30));
}

TEST(DateTime, CalendarAgreesWithTheStandardLibraryFromYear100To9999)
{
    const chr::sys_days first = civil(100, 1, 1);
    const chr::sys_days last = civil(9999, 12, 31);
    for (chr::sys_days d = first; d <= last; d += chr::days{1}) {
        const chr::year_month_day ymd{d};
        const int y = static_cast<int>(ymd.year());
        const int m = static_cast<int>(static_cast<unsigned>(ymd.month()));
        const int dd = static_cast<int>(static_cast<unsigned>(ymd.day()));
        const DateTime dt = DateTime::compose(y, m, dd);
        ASSERT_EQ(dt.seconds(), serial(d) * 86400) << y << "-" << m << "-" << dd;
        ASSERT_EQ(dt.year(), y);
        ASSERT_EQ(dt.month(), m);
        ASSERT_EQ(dt.day(), dd);
        ASSERT_EQ(dt.weekday(), static_cast<int>(chr::weekday{d}.c_encoding()) + 1);
        ASSERT_EQ(dt.dayOfYear(), (d - civil(y, 1, 1)).count() + 1);
    }
}

TEST(DateTime, ComposeCarriesOverLikeDateSerialAndTimeSerial)
{
    struct Case {
        int y, m, d, h, n, s;    // arguments
        int ey, em, ed, eh, en, es; // expected calendar value
    } cases[] = {
        {2024, 13, 1, 0, 0, 0, 2025, 1, 1, 0, 0, 0},       // month 13: January of the next year
        {2024, 25, 1, 0, 0, 0, 2026, 1, 1, 0, 0, 0},
        {2024, 0, 15, 0, 0, 0, 2023, 12, 15, 0, 0, 0},     // month 0: December before
        {2024, -1, 1, 0, 0, 0, 2023, 11, 1, 0, 0, 0},
        {2024, -12, 1, 0, 0, 0, 2022, 12, 1, 0, 0, 0},
        {2024, 3, 0, 0, 0, 0, 2024, 2, 29, 0, 0, 0},       // day 0: last day of the month before
        {2023, 3, 0, 0, 0, 0, 2023, 2, 28, 0, 0, 0},
        {2024, 1, 0, 0, 0, 0, 2023, 12, 31, 0, 0, 0},
        {2024, 1, -1, 0, 0, 0, 2023, 12, 30, 0, 0, 0},
        {2024, 2, 30, 0, 0, 0, 2024, 3, 1, 0, 0, 0},
        {2023, 2, 29, 0, 0, 0, 2023, 3, 1, 0, 0, 0},
        {2024, 12, 32, 0, 0, 0, 2025, 1, 1, 0, 0, 0},
        {2024, 0, 0, 0, 0, 0, 2023, 11, 30, 0, 0, 0},
        {2024, 1, 1, 24, 0, 0, 2024, 1, 2, 0, 0, 0},       // times carry into days
        {2024, 1, 1, 0, 90, 0, 2024, 1, 1, 1, 30, 0},
        {2024, 1, 1, 0, 0, -1, 2023, 12, 31, 23, 59, 59},
        {2024, 1, 1, -1, 0, 0, 2023, 12, 31, 23, 0, 0},
        {2024, 2, 28, 23, 59, 60, 2024, 2, 29, 0, 0, 0},
        {2024, 14, -30, 48, 0, 0, 2025, 1, 3, 0, 0, 0},     // 1 Feb 2025 minus 31 days plus 2
    };
    for (const auto& c : cases) {
        const DateTime dt = DateTime::compose(c.y, c.m, c.d, c.h, c.n, c.s);
        const std::int64_t expected = serial(civil(c.ey, c.em, c.ed)) * 86400 + c.eh * 3600 + c.en * 60 + c.es;
        EXPECT_EQ(dt.seconds(), expected) << c.y << "/" << c.m << "/" << c.d << " " << c.h << ":" << c.n << ":" << c.s;
        EXPECT_EQ(dt.hour(), c.eh);
        EXPECT_EQ(dt.minute(), c.en);
        EXPECT_EQ(dt.second(), c.es);
    }
}

TEST(DateTime, TimeOfDayBeforeDayZero)
{
    const DateTime dt = DateTime::compose(1899, 12, 29, 18, 5, 7);
    EXPECT_EQ(dt.seconds(), -(6 * 3600 - 5 * 60 - 7));
    EXPECT_EQ(dt.day(), 29);
    EXPECT_EQ(dt.hour(), 18);
    EXPECT_EQ(dt.minute(), 5);
    EXPECT_EQ(dt.second(), 7);
    EXPECT_EQ(dt.weekday(), 6); // a Friday
    EXPECT_EQ(dt.date(), DateTime::compose(1899, 12, 29));
}

TEST(DateTime, DaysAndArithmetic)
{
    EXPECT_EQ(DateTime::fromDays(1.5), DateTime::compose(1899, 12, 31, 12));
    EXPECT_EQ(DateTime::fromDays(2.0 + 1.4 / 86400), DateTime::compose(1900, 1, 1, 0, 0, 1));
    EXPECT_EQ(DateTime::fromDays(-0.25), DateTime::compose(1899, 12, 29, 18));
    const DateTime d = DateTime::compose(2024, 2, 28, 12);
    EXPECT_EQ(d.addDays(1), DateTime::compose(2024, 2, 29, 12));
    EXPECT_EQ(d.addDays(-0.5), DateTime::compose(2024, 2, 28));
    EXPECT_EQ(d.addSeconds(43200), DateTime::compose(2024, 2, 29));
    EXPECT_EQ(d.addMilliseconds(1999), DateTime::compose(2024, 2, 28, 12, 0, 1));
    EXPECT_EQ(d.date(), DateTime::compose(2024, 2, 28));
    EXPECT_LT(d, d.addSeconds(1));
    EXPECT_EQ(DateTime::invalidInput(), DateTime::compose(2000, 1, 1));
    EXPECT_EQ(DateTime::farFuture().year(), 2999);
    EXPECT_EQ(DateTime::farFuture().second(), 59);
}

TEST(DateTime, SystemClockInstantsAreReadAsLocalTime)
{
    ScopedTz tz("Europe/Amsterdam");
    struct Case { chr::sys_seconds utc; DateTime local; } cases[] = {
        {civil(2024, 7, 1) + chr::hours{10}, DateTime::compose(2024, 7, 1, 12)},   // summer: UTC+2
        {civil(2024, 1, 15) + chr::hours{11}, DateTime::compose(2024, 1, 15, 12)}, // winter: UTC+1
        {civil(2024, 12, 31) + chr::hours{23} + chr::minutes{30}, DateTime::compose(2025, 1, 1, 0, 30)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateTime::fromSystemTime(c.utc), c.local) << c.local.days();
        EXPECT_EQ(chr::floor<chr::seconds>(c.local.toSystemTime()), c.utc) << c.local.days();
    }
    // Parts of a second are dropped, not rounded.
    EXPECT_EQ(DateTime::fromSystemTime(civil(2024, 7, 1) + chr::milliseconds{999}), DateTime::compose(2024, 7, 1, 2));
}

TEST(DateTime, NowIsTheLocalWallClock)
{
    ScopedTz tz("America/New_York");
    const auto before = chr::system_clock::now();
    const DateTime now = DateTime::now();
    const auto after = chr::system_clock::now();
    EXPECT_LE(DateTime::fromSystemTime(before), now);
    EXPECT_LE(now, DateTime::fromSystemTime(after));
}

TEST(DateTime, TwoDigitYearsAreReadTheSameWayEverywhere)
{
    struct Case { int written; int year; };
    const Case cases[] = {
        {0, 2000}, {24, 2024}, {29, 2029}, {30, 1930}, {69, 1969}, {70, 1970}, {99, 1999},
        {100, 100}, {1999, 1999}, {2024, 2024}, {-1, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(veldar::FullYear(c.written), c.year) << c.written;
    // The readers of the program agree with it.
    veldar::h_DatumTijd d;
    EXPECT_EQ(d.STOT("00300131120000").year(), 1930);
    EXPECT_EQ(d.STOT("00290131120000").year(), 2029);
}
