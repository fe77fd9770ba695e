#pragma once
// The day-based date-time every file and record of the system uses: days since
// 30 December 1899 00:00:00 local time, kept to the second. Zero means "none".

#include <chrono>
#include <compare>
#include <cstdint>

namespace veldar {

class DateTime {
public:
    constexpr DateTime() = default;

    // Rounded to the nearest second.
    static DateTime fromDays(double days);
    static constexpr DateTime fromSeconds(std::int64_t seconds) { DateTime d; d.secs_ = seconds; return d; }
    // Calendar composition: months, days and times out of range carry over into their
    // neighbours (month 13 of 2024 is January 2025, day 0 the last day of the month before).
    static DateTime compose(int year, int month, int day, int hours = 0, int minutes = 0, int seconds = 0);
    // Local wall-clock time now, to the second.
    static DateTime now();
    // The value several conversions return for text they cannot read: 1 January 2000.
    static DateTime invalidInput() { return compose(2000, 1, 1); }
    // 31 December 2999 23:59:59: the last-write time of a file that does not exist.
    static DateTime farFuture() { return compose(2999, 12, 31, 23, 59, 59); }
    // Local time of a system-clock instant (e.g. a file's last-write time).
    static DateTime fromSystemTime(std::chrono::system_clock::time_point tp);
    std::chrono::system_clock::time_point toSystemTime() const;

    double days() const { return static_cast<double>(secs_) / 86400.0; }
    constexpr std::int64_t seconds() const { return secs_; }
    constexpr bool isZero() const { return secs_ == 0; }

    int year() const;
    int month() const;
    int day() const;
    int hour() const;
    int minute() const;
    int second() const;
    // 1 = Sunday … 7 = Saturday.
    int weekday() const;
    int dayOfYear() const;
    // The date part (midnight of the same day).
    DateTime date() const;

    DateTime addDays(double days) const { return fromSeconds(secs_ + static_cast<std::int64_t>(days * 86400.0 + (days >= 0 ? 0.5 : -0.5))); }
    DateTime addSeconds(std::int64_t s) const { return fromSeconds(secs_ + s); }
    DateTime addMilliseconds(std::int64_t ms) const { return fromSeconds(secs_ + ms / 1000); }

    constexpr auto operator<=>(const DateTime&) const = default;

private:
    std::int64_t secs_ = 0; // seconds since 30 December 1899 00:00:00
};

// A year written with two digits: 00-29 are this century, 30-99 the last one, as the
// calendar functions of the platform the data comes from read them. Other years stand.
constexpr int FullYear(int year)
{
    if (year < 0 || year > 99) return year;
    return year < 30 ? 2000 + year : 1900 + year;
}

} // namespace veldar
