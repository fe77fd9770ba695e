#pragma once
// The timer-driven engine every machine of the program runs on. Each state-timer tick raises
// DoState a fixed number of times with the current state by reference; the owner's handler does
// one step and assigns the next state. Priorities, sleeping and two deadlines shape the ticking.

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace veldar {

enum stmStdStates : std::int16_t {
    stmStateStop = 0,
    stmStateStart = 1,
    stmStateEmpty = -1,
};

// Only stmEventNone is ever passed; the others are part of the interface.
enum stmStdEvents : std::int16_t {
    stmEventNone = 0,
    stmEventWakeup = 1,
    stmEventSleep = 2,
    stmEventTimeOut = 3,
    stmEventStop = 4,
};

enum StateMachinePriority : std::int32_t {
    res_Empty = 0,
    res_TimeCritical = 1,
    res_HighPriority = 2,
    res_NormalPriority = 4,
    res_LowPriority = 8,
    res_Idle = 16,
};

enum StateMachineRequest : std::int32_t {
    RequestNone = 0,
    RequestStop = 1,
    RequestStart = 2,
};

class StateMchn : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::int32_t Request READ Request WRITE setRequest)
    Q_PROPERTY(std::int16_t State READ State)
    Q_PROPERTY(bool Stopped READ Stopped)
    Q_PROPERTY(std::int32_t Priority READ Priority WRITE setPriority)

public:
    using Clock = std::chrono::steady_clock;
    // The handler assigns iState to move the machine on; it may also change iEvent.
    using DoStateHandler = std::function<void(std::int16_t& iState, std::int16_t& iEvent)>;
    using DoLogHandler = std::function<void(std::string& strError, std::string& strModule,
                                            std::int32_t& lErrNum, std::int32_t& lLine,
                                            std::string& strApp, std::int16_t& eErrorLevel)>;

    explicit StateMchn(QObject* parent = nullptr);
    ~StateMchn() override;

    StateMchn(const StateMchn&) = delete;
    StateMchn& operator=(const StateMchn&) = delete;

    // Handlers run synchronously on the timers' thread. Destroy the machine from its own
    // handler only through deleteLater().
    void setDoState(DoStateHandler handler) { DoState = std::move(handler); }
    void setDoLog(DoLogHandler handler) { DoLog = std::move(handler); }

    std::int32_t Request() const noexcept { return lRequest; }
    void setRequest(std::int32_t value) noexcept { lRequest = value; }
    std::int16_t State() const noexcept { return iCurState; }
    bool Stopped() const noexcept { return bStopped; }
    std::int32_t Priority() const noexcept { return lPriority; }
    void setPriority(std::int32_t value);

    // Milliseconds from now; zero or less clears the deadline, which then counts as passed.
    void SetTimeOut(double dTimeout);
    void SetTimeOutA(double dTimeout);
    void Sleep();
    void SleepFor(double dTimeout);
    // Restores the saved priority and clears the sleeping mark. With StepAtOnce on, a wake-up
    // by the owner (an event that made the awaited thing true) also ticks at once.
    void WakeUp();
    bool CheckTimeout() const;
    bool CheckTimeoutA() const;

    void smReset();
    void smStart();
    void smStop();

    // Event-driven ticking, off unless the owner asks for it: a tick whose step moved the
    // machine to another state (or woke it on purpose) without putting it to sleep is followed
    // by the next tick as soon as the event loop is free, and so is a wake-up by the owner or
    // by the passed sleep deadline. The priority table still sets the pace of a machine that
    // stays in one state, and the sleeps stay the longest waits.
    void setStepAtOnce(bool on) noexcept { bStepAtOnce = on; }
    bool StepAtOnce() const noexcept { return bStepAtOnce; }

    // The one-line status the view shows.
    const std::string& StatusText() const noexcept { return strStatus; }
    // The two timers, read-only: their intervals and activity reflect priority and start.
    const QTimer& StateTimer() const noexcept { return tmrState; }
    const QTimer& WdTimer() const noexcept { return tmrWatchdog; }

signals:
    void statusChanged(const QString& text);

private:
    void StateTimer_Timer();
    void WdTimer_Timer();
    void Wake();
    void TickSoon();
    // While the machine sleeps towards a deadline the watchdog has nothing to do before it:
    // one shot at the deadline stands in for its ticks, which then resume.
    void ParkWatchdog();
    void UnparkWatchdog();
    void DeadlineReached();
    void setStatus(const std::string& text);
    void reportError(const std::string& description, std::int32_t number, const std::string& source);
    static Clock::time_point deadlineFrom(double dTimeout);

    QTimer tmrState;
    QTimer tmrWatchdog;
    QTimer tmrAtOnce; // single shot, 0 ms: the next tick of an event-driven machine
    QTimer tmrDeadline; // single shot at the sleep's deadline while the watchdog is parked
    bool bWatchdogParked = false;
    DoStateHandler DoState;
    DoLogHandler DoLog;
    std::string strStatus = "Text1";

    std::int16_t iCurState = 0;
    std::int16_t iCurEvent = 0;
    std::int16_t iShownState = 0;
    bool bStopped = false;
    std::int32_t lPriority = res_NormalPriority;
    std::int32_t lSavedPriority = res_Empty;
    std::int16_t iStepsPerTick = 1;
    Clock::time_point dtDeadline{};  // the clock's epoch stands for "none" and has passed
    Clock::time_point dtDeadlineA{};
    bool bSleeping = false;
    std::int32_t lRequest = RequestNone;
    bool bStepAtOnce = false;
    bool bInTick = false;
    bool bWokenInTick = false;
};

} // namespace veldar
