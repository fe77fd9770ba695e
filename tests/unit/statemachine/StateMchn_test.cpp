#include "StateMchn.h"

#include "QtTestSupport.h"
#include "RunError.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace veldar;
using sm_test::spin;
using sm_test::waitUntil;
using namespace std::chrono_literals;

namespace {

// A machine under test with what it showed and what its handler saw.
struct Bench {
    StateMchn m;
    std::vector<std::string> statuses;
    struct Call { std::int16_t state; std::int16_t event; bool stopped; std::int32_t priority; };
    std::vector<Call> calls;
    std::function<void(std::int16_t&, std::int16_t&)> step; // the test's part of the handler

    explicit Bench(const char* name = "TestMachine")
    {
        m.setObjectName(name);
        QObject::connect(&m, &StateMchn::statusChanged,
                         [this](const QString& text) { statuses.push_back(text.toStdString()); });
        m.setDoState([this](std::int16_t& iState, std::int16_t& iEvent) {
            calls.push_back({iState, iEvent, m.Stopped(), m.Priority()});
            if (step) step(iState, iEvent);
        });
    }
    std::size_t count() const { return calls.size(); }
};

} // namespace

TEST(StateMchn, StartsIdleWithItsDesignValues)
{
    Bench b;
    EXPECT_EQ(b.m.State(), 0);
    EXPECT_FALSE(b.m.Stopped());
    EXPECT_EQ(b.m.Priority(), res_NormalPriority);
    EXPECT_EQ(b.m.Request(), RequestNone);
    EXPECT_EQ(b.m.StatusText(), "Text1");
    EXPECT_FALSE(b.m.StateTimer().isActive());
    EXPECT_FALSE(b.m.WdTimer().isActive());
    EXPECT_EQ(b.m.StateTimer().interval(), 10);
    EXPECT_EQ(b.m.WdTimer().interval(), 5);
    EXPECT_TRUE(b.m.CheckTimeout());
    EXPECT_TRUE(b.m.CheckTimeoutA());
    // The saved priority is none: waking before any sleep lands on the 100 ms row.
    b.m.WakeUp();
    EXPECT_EQ(b.m.Priority(), res_Empty);
    EXPECT_TRUE(b.calls.empty());
}

TEST(StateMchn, EnumerationsKeepTheirValues)
{
    EXPECT_EQ(stmStateStop, 0);
    EXPECT_EQ(stmStateStart, 1);
    EXPECT_EQ(stmStateEmpty, -1);
    EXPECT_EQ(stmEventNone, 0);
    EXPECT_EQ(stmEventWakeup, 1);
    EXPECT_EQ(stmEventSleep, 2);
    EXPECT_EQ(stmEventTimeOut, 3);
    EXPECT_EQ(stmEventStop, 4);
    EXPECT_EQ(res_Empty, 0);
    EXPECT_EQ(res_TimeCritical, 1);
    EXPECT_EQ(res_HighPriority, 2);
    EXPECT_EQ(res_NormalPriority, 4);
    EXPECT_EQ(res_LowPriority, 8);
    EXPECT_EQ(res_Idle, 16);
    EXPECT_EQ(RequestNone, 0);
    EXPECT_EQ(RequestStop, 1);
    EXPECT_EQ(RequestStart, 2);
}

TEST(StateMchn, PriorityTableSetsBothTimers)
{
    struct Case { std::int32_t priority; int stateMs; int wdMs; } cases[] = {
        {res_TimeCritical, 1, 1}, {res_HighPriority, 1, 1}, {res_NormalPriority, 10, 5},
        {res_LowPriority, 100, 50}, {res_Empty, 100, 50}, {3, 100, 50}, {24, 100, 50}, {-1, 100, 50},
    };
    for (const auto& c : cases) {
        StateMchn m;
        m.setPriority(c.priority);
        EXPECT_EQ(m.Priority(), c.priority);
        EXPECT_EQ(m.StateTimer().interval(), c.stateMs) << c.priority;
        EXPECT_EQ(m.WdTimer().interval(), c.wdMs) << c.priority;
    }
}

TEST(StateMchn, IdleLeavesTheWatchdogAlone)
{
    for (std::int32_t before : {res_HighPriority, res_NormalPriority, res_LowPriority}) {
        StateMchn m;
        m.setPriority(before);
        const int wd = m.WdTimer().interval();
        m.setPriority(res_Idle);
        EXPECT_EQ(m.Priority(), res_Idle);
        EXPECT_EQ(m.StateTimer().interval(), 1000);
        EXPECT_EQ(m.WdTimer().interval(), wd) << before;
    }
}

TEST(StateMchn, WakeUpRestoresTheSavedPriority)
{
    // How the machine goes to sleep, from which priority, and where WakeUp brings it.
    struct Case { const char* what; std::int32_t before; std::function<void(StateMchn&)> sleep; std::int32_t after; } cases[] = {
        {"Sleep", res_HighPriority, [](StateMchn& m) { m.Sleep(); }, res_HighPriority},
        {"SleepFor", res_TimeCritical, [](StateMchn& m) { m.SleepFor(60000); }, res_TimeCritical},
        {"Idle twice", res_HighPriority, [](StateMchn& m) { m.setPriority(res_Idle); m.setPriority(res_Idle); }, res_HighPriority},
        {"Sleep twice", res_LowPriority, [](StateMchn& m) { m.Sleep(); m.Sleep(); }, res_LowPriority},
        {"from Empty", res_Empty, [](StateMchn& m) { m.Sleep(); }, res_Empty},
        {"bit 16 saved", 24, [](StateMchn& m) { m.Sleep(); }, res_NormalPriority},
    };
    for (const auto& c : cases) {
        StateMchn m;
        m.setPriority(c.before);
        c.sleep(m);
        EXPECT_EQ(m.Priority(), res_Idle) << c.what;
        m.WakeUp();
        EXPECT_EQ(m.Priority(), c.after) << c.what;
    }
}

TEST(StateMchn, DeadlinesZeroOrLessHaveAlwaysPassed)
{
    struct Case { double ms; bool passed; } cases[] = {
        {0, true}, {-1, true}, {-1e300, true}, {std::nan(""), true},
        {60000, false}, {1e300, false}, {std::numeric_limits<double>::infinity(), false},
    };
    for (const auto& c : cases) {
        StateMchn m;
        m.SetTimeOut(c.ms);
        EXPECT_EQ(m.CheckTimeout(), c.passed) << c.ms;
        EXPECT_TRUE(m.CheckTimeoutA()) << "the second deadline is separate";
        m.SetTimeOutA(c.ms);
        EXPECT_EQ(m.CheckTimeoutA(), c.passed) << c.ms;
    }
}

TEST(StateMchn, ShortDeadlinePassesLater)
{
    StateMchn m;
    m.SetTimeOut(60000);
    m.SetTimeOutA(5);
    EXPECT_FALSE(m.CheckTimeoutA());
    EXPECT_TRUE(waitUntil([&] { return m.CheckTimeoutA(); }));
    EXPECT_FALSE(m.CheckTimeout());
}

TEST(StateMchn, PriorityFallsBackAtTheFirstWatchdogTick)
{
    // No deadline was ever set, so the watchdog wakes the awake machine with nothing saved.
    for (std::int32_t p : {res_TimeCritical, res_HighPriority, res_NormalPriority}) {
        Bench b;
        b.m.setPriority(p);
        b.m.smReset();
        b.m.smStart();
        ASSERT_TRUE(waitUntil([&] { return b.m.Priority() == res_Empty; })) << p;
        EXPECT_EQ(b.m.StateTimer().interval(), 100);
        EXPECT_EQ(b.m.WdTimer().interval(), 50);
        // Still ticking at the slower rate.
        const auto seen = b.count();
        EXPECT_TRUE(waitUntil([&] { return b.count() > seen; }));
    }
}

TEST(StateMchn, FutureDeadlineKeepsThePriority)
{
    Bench b;
    b.m.SetTimeOut(60000);
    b.m.setPriority(res_HighPriority);
    b.m.smReset();
    b.m.smStart();
    ASSERT_TRUE(waitUntil([&] { return b.count() >= 30; }));
    EXPECT_EQ(b.m.Priority(), res_HighPriority);
    EXPECT_EQ(b.m.StateTimer().interval(), 1);
    for (const auto& c : b.calls) EXPECT_EQ(c.priority, res_HighPriority);
}

TEST(StateMchn, TimeCriticalTicksTenStepsAndSkipsAfterASleep)
{
    Bench b;
    b.m.SetTimeOut(60000);
    b.m.setPriority(res_TimeCritical);
    b.step = [&](std::int16_t& s, std::int16_t&) {
        ++s;
        if (b.count() == 3) b.m.Sleep();
    };
    b.m.smReset();
    b.m.smStart();
    ASSERT_TRUE(waitUntil([&] { return b.count() >= 3; }));
    EXPECT_EQ(b.count(), 3u) << "steps 4 to 10 of the tick raise nothing";
    EXPECT_EQ(b.m.State(), 4);
    EXPECT_EQ(b.m.Priority(), res_Idle);

    spin(200ms);
    EXPECT_EQ(b.count(), 3u) << "asleep until its deadline a minute ahead";

    b.m.WakeUp();
    EXPECT_EQ(b.m.Priority(), res_TimeCritical);
    ASSERT_TRUE(waitUntil([&] { return b.count() >= 23; }));
    // The test only looks between ticks, and every awake tick raises ten steps.
    EXPECT_EQ((b.count() - 3) % 10, 0u) << b.count();
    for (std::size_t i = 0; i < b.count(); ++i) EXPECT_EQ(b.calls[i].state, static_cast<std::int16_t>(i + 1));
}

TEST(StateMchn, SleepWithoutFutureDeadlineYieldsOneTick)
{
    struct Case { const char* what; std::function<void(StateMchn&)> sleep; } cases[] = {
        {"SleepFor(0)", [](StateMchn& m) { m.SleepFor(0); }},
        {"SleepFor(-250)", [](StateMchn& m) { m.SleepFor(-250); }},
        {"Sleep after SetTimeOut(0)", [](StateMchn& m) { m.SetTimeOut(0); m.Sleep(); }},
    };
    for (const auto& c : cases) {
        Bench b;
        b.m.SetTimeOut(60000);
        b.m.setPriority(res_TimeCritical);
        b.step = [&](std::int16_t& s, std::int16_t&) {
            if (s == 1) {
                c.sleep(b.m);
                s = 2;
            }
        };
        b.m.smReset();
        b.m.smStart();
        ASSERT_TRUE(waitUntil([&] { return b.count() >= 2; })) << c.what;
        // The first tick ended at the sleep; the machine woke and ran a whole tick.
        EXPECT_EQ((b.count() - 1) % 10, 0u) << c.what << " " << b.count();
        EXPECT_EQ(b.calls[0].state, 1) << c.what;
        EXPECT_EQ(b.calls[1].state, 2) << c.what;
        EXPECT_EQ(b.calls[1].priority, res_TimeCritical) << c.what << ": woken to the saved priority";
    }
}

TEST(StateMchn, SleepForWakesWhenItsDeadlinePasses)
{
    Bench b;
    b.step = [&](std::int16_t& s, std::int16_t&) {
        if (s == 1) {
            b.m.SleepFor(30);
            s = 2;
        }
    };
    b.m.smReset();
    b.m.smStart();
    ASSERT_TRUE(waitUntil([&] { return b.count() >= 2; }));
    EXPECT_EQ(b.calls[1].state, 2);
    EXPECT_NE(b.calls[1].priority, res_Idle);
}

TEST(StateMchn, ASleepTowardsADeadlineParksTheWatchdogUntilThen)
{
    Bench b;
    std::chrono::steady_clock::time_point sleptAt;
    std::chrono::steady_clock::time_point wokeAt;
    b.step = [&](std::int16_t& s, std::int16_t&) {
        if (s == 1) {
            b.m.SleepFor(300);
            sleptAt = std::chrono::steady_clock::now();
            s = 2;
        } else if (s == 2) {
            wokeAt = std::chrono::steady_clock::now();
            s = 3;
        }
    };
    b.m.smReset();
    b.m.smStart();
    ASSERT_TRUE(waitUntil([&] { return b.count() >= 1; }));
    EXPECT_FALSE(b.m.WdTimer().isActive()) << "nothing for the watchdog to do before the deadline";
    ASSERT_TRUE(waitUntil([&] { return b.count() >= 2; }));
    EXPECT_GE(wokeAt - sleptAt, 300ms) << "not before the deadline";
    EXPECT_TRUE(b.m.WdTimer().isActive()) << "awake again, the watchdog ticks";

    // A wake-up by the owner ends the parking as well.
    b.step = [&](std::int16_t& s, std::int16_t&) {
        if (s == 3) {
            b.m.SleepFor(600000);
            s = 4;
        }
    };
    ASSERT_TRUE(waitUntil([&] { return b.m.State() == 4; }));
    EXPECT_FALSE(b.m.WdTimer().isActive());
    b.m.WakeUp();
    EXPECT_TRUE(b.m.WdTimer().isActive());
}

TEST(StateMchn, StateZeroStopsButTicksGoOn)
{
    Bench b("NetMachine");
    b.step = [](std::int16_t& s, std::int16_t&) {
        if (s == 1) s = 3;
        else if (s == 3) s = stmStateStop;
    };
    b.m.smReset();
    b.m.smStart();
    ASSERT_TRUE(waitUntil([&] { return b.count() >= 6; }));
    EXPECT_TRUE(b.m.Stopped());
    EXPECT_EQ(b.m.State(), 0);
    EXPECT_EQ(b.m.StatusText(), "Stopped");
    EXPECT_EQ(b.statuses, (std::vector<std::string>{"NetMachine", "State: 3", "State: 0", "Stopped"}));
    for (std::size_t i = 2; i < b.count(); ++i) {
        EXPECT_EQ(b.calls[i].state, 0);
        EXPECT_TRUE(b.calls[i].stopped);
    }
    EXPECT_TRUE(b.m.StateTimer().isActive());
    EXPECT_TRUE(b.m.WdTimer().isActive());
}

TEST(StateMchn, SmStopOnlyMarks)
{
    Bench b;
    b.step = [](std::int16_t& s, std::int16_t&) { if (s == 1) s = 5; };
    b.m.smReset();
    b.m.smStart();
    ASSERT_TRUE(waitUntil([&] { return b.m.StatusText() == "State: 5"; }));
    b.m.smStop();
    EXPECT_TRUE(b.m.Stopped());
    const auto stoppedAt = b.count();
    ASSERT_TRUE(waitUntil([&] { return b.count() >= stoppedAt + 3; }));
    EXPECT_EQ(b.m.StatusText(), "Stopped");
    EXPECT_EQ(b.m.State(), 5);
    EXPECT_EQ(b.calls.back().state, 5);
    b.m.smStart();
    EXPECT_FALSE(b.m.Stopped());
}

TEST(StateMchn, ResetOnARunningMachine)
{
    Bench b("OpdrachtMachine");
    b.step = [](std::int16_t& s, std::int16_t&) { if (s == 1) s = 5; };
    b.m.smReset();
    b.m.smStart();
    ASSERT_TRUE(waitUntil([&] { return b.count() >= 3; }));
    EXPECT_FALSE(b.m.Stopped());

    b.m.smReset();
    EXPECT_TRUE(b.m.Stopped());
    EXPECT_EQ(b.m.State(), 1);
    EXPECT_EQ(b.m.StatusText(), "OpdrachtMachine");
    EXPECT_TRUE(b.m.StateTimer().isActive()) << "timers are left running";

    const auto resetAt = b.count();
    ASSERT_TRUE(waitUntil([&] { return b.count() >= resetAt + 2; }));
    EXPECT_EQ(b.calls[resetAt].state, 1);
    EXPECT_TRUE(b.calls[resetAt].stopped);
    EXPECT_TRUE(b.calls[resetAt + 1].stopped) << "only smStart clears the mark";
    EXPECT_EQ(b.m.StatusText(), "Stopped");

    b.m.smStart();
    EXPECT_FALSE(b.m.Stopped());
    const auto startAt = b.count();
    ASSERT_TRUE(waitUntil([&] { return b.count() > startAt; }));
    EXPECT_FALSE(b.calls[startAt].stopped);
}

TEST(StateMchn, EventPassesByReferenceAndResetClearsIt)
{
    Bench b;
    b.step = [](std::int16_t& s, std::int16_t& e) {
        if (s == 1) {
            e = 7;
            s = 2;
        }
    };
    b.m.smReset();
    b.m.smStart();
    ASSERT_TRUE(waitUntil([&] { return b.count() >= 2; }));
    EXPECT_EQ(b.calls[0].event, stmEventNone);
    EXPECT_EQ(b.calls[1].event, 7);

    b.m.smReset();
    const auto resetAt = b.count();
    ASSERT_TRUE(waitUntil([&] { return b.count() > resetAt; }));
    EXPECT_EQ(b.calls[resetAt].event, stmEventNone);
    EXPECT_EQ(b.calls[resetAt].state, 1);
}

TEST(StateMchn, RequestIsStoredNotActedOn)
{
    Bench b;
    b.step = [](std::int16_t& s, std::int16_t&) { if (s == 1) s = 2; };
    b.m.smReset();
    b.m.smStart();
    b.m.setRequest(RequestStop);
    EXPECT_EQ(b.m.Request(), RequestStop);
    ASSERT_TRUE(waitUntil([&] { return b.count() >= 3; }));
    EXPECT_EQ(b.m.State(), 2);
    b.m.setRequest(RequestStart);
    EXPECT_EQ(b.m.Request(), RequestStart);
}

TEST(StateMchn, HandlerErrorsAreLoggedAndTheMachineGoesOn)
{
    struct Logged { std::string error, module; std::int32_t number, line; std::string app; std::int16_t level; };
    struct Case { const char* what; std::function<void()> fail; Logged expected; } cases[] = {
        {"RunError", [] { throw RunError(kErrTypeMismatch, "Zendpost", "Type mismatch"); },
         {"Type mismatch", "StateTime_Timer", 13, 0, "Zendpost", 2}},
        {"std::exception", [] { throw std::runtime_error("disk gone"); },
         {"disk gone", "StateTime_Timer", 0, 0, "", 2}},
        {"anything else", [] { throw 42; }, {"Unknown error", "StateTime_Timer", 0, 0, "", 2}},
    };
    for (const auto& c : cases) {
        Bench b;
        std::vector<Logged> logs;
        std::size_t callsAtLog = 0;
        std::string statusAtLog;
        b.m.setDoLog([&](std::string& e, std::string& mod, std::int32_t& n, std::int32_t& l, std::string& app, std::int16_t& lvl) {
            logs.push_back({e, mod, n, l, app, lvl});
            callsAtLog = b.count();
            statusAtLog = b.m.StatusText();
        });
        b.m.SetTimeOut(60000);
        b.m.setPriority(res_TimeCritical);
        b.step = [&](std::int16_t& s, std::int16_t&) {
            if (s == 1) {
                s = 7; // moved before failing: the move holds
                c.fail();
            }
        };
        b.m.smReset();
        b.m.smStart();
        ASSERT_TRUE(waitUntil([&] { return b.count() >= 21; })) << c.what;
        ASSERT_EQ(logs.size(), 1u) << c.what;
        EXPECT_EQ(logs[0].error, c.expected.error);
        EXPECT_EQ(logs[0].module, c.expected.module);
        EXPECT_EQ(logs[0].number, c.expected.number);
        EXPECT_EQ(logs[0].line, c.expected.line);
        EXPECT_EQ(logs[0].app, c.expected.app);
        EXPECT_EQ(logs[0].level, c.expected.level);
        EXPECT_EQ(callsAtLog, 1u) << c.what;
        EXPECT_EQ(statusAtLog, c.expected.error) << c.what;
        // The failing tick ended at its first step; every later tick is whole.
        EXPECT_EQ((b.count() - 1) % 10, 0u) << c.what << " " << b.count();
        EXPECT_EQ(b.calls[1].state, 7) << c.what;
        EXPECT_EQ(b.m.StatusText(), "State: 7");
        EXPECT_FALSE(b.m.Stopped());
        EXPECT_TRUE(b.m.StateTimer().isActive());
    }
}

TEST(StateMchn, FailingOrMissingLogHandlerDoesNotStopTheMachine)
{
    for (bool withLog : {false, true}) {
        Bench b;
        int logCalls = 0;
        if (withLog) {
            b.m.setDoLog([&](std::string&, std::string&, std::int32_t&, std::int32_t&, std::string&, std::int16_t&) {
                ++logCalls;
                throw std::runtime_error("log file locked");
            });
        }
        b.step = [](std::int16_t& s, std::int16_t&) {
            s = stmStateStop;
            throw RunError(kErrFileNotFound, "Zendpost", "File not found");
        };
        b.m.smReset();
        b.m.smStart();
        ASSERT_TRUE(waitUntil([&] { return b.count() >= 3; })) << withLog;
        EXPECT_EQ(b.m.StatusText(), "Stopped") << "the stopped check still runs after an error";
        EXPECT_TRUE(b.m.Stopped());
        EXPECT_EQ(logCalls > 0, withLog);
    }
}

TEST(StateMchn, StatusIsWrittenOnlyWhenTheStateChanges)
{
    Bench b;
    b.step = [&](std::int16_t& s, std::int16_t&) {
        if (s == 1) s = 3;
        else if (b.count() == 5) throw RunError(kErrInvalidCall, "Zendpost", "Invalid procedure call");
    };
    b.m.smReset();
    b.m.smStart();
    ASSERT_TRUE(waitUntil([&] { return b.count() >= 12; }));
    // The error text stays: state 3 is already the shown state, so nothing rewrites it.
    EXPECT_EQ(b.statuses, (std::vector<std::string>{"TestMachine", "State: 3", "Invalid procedure call"}));
    EXPECT_EQ(b.m.StatusText(), "Invalid procedure call");
}

namespace {

// Passes of the event loop that do not wait: a tick at the pace of a priority never falls
// into them, a tick asked for at once does.
template <class Pred>
int PassesUntil(Pred done, int cap = 200)
{
    int passes = 0;
    for (; passes < cap && !done(); ++passes) QCoreApplication::processEvents();
    return passes;
}

// A machine at 100 ms ticks whose watchdog never wakes it, its first tick already done.
void StartSlow(Bench& b, bool atOnce)
{
    b.m.setStepAtOnce(atOnce);
    b.m.SetTimeOut(600000);
    b.m.setPriority(res_LowPriority);
    b.m.smReset();
    b.m.smStart();
    ASSERT_TRUE(waitUntil([&] { return b.count() >= 1; }));
}

} // namespace

TEST(StateMchn, StepAtOnceGoesOnWhileTheStateMovesOn)
{
    struct Case { bool atOnce; std::size_t expected; } cases[] = {{true, 5}, {false, 1}};
    for (const auto& c : cases) {
        Bench b;
        // Moves on from 1 to 5, then stays put.
        b.step = [](std::int16_t& s, std::int16_t&) { if (s < 5) ++s; };
        StartSlow(b, c.atOnce);
        PassesUntil([&] { return b.count() >= 6; });
        // The step in 5 stays put: it is the last one at once, later ones keep the pace.
        PassesUntil([&] { return b.count() >= 7; }, 50);
        EXPECT_EQ(b.count(), c.expected) << "at once: " << c.atOnce;
    }
}

TEST(StateMchn, StepAtOnceStopsAtASleepOrAStop)
{
    struct Case { const char* what; std::function<void(StateMchn&, std::int16_t&)> second; } cases[] = {
        {"sleep", [](StateMchn& m, std::int16_t& s) { m.SleepFor(600000); s = 3; }},
        {"stop", [](StateMchn&, std::int16_t& s) { s = 0; }},
    };
    for (const auto& c : cases) {
        Bench b;
        b.step = [&](std::int16_t& s, std::int16_t&) {
            if (s == 1) s = 2;
            else if (s == 2) c.second(b.m, s);
        };
        StartSlow(b, true);
        PassesUntil([&] { return b.count() >= 2; });
        ASSERT_EQ(b.count(), 2u) << c.what;
        PassesUntil([&] { return b.count() >= 3; }, 50);
        EXPECT_EQ(b.count(), 2u) << c.what;
    }
}

TEST(StateMchn, WakeUpOfTheOwnerTicksAtOnce)
{
    Bench b;
    b.step = [&](std::int16_t& s, std::int16_t&) {
        if (s == 1) {
            b.m.SleepFor(600000);
            s = 2;
        }
    };
    StartSlow(b, true);
    PassesUntil([&] { return b.count() >= 2; }, 50);
    EXPECT_EQ(b.count(), 1u) << "asleep";
    b.m.WakeUp();
    EXPECT_EQ(b.m.Priority(), res_LowPriority);
    PassesUntil([&] { return b.count() >= 2; });
    ASSERT_EQ(b.count(), 2u);
    EXPECT_EQ(b.calls[1].state, 2);
}

TEST(StateMchn, WakeUpInsideTheStepGoesOnInTheSameState)
{
    Bench b;
    int more = 3;
    b.step = [&](std::int16_t& s, std::int16_t&) {
        if (s == 1) s = 2;
        else if (more-- > 0) b.m.WakeUp();
    };
    StartSlow(b, true);
    // 1 -> 2, three steps in 2 that woke the machine, and the one after them.
    PassesUntil([&] { return b.count() >= 6; }, 200);
    EXPECT_EQ(b.count(), 5u);
}

TEST(StateMchn, WakeUpBeforeTheStartDoesNotTick)
{
    Bench b;
    b.m.setStepAtOnce(true);
    b.m.WakeUp();
    PassesUntil([&] { return b.count() >= 1; }, 50);
    EXPECT_EQ(b.count(), 0u);
}
