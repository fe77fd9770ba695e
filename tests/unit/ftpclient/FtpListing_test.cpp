// Listing lines as FTP servers send them, read into a name and a date text.

#include "network/transfer/FtpListing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

using zendpost::FtpListEntry;
using zendpost::FtpListing;

namespace {

struct LineCase {
    const char* label;
    const char* line;
    std::optional<FtpListEntry> expected;
};

// Test names in CTest show the case label instead of raw bytes.
[[maybe_unused]] void PrintTo(const LineCase& c, std::ostream* os) { *os << c.label; }

FtpListEntry entry(std::string name, std::string date, std::int64_t size, bool dir = false)
{
    return FtpListEntry{std::move(name), std::move(date), size, dir};
}

class ListingLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ListingLine, ReadsNameDateSizeAndKind)
{
    const auto& c = GetParam();
    auto got = FtpListing::parseLine(c.line);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.line;
    if (got) {
        EXPECT_EQ(got->name, c.expected->name);
        EXPECT_EQ(got->dateText, c.expected->dateText);
        EXPECT_EQ(got->size, c.expected->size);
        EXPECT_EQ(got->isDirectory, c.expected->isDirectory);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ListingLine,
    ::testing::Values(
        // Unix ls -l: recent files show a time, older ones a year.
        LineCase{"unix_time", "-rw-r--r--   1 owner    group        1234 Mar  5 14:30 report.csv",
                 entry("report.csv", " Mar 5 14:30", 1234)},
        LineCase{"unix_year", "-rw-r--r--   1 owner    group     9876543 Dec 31  2019 old.zip",
                 entry("old.zip", " Dec 31 2019", 9876543)},
        LineCase{"unix_blanks_in_name", "-rw-r--r--   1 owner group 10 Jan 10 09:05 two  words.txt",
                 entry("two  words.txt", " Jan 10 09:05", 10)},
        LineCase{"unix_no_group", "-rw-r--r-- 1 ftp 512 Oct 01 2023 a.txt", entry("a.txt", " Oct 1 2023", 512)},
        LineCase{"unix_dutch_month", "-rw-r--r-- 1 u g 7 okt 3 2022 n.txt", entry("n.txt", " okt 3 2022", 7)},
        LineCase{"unix_directory", "drwxr-xr-x   2 owner group 4096 Feb 29 2024 archive",
                 entry("archive", " Feb 29 2024", 4096, true)},
        LineCase{"unix_symlink", "lrwxrwxrwx 1 o g 11 Jul 4 12:00 latest -> data/v2.csv",
                 entry("latest", " Jul 4 12:00", 11)},
        LineCase{"unix_owner_named_like_month", "-rw-r--r-- 1 May Jun 33 Aug 8 2021 x.bin",
                 entry("x.bin", " Aug 8 2021", 33)},
        LineCase{"unix_hostile_name", "-rw-r--r-- 1 o g 1 Jan 1 2020 ../../etc/passwd",
                 entry("../../etc/passwd", " Jan 1 2020", 1)},
        // MS-DOS / IIS.
        LineCase{"dos_file", "03-05-24  02:15PM              1234 report.csv", entry("report.csv", " Mar 5 2024", 1234)},
        LineCase{"dos_dir", "12-31-99  11:59PM       <DIR>          Old Stuff", entry("Old Stuff", " Dec 31 1999", -1, true)},
        LineCase{"dos_year_30", "06-01-30  09:00AM                 7 old.txt", entry("old.txt", " Jun 1 1930", 7)},
        LineCase{"dos_four_digit_year", "10-01-2023  08:00AM   99 b c.txt", entry("b c.txt", " Oct 1 2023", 99)},
        // Not entries.
        LineCase{"total_line", "total 48", std::nullopt},
        LineCase{"blank", "   ", std::nullopt},
        LineCase{"garbage", "this is not a listing", std::nullopt},
        LineCase{"unix_without_date", "-rw-r--r-- 1 o g 12 sometime name", std::nullopt}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.label); });

// MLSD times are UTC; the date text shows the local calendar day.
class MlsdLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        if (tz) savedTz_ = tz;
        hadTz_ = tz != nullptr;
    }
    void TearDown() override
    {
        if (hadTz_) setenv("TZ", savedTz_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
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
    useZone("UTC0");
    auto file = FtpListing::parseLine("type=file;size=2048;modify=20240305141500;perm=r; my file.txt");
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, entry("my file.txt", " Mar 5 2024", 2048));

    auto dir = FtpListing::parseLine("Type=dir;Modify=20231231235959.123; sub");
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, entry("sub", " Dec 31 2023", -1, true));

    auto here = FtpListing::parseLine("type=cdir;modify=20240101000000; .");
    ASSERT_TRUE(here);
    EXPECT_TRUE(here->isDirectory);
}

TEST_F(MlsdLine, UtcTimeBecomesLocalDay)
{
    // 23:30 UTC on 5 March is already 6 March two hours east of Greenwich.
    useZone("XST-2");
    auto e = FtpListing::parseLine("type=file;modify=20240305233000; late.txt");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->dateText, " Mar 6 2024");
}

TEST_F(MlsdLine, MissingModifyLeavesDateEmpty)
{
    auto e = FtpListing::parseLine("type=file;size=1; nodate.txt");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name, "nodate.txt");
    EXPECT_EQ(e->dateText, "");
}

TEST(FtpListingText, SplitsLinesAndSkipsWhatIsNoEntry)
{
    std::string text = "total 3\r\n"
                       "-rw-r--r-- 1 o g 5 Jan 2 10:00 a.txt\r\n"
                       "drwxr-xr-x 2 o g 4096 Jan 2 10:00 dir\r\n"
                       "\r\n"
                       "-rw-r--r-- 1 o g 6 Feb 3 2020 b.txt";
    auto entries = FtpListing::parse(text);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "a.txt");
    EXPECT_EQ(entries[1].name, "dir");
    EXPECT_TRUE(entries[1].isDirectory);
    EXPECT_EQ(entries[2].name, "b.txt");
    EXPECT_EQ(entries[2].dateText, " Feb 3 2020");
}

TEST(FtpListingText, DateTextOfCalendarDay)
{
    EXPECT_EQ(FtpListing::dateText(2004, 1, 5), " Jan 5 2004");
    EXPECT_EQ(FtpListing::dateText(2024, 12, 31), " Dec 31 2024");
    EXPECT_EQ(FtpListing::dateText(2024, 13, 1), "");
}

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
