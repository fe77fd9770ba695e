#include "network/ProgressText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using zendpost::ReceiveProgressText;
using zendpost::SendProgressText;

struct ReceiveCase {
    const char* what;
    std::int32_t operation, status, messageNumber;
    std::int64_t position;
    std::int32_t length, count;
    const char* expected;
};

TEST(ReceiveProgressText, FollowsOperationStatusAndSize)
{
    const ReceiveCase cases[] = {
        {"share of a known size", 4, 5, 3, 55000, 126000, 10, "Message 3 / 10, (40% / 123 kB)"},
        {"nothing received yet", 4, 5, 3, 0, 126000, 10, "Message 3 / 10, (0% / 123 kB)"},
        {"just below a ten", 4, 5, 1, 1999, 2000, 4, "Message 1 / 4, (90% / 1 kB)"},
        {"position equals the size", 4, 5, 3, 126000, 126000, 10, "Message 3 / 10, (100% / 123 kB)"},
        {"position beyond the size", 4, 5, 3, 130000, 126000, 10, "Message 3 / 10, (100% / 123 kB)"},
        {"size below one kilobyte", 4, 5, 2, 100, 1000, 2, "Message 2 / 2, (10% / 0 kB)"},
        {"size unknown", 4, 5, 3, 55000, 0, 10, "Message 3 / 10"},
        {"size negative", 4, 5, 3, 55000, -1, 10, "Message 3 / 10"},
        {"header", 4, 6, 7, 0, 0, 10, "Header: 7"},
        {"message number 0", 4, 5, 0, 55000, 126000, 10, ""},
        {"message number negative", 4, 6, -2, 0, 0, 10, ""},
        {"other status", 4, 1, 3, 55000, 126000, 10, ""},
        {"other operation", 3, 5, 3, 55000, 126000, 10, ""},
    };
    for (const ReceiveCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReceiveProgressText(c.operation, c.status, c.messageNumber, c.position, c.length, c.count),
                  c.expected);
    }
}

struct SendCase {
    const char* what;
    std::int32_t operation;
    std::int64_t position, length;
    const char* expected;
};

TEST(SendProgressText, ShowsShareOrBytes)
{
    const SendCase cases[] = {
        {"share of the length", 2, 55000, 126000, "Verstuur: 40% / 123 kB"},
        {"start", 2, 0, 126000, "Verstuur: 0% / 123 kB"},
        {"all sent", 2, 126000, 126000, "Verstuur: 100% / 123 kB"},
        {"just below all", 2, 999, 1000, "Verstuur: 90% / 0 kB"},
        {"length 0 shows bytes", 2, 512, 0, "Verstuur: 512 bytes"},
        {"negative length shows bytes", 2, 512, -5, "Verstuur: 512 bytes"},
        {"large message", 2, 3000000000LL, 4000000000LL, "Verstuur: 70% / 3906250 kB"},
        {"other operation", 1, 55000, 126000, ""},
    };
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SendProgressText(c.operation, 0, c.position, c.length), c.expected);
    }
}

TEST(ProgressAlive, OnlyTransferProgressCounts)
{
    EXPECT_TRUE(zendpost::ReceiveProgressIsAlive(4, 5, 1));
    EXPECT_FALSE(zendpost::ReceiveProgressIsAlive(4, 6, 1));
    EXPECT_FALSE(zendpost::ReceiveProgressIsAlive(4, 5, 0));
    EXPECT_FALSE(zendpost::ReceiveProgressIsAlive(3, 5, 1));
    EXPECT_TRUE(zendpost::SendProgressIsAlive(2));
    EXPECT_FALSE(zendpost::SendProgressIsAlive(1));
}

} // namespace
