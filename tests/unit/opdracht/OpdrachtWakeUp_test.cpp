// The command directory machine's sleeps are only its longest waits: a command file that
// arrives wakes it, a request it has queued completely wakes the network machine, and an item
// list of several names is read without waiting between the items.

#include "OpdrachtTestSupport.h"
#include "QtTestEnvironment.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>

namespace {

using namespace opdracht_test;
using namespace std::chrono_literals;
using S = Opdracht_States;
using zendpost::RequestList;

// The watch reports arrivals through the event loop.
[[maybe_unused]] ::testing::Environment* const qtEnvironment =
    zendpost_test::AddQtEnvironment<QApplication>("unit_opdracht");

// Turns the event loop until the condition holds; false after the cap.
template <class Pred>
bool TurnUntil(Pred done, std::chrono::milliseconds cap = 20s)
{
    QDeadlineTimer deadline(cap);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

class OpdrachtWakeUp : public OpdrachtMachineTest {
protected:
    // A sleep far longer than any test: only a wake-up ends it.
    static constexpr double kLongSleep = 600000;
};

TEST_F(OpdrachtWakeUp, ACommandFileMovedInWakesTheSleepingMachine)
{
    // A look at the empty folder starts the watch and puts the machine to sleep.
    LookAndRead();
    EXPECT_TRUE(Sleeping());
    machine_->SleepFor(kLongSleep);

    // Written aside and renamed in, as requesters do.
    WriteBytes(root_ / "aside.tmp", CommandFile("A"));
    fs::rename(root_ / "aside.tmp", Cmd("a.ini"));
    ASSERT_TRUE(TurnUntil([&] { return !Sleeping(); })) << "the arrival did not wake the machine";

    // And the file it woke for is complete at once: no 2 s wait.
    LookAndRead();
    ASSERT_EQ(RequestList().Count(), 1);
    EXPECT_EQ(HeaderAt(RequestList().FirstIndex()).ID, "A");
}

TEST_F(OpdrachtWakeUp, OnlyAClosedOrMovedInFileIsAnArrival)
{
    WriteBytes(Cmd("gone.txt"), "x");
    LookAndRead();
    machine_->SleepFor(kLongSleep);
    // A file still open for writing, and a deletion, are no arrivals.
    auto writing = std::make_unique<std::ofstream>(Cmd("half.ini"), std::ios::binary);
    *writing << CommandFile("H");
    writing->flush();
    fs::remove(Cmd("gone.txt"));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    EXPECT_TRUE(Sleeping());
    // Its writer done, the file has arrived.
    writing.reset();
    EXPECT_TRUE(TurnUntil([&] { return !Sleeping(); }));
}

TEST_F(OpdrachtWakeUp, AQueuedRequestWakesTheNetworkMachine)
{
    veldar::StateMchn net;
    context_->NetMachine = &net;
    net.SleepFor(kLongSleep);
    WriteBytes(Cmd("a.ini"), CommandFile("A", {"[ITEMS]", "ITEM1=X", "[X]", "OPDRACHT=RECV_HTTP"}));

    iState_ = St(S::StateCheckDir);
    // Until the last item is queued the request is not the network machine's yet.
    while (Step() != St(S::StateEndReadFile)) EXPECT_EQ(net.Priority(), veldar::res_Idle);
    EXPECT_EQ(net.Priority(), veldar::res_Idle);
    Step();
    EXPECT_NE(net.Priority(), veldar::res_Idle);
    context_->NetMachine = nullptr;
}

TEST_F(OpdrachtWakeUp, ItemsAreReadOneAfterTheOtherWithoutAWait)
{
    veldar::StateMchn machine;
    machine.setStepAtOnce(true);
    machine.setObjectName("OpdrachtMachine");
    context_->OpdrachtMachine = &machine;
    WriteBytes(Cmd("a.ini"), CommandFile("A", {"[ITEMS]", "ITEM1=X", "ITEM2=Y", "ITEM3=Z", "[X]", "OPDRACHT=RECV_HTTP",
                                               "[Y]", "OPDRACHT=RECV_HTTP", "[Z]", "OPDRACHT=RECV_HTTP"}));
    // A deadline far off keeps the watchdog from waking it: the machine ticks every 100 ms,
    // and a wake-up brings it back to that pace.
    machine.SetTimeOut(kLongSleep);
    machine.setPriority(veldar::res_LowPriority);
    machine.setDoState([&](std::int16_t& iState, std::int16_t& iEvent) {
        worker_.OpdrachtMachine_Dostate(iState, iEvent, *context_);
    });
    machine.smReset();
    machine.smStart();
    ASSERT_TRUE(TurnUntil([&] { return machine.State() != St(S::StateStart); }));
    // From the look that takes the file to the clean-up every step moves on or wakes the
    // machine itself, so it needs passes of the event loop, not seconds.
    const auto ready = [] {
        const auto& list = RequestList();
        return list.Count() == 4 && HeaderAt(list.FirstIndex()).lezen_gereed;
    };
    int passes = 0;
    for (; passes < 200 && !ready(); ++passes) QCoreApplication::processEvents();
    EXPECT_TRUE(ready()) << "not read after " << passes << " passes";
    ASSERT_GE(RequestList().Count(), 1);
    EXPECT_EQ(RequestList().ChildCount(RequestList().FirstIndex()), 3);
    context_->OpdrachtMachine = machine_.get();
}

} // namespace
