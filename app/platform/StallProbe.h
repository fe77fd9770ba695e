#pragma once
// A measuring aid for benchmarks, off unless ZENDPOST_STALL_PROBE names a file: a short timer
// on the event loop's thread notes how late each of its ticks comes. Every tick late by at least
// the threshold is appended to the file as "<unix ms> <late ms>", and each new worst as
// "worst <late ms>" (the last such line is the run's worst). Nothing is kept open, so the file
// is complete whenever the program ends, also by _exit.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <string>

namespace zendpost {

class StallProbe : public QObject {
    Q_OBJECT
public:
    // Started only when the variable is set; otherwise nothing ticks.
    static std::unique_ptr<StallProbe> FromEnvironment(QObject* parent = nullptr);

    StallProbe(std::string path, std::chrono::milliseconds interval, std::chrono::milliseconds threshold,
               QObject* parent = nullptr);

    std::chrono::milliseconds Worst() const { return worst_; }

private:
    void Tick();
    void Append(const std::string& line) const;

    using Clock = std::chrono::steady_clock;
    std::string path_;
    std::chrono::milliseconds interval_;
    std::chrono::milliseconds threshold_;
    std::chrono::milliseconds worst_{0};
    Clock::time_point last_;
    QTimer timer_;
};

} // namespace zendpost
