#pragma once
// Reading the directory listings FTP servers send: Unix `ls -l` lines, MS-DOS/IIS lines and
// MLSD fact lines. Each entry keeps its name and the calendar date the server gave.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zendpost {

struct FtpListEntry {
    std::string name;
    // Empty when the line carries no date that is a real day.
    std::optional<std::chrono::year_month_day> date;
    // Time of day as the server shows it (MLSD: local) where the line gives one.
    std::optional<std::chrono::minutes> timeOfDay;
    std::int64_t size = -1; // -1 when the server gave none
    bool isDirectory = false;
    // The server gave the whole moment in UTC (MLSD): no year was guessed.
    bool exact = false;

    bool operator==(const FtpListEntry&) const = default;
};

class FtpListing {
public:
    // One line of a LIST or MLSD answer; nothing for totals, blank and unreadable lines.
    // A Unix line without a year ("Mar  5 14:30") is dated relative to `today`.
    static std::optional<FtpListEntry> parseLine(std::string_view line, std::chrono::year_month_day today);
    static std::optional<FtpListEntry> parseLine(std::string_view line) { return parseLine(line, Today()); }
    // A whole answer, lines split at LF with a trailing CR dropped.
    static std::vector<FtpListEntry> parse(std::string_view text, std::chrono::year_month_day today);
    static std::vector<FtpListEntry> parse(std::string_view text) { return parse(text, Today()); }

    // The most recent month and day not after `today`: servers leave the year out of dates
    // within the last months. Empty when no year of the last eight has that day (30 February).
    static std::optional<std::chrono::year_month_day> RecentDate(std::chrono::month m, std::chrono::day d,
                                                               std::chrono::year_month_day today);
    // The local calendar date now.
    static std::chrono::year_month_day Today();
};

} // namespace zendpost
