// The event-loop stall probe: off without its variable, and a loop held up on purpose shows in
// its file as a late tick and as the worst so far.

#include "platform/StallProbe.h"

#include "TestEnvVar.h"
#include "TestTempDir.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zendpost {
namespace {

using namespace std::chrono_literals;

class ProbeApp {
public:
    ProbeApp() : app_(argc_, argv_) {}

private:
    int argc_ = 1;
    char name_[16] = "unit_startup";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_;
};

void RunEventsFor(std::chrono::milliseconds span)
{
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

std::vector<std::string> Lines(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(StallProbe, IsOffWithoutItsVariable)
{
    ProbeApp app;
    zendpost_test::EnvVar off("ZENDPOST_STALL_PROBE", std::nullopt);
    EXPECT_EQ(StallProbe::FromEnvironment(), nullptr);
    zendpost_test::EnvVar empty("ZENDPOST_STALL_PROBE", std::string());
    EXPECT_EQ(StallProbe::FromEnvironment(), nullptr);
}

TEST(StallProbe, RecordsAHeldUpLoopAsLateTickAndWorst)
{
    ProbeApp app;
    zendpost_test::TempDir dir;
    const auto file = dir.path() / "probe.txt";
    zendpost_test::EnvVar on("ZENDPOST_STALL_PROBE", file.string());
    const auto probe = StallProbe::FromEnvironment();
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(Lines(file), std::vector<std::string>{"worst 0"});

    RunEventsFor(50ms);
    // A handler that does not return for 200 ms: every timer of the loop waits for it.
    QTimer::singleShot(0, [] { std::this_thread::sleep_for(200ms); });
    RunEventsFor(100ms);

    EXPECT_GE(probe->Worst(), 150ms);
    const std::vector<std::string> lines = Lines(file);
    ASSERT_GE(lines.size(), 3u);
    std::istringstream late(lines[lines.size() - 2]);
    long long unixMs = 0;
    long long lateMs = 0;
    late >> unixMs >> lateMs;
    EXPECT_GT(unixMs, 0);
    EXPECT_GE(lateMs, 150);
    EXPECT_EQ(lines.back(), "worst " + std::to_string(probe->Worst().count()));
}

} // namespace
} // namespace zendpost
