// The network machine's core driven step by step: taking a command from the queue, the
// request-type dispatch, the attempt accounting, the result file, the stop and auto-run
// rules, the error handler and the connect service.

#include "NetMachineTestSupport.h"

#include "RunError.h"

#include <functional>
#include <tuple>

namespace netmachine_test {
namespace {

using zendpost::Net_Svc;
using zendpost::OpdrTypes;

// ---------------------------------------------------------------- preamble and start

struct TimeOutCase {
    // Input copied into ctx().OProps before the step; the value is passed as it stands and the
    // machine reads it again on each call.
    std::int16_t iMaxTimeOutSecs;
    std::int16_t iTimeOutUserSetting;
    // Expected results; every case fits transfer = iMaxTimeOutSecs × setting ÷ 10, rounded half to
    // even, and connect = 30 + 5 × setting. For example, 600 and 3 give 180 and 45.
    std::int32_t lTransferTimeOut;
    std::int32_t lConnectTimeOut;
};

// Parameterised fixture: each TimeOutCase runs the same body with its own settings and expected
// values.
class TimeOuts : public NetMachineTest, public ::testing::WithParamInterface<TimeOutCase> {};

TEST_P(TimeOuts, AreRecomputedInSecondsOnEveryCall)
{
    const TimeOutCase& c = GetParam();
    ctx().OProps.iMaxTimeOutSecs = c.iMaxTimeOutSecs;
    ctx().OProps.iTimeOutUserSetting = c.iTimeOutUserSetting;
    // StateStop is used because a state without an arm stops without further effects, so the step
    // only runs the per-call preamble that sets the timeouts.
    state_ = S(Net_States::StateStop);
    Step();
    EXPECT_EQ(data().lTransferTimeOut, c.lTransferTimeOut);
    EXPECT_EQ(data().lConnectTimeOut, c.lConnectTimeOut);

    // A changed setting counts from the next call on.
    ctx().OProps.iTimeOutUserSetting = static_cast<std::int16_t>(c.iTimeOutUserSetting + 1);
    // Raising the setting by one must add exactly 5 to the connect timeout, so the preamble reads
    // OProps on every call and does not keep the first result.
    Step();
    EXPECT_EQ(data().lConnectTimeOut, c.lConnectTimeOut + 5);
}

// The last case, max 0 with setting 10, gives transfer 0 while connect still reaches 30 + 50 = 80.
// This shows the two timeouts come from different inputs.
INSTANTIATE_TEST_SUITE_P(Settings, TimeOuts,
                         ::testing::Values(TimeOutCase{600, 1, 60, 35}, TimeOutCase{600, 3, 180, 45},
                                           TimeOutCase{25, 1, 2, 35},  // 2.5 rounds to the even 2
                                           TimeOutCase{35, 1, 4, 35},  // 3.5 rounds to the even 4
                                           TimeOutCase{0, 10, 0, 80}));

TEST_F(NetMachineTest, FirstCallTakesTheMachineAndResetsTheServiceAndSeenList)
{
    // Two ids are seeded so that the reset to a single empty entry can be seen.
    worker().astrSeenIds = {"a", "b"};
    state_ = S(Net_States::StateStop);
    Step();
    // After the first step the worker data is marked initialised, points at the fixture's machine
    // and starts in the main service at StateRasConnect.
    EXPECT_TRUE(data().bInitialised);
    EXPECT_EQ(data().oMachine, &machine());
    EXPECT_EQ(data().iService, Net_Svc::svc_main);
    EXPECT_EQ(data().iServiceState, Net_States::StateRasConnect);
    // The reset leaves one empty string, not an empty vector.
    EXPECT_EQ(worker().astrSeenIds, std::vector<std::string>{""});

    // Only the first call does so.
    worker().astrSeenIds = {"kept"};
    // The second step leaves the changed list alone, so the reset only happens while bInitialised
    // is still false.
    Step();
    EXPECT_EQ(worker().astrSeenIds, std::vector<std::string>{"kept"});
}

TEST_F(NetMachineTest, StartResetsTheCommandFieldsAndWaitsTwoSeconds)
{
    Step(); // initialise
    auto& d = data();
    // Every field is given a non-default value so the test can tell which ones StateStart clears
    // and which it keeps.
    d.bItemPending = true;
    d.lHeaderIndex = 4;
    d.lItemIndex = 5;
    d.iMsgIndex = 6;
    d.bConnected = true;
    d.bItemOk = true;
    d.iResultaat = 8;
    d.iPogingenLeft = 2;
    d.strPopHost = d.strPopUser = d.strPopPass = "pop";
    d.strSmtpHost = d.strSmtpUser = d.strSmtpPass = "smtp";
    d.strConnection = "Office";
    d.strMelding = "old";
    d.strSmtpAuth = "True";
    // iErrorCount must survive StateStart, because the error tests rely on it counting across
    // several restarts of the same command.
    d.iErrorCount = 3;
    d.strFtpServer = "ftp.example";
    d.iFtpFileIndex = 7;

    state_ = S(Net_States::StateStart);
    Step();

    // StateStart always moves on to StateCheckOpdr in a single step.
    EXPECT_EQ(state_, S(Net_States::StateCheckOpdr));
    EXPECT_FALSE(d.bItemPending);
    EXPECT_EQ(d.lHeaderIndex, 0);
    EXPECT_EQ(d.lItemIndex, 0);
    EXPECT_EQ(d.iMsgIndex, 0);
    EXPECT_FALSE(d.bConnected);
    EXPECT_FALSE(d.bItemOk);
    EXPECT_EQ(d.iResultaat, 0);
    EXPECT_EQ(d.iPogingenLeft, 0);
    for (const std::string* text : {&d.strPopHost, &d.strPopUser, &d.strPopPass, &d.strSmtpHost, &d.strSmtpUser,
                                    &d.strSmtpPass, &d.strConnection, &d.strMelding})
        EXPECT_EQ(*text, "");
    // strSmtpAuth goes back to the text "False", not to empty like the other strings.
    EXPECT_EQ(d.strSmtpAuth, "False");
    // What lives longer than one command stays.
    EXPECT_EQ(d.iErrorCount, 3);
    EXPECT_EQ(d.strFtpServer, "ftp.example");
    EXPECT_EQ(d.iFtpFileIndex, 7);
    // The two-second wait is visible only as the machine dropping to idle priority with its
    // timeout not yet passed.
    EXPECT_EQ(machine().Priority(), veldar::res_Idle);
    EXPECT_FALSE(machine().CheckTimeout());
}

// Parameterised by raw state code instead of Net_States, so out-of-range values can be fed in.
class StatesWithoutArm : public NetMachineTest, public ::testing::WithParamInterface<std::int16_t> {};

TEST_P(StatesWithoutArm, StopTheMachine)
{
    state_ = GetParam();
    Step();
    EXPECT_EQ(state_, S(Net_States::StateStop));
    // No activity line is written, so falling into StateStop this way is silent.
    EXPECT_TRUE(ctx().ActivityLines().empty());
}

// Covers named states that have no arm as well as 72, 1000 and a negative code; each must end in
// StateStop.
INSTANTIATE_TEST_SUITE_P(Values, StatesWithoutArm,
                         ::testing::Values(S(Net_States::StateStop), S(Net_States::StateEmpty),
                                           S(Net_States::StateCheckConnect), S(Net_States::StateDisconnect),
                                           S(Net_States::StateStartSendFiles), S(Net_States::StateDeleteFiles),
                                           std::int16_t{72}, std::int16_t{1000}, std::int16_t{-7}));

// ---------------------------------------------------------------- taking a command

TEST_F(NetMachineTest, CommandPastItsDeadlineIsAnsweredWithoutBeingCarriedOut)
{
    auto header = Header("Weekly orders");
    // limiet one day in the past makes the command expired when it is taken.
    header.limiet = veldar::DateTime::now().addDays(-1);
    // Two items, so the time-limit answer must appear twice in the result file.
    Queue(header, {Item(OpdrTypes::Recv_http, 2), Item(OpdrTypes::Send_mail)});

    state_ = S(Net_States::StateCheckOpdr);
    Step();

    // The expired command is answered and removed within one step, so the machine is already back
    // at the queue.
    EXPECT_EQ(state_, S(Net_States::StateCheckOpdr));
    // Count 0: the header and both items have left the request list.
    EXPECT_EQ(zendpost::RequestList().Count(), 0);
    EXPECT_TRUE(InDetail("Start processing: Weekly orders"));
    EXPECT_TRUE(InActivity("time limit exceeded, not processed"));
    EXPECT_TRUE(InActivity("Request past its deadline, answered without processing: Weekly orders"));
    // The requester learns why nothing happened instead of waiting for ever.
    ASSERT_TRUE(std::filesystem::exists(ResultFile()));
    const std::string result = ReadBytes(ResultFile());
    const std::string answer = "\r\nMELDING=time limit exceeded, not processed\r\nRESULTAAT= 1\r\nRESULT_POG= 0\r\n";
    // Searching again from one past the first match proves a second copy, one per item. Each copy
    // reports RESULTAAT 1 and zero attempts.
    const auto first = result.find(answer);
    ASSERT_NE(first, std::string::npos) << result;
    EXPECT_NE(result.find(answer, first + 1), std::string::npos) << result;
    // The expired command produces no R1.ACT under ANSWERS.
    EXPECT_FALSE(std::filesystem::exists(root_ / "ANSWERS" / "R1.ACT"));

    // The queue is free and nothing is carried out later either.
    std::filesystem::remove(ResultFile());
    // The next step finds an empty queue and writes no new result file.
    Step();
    EXPECT_EQ(state_, S(Net_States::StateCheckOpdr));
    EXPECT_FALSE(std::filesystem::exists(ResultFile()));
}

// Parameter is a day offset for limiet; 0 means limiet is left unset.
class DeadlinesNotPassed : public NetMachineTest, public ::testing::WithParamInterface<double> {};

TEST_P(DeadlinesNotPassed, LetTheCommandStart)
{
    auto header = Header("Weekly orders");
    if (GetParam() != 0) header.limiet = veldar::DateTime::now().addDays(GetParam());
    Queue(header, {Item(OpdrTypes::Recv_http, 2)});

    state_ = S(Net_States::StateCheckOpdr);
    Step();

    // A taken command sits at StateCheckItem with the first item's 2 attempts loaded, bItemPending
    // set and lItemIndex past the header.
    EXPECT_EQ(state_, S(Net_States::StateCheckItem));
    EXPECT_EQ(data().iPogingenLeft, 2);
    EXPECT_TRUE(data().bItemPending);
    EXPECT_GT(data().lItemIndex, 0);
}

// 0: no deadline at all.
INSTANTIATE_TEST_SUITE_P(Limits, DeadlinesNotPassed, ::testing::Values(0.0, 1.0));

TEST_F(NetMachineTest, OnlyAFullyReadHeaderIsTaken)
{
    auto unread = Header("Still being read");
    // lezen_gereed false marks a header still being read, which must be skipped.
    unread.lezen_gereed = false;
    Queue(unread, {Item(OpdrTypes::check)});

    state_ = S(Net_States::StateCheckOpdr);
    Step();
    // The skipped header keeps both its entries (header plus one item gives Count 2), and the
    // machine goes idle.
    EXPECT_EQ(state_, S(Net_States::StateCheckOpdr));
    EXPECT_FALSE(data().bItemPending);
    EXPECT_EQ(zendpost::RequestList().Count(), 2);
    EXPECT_EQ(machine().Priority(), veldar::res_Idle);

    // A ready header further along the top level is found.
    const std::int32_t ready = Queue(Header("Ready"), {Item(OpdrTypes::check)});
    // The next scan takes the ready header even though the unread one comes before it.
    Step();
    EXPECT_EQ(state_, S(Net_States::StateCheckItem));
    EXPECT_EQ(data().lHeaderIndex, ready);
}

TEST_F(NetMachineTest, HeaderWithoutItemsIsFinishedAtOnce)
{
    Queue(Header("Nothing inside"));
    // Both status panels are preset so that clearing them at the end can be seen.
    ctx().SetStatusPanel(1, "progress");
    ctx().SetStatusPanel(2, "rasconnection: connected");

    state_ = S(Net_States::StateCheckOpdr);
    Step();
    // With no item, the command goes straight to StateNextItem, which finishes it on the next
    // step.
    EXPECT_EQ(state_, S(Net_States::StateNextItem));
    Step();
    EXPECT_EQ(state_, S(Net_States::StateCheckOpdr));

    EXPECT_EQ(zendpost::RequestList().Count(), 0);
    EXPECT_TRUE(InDetail("Processed: Nothing inside"));
    ASSERT_TRUE(std::filesystem::exists(ResultFile()));
    // The OPDRACHT section gets AAN and VAN entries, while ITEMS has no ITEM1 key because no item
    // existed.
    EXPECT_EQ(ResultEntry("OPDRACHT", "AAN"), "ORDERS");
    EXPECT_EQ(ResultEntry("OPDRACHT", "VAN"), "ZENDPOST2");
    EXPECT_EQ(ResultEntry("ITEMS", "ITEM1"), "<missing>");
    // Finishing a command empties panels 1 and 2.
    EXPECT_EQ(ctx().StatusPanel(1), "");
    EXPECT_EQ(ctx().StatusPanel(2), "");
}

TEST_F(NetMachineTest, NextItemWithoutACommandOnlyReturnsToTheQueue)
{
    // The receive procedure's disconnect state hands back here after an error in
    // StateCheckQuit, when no command is held.
    state_ = S(Net_States::StateNextItem);
    // StateNextItem with no pending command goes back to StateCheckOpdr without writing
    // "Processed", counting an error or creating the error log.
    Step();
    EXPECT_EQ(state_, S(Net_States::StateCheckOpdr));
    EXPECT_FALSE(InDetail("Processed: "));
    EXPECT_EQ(data().iErrorCount, 0);
    EXPECT_FALSE(std::filesystem::exists(root_ / "Zendpost_LogE.csv"));
}

// ---------------------------------------------------------------- request types

struct RefusedCase {
    OpdrTypes opdracht;
    std::int16_t pogingen;
    std::int16_t iSMSType;
    // Text expected both in the activity log and as the item's MELDING.
    const char* melding;
};

class RefusedItems : public NetMachineTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedItems, AreAnsweredWithGeneralErrorAfterAllAttempts)
{
    const RefusedCase& c = GetParam();
    // iSMSType decides whether SMS items are accepted; 0 and -1 refuse them.
    ctx().OProps.iSMSType = c.iSMSType;
    Queue(Header("Weekly orders"), {Item(c.opdracht, c.pogingen)});

    state_ = S(Net_States::StateCheckOpdr);
    Step();
    ASSERT_EQ(state_, S(Net_States::StateCheckItem));
    // A refused item goes from StateCheckItem straight to StateNextItem with bItemOk false.
    Step();
    EXPECT_EQ(state_, S(Net_States::StateNextItem));
    EXPECT_FALSE(data().bItemOk);
    // iPogingenLeft is 1 whatever pogingen was (5, 3 or 1), so the next StateNextItem ends the
    // item instead of retrying it.
    EXPECT_EQ(data().iPogingenLeft, 1);
    // A single StateNextItem step completes the one-item command and returns to the queue.
    Step();
    EXPECT_EQ(state_, S(Net_States::StateCheckOpdr));

    EXPECT_TRUE(InActivity(c.melding));
    EXPECT_TRUE(InDetail("Processed: Weekly orders"));
    EXPECT_EQ(zendpost::RequestList().Count(), 0);
    // RESULTAAT " 1" is the general error; numbers in the result file carry a leading space.
    EXPECT_EQ(ResultEntry("ITEM1", "RESULTAAT"), " 1");
    EXPECT_EQ(ResultEntry("ITEM1", "MELDING"), c.melding);
    // RESULT_POG still reports the full attempt count, for example " 5" for pogingen 5, although
    // only one pass was made.
    EXPECT_EQ(ResultEntry("ITEM1", "RESULT_POG"), " " + std::to_string(c.pogingen));
    // A refusal is not an execution error, so the error count stays 0.
    EXPECT_EQ(data().iErrorCount, 0);
}

// Unknown types include accepted enum values such as check and oogstweb, as well as the raw values
// 0 and 2048. SMS is refused only for iSMSType 0 and -1, and oogstweb stays unknown even with
// iSMSType 1.
INSTANTIATE_TEST_SUITE_P(
    Types, RefusedItems,
    ::testing::Values(RefusedCase{OpdrTypes::Recv_http, 3, 0, "Unknown request type"},
                      RefusedCase{OpdrTypes::Recv_http, 1, 0, "Unknown request type"},
                      RefusedCase{OpdrTypes::check, 5, 0, "Unknown request type"},
                      RefusedCase{OpdrTypes::oogstweb, 2, 1, "Unknown request type"},
                      RefusedCase{OpdrTypes{0}, 3, 0, "Unknown request type"},
                      RefusedCase{OpdrTypes{2048}, 3, 0, "Unknown request type"},
                      RefusedCase{OpdrTypes::Send_sms, 3, 0, "SMS not available or not activated"},
                      RefusedCase{OpdrTypes::sms, 4, 0, "SMS not available or not activated"},
                      RefusedCase{OpdrTypes::Send_sms, 2, -1, "SMS not available or not activated"}));

struct DispatchCase {
    OpdrTypes opdracht;
    std::int16_t iSMSType;
    // entry is the first state of the procedure the item type leads to; log is the detail line
    // expected on the way there.
    Net_States entry;
    const char* log;
};

class TransferItems : public NetMachineTest, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(TransferItems, GoToTheEntryStateOfTheirProcedure)
{
    const DispatchCase& c = GetParam();
    ctx().OProps.iSMSType = c.iSMSType;
    Queue(Header("Weekly orders"), {Item(c.opdracht)});

    state_ = S(Net_States::StateCheckOpdr);
    Step();
    // The first step takes the command and the second dispatches its only item.
    Step();

    EXPECT_EQ(state_, S(c.entry));
    // Before handing over, dispatch marks the item OK with iResultaat 0 and "No Errors"; a failing
    // procedure overwrites these.
    EXPECT_TRUE(data().bItemOk);
    EXPECT_EQ(data().iResultaat, 0);
    EXPECT_EQ(data().strMelding, "No Errors");
    // An Item built without an attempt number gives 3 attempts here.
    EXPECT_EQ(data().iPogingenLeft, 3);
    EXPECT_TRUE(InDetail(c.log));
}

// FTP send and receive share one entry state, as do both mail-receive types and both mail-send
// types. SMS types 1, 2 and 3 all reach the SMS procedure.
INSTANTIATE_TEST_SUITE_P(
    Types, TransferItems,
    ::testing::Values(
        DispatchCase{OpdrTypes::Send_ftp, 0, Net_States::StateStartSendFTP, "Connect to FTP server for file transfer..."},
        DispatchCase{OpdrTypes::Recv_ftp, 0, Net_States::StateStartSendFTP, "Connect to FTP server for file transfer..."},
        DispatchCase{OpdrTypes::Recv_mail, 0, Net_States::StateStartRecvMail, "Check for messages: Orders week 5"},
        DispatchCase{OpdrTypes::ophalen, 0, Net_States::StateStartRecvMail, "Check for messages: Orders week 5"},
        DispatchCase{OpdrTypes::Send_mail, 0, Net_States::StateStartSendMail, "Send messages... "},
        DispatchCase{OpdrTypes::versturen, 0, Net_States::StateStartSendMail, "Send messages... "},
        DispatchCase{OpdrTypes::Send_sms, 1, Net_States::StateStartSendSMS, "Send text message"},
        DispatchCase{OpdrTypes::sms, 2, Net_States::StateStartSendSMS, "Send text message"},
        DispatchCase{OpdrTypes::Send_sms, 3, Net_States::StateStartSendSMS, "Send text message"}));

// ---------------------------------------------------------------- attempts

struct AttemptCase {
    std::int16_t pogingen;
    std::vector<bool> outcomes; // one per attempt the procedure plays, true = success
    // Number of times the procedure's entry state is expected to be reached.
    int attempts;
    const char* result_pog;
    const char* resultaat;
    const char* melding;
};

class Attempts : public NetMachineTest, public ::testing::WithParamInterface<AttemptCase> {};

// The send procedure is played by the test: it reports each attempt and hands back.
TEST_P(Attempts, AreCountedIntoTheResult)
{
    const AttemptCase& c = GetParam();
    Queue(Header("Weekly orders"), {Item(OpdrTypes::Send_mail, c.pogingen)});

    state_ = S(Net_States::StateCheckOpdr);
    Step();
    int attempts = 0;
    // Each outcome stands for one attempt: the machine must be back at StateCheckItem and dispatch
    // to StateStartSendMail before the test plays the procedure.
    for (bool success : c.outcomes) {
        ASSERT_EQ(state_, S(Net_States::StateCheckItem));
        Step();
        ASSERT_EQ(state_, S(Net_States::StateStartSendMail));
        ++attempts;
        if (!success) {
            // A failure sets the three item fields the way a failing procedure would; a success
            // keeps the values dispatch set.
            data().bItemOk = false;
            data().iResultaat = 2;
            data().strMelding = "Not connected to Office";
        }
        // Handing back at StateNextItem is where the attempt is counted and then either retried
        // through StateCheckItem or finished.
        state_ = S(Net_States::StateNextItem);
        Step();
    }
    EXPECT_EQ(state_, S(Net_States::StateCheckOpdr));
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_EQ(ResultEntry("ITEM1", "RESULT_POG"), c.result_pog);
    EXPECT_EQ(ResultEntry("ITEM1", "RESULTAAT"), c.resultaat);
    EXPECT_EQ(ResultEntry("ITEM1", "MELDING"), c.melding);
}

// Three failures with pogingen 3 use all three attempts and keep the last failure text. A success
// on attempt 2 stops there with " 2" and " 0", so dispatch resets the item fields each attempt.
// pogingen 0 still gives one attempt.
INSTANTIATE_TEST_SUITE_P(
    Cases, Attempts,
    ::testing::Values(AttemptCase{3, {false, false, false}, 3, " 3", " 2", "Not connected to Office"},
                      AttemptCase{3, {false, true}, 2, " 2", " 0", "No Errors"},
                      AttemptCase{3, {true}, 1, " 1", " 0", "No Errors"},
                      AttemptCase{1, {false}, 1, " 1", " 2", "Not connected to Office"},
                      AttemptCase{0, {false}, 1, " 1", " 2", "Not connected to Office"}));

TEST_F(NetMachineTest, ItemsAreCarriedOutInQueueOrder)
{
    ctx().OProps.iSMSType = 0;
    Queue(Header("Two items"), {Item(OpdrTypes::Recv_http, 2), Item(OpdrTypes::Send_sms, 4)});

    state_ = S(Net_States::StateCheckOpdr);
    Step();
    Step();
    // Take, refuse item 1, then StateNextItem moves on to item 2, back at StateCheckItem.
    Step(); // first item reported
    EXPECT_EQ(state_, S(Net_States::StateCheckItem));
    // iPogingenLeft now holds the second item's 4 attempts.
    EXPECT_EQ(data().iPogingenLeft, 4);
    // Count 3: entries stay in the list until the whole command is finished.
    EXPECT_EQ(zendpost::RequestList().Count(), 3);
    // The second item, refused because iSMSType is 0, must finish the command within three more
    // steps.
    ASSERT_TRUE(StepUntil(Net_States::StateCheckOpdr, 3));

    EXPECT_EQ(ResultEntry("ITEMS", "ITEM1"), "ITEM1");
    EXPECT_EQ(ResultEntry("ITEMS", "ITEM2"), "ITEM2");
    EXPECT_EQ(ResultEntry("ITEM1", "MELDING"), "Unknown request type");
    EXPECT_EQ(ResultEntry("ITEM1", "RESULT_POG"), " 2");
    EXPECT_EQ(ResultEntry("ITEM2", "MELDING"), "SMS not available or not activated");
    EXPECT_EQ(ResultEntry("ITEM2", "RESULT_POG"), " 4");
    // Each item section also records the item's type name under OPDRACHT.
    EXPECT_EQ(ResultEntry("ITEM2", "OPDRACHT"), "SEND_SMS");
}

TEST_F(NetMachineTest, ARequestWithAFailedItemIsToldOnceWithItsFirstFailure)
{
    ctx().OProps.iSMSType = 0;
    std::vector<std::string> told;
    // Every requestFailed emission is collected so that duplicates would show.
    QObject::connect(&ctx(), &zendpost::EngineContext::requestFailed, &ctx(),
                     [&](const QString& text) { told.push_back(text.toStdString()); });
    struct Case {
        const char* what;
        bool pastDeadline;
        std::vector<zendpost::OpdrachtItem> items;
        std::vector<std::string> expected;
    };
    // With two failed items, the text carries the first failure plus "(+1)" for the other. An
    // expired request reports the time-limit text. A request with no items emits nothing.
    const Case cases[] = {
        {"two failed items", false, {Item(OpdrTypes::Recv_http, 1), Item(OpdrTypes::Send_sms, 1)},
         {"Orders - ORD17: Unknown request type (RESULTAAT=1) (+1)"}},
        {"past its deadline", true, {Item(OpdrTypes::Send_mail, 1)},
         {"Orders - ORD17: time limit exceeded, not processed (RESULTAAT=1)"}},
        {"nothing failed", false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        told.clear();
        // FailuresSeen empties the unseen list so that each case starts clean; UnseenFailures must
        // then match the signal exactly.
        ctx().FailuresSeen();
        auto header = Header("Orders");
        if (c.pastDeadline) header.limiet = veldar::DateTime::now().addDays(-1);
        Queue(header, c.items);
        state_ = S(Net_States::StateCheckOpdr);
        Step();
        ASSERT_TRUE(StepUntil(Net_States::StateCheckOpdr, 20));
        EXPECT_EQ(zendpost::RequestList().Count(), 0);
        EXPECT_EQ(told, c.expected);
        EXPECT_EQ(ctx().UnseenFailures(), c.expected);
        // The result file is removed so that the next case's file stands alone.
        std::filesystem::remove(ResultFile());
    }
}

// ---------------------------------------------------------------- stop and auto-run

TEST_F(NetMachineTest, StopIsHonouredOnlyBetweenCommands)
{
    Queue(Header("Weekly orders"), {Item(OpdrTypes::Recv_http), Item(OpdrTypes::check)});
    // A stop request is already pending before StateStart runs.
    machine().setRequest(veldar::RequestStop);

    // StateStart does not look at the request.
    state_ = S(Net_States::StateStart);
    Step();
    EXPECT_EQ(state_, S(Net_States::StateCheckOpdr));

    machine().setRequest(veldar::RequestNone);
    // The request is cleared so that the command can be taken.
    Step(); // the command is taken
    ASSERT_EQ(state_, S(Net_States::StateCheckItem));
    // Stop is requested again while the command is in progress.
    machine().setRequest(veldar::RequestStop);

    // Capped at 10 steps so that a machine that never returns cannot hang the test.
    std::vector<std::int16_t> states;
    while (state_ != S(Net_States::StateCheckOpdr) && states.size() < 10) {
        Step();
        states.push_back(state_);
    }
    // The stop does not cut the command short: item 1 is refused, item 2 is taken and refused, and
    // only then does the machine return to the queue.
    const std::vector<std::int16_t> expected{S(Net_States::StateNextItem), S(Net_States::StateCheckItem),
                                             S(Net_States::StateNextItem), S(Net_States::StateCheckOpdr)};
    EXPECT_EQ(states, expected);
    EXPECT_FALSE(InActivity("Netmachine stopped!"));
    // The command's result file exists before the stop takes effect.
    EXPECT_TRUE(std::filesystem::exists(ResultFile()));

    // Only the step from StateCheckOpdr honours the stop; it logs "Netmachine stopped!" and writes
    // an "Error 0" line to the log file.
    Step();
    EXPECT_EQ(state_, S(Net_States::StateStop));
    EXPECT_TRUE(InActivity("Netmachine stopped!"));
    EXPECT_NE(LogFile().find("\"Error 0: Netmachine stopped!\";"), std::string::npos);
}

TEST_F(NetMachineTest, AutoRunStopsAndUnloadsWhenNothingIsLeft)
{
    FakeAutoRunEvent event;
    // set true means auto-run is on.
    event.set = true;
    zendpost::Process().hAutoRunEvent = &event;

    state_ = S(Net_States::StateCheckOpdr);
    Step();
    // An empty queue with the event set is waited on once and leads to StateCheckQuit, idle and
    // without a timeout.
    EXPECT_EQ(state_, S(Net_States::StateCheckQuit));
    EXPECT_EQ(event.waits, 1);
    EXPECT_EQ(machine().Priority(), veldar::res_Idle);
    EXPECT_FALSE(machine().CheckTimeout());

    Step();
    // StateCheckQuit still finds nothing, so it stops and starts tmrUnload. The test stops the
    // timer so that it cannot fire afterwards.
    EXPECT_EQ(state_, S(Net_States::StateStop));
    EXPECT_TRUE(InActivity("Netmachine stopped application (nothing left to do)"));
    EXPECT_TRUE(ctx().tmrUnload.isActive());
    ctx().tmrUnload.stop();
}

TEST_F(NetMachineTest, CommandArrivingBeforeTheQuitIsProcessedFirst)
{
    FakeAutoRunEvent event;
    event.set = true;
    zendpost::Process().hAutoRunEvent = &event;

    state_ = S(Net_States::StateCheckOpdr);
    Step();
    ASSERT_EQ(state_, S(Net_States::StateCheckQuit));
    // A command arrives between the two steps.
    Queue(Header("Late"), {Item(OpdrTypes::Recv_http)});
    // StateCheckQuit checks the queue again and goes back to StateCheckOpdr without starting
    // tmrUnload.
    Step();
    EXPECT_EQ(state_, S(Net_States::StateCheckOpdr));
    EXPECT_FALSE(ctx().tmrUnload.isActive());
    Step();
    EXPECT_EQ(state_, S(Net_States::StateCheckItem));
}

TEST_F(NetMachineTest, WithoutAutoRunAnEmptyQueueIsLookedAtAgainAfterASecond)
{
    FakeAutoRunEvent event;
    state_ = S(Net_States::StateCheckOpdr);
    // With no event at all, the empty queue just keeps the machine at StateCheckOpdr.
    Step(); // no event at all
    EXPECT_EQ(state_, S(Net_States::StateCheckOpdr));

    zendpost::Process().hAutoRunEvent = &event;
    // An unset event is waited on once and also leaves the machine at StateCheckOpdr, idle and
    // without the unload timer.
    Step();
    EXPECT_EQ(state_, S(Net_States::StateCheckOpdr));
    EXPECT_EQ(event.waits, 1);
    EXPECT_EQ(machine().Priority(), veldar::res_Idle);
    EXPECT_FALSE(ctx().tmrUnload.isActive());
}

// ---------------------------------------------------------------- dial-up link

TEST_F(NetMachineTest, LinkIsDroppedOnceTheQueueIsEmpty)
{
    // Dial-up is replaced by a fake that records dials and hang-ups and is moved between RAS
    // states by the test.
    FakeDialUp& ras = UseFakeDialUp();
    FakeAutoRunEvent event;
    event.set = true;
    zendpost::Process().hAutoRunEvent = &event;
    ras.Move(zendpost::RASCS_Connected);

    state_ = S(Net_States::StateCheckOpdr);
    Step();
    // An open link comes before the auto-run quit.
    EXPECT_EQ(state_, S(Net_States::StateCheckRasDisconnect));
    // The event is not waited on at all: the open-link check comes first.
    EXPECT_EQ(event.waits, 0);

    // The link is hung up once, "Disconnect RAS" is logged and the machine returns to
    // StateCheckOpdr; the auto-run check waits for a later pass.
    Step();
    EXPECT_EQ(state_, S(Net_States::StateCheckOpdr));
    EXPECT_EQ(ras.hangUps, 1);
    EXPECT_TRUE(InActivity("Disconnect RAS"));
}

TEST_F(NetMachineTest, LinkStaysWhileACommandIsQueued)
{
    FakeDialUp& ras = UseFakeDialUp();
    ras.Move(zendpost::RASCS_Connected);
    Queue(Header("Arrived meanwhile"), {Item(OpdrTypes::Recv_http)});

    state_ = S(Net_States::StateCheckRasDisconnect);
    // A queued command keeps the link up.
    Step();
    EXPECT_EQ(state_, S(Net_States::StateCheckOpdr));
    EXPECT_EQ(ras.hangUps, 0);
    EXPECT_FALSE(InActivity("Disconnect RAS"));

    // A link that is already down is not hung up either.
    zendpost::RequestList().ClearAll();
    ras.Move(zendpost::RASCS_Disconnected);
    state_ = S(Net_States::StateCheckRasDisconnect);
    Step();
    EXPECT_EQ(state_, S(Net_States::StateCheckOpdr));
    EXPECT_EQ(ras.hangUps, 0);
}

class ConnectService : public NetMachineTest {
protected:
    // Initialises, names the connection and switches to Svc_Connect. state_ is the outer state,
    // which must stay unchanged while the service runs.
    void EnterService()
    {
        Step(); // initialise
        data().strConnection = "Office";
        data().iService = Net_Svc::Svc_Connect;
        state_ = S(Net_States::StateConnectPop); // where the procedure resumes
    }
};

TEST_F(ConnectService, DialsAndWaitsForTheLink)
{
    FakeDialUp& ras = UseFakeDialUp();
    // Setting 2 is set to 7 so that its reset to 0 by the dial can be seen.
    ras.SetSetting(2, 7);
    EnterService();

    // The first step dials the named connection once and moves the service to StateWaitRasConnect.
    Step();
    EXPECT_EQ(ras.dials, std::vector<std::string>{"Office"});
    EXPECT_EQ(ras.Setting(2), 0);
    EXPECT_TRUE(InActivity("connecting to Office"));
    EXPECT_EQ(data().iServiceState, Net_States::StateWaitRasConnect);
    // The dial deadline has not passed yet.
    EXPECT_FALSE(machine().CheckTimeoutA());
    EXPECT_EQ(state_, S(Net_States::StateConnectPop));

    // While dialling, the service stays Svc_Connect with the machine idle.
    Step(); // still dialling
    EXPECT_EQ(data().iService, Net_Svc::Svc_Connect);
    EXPECT_EQ(machine().Priority(), veldar::res_Idle);

    ras.Move(zendpost::RASCS_Connected);
    // On Connected, bConnected is set, the service returns to svc_main at StateRasConnect, the
    // outer state is untouched and panel 2 is updated.
    Step();
    EXPECT_TRUE(data().bConnected);
    EXPECT_EQ(data().iService, Net_Svc::svc_main);
    EXPECT_EQ(data().iServiceState, Net_States::StateRasConnect);
    EXPECT_TRUE(InActivity("connected to Office"));
    EXPECT_EQ(state_, S(Net_States::StateConnectPop));
    EXPECT_EQ(ctx().StatusPanel(2), "rasconnection: connected");
}

TEST_F(ConnectService, LinkAlreadyUpIsNotDialledAgain)
{
    FakeDialUp& ras = UseFakeDialUp();
    ras.Move(zendpost::RASCS_Connected);
    EnterService();

    // Two steps with the link already up: no dial and no "connecting to" line.
    Step();
    Step();
    EXPECT_TRUE(ras.dials.empty());
    EXPECT_FALSE(InActivity("connecting to Office"));
    EXPECT_TRUE(data().bConnected);
    EXPECT_EQ(data().iService, Net_Svc::svc_main);
}

TEST_F(ConnectService, GivesUpAfterTheDialWait)
{
    UseFakeDialUp();
    worker().dDialWaitMs = 0; // the deadline has passed at once
    EnterService();

    // The dial, then one wait step past the deadline: "timeout" is logged, the link counts as down
    // and control returns to the main service.
    Step();
    Step();
    EXPECT_FALSE(data().bConnected);
    EXPECT_EQ(data().iService, Net_Svc::svc_main);
    EXPECT_EQ(data().iServiceState, Net_States::StateRasConnect);
    EXPECT_TRUE(InActivity("timeout"));
    EXPECT_EQ(state_, S(Net_States::StateConnectPop));
}

TEST_F(ConnectService, NothingNamedToDialUsesTheNetworkAsItIsAndSaysSoOnce)
{
    FakeDialUp& ras = UseFakeDialUp();
    // Two uses show the message is logged once across them, not once per use.
    for (int use = 0; use < 2; ++use) {
        EnterService();
        // A blank name counts as nothing named.
        data().strConnection = " ";
        // One step connects without dialling.
        Step();
        EXPECT_TRUE(ras.dials.empty());
        EXPECT_TRUE(data().bConnected);
        EXPECT_EQ(data().iService, Net_Svc::svc_main);
        EXPECT_EQ(data().iServiceState, Net_States::StateRasConnect);
        EXPECT_EQ(state_, S(Net_States::StateConnectPop));
    }
    std::size_t said = 0;
    for (const auto& line : ctx().ActivityLines())
        if (line.find("No dial-up connection named: the network is used as it is") != std::string::npos) ++said;
    EXPECT_EQ(said, 1u);
}

TEST_F(ConnectService, UnknownServiceStateStopsTheMachine)
{
    UseFakeDialUp();
    EnterService();
    // A service state with no arm in the connect service stops the machine and returns to
    // svc_main.
    data().iServiceState = Net_States::StateCheckItem;
    Step();
    EXPECT_EQ(state_, S(Net_States::StateStop));
    EXPECT_EQ(data().iService, Net_Svc::svc_main);
}

TEST_F(NetMachineTest, EveryDialStateChangeShowsInPanelTwo)
{
    FakeDialUp& ras = UseFakeDialUp();
    state_ = S(Net_States::StateStop);
    // One step initialises, so that the status wiring exists.
    Step();
    // Each RAS code shows its text in panel 2; a code with no text of its own shows as its number.
    for (const auto& [code, text] : std::vector<std::pair<std::int32_t, std::string>>{
             {zendpost::RASCS_Connecting, "rasconnection: connecting..."},
             {13, "rasconnection: 13"},
             {zendpost::RASCS_Connected, "rasconnection: connected"},
             {zendpost::RASCS_Disconnected, "rasconnection: connection closed"}}) {
        ras.Move(code);
        EXPECT_EQ(ctx().StatusPanel(2), text);
    }
    // Wired once, however many calls follow.
    Step();
    Step();
    int changes = 0;
    QObject::connect(&ctx(), &zendpost::EngineContext::statusPanelChanged, [&](int panel, const QString&) {
        if (panel == 2) ++changes;
    });
    ras.Move(zendpost::RASCS_Connecting);
    // One change per move proves a single connection.
    EXPECT_EQ(changes, 1);
}

// ---------------------------------------------------------------- errors

struct ErrorCase {
    // Raw state code at which the error is raised.
    std::int16_t atEntry;
    Net_States next;
    bool bItemOk;
    std::int16_t iResultaat;
    const char* melding;
};

class ErrorHandler : public NetMachineTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorHandler, MovesToTheSafeStateOfTheStep)
{
    const ErrorCase& c = GetParam();
    Step(); // initialise
    // The beforeStep hook throws a RunError with number 5 before whatever state runs.
    worker().beforeStep = [](Net_States) { throw veldar::RunError(5, "TestSource", "Invalid procedure call"); };
    // Item fields are preset to success so that the handler's changes can be seen.
    data().bItemOk = true;
    data().iResultaat = 0;
    data().strMelding = "No Errors";

    state_ = c.atEntry;
    Step();

    EXPECT_EQ(state_, S(c.next));
    EXPECT_EQ(data().bItemOk, c.bItemOk);
    EXPECT_EQ(data().iResultaat, c.iResultaat);
    EXPECT_EQ(data().strMelding, c.melding);
    // Each handled error adds one to iErrorCount and returns the machine to the main service at
    // idle.
    EXPECT_EQ(data().iErrorCount, 1);
    EXPECT_EQ(data().iService, Net_Svc::svc_main);
    EXPECT_EQ(machine().Priority(), veldar::res_Idle);
    EXPECT_TRUE(InActivity(c.melding));
    EXPECT_TRUE(InDetail("An unexpected error has occurred!"));

    const std::string errorLog = ErrorLogFile();
    // rfind at position 0 checks that the error log begins with the source name.
    EXPECT_EQ(errorLog.rfind("\"TestSource\";", 0), 0u) << errorLog;
    // The log line holds the procedure name, 0 and "Critical Error 5: " plus the melding, and ends
    // with CRLF.
    EXPECT_NE(errorLog.find(std::string(";\"NetMachine_Dostate\";0;\"Critical Error 5: ") + c.melding + "\";\r\n"),
              std::string::npos)
        << errorLog;
}

// The melding is a prefix plus the error description in brackets. For the kKept states, the
// existing strMelding is kept with the description appended and iResultaat left 0.
constexpr const char* kMain = "Execution error in NetMachine(Invalid procedure call)";
constexpr const char* kFtp = "Execution Error in Netmachine(Invalid procedure call)";
constexpr const char* kKept = "No Errors(Invalid procedure call)";

// Codes are grouped by step: some stop with the item still OK, others go to the POP, SMTP or FTP
// disconnect state and fail the item, and some go to StateNextItem keeping bItemOk but setting 64.
INSTANTIATE_TEST_SUITE_P(
    States, ErrorHandler,
    ::testing::Values(ErrorCase{1, Net_States::StateStop, true, 64, kMain},
                      ErrorCase{2, Net_States::StateStop, true, 64, kMain},
                      ErrorCase{5, Net_States::StateStop, true, 64, kMain},
                      ErrorCase{6, Net_States::StateStop, true, 64, kMain},
                      ErrorCase{7, Net_States::StateDisconnPOP, false, 64, kMain},
                      ErrorCase{12, Net_States::StateDisconnPOP, false, 64, kMain},
                      ErrorCase{25, Net_States::StateDisconnPOP, false, 64, kMain},
                      ErrorCase{16, Net_States::StateDisconnectSMTP, false, 64, kMain},
                      ErrorCase{18, Net_States::StateDisconnectSMTP, false, 64, kMain},
                      ErrorCase{20, Net_States::StateDisconnectSMTP, false, 64, kMain},
                      ErrorCase{24, Net_States::StateDisconnectSMTP, false, 64, kMain},
                      ErrorCase{13, Net_States::StateNextItem, true, 64, kMain},
                      ErrorCase{19, Net_States::StateNextItem, true, 64, kMain},
                      ErrorCase{31, Net_States::StateNextItem, true, 64, kMain},
                      ErrorCase{27, Net_States::StateDisconnectFTP, false, 64, kFtp},
                      ErrorCase{30, Net_States::StateDisconnectFTP, false, 64, kFtp},
                      ErrorCase{32, Net_States::StateDisconnectFTP, false, 64, kFtp},
                      ErrorCase{41, Net_States::StateDisconnectFTP, false, 64, kFtp},
                      ErrorCase{26, Net_States::StateStop, true, 0, kKept},
                      ErrorCase{42, Net_States::StateStop, true, 0, kKept},
                      ErrorCase{43, Net_States::StateStop, true, 0, kKept},
                      ErrorCase{44, Net_States::StateStop, true, 0, kKept},
                      ErrorCase{45, Net_States::StateStop, true, 0, kKept},
                      ErrorCase{55, Net_States::StateStop, true, 0, kKept}));

TEST_F(NetMachineTest, ErrorInsideTheConnectServiceReturnsToTheMainService)
{
    UseFakeDialUp();
    Step(); // initialise
    data().iService = Net_Svc::Svc_Connect;
    data().iServiceState = Net_States::StateWaitRasConnect;
    data().bItemOk = true;
    // With oMachine nulled, the next use of the machine inside the connect service raises an
    // error.
    data().oMachine = nullptr; // every use of the machine now fails
    state_ = S(Net_States::StateCheckConnectPop);

    Step();

    // An error in Svc_Connect goes to the disconnect state chosen for StateCheckConnectPop, fails
    // the item and resets the service.
    EXPECT_EQ(state_, S(Net_States::StateDisconnPOP));
    EXPECT_EQ(data().iService, Net_Svc::svc_main);
    EXPECT_EQ(data().iServiceState, Net_States::StateRasConnect);
    EXPECT_FALSE(data().bItemOk);
    EXPECT_EQ(data().strMelding.rfind("Execution error in NetMachine(", 0), 0u);
    EXPECT_EQ(data().iErrorCount, 1);
}

TEST_F(NetMachineTest, SixthErrorOfACommandWritesTooManyErrorsAndStops)
{
    Queue(Header("Weekly orders"), {Item(OpdrTypes::Recv_http, 2), Item(OpdrTypes::check, 2)});
    // Every StateCheckItem throws, so each pass over the command fails.
    worker().beforeStep = [](Net_States state) {
        if (state == Net_States::StateCheckItem) throw veldar::RunError(5, "TestSource", "Invalid procedure call");
    };

    // Each error stops the machine; the supervision starts it again from StateStart.
    for (int error = 1; error <= 6; ++error) {
        SCOPED_TRACE("error " + std::to_string(error));
        state_ = S(Net_States::StateStart);
        // StateStart and StateCheckOpdr take the same still-queued command again.
        Step();
        Step();
        ASSERT_EQ(state_, S(Net_States::StateCheckItem));
        Step();
        EXPECT_EQ(state_, S(Net_States::StateStop));
        if (error < 6) {
            EXPECT_EQ(data().iErrorCount, error);
            // For the first five errors, no result file is written and all three entries stay
            // queued for another try.
            EXPECT_FALSE(std::filesystem::exists(ResultFile()));
            EXPECT_EQ(zendpost::RequestList().Count(), 3);
        }
    }

    // The sixth error resets the counter to 0 and answers the command. The failing item gets "Too
    // many errors!"; item 2 never ran, so it gets RESULTAAT " 0" and no MELDING.
    EXPECT_EQ(data().iErrorCount, 0);
    EXPECT_TRUE(InActivity("Too many errors!"));
    EXPECT_EQ(zendpost::RequestList().Count(), 0);
    EXPECT_EQ(ResultEntry("ITEM1", "RESULTAAT"), " 1");
    EXPECT_EQ(ResultEntry("ITEM1", "MELDING"), "Too many errors!");
    EXPECT_EQ(ResultEntry("ITEM2", "RESULTAAT"), " 0");
    EXPECT_EQ(ResultEntry("ITEM2", "MELDING"), "<missing>");

    // The next command counts from 0 again.
    Queue(Header("Next", "R2.INI"), {Item(OpdrTypes::Recv_http)});
    state_ = S(Net_States::StateStart);
    Step();
    Step();
    Step();
    // Its first error gives 1, confirming the count was reset.
    EXPECT_EQ(data().iErrorCount, 1);
}

TEST_F(NetMachineTest, FinishedCommandClearsTheErrorCount)
{
    Queue(Header("Weekly orders"), {Item(OpdrTypes::Recv_http)});
    int failures = 2;
    worker().beforeStep = [&failures](Net_States state) {
        // Only the first two StateCheckItem passes fail. A plain std::runtime_error is counted
        // too, and its text goes into the melding.
        if (state == Net_States::StateCheckItem && failures-- > 0) throw std::runtime_error("disk full");
    };
    for (int i = 0; i < 2; ++i) {
        state_ = S(Net_States::StateStart);
        // Each failing pass ends in StateStop within four steps.
        ASSERT_TRUE(StepUntil(Net_States::StateStop, 4));
    }
    EXPECT_EQ(data().iErrorCount, 2);
    EXPECT_TRUE(InActivity("Execution error in NetMachine(disk full)"));

    state_ = S(Net_States::StateStart);
    Step();
    Step();
    ASSERT_EQ(state_, S(Net_States::StateCheckItem));
    // The third pass completes the command, which brings iErrorCount back to 0.
    ASSERT_TRUE(StepUntil(Net_States::StateCheckOpdr, 3));
    EXPECT_EQ(data().iErrorCount, 0);
    EXPECT_EQ(ResultEntry("ITEM1", "MELDING"), "Unknown request type");
}

TEST_F(NetMachineTest, AnEmptiedListWakesTheCommandMachine)
{
    // However the request leaves the list, the command directory machine is told at once
    // instead of finding out at the end of its sleep.
    struct Case { const char* what; bool pastDeadline; };
    for (const Case c : {Case{"answered", false}, Case{"past its deadline", true}}) {
        SCOPED_TRACE(c.what);
        // A separate machine is registered as the command directory machine and put to sleep.
        veldar::StateMchn opdracht;
        ctx().OpdrachtMachine = &opdracht;
        // The long sleep means only an explicit wake can lift it from idle.
        opdracht.SleepFor(600000);
        auto header = Header("Request");
        if (c.pastDeadline) header.limiet = veldar::DateTime::now().addDays(-1);
        Queue(header, {Item(OpdrTypes::Recv_http, 1)});

        state_ = S(Net_States::StateCheckOpdr);
        Step();
        // It must stay idle on every step while the list still has entries.
        while (zendpost::RequestList().Count() > 0) {
            EXPECT_EQ(opdracht.Priority(), veldar::res_Idle) << "woken while the request was still there";
            Step();
        }
        // Once the list empties, it is no longer idle, both for an answered request and for an
        // expired one.
        EXPECT_NE(opdracht.Priority(), veldar::res_Idle);
        // The pointer is cleared before the local machine goes out of scope.
        ctx().OpdrachtMachine = nullptr;
    }
}

} // namespace
} // namespace netmachine_test
