#include "StateMchn.h"

#include "RunError.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>

namespace veldar {

namespace {

// Qt restarts a running timer on every setInterval, even to the same value; a watchdog that
// re-applies the same priority each tick would then keep the state timer from ever firing.
void applyInterval(QTimer& timer, int ms)
{
    if (timer.interval() != ms) timer.setInterval(ms);
}

void enable(QTimer& timer)
{
    if (!timer.isActive()) timer.start();
}

// Keeps now + t representable; no machine waits anywhere near this long.
constexpr double kLongestTimeoutMs = 1.0e12;

} // namespace

StateMchn::StateMchn(QObject* parent)
    : QObject(parent), tmrState(this), tmrWatchdog(this), tmrAtOnce(this), tmrDeadline(this)
{
    tmrState.setInterval(10);
    tmrWatchdog.setInterval(10);
    tmrAtOnce.setSingleShot(true);
    tmrAtOnce.setInterval(0);
    connect(&tmrState, &QTimer::timeout, this, &StateMchn::StateTimer_Timer);
    connect(&tmrWatchdog, &QTimer::timeout, this, &StateMchn::WdTimer_Timer);
    connect(&tmrAtOnce, &QTimer::timeout, this, &StateMchn::StateTimer_Timer);
    tmrDeadline.setSingleShot(true);
    // Early is no use: the deadline would not have passed yet.
    tmrDeadline.setTimerType(Qt::PreciseTimer);
    connect(&tmrDeadline, &QTimer::timeout, this, &StateMchn::DeadlineReached);

    setPriority(res_NormalPriority);
    lSavedPriority = res_Empty;
    bSleeping = false;
    bStopped = false;
}

StateMchn::~StateMchn() = default;

void StateMchn::setPriority(std::int32_t value)
{
    switch (value) {
    case res_TimeCritical:
        applyInterval(tmrState, 1);
        iStepsPerTick = 10;
        applyInterval(tmrWatchdog, 1);
        break;
    case res_HighPriority:
        applyInterval(tmrState, 1);
        iStepsPerTick = 1;
        applyInterval(tmrWatchdog, 1);
        break;
    case res_NormalPriority:
        applyInterval(tmrState, 10);
        iStepsPerTick = 1;
        applyInterval(tmrWatchdog, 5);
        break;
    case res_Idle:
        // A second Idle must not overwrite what the first one saved.
        if (lPriority != res_Idle) lSavedPriority = lPriority;
        applyInterval(tmrState, 1000);
        iStepsPerTick = 1;
        break;
    default:
        applyInterval(tmrState, 100);
        iStepsPerTick = 1;
        applyInterval(tmrWatchdog, 50);
        break;
    }
    lPriority = value;
}

StateMchn::Clock::time_point StateMchn::deadlineFrom(double dTimeout)
{
    // Written so that NaN also lands on "none".
    if (!(dTimeout > 0)) return Clock::time_point{};
    const std::chrono::duration<double, std::milli> wait(std::min(dTimeout, kLongestTimeoutMs));
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(wait);
}

void StateMchn::SetTimeOut(double dTimeout)
{
    dtDeadline = deadlineFrom(dTimeout);
    if (bSleeping) ParkWatchdog();
}

void StateMchn::SetTimeOutA(double dTimeout)
{
    dtDeadlineA = deadlineFrom(dTimeout);
}

void StateMchn::Sleep()
{
    setPriority(res_Idle);
    bSleeping = true;
    ParkWatchdog();
}

void StateMchn::SleepFor(double dTimeout)
{
    SetTimeOut(dTimeout);
    Sleep();
}

void StateMchn::Wake()
{
    if (lSavedPriority & res_Idle)
        setPriority(res_NormalPriority);
    else
        setPriority(lSavedPriority);
    bSleeping = false;
    UnparkWatchdog();
}

void StateMchn::ParkWatchdog()
{
    // Only a running watchdog is parked; a deadline that has passed is the watchdog's own.
    if (!bWatchdogParked && !tmrWatchdog.isActive()) return;
    const auto left = dtDeadline - Clock::now();
    if (left <= Clock::duration::zero()) {
        UnparkWatchdog();
        return;
    }
    // Rounded up: the shot must not come before the deadline.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    tmrWatchdog.stop();
    bWatchdogParked = true;
    tmrDeadline.start(static_cast<int>(std::min<std::int64_t>(ms, std::numeric_limits<int>::max())));
}

void StateMchn::UnparkWatchdog()
{
    if (!bWatchdogParked) return;
    bWatchdogParked = false;
    tmrDeadline.stop();
    enable(tmrWatchdog);
}

void StateMchn::DeadlineReached()
{
    if (!CheckTimeout()) {
        ParkWatchdog(); // a very long wait comes in several shots
        return;
    }
    // What the watchdog's tick at this moment would have done.
    WdTimer_Timer();
}

void StateMchn::WakeUp()
{
    Wake();
    // From inside its own step the tick itself decides (see StateTimer_Timer).
    if (bInTick)
        bWokenInTick = true;
    else
        TickSoon();
}

void StateMchn::TickSoon()
{
    // Only a started machine ticks; its timer is off just while a tick runs.
    if (bStepAtOnce && tmrState.isActive() && !tmrAtOnce.isActive()) tmrAtOnce.start();
}

bool StateMchn::CheckTimeout() const
{
    return dtDeadline <= Clock::now();
}

bool StateMchn::CheckTimeoutA() const
{
    return dtDeadlineA <= Clock::now();
}

void StateMchn::smReset()
{
    setStatus(objectName().toStdString());
    bStopped = true;
    iCurState = stmStateStart;
    iCurEvent = stmEventNone;
    iShownState = -1;
}

void StateMchn::smStart()
{
    enable(tmrState);
    enable(tmrWatchdog);
    bStopped = false;
}

void StateMchn::smStop()
{
    bStopped = true;
}

void StateMchn::setStatus(const std::string& text)
{
    if (text == strStatus) return;
    strStatus = text;
    emit statusChanged(QString::fromStdString(strStatus));
}

void StateMchn::reportError(const std::string& description, std::int32_t number, const std::string& source)
{
    // The owner's log call must not take the timer down with it.
    try {
        setStatus(description);
        if (!DoLog) return;
        std::string strError = description;
        std::string strModule = "StateTime_Timer";
        std::int32_t lErrNum = number;
        std::int32_t lLine = 0;
        std::string strApp = source;
        std::int16_t eErrorLevel = 2;
        DoLog(strError, strModule, lErrNum, lLine, strApp, eErrorLevel);
    } catch (...) {
    }
}

void StateMchn::StateTimer_Timer()
{
    tmrState.stop();
    tmrAtOnce.stop();
    const std::int16_t iStateBefore = iCurState;
    bool bStepped = false;
    bInTick = true;
    bWokenInTick = false;
    try {
        if (bSleeping) {
            if (CheckTimeout()) Wake();
        } else {
            bStepped = true;
            // The count is fixed when the tick starts, as the handler may change the priority.
            const std::int16_t steps = iStepsPerTick;
            for (std::int16_t i = 0; i < steps; ++i) {
                if (bSleeping) continue;
                if (DoState) DoState(iCurState, iCurEvent);
                if (iCurState != iShownState) {
                    iShownState = iCurState;
                    setStatus("State: " + std::to_string(iCurState));
                }
            }
        }
    } catch (const RunError& e) {
        reportError(e.description(), e.number(), e.source());
    } catch (const std::exception& e) {
        reportError(e.what(), 0, std::string());
    } catch (...) {
        reportError("Unknown error", 0, std::string());
    }
    bInTick = false;

    try {
        if (bStopped || iCurState == stmStateStop) {
            setStatus("Stopped");
            bStopped = true;
        }
    } catch (...) {
    }
    enable(tmrState);
    // A machine that just woke, or whose step moved on and has more to do, need not wait out
    // the interval; one that stays put or sleeps keeps the pace of its priority.
    const bool bMovedOn = bStepped && (iCurState != iStateBefore || bWokenInTick);
    if (!bSleeping && iCurState != stmStateStop && (bMovedOn || !bStepped)) TickSoon();
}

void StateMchn::WdTimer_Timer()
{
    tmrWatchdog.stop();
    try {
        if (CheckTimeout()) {
            const bool bWasSleeping = bSleeping;
            Wake();
            if (bWasSleeping) TickSoon();
        }
    } catch (const std::exception& e) {
        try { setStatus(std::string("WD: ") + e.what()); } catch (...) {}
    } catch (...) {
        try { setStatus("WD: Unknown error"); } catch (...) {}
    }
    enable(tmrWatchdog);
}

} // namespace veldar
