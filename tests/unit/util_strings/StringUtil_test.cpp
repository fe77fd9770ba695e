#include "StringUtil.h"

#include "ScopedLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>

using namespace veldar;

TEST(StringUtil, TrimTakesBlanksOnly)
{
    EXPECT_EQ(Trim("  a b  "), "a b");
    EXPECT_EQ(Trim("\ta\t"), "\ta\t");
    EXPECT_EQ(Trim(""), "");
}

TEST(StringUtil, ValReadsTheLeadingNumber)
{
    struct Case { const char* text; double value; } cases[] = {
        {"12abc", 12}, {"  2.5", 2.5}, {"-3", -3}, {"abc", 0}, {"", 0}, {"1 2", 12}, {"07", 7},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(Val(c.text), c.value) << c.text;
}

TEST(StringUtil, ValReadsAPointAsTheDecimalSignUnderEveryLocale)
{
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"1.5", 1.5},   {"-2.25", -2.25}, {"+7.", 7},      {".5", 0.5},   {"-.5", -0.5},  {" 3.5e2", 3.5},
        {"1,5", 1},     {"1 000.5", 1000.5}, {"0.1.2", 0.1}, {"12abc", 12}, {"-", 0},      {".", 0},
        {"", 0},        {"abc", 0},       {"0.000000000000000000001", 1e-21},
        {"123456789012345678901234567890", 1.2345678901234568e29},
    };
    for (const char* locale : {"C", "nl_NL.UTF-8"}) {
        zendpost_test::ScopedLocale scoped(locale);
        ASSERT_TRUE(scoped.active()) << "the locale " << locale << " is missing: scripts/install-deps.sh generates it";
        if (std::string_view(locale) != "C") {
            // The locale is really in force: the C library reads "1.5" as 1 here.
            ASSERT_STREQ(std::localeconv()->decimal_point, ",");
            ASSERT_EQ(std::strtod("1.5", nullptr), 1.0);
        }
        for (const auto& c : cases) EXPECT_DOUBLE_EQ(Val(c.text), c.value) << c.text << " under " << locale;
    }
    // A whole part too long for a number is the largest there is, as the C library says.
    EXPECT_EQ(Val(std::string(400, '9')), HUGE_VAL);
    EXPECT_EQ(Val("-0." + std::string(400, '0') + "1"), 0.0);
}

TEST(StringUtil, FindNoCase)
{
    EXPECT_EQ(FindNoCase("Scheduler", "DULE"), 4u);
    EXPECT_EQ(FindNoCase("abc", "x"), std::string::npos);
    EXPECT_TRUE(EqualsNoCase("OPDRACHT", "opdracht"));
}
