#include "platform/StallProbe.h"

#include <cstdlib>
#include <fstream>

namespace zendpost {

namespace {

constexpr auto kInterval = std::chrono::milliseconds(10);
constexpr auto kThreshold = std::chrono::milliseconds(10);

} // namespace

std::unique_ptr<StallProbe> StallProbe::FromEnvironment(QObject* parent)
{
    const char* path = std::getenv("ZENDPOST_STALL_PROBE");
    if (!path || !*path) return nullptr;
    return std::make_unique<StallProbe>(path, kInterval, kThreshold, parent);
}

StallProbe::StallProbe(std::string path, std::chrono::milliseconds interval, std::chrono::milliseconds threshold,
                       QObject* parent)
    : QObject(parent), path_(std::move(path)), interval_(interval), threshold_(threshold), timer_(this)
{
    std::ofstream(path_, std::ios::trunc) << "worst 0\n";
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(static_cast<int>(interval_.count()));
    connect(&timer_, &QTimer::timeout, this, &StallProbe::Tick);
    last_ = Clock::now();
    timer_.start();
}

void StallProbe::Tick()
{
    const Clock::time_point now = Clock::now();
    const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_ - interval_);
    last_ = now;
    if (late < threshold_) return;
    const auto unixMs = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    Append(std::to_string(unixMs.count()) + " " + std::to_string(late.count()));
    if (late > worst_) {
        worst_ = late;
        Append("worst " + std::to_string(worst_.count()));
    }
}

void StallProbe::Append(const std::string& line) const
{
    std::ofstream(path_, std::ios::app) << line << '\n';
}

} // namespace zendpost
