#pragma once
// Shared by the core tests: event-loop turning, a fresh folder per test, and stand-in workers
// that keep (or break) the stop contract of the supervisor.

#include "TestTempDir.h"
#include "engine/EngineContext.h"
#include "engine/ProcessValues.h"

#include "StateMchn.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace core_test {

using namespace std::chrono_literals;

inline void Spin(std::chrono::milliseconds ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Turns the event loop until done() holds; the cap only keeps a broken build from hanging.
template <class Pred>
bool WaitUntil(Pred done, std::chrono::milliseconds cap = 30s)
{
    QDeadlineTimer deadline(cap);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        Spin(2ms);
    }
    return true;
}

using TempDir = zendpost_test::TempDir;

// Process-wide values changed by a test are put back afterwards.
class ProcessValuesGuard {
public:
    ProcessValuesGuard() : bDebug_(zendpost::Process().bDebug), bZel_(zendpost::Process().bZel),
                           strIniFile_(zendpost::Process().strIniFile) {}
    ~ProcessValuesGuard()
    {
        zendpost::Process().bDebug = bDebug_;
        zendpost::Process().bZel = bZel_;
        zendpost::Process().strIniFile = strIniFile_;
    }
    ProcessValuesGuard(const ProcessValuesGuard&) = delete;
    ProcessValuesGuard& operator=(const ProcessValuesGuard&) = delete;

private:
    bool bDebug_;
    bool bZel_;
    std::string strIniFile_;
};

// A worker in the shape the supervisor expects: state 1 starts, state 2 works, a stop request
// takes it to 0. It can also stop by itself once, or ignore stop requests altogether.
struct StandInWorker {
    enum class Mode { Cooperative, StopsItselfOnce, NeverStops };
    Mode mode = Mode::Cooperative;
    int starts = 0;
    bool stoppedItself = false;

    zendpost::EngineContext::WorkerHandler Handler(veldar::StateMchn* zendpost::EngineContext::*which)
    {
        return [this, which](std::int16_t& iState, std::int16_t&, zendpost::EngineContext& frmMain) {
            const bool stopAsked = (frmMain.*which)->Request() == veldar::RequestStop;
            switch (iState) {
            case veldar::stmStateStart:
                ++starts;
                iState = (stopAsked && mode != Mode::NeverStops) ? veldar::stmStateStop : 2;
                break;
            case 2:
                if (mode == Mode::NeverStops) break;
                if (stopAsked) {
                    iState = veldar::stmStateStop;
                } else if (mode == Mode::StopsItselfOnce && !stoppedItself) {
                    stoppedItself = true;
                    iState = veldar::stmStateStop;
                }
                break;
            default:
                break;
            }
        };
    }
};

// A context with its display lines connected and two stand-in workers.
struct SupervisedContext {
    zendpost::EngineContext ctx;
    StandInWorker opdracht;
    StandInWorker net;

    SupervisedContext() { zendpost::LogConfig().sink = &ctx; }
    ~SupervisedContext()
    {
        if (zendpost::LogConfig().sink == &ctx) zendpost::LogConfig().sink = nullptr;
    }
    SupervisedContext(const SupervisedContext&) = delete;
    SupervisedContext& operator=(const SupervisedContext&) = delete;

    void Create()
    {
        ctx.CreateMachines(opdracht.Handler(&zendpost::EngineContext::OpdrachtMachine),
                           net.Handler(&zendpost::EngineContext::NetMachine));
    }
};

inline bool EndsWith(const std::string& line, const std::string& tail)
{
    return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}

// Display lines start with the time; the tests compare what follows " - ".
inline std::vector<std::string> Texts(const std::vector<std::string>& lines)
{
    std::vector<std::string> texts;
    for (const std::string& line : lines) {
        const auto dash = line.find(" - ");
        texts.push_back(dash == std::string::npos ? line : line.substr(dash + 3));
    }
    return texts;
}

inline long Count(const std::vector<std::string>& lines, const std::string& text)
{
    const auto texts = Texts(lines);
    return std::count(texts.begin(), texts.end(), text);
}

} // namespace core_test
