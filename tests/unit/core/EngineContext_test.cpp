/*
 * Tests for EngineContext, which holds three state machines: ScheduleMachine supervises
 * OpdrachtMachine and NetMachine, starting, pausing, restarting and force-stopping them. The
 * machines run on timers in the event loop, so most tests build a SupervisedContext, set its
 * StandInWorker modes or timeouts, call Create(), and then poll with WaitUntil for the activity
 * and detail lines or start counters they expect. Further tests cover the status panels, how
 * transfer progress reports move the forced-stop deadline, the log lines and their signals, and
 * Unload_ShutDown, whose before, after and terminate hooks are recorded in call order.
 */
#include "CoreTestSupport.h"

#include "engine/EngineContext.h"

#include "StateMchn.h"
#include "network/TransferClients.h"


#include <gtest/gtest.h>

#include <QStringList>
#include <QVariant>

#include <string>
#include <utility>
#include <vector>

using namespace core_test;
using zendpost::EngineContext;

namespace {

// Exact texts of the activity lines written when each worker is started; the tests check their
// order through Texts() and count them through Count() to see how often a worker was started.
const char* const kStartOpdracht = "Starting: OpdrachtMachine.";
const char* const kStartNet = "Starting: NetMachine.";

// Only the two workers are checked: ScheduleMachine keeps running after a pause, waiting in
// StateWaitRestart to start them again.
bool AllWorkersStopped(const EngineContext& ctx)
{
    return ctx.OpdrachtMachine->Stopped() && ctx.NetMachine->Stopped();
}

TEST(EngineContextMachines, AreCreatedByNameWithTheirPrioritiesAndOnlyTheSupervisorRuns)
{
    SupervisedContext s;
    s.Create();

    // Machines() lists the supervisor first, then the two workers, and the loop below relies on
    // that order as well as on the count.
    ASSERT_EQ(s.ctx.Machines().size(), 3u);
    const struct {
        veldar::StateMchn* machine;
        const char* name;
        int priority;
        // The value expected in the machine's "row" property, which matches its index in
        // Machines().
        int row;
    } expected[] = {
        {s.ctx.ScheduleMachine, "ScheduleMachine", veldar::res_HighPriority, 0},
        {s.ctx.OpdrachtMachine, "OpdrachtMachine", veldar::res_LowPriority, 1},
        {s.ctx.NetMachine, "NetMachine", veldar::res_NormalPriority, 2},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        // Labels any failure inside the loop with the machine's name, because all three rows run
        // the same checks.
        SCOPED_TRACE(expected[i].name);
        ASSERT_NE(expected[i].machine, nullptr);
        EXPECT_EQ(s.ctx.Machines()[i], expected[i].machine);
        EXPECT_EQ(expected[i].machine->objectName().toStdString(), expected[i].name);
        EXPECT_EQ(expected[i].machine->Priority(), expected[i].priority);
        EXPECT_EQ(expected[i].machine->property("row").toInt(), expected[i].row);
        // smReset shows the machine's name.
        EXPECT_EQ(expected[i].machine->StatusText(), expected[i].name);
    }
    // Right after Create only the supervisor's timer runs; the workers are started later, on the
    // supervisor's first tick.
    EXPECT_TRUE(s.ctx.ScheduleMachine->StateTimer().isActive());
    EXPECT_FALSE(s.ctx.OpdrachtMachine->StateTimer().isActive());
    EXPECT_FALSE(s.ctx.NetMachine->StateTimer().isActive());

    // A second call leaves the machines as they are.
    s.Create();
    // Create is called again on the same context: the count must stay at three, so no duplicate
    // machines are built.
    EXPECT_EQ(s.ctx.Machines().size(), 3u);
}

TEST(EngineContextSupervisor, FirstTickStartsOpdrachtMachineThenNetMachine)
{
    SupervisedContext s;
    s.Create();

    // The start lines appear only once the supervisor's timer fires, so the test waits for the
    // second one before it reads the first two lines in order.
    ASSERT_TRUE(WaitUntil([&] { return Count(s.ctx.ActivityLines(), kStartNet) == 1; }));
    const auto texts = Texts(s.ctx.ActivityLines());
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], kStartOpdracht);
    EXPECT_EQ(texts[1], kStartNet);
    ASSERT_TRUE(WaitUntil([&] { return s.opdracht.starts >= 1 && s.net.starts >= 1; }));
    EXPECT_FALSE(s.ctx.OpdrachtMachine->Stopped());
    EXPECT_FALSE(s.ctx.NetMachine->Stopped());
}

TEST(EngineContextSupervisor, RestartsAWorkerThatStopsItself)
{
    SupervisedContext s;
    // StopsItselfOnce makes the worker stop on its own the first time, so the supervisor has to
    // start it again: two start lines for OpdrachtMachine but only one for NetMachine.
    s.opdracht.mode = StandInWorker::Mode::StopsItselfOnce;
    s.Create();

    ASSERT_TRUE(WaitUntil([&] { return Count(s.ctx.ActivityLines(), kStartOpdracht) == 2; }));
    ASSERT_TRUE(WaitUntil([&] { return s.opdracht.starts == 2; }));
    EXPECT_TRUE(s.opdracht.stoppedItself);
    EXPECT_EQ(Count(s.ctx.ActivityLines(), kStartNet), 1);
}

TEST(EngineContextSupervisor, PauseStopsEveryWorkerAndStartRestartsThem)
{
    SupervisedContext s;
    s.Create();
    ASSERT_TRUE(WaitUntil([&] { return s.opdracht.starts == 1 && s.net.starts == 1; }));

    // Setting bStopMachines is the pause request. The supervisor then asks each worker to stop,
    // sets bStopOk once both have stopped, and moves to StateWaitRestart.
    s.ctx.bStopMachines = true;
    ASSERT_TRUE(WaitUntil([&] { return s.ctx.bStopOk; }));
    EXPECT_TRUE(AllWorkersStopped(s.ctx));
    EXPECT_EQ(s.ctx.ScheduleMachine->State(), zendpost::StateWaitRestart);

    const auto activity = Texts(s.ctx.ActivityLines());
    // The last two activity lines are the stop requests, OpdrachtMachine first. The detail list
    // holds only the two pause messages.
    const std::vector<std::string> requests(activity.end() - 2, activity.end());
    EXPECT_EQ(requests, (std::vector<std::string>{"Request OpdrachtMachine to stop.", "Request NetMachine to stop."}));
    const auto detail = Texts(s.ctx.DetailLines());
    EXPECT_EQ(detail, (std::vector<std::string>{"Stopping services... please wait", "All stopped!"}));

    // Clearing the flag makes the supervisor start each worker once more and leaves no stop
    // request pending on OpdrachtMachine.
    s.ctx.bStopMachines = false;
    ASSERT_TRUE(WaitUntil([&] { return s.opdracht.starts == 2 && s.net.starts == 2; }));
    EXPECT_EQ(Count(s.ctx.ActivityLines(), kStartOpdracht), 2);
    EXPECT_EQ(Count(s.ctx.ActivityLines(), kStartNet), 2);
    EXPECT_FALSE(s.ctx.OpdrachtMachine->Stopped());
    EXPECT_EQ(s.ctx.OpdrachtMachine->Request(), veldar::RequestNone);
}

TEST(EngineContextSupervisor, ForcesAWorkerThatDoesNotStopInTime)
{
    SupervisedContext s;
    // NeverStops ignores the stop request. forcedStopAfter caps how long the supervisor waits
    // before it forces the worker down.
    s.net.mode = StandInWorker::Mode::NeverStops;
    s.ctx.forcedStopAfter = 300ms;
    s.Create();
    ASSERT_TRUE(WaitUntil([&] { return s.net.starts == 1; }));

    s.ctx.bStopMachines = true;
    // Only NetMachine is forced, because OpdrachtMachine stops on request. When a worker had to be
    // forced, "All stopped!" is never logged, yet bStopOk is still set afterwards.
    ASSERT_TRUE(WaitUntil([&] { return Count(s.ctx.ActivityLines(), "timed out, forced to stop: NetMachine") == 1; }));
    EXPECT_EQ(Count(s.ctx.ActivityLines(), "timed out, forced to stop: OpdrachtMachine"), 0);
    EXPECT_EQ(Count(s.ctx.DetailLines(), "All stopped!"), 0);
    EXPECT_TRUE(s.ctx.NetMachine->Stopped());
    ASSERT_TRUE(WaitUntil([&] { return s.ctx.bStopOk; }));
}

TEST(EngineContextSupervisor, ProgressReportsMoveTheForcedStop)
{
    SupervisedContext s;
    s.net.mode = StandInWorker::Mode::NeverStops;
    // One hour keeps the forcedStopAfter path from firing during the test, so only the deadline
    // set through SetFormTimeOut and progress reports can force the worker.
    s.ctx.forcedStopAfter = std::chrono::hours(1);
    s.Create();
    ASSERT_TRUE(WaitUntil([&] { return s.net.starts == 1; }));

    s.ctx.bStopMachines = true;
    // The deadline is checked while the supervisor waits for the stops, so the test first waits
    // for that state.
    ASSERT_TRUE(WaitUntil([&] { return s.ctx.ScheduleMachine->State() == zendpost::StateWaitStopMachines; }));
    // A progress report sets the deadline to 30 s from now: still nothing is forced.
    zendpost::TransferClients(s.ctx).SendProgress(2, 0, 100, 1000);
    EXPECT_FALSE(s.ctx.FormTimedOut());
    // A deadline that has passed lets the supervisor force the worker on its next tick.
    s.ctx.SetFormTimeOut(0);
    ASSERT_TRUE(WaitUntil([&] { return Count(s.ctx.ActivityLines(), "timed out, forced to stop: NetMachine") == 1; }));
}

// Each case gives one progress report, says whether it should push the deadline forward, and gives
// the text panel 1 should show afterwards.
TEST(EngineContextProgress, OnlyReportsOfARunningTransferMoveTheDeadline)
{
    const struct {
        const char* what;
        bool receive;
        int operation, status, number;
        bool moves;
        const char* panel;
    } cases[] = {
        {"receive progress", true, 4, 5, 3, true, "Message 3 / 10"},
        {"receive header", true, 4, 6, 3, false, "Header: 3"},
        {"receive without message", true, 4, 5, 0, false, ""},
        {"receive other operation", true, 2, 5, 3, false, ""},
        {"send progress", false, 2, 0, 0, true, "Verstuur: 40% / 0 kB"},
        {"send other operation", false, 3, 0, 0, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh context for each case, so no deadline or panel text carries over from the case
        // before.
        EngineContext ctx;
        zendpost::TransferClients clients(ctx);
        ctx.SetStatusPanel(1, "before");
        // The deadline is set to one that has already passed. A report that moves it turns
        // FormTimedOut false; any other report leaves it true.
        ctx.SetFormTimeOut(0);
        ASSERT_TRUE(ctx.FormTimedOut());
        if (c.receive)
            clients.ReceiveProgress(c.operation, c.status, c.number, 400, 10);
        else
            clients.SendProgress(c.operation, c.status, 400, 1000);
        EXPECT_EQ(ctx.FormTimedOut(), !c.moves);
        // The cases expecting "" show that such reports blank panel 1 instead of keeping "before".
        // In the send case, 400 of 1000 gives 40%, and 400 bytes shows as 0 kB.
        EXPECT_EQ(ctx.StatusPanel(1), c.panel);
    }
}

TEST(EngineContextPanels, SignalOnlyChangesAndKeepTheirTexts)
{
    EngineContext ctx;
    std::vector<std::pair<int, QString>> changes;
    QObject::connect(&ctx, &EngineContext::statusPanelChanged, [&](int panel, const QString& text) {
        changes.emplace_back(panel, text);
    });
    ctx.SetStatusPanel(1, "Verstuur: 512 bytes");
    // The second, identical call must not emit statusPanelChanged, so only three changes are
    // recorded.
    ctx.SetStatusPanel(1, "Verstuur: 512 bytes");
    ctx.SetStatusPanel(2, "Connected");
    ctx.SetStatusPanel(3, "Command folder not found: D:\\X\\");
    // Panel 4 lies outside the panels that exist: it sends no signal and reads back as empty.
    ctx.SetStatusPanel(4, "no such panel");
    EXPECT_EQ(changes, (std::vector<std::pair<int, QString>>{{1, QStringLiteral("Verstuur: 512 bytes")},
                                                            {2, QStringLiteral("Connected")},
                                                            {3, QStringLiteral("Command folder not found: D:\\X\\")}}));
    EXPECT_EQ(ctx.StatusPanel(1), "Verstuur: 512 bytes");
    EXPECT_EQ(ctx.StatusPanel(2), "Connected");
    EXPECT_EQ(ctx.StatusPanel(3), "Command folder not found: D:\\X\\");
    EXPECT_EQ(ctx.StatusPanel(4), "");
}

TEST(EngineContextDisplay, LinesAreKeptAndSignalled)
{
    EngineContext ctx;
    QStringList activity;
    QStringList detail;
    QObject::connect(&ctx, &EngineContext::activityAdded, [&](const QString& line) { activity << line; });
    QObject::connect(&ctx, &EngineContext::detailAdded, [&](const QString& line) { detail << line; });

    // Lines are stored and signalled exactly as given. The context adds no time prefix of its own.
    ctx.logActie("quiet line");
    ctx.logActie("12:00:00 - Starting: NetMachine.");
    ctx.logDetail("12:00:01 - All stopped!");

    EXPECT_EQ(ctx.ActivityLines(), (std::vector<std::string>{"quiet line", "12:00:00 - Starting: NetMachine."}));
    EXPECT_EQ(ctx.DetailLines(), (std::vector<std::string>{"12:00:01 - All stopped!"}));
    EXPECT_EQ(activity, QStringList({QStringLiteral("quiet line"), QStringLiteral("12:00:00 - Starting: NetMachine.")}));
    EXPECT_EQ(detail, QStringList({QStringLiteral("12:00:01 - All stopped!")}));
}

TEST(EngineContextDisplay, CurrentFileNameIsStoredAndSignalled)
{
    EngineContext ctx;
    QStringList names;
    QObject::connect(&ctx, &EngineContext::currentFileChanged, [&](const QString& name) { names << name; });
    ctx.setStrCurrentFileName("C:\\VELDAR32\\STUUR\\Z0001.ACT");
    EXPECT_EQ(ctx.strCurrentFileName(), "C:\\VELDAR32\\STUUR\\Z0001.ACT");
    EXPECT_EQ(names, QStringList({QStringLiteral("C:\\VELDAR32\\STUUR\\Z0001.ACT")}));
}

// What the shutdown does, in order, as seen by its hooks.
struct ShutdownRecorder {
    std::vector<std::string> calls;
    void Attach(EngineContext& ctx)
    {
        // Each hook reads the flags at the moment it runs. The expected "before" shows
        // bCloseRequest is still false when beforeStopWait runs, even though it is true once the
        // shutdown has finished.
        ctx.beforeStopWait = [this, &ctx] {
            calls.push_back(ctx.bCloseRequest ? "before (closing)" : "before");
        };
        ctx.afterStopWait = [this, &ctx] { calls.push_back(ctx.bStopOk ? "after (stopped)" : "after"); };
        ctx.terminateProcess = [this] { calls.push_back("terminate"); };
    }
};

TEST(EngineContextShutdown, StopsTheWorkersThenEndsTheProcess)
{
    ProcessValuesGuard guard;
    // With bDebug false the shutdown ends by calling terminateProcess, which the recorder replaces
    // so that the test process keeps running.
    zendpost::Process().bDebug = false;
    SupervisedContext s;
    ShutdownRecorder recorder;
    recorder.Attach(s.ctx);
    int finished = 0;
    QObject::connect(&s.ctx, &EngineContext::shutdownFinished, [&] { ++finished; });
    s.Create();
    ASSERT_TRUE(WaitUntil([&] { return s.opdracht.starts == 1 && s.net.starts == 1; }));

    // Unload_ShutDown sets bCloseRequest and bStopMachines, waits for the workers, runs the hooks
    // in order, and emits shutdownFinished exactly once.
    s.ctx.Unload_ShutDown();
    ASSERT_TRUE(WaitUntil([&] { return finished == 1; }));

    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"before", "after (stopped)", "terminate"}));
    EXPECT_TRUE(s.ctx.bCloseRequest);
    EXPECT_TRUE(s.ctx.bStopMachines);
    EXPECT_TRUE(AllWorkersStopped(s.ctx));
    EXPECT_EQ(Count(s.ctx.DetailLines(), "All stopped!"), 1);
    EXPECT_EQ(finished, 1);
}

TEST(EngineContextShutdown, GivesUpWaitingForAWorkerThatDoesNotStop)
{
    ProcessValuesGuard guard;
    zendpost::Process().bDebug = false;
    SupervisedContext s;
    s.net.mode = StandInWorker::Mode::NeverStops;
    // shutdownWait caps how long the shutdown waits. Past it, the shutdown goes on to terminate
    // without forcing the worker: NetMachine stays running and no "timed out" line appears.
    s.ctx.shutdownWait = 200ms;
    ShutdownRecorder recorder;
    recorder.Attach(s.ctx);
    s.Create();
    ASSERT_TRUE(WaitUntil([&] { return s.net.starts == 1; }));

    s.ctx.Unload_ShutDown();
    ASSERT_TRUE(WaitUntil([&] { return !recorder.calls.empty() && recorder.calls.back() == "terminate"; }));

    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"before", "after (stopped)", "terminate"}));
    EXPECT_FALSE(s.ctx.NetMachine->Stopped());
    EXPECT_EQ(Count(s.ctx.ActivityLines(), "timed out, forced to stop: NetMachine"), 0);
}

TEST(EngineContextShutdown, ReturnsInADebugRun)
{
    ProcessValuesGuard guard;
    // In a debug run the shutdown returns after afterStopWait instead of calling terminateProcess,
    // so only two calls are recorded.
    zendpost::Process().bDebug = true;
    SupervisedContext s;
    ShutdownRecorder recorder;
    recorder.Attach(s.ctx);
    s.Create();

    s.ctx.Unload_ShutDown();
    ASSERT_TRUE(WaitUntil([&] { return recorder.calls.size() == 2; }));

    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"before", "after (stopped)"}));
    EXPECT_TRUE(s.ctx.bStopOk);
}

TEST(EngineContextShutdown, UnloadTimerFiresTheShutdownOnce)
{
    ProcessValuesGuard guard;
    zendpost::Process().bDebug = false;
    SupervisedContext s;
    ShutdownRecorder recorder;
    recorder.Attach(s.ctx);
    s.Create();
    EXPECT_FALSE(s.ctx.tmrUnload.isActive());
    // tmrUnload is idle after Create and has a 1 ms interval, so starting it runs the shutdown
    // almost at once.
    EXPECT_EQ(s.ctx.tmrUnload.interval(), 1);

    s.ctx.tmrUnload.start();
    ASSERT_TRUE(WaitUntil([&] { return !recorder.calls.empty() && recorder.calls.back() == "terminate"; }));
    // A second start after the shutdown lets the timer fire again, but terminate stays at one call
    // and the timer ends up inactive.
    s.ctx.tmrUnload.start();
    ASSERT_TRUE(WaitUntil([&] { return !s.ctx.tmrUnload.isActive(); }));
    EXPECT_EQ(std::count(recorder.calls.begin(), recorder.calls.end(), "terminate"), 1);
}

} // namespace
