/*
 * Tests of the command-folder machine, one state per Step call from iState_. A file is claimed by
 * renaming it to .ACT, then its header, its index and one item per step are read into the shared
 * RequestList, and the file is renamed to .OUD. StateClearDir then removes old files and the
 * machine returns to StateCheckDir to look again. A new file is only taken once RequestList is
 * empty; until then each look just sleeps, so tests that take several files call
 * RequestList().ClearAll() between them. sink_ collects the action and detail lines, and context_
 * holds the properties and status panels that tests set and read back.
 */
#include "OpdrachtTestSupport.h"

#include <regex>

#include <sys/stat.h>

using namespace opdracht_test;
using zendpost::RequestList;
using S = zendpost::Opdracht_States;
using namespace std::chrono_literals;

namespace {

// Two items, the second with attempts of its own.
std::string TwoItemFile(const std::string& id)
{
    // SEND1 has no POGINGEN, so it takes the header's attempts (2, checked below); RECV1 overrides
    // that with its own 5.
    return CommandFile(id, {"[ITEMS]", "ITEM1=SEND1", "ITEM2=RECV1", "[SEND1]", "OPDRACHT=SEND_MAIL",
                            "ADRES=orders@example.org", "[RECV1]", "OPDRACHT=RECV_MAIL", "POGINGEN=5"});
}

} // namespace

// Only RequestStop leads from the start state to StateStop and logs the stop line; RequestNone and
// RequestStart both go on to look at the folder.
TEST_F(OpdrachtMachineTest, StartChecksForAStop)
{
    struct Case {
        std::int32_t request;
        S next;
        std::size_t stoppedLines;
    };
    for (const Case& c : {Case{veldar::RequestNone, S::StateCheckDir, 0}, Case{veldar::RequestStart, S::StateCheckDir, 0},
                          Case{veldar::RequestStop, S::StateStop, 1}}) {
        // Cleared for each case so that the stop-line count belongs to this request alone.
        sink_.actie.clear();
        machine_->setRequest(c.request);
        iState_ = St(S::StateStart);
        EXPECT_EQ(Step(), St(c.next)) << "request " << c.request;
        EXPECT_EQ(CountContaining(sink_.actie, "OpdrachtMachine stopped!"), c.stoppedLines) << "request " << c.request;
    }
}

// Stop and Empty are resting states: a step leaves the state unchanged and never touches a waiting
// file, the list or the log.
TEST_F(OpdrachtMachineTest, StoppedAndEmptyStatesDoNothing)
{
    WriteBytes(Cmd("x.ini"), TwoItemFile("17"));
    for (S s : {S::StateStop, S::StateEmpty}) {
        iState_ = St(s);
        EXPECT_EQ(Step(), St(s));
    }
    EXPECT_TRUE(fs::exists(Cmd("x.ini")));
    EXPECT_EQ(RequestList().Count(), 0);
    EXPECT_TRUE(sink_.actie.empty());
}

TEST_F(OpdrachtMachineTest, FileWithTwoItemsIsQueuedAndPutAside)
{
    WriteBytes(Cmd("x.ini"), TwoItemFile("17"));

    // LookAndRead returns the state reached after each step, so the expected vector below is the
    // whole path of one file from the look back to the look.
    const auto states = LookAndRead();

    // One item per step, then the rename, the clean-up and back to looking.
    const std::vector<std::int16_t> expected = {St(S::StateReadFile),  St(S::StateReadHeader), St(S::StateReadIndex),
                                                St(S::StateReadItem),  St(S::StateReadItem),   St(S::StateEndReadFile),
                                                St(S::StateClearDir),  St(S::StateCheckDir)};
    EXPECT_EQ(states, expected);

    // The file ends as .OUD, yet strCurrentFileName still holds the .ACT path under which it was
    // read.
    EXPECT_TRUE(fs::exists(Cmd("x.OUD")));
    EXPECT_FALSE(fs::exists(Cmd("x.ini")));
    EXPECT_FALSE(fs::exists(Cmd("x.ACT")));
    EXPECT_EQ(context_->strCurrentFileName(), (dir_ / "x.ACT").string());

    auto& list = RequestList();
    // One header and two children: the header is the only top-level node (first and last), and the
    // children chain through NextIndex until it returns 0.
    ASSERT_EQ(list.Count(), 3);
    const std::int32_t header = list.FirstIndex();
    EXPECT_EQ(list.LastIndex(), header);
    EXPECT_EQ(list.ChildCount(header), 2);
    const auto h = HeaderAt(header);
    EXPECT_TRUE(h.lezen_gereed);
    EXPECT_EQ(h.ID, "17");
    EXPECT_EQ(h.pogingen, 2);

    const std::int32_t first = list.FirstChildIndex(header);
    const std::int32_t second = list.NextIndex(first);
    EXPECT_EQ(list.NextIndex(second), 0);
    const auto send = ItemAt(first);
    const auto recv = ItemAt(second);
    EXPECT_EQ(send.opdracht, zendpost::OpdrTypes::Send_mail);
    EXPECT_EQ(send.adres, "orders@example.org");
    EXPECT_EQ(send.itemnaam, "x");
    EXPECT_EQ(send.pogingen, 2); // the header's attempts
    EXPECT_EQ(recv.opdracht, zendpost::OpdrTypes::Recv_mail);
    EXPECT_EQ(recv.pogingen, 5);
    // Only the header node carries a key; a child's key is empty.
    EXPECT_EQ(list.NodeKey(first), "");

    // The key: the time as dd-mm-yyyy hh:nn:ss and then its second once more as a number.
    const std::string key = list.NodeKey(header);
    std::smatch m;
    // The key ends with the seconds twice, the second time unpadded: second 9 gives ":099" and
    // second 42 gives ":4242", so both groups must hold the same number.
    ASSERT_TRUE(std::regex_match(key, m, std::regex(R"(\d\d-\d\d-\d{4} \d\d:\d\d:(\d\d)(\d{1,2}))"))) << key;
    EXPECT_EQ(std::stoi(m[1].str()), std::stoi(m[2].str())) << key;

    EXPECT_EQ(CountContaining(sink_.actie, "File Found: x.ini"), 1u);
    EXPECT_NE(LogFileText().find("\"Error 0: File Found: x.ini\";"), std::string::npos);
}

// A file with a header and no [ITEMS] still queues the header, marked as completely read, with no
// children.
TEST_F(OpdrachtMachineTest, HeaderWithoutItemsListIsQueuedWithoutChildren)
{
    WriteBytes(Cmd("solo.ini"), CommandFile("5"));

    const auto states = LookAndRead();

    EXPECT_EQ(states.back(), St(S::StateCheckDir));
    EXPECT_TRUE(fs::exists(Cmd("solo.OUD")));
    ASSERT_EQ(RequestList().Count(), 1);
    const std::int32_t header = RequestList().FirstIndex();
    EXPECT_EQ(RequestList().ChildCount(header), 0);
    EXPECT_TRUE(HeaderAt(header).lezen_gereed);
}

// ITEM1 names a section the file does not have; it is skipped, ITEM2 is still queued, and the
// header still counts as completely read.
TEST_F(OpdrachtMachineTest, ItemWithoutSectionIsPassedOver)
{
    WriteBytes(Cmd("gap.ini"), CommandFile("6", {"[ITEMS]", "ITEM1=MISSING", "ITEM2=SEND1", "[SEND1]", "OPDRACHT=SEND_FTP"}));

    LookAndRead();

    ASSERT_EQ(RequestList().Count(), 2);
    const std::int32_t header = RequestList().FirstIndex();
    ASSERT_EQ(RequestList().ChildCount(header), 1);
    EXPECT_EQ(ItemAt(RequestList().FirstChildIndex(header)).opdracht, zendpost::OpdrTypes::Send_ftp);
    EXPECT_TRUE(HeaderAt(header).lezen_gereed);
}

// Write time decides, not the name: b.ini is 120 s old against a.ini's 60 s, so B goes first.
TEST_F(OpdrachtMachineTest, OldestFileFirstAndTheNextOnlyOnceTheListIsEmpty)
{
    // "b" is listed after "a" but was written a minute earlier.
    WriteBytes(Cmd("a.ini"), CommandFile("A"));
    WriteBytes(Cmd("b.ini"), CommandFile("B"));
    SetAge(Cmd("a.ini"), 60s);
    SetAge(Cmd("b.ini"), 120s);

    LookAndRead();
    ASSERT_EQ(RequestList().Count(), 1);
    EXPECT_EQ(HeaderAt(RequestList().FirstIndex()).ID, "B");
    EXPECT_TRUE(fs::exists(Cmd("b.OUD")));
    EXPECT_TRUE(fs::exists(Cmd("a.ini")));

    // While the network machine holds the request, the machine only waits.
    for (int look = 0; look < 3; ++look) {
        machine_->WakeUp();
        EXPECT_EQ(Step(), St(S::StateCheckDir));
        EXPECT_TRUE(Sleeping());
    }
    EXPECT_TRUE(fs::exists(Cmd("a.ini")));
    EXPECT_EQ(RequestList().Count(), 1);

    // Emptying the list plays the part of the request being carried out; only after that is the
    // next file taken.
    RequestList().ClearAll();
    machine_->WakeUp();
    LookAndRead();
    ASSERT_EQ(RequestList().Count(), 1);
    EXPECT_EQ(HeaderAt(RequestList().FirstIndex()).ID, "A");
    EXPECT_TRUE(fs::exists(Cmd("a.OUD")));
}

// Both files get the same time; a.ini is taken although b.ini was written first, so creation order
// plays no part in breaking the tie.
TEST_F(OpdrachtMachineTest, EqualTimesGoToTheFirstListed)
{
    WriteBytes(Cmd("b.ini"), CommandFile("B"));
    WriteBytes(Cmd("a.ini"), CommandFile("A"));
    const auto when = fs::file_time_type::clock::now() - 300s;
    fs::last_write_time(Cmd("a.ini"), when);
    fs::last_write_time(Cmd("b.ini"), when);

    LookAndRead();

    ASSERT_EQ(RequestList().Count(), 1);
    EXPECT_EQ(HeaderAt(RequestList().FirstIndex()).ID, "A");
}

// ZENDPOST2 and ZENDPOST3 are taken. Section name, key and value are matched regardless of case
// and of spaces around the value ("lower"). ZENDPOST4 and OTHER are refused, and an AAN outside
// [OPDRACHT] does not count.
TEST_F(OpdrachtMachineTest, OnlyFilesAddressedToThisSystemAreTaken)
{
    struct Case {
        std::string name;
        std::string content;
        bool taken;
    };
    const Case cases[] = {
        {"two", CommandFile("1", {}, "ZENDPOST2"), true},
        {"three", CommandFile("2", {}, "ZENDPOST3"), true},
        {"lower", CrLf({"[opdracht]", "aan = zendpost2 ", "ID=3"}), true},
        {"other", CommandFile("4", {}, "OTHER"), false},
        {"four", CommandFile("5", {}, "ZENDPOST4"), false},
        {"elsewhere", CrLf({"[OPDRACHT]", "ID=6", "[X]", "AAN=ZENDPOST2"}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RequestList().ClearAll();
        const fs::path file = Cmd(c.name + ".ini");
        WriteBytes(file, c.content);

        LookAndRead();

        EXPECT_EQ(fs::exists(Cmd(c.name + ".OUD")), c.taken);
        EXPECT_EQ(fs::exists(file), !c.taken);
        EXPECT_EQ(RequestList().Count(), c.taken ? 1 : 0);
        // Only "other" is compared byte for byte; a file with no AAN in its header, such as
        // "elsewhere", can be rewritten by the machine, as the next test shows.
        if (!c.taken && c.name == "other") {
            EXPECT_EQ(ReadBytes(file), c.content);
        }
        // Removed so that the next case's look sees only its own file.
        fs::remove(file);
    }
}

// Neither file is taken. The file for another system stays byte for byte, and the one without an
// addressee gets an AAN line.
TEST_F(OpdrachtMachineTest, AddresseeLeftAloneAndAddedWhereMissing)
{
    const std::string other = CommandFile("1", {"[ITEMS]", "ITEM1=S", "[S]", "OPDRACHT=SEND_MAIL"}, "OTHER");
    const std::string bare = CrLf({"[OPDRACHT]", "ID=2", "VAN=ORDERS", "[ITEMS]", "ITEM1=S"});
    WriteBytes(Cmd("other.ini"), other);
    WriteBytes(Cmd("bare.ini"), bare);

    iState_ = St(S::StateCheckDir);
    // Three looks, so that the check below shows AAN is written once and not at every look.
    for (int look = 0; look < 3; ++look) {
        machine_->WakeUp();
        EXPECT_EQ(Step(), St(S::StateCheckDir)) << "look " << look;
        EXPECT_TRUE(Sleeping());
    }

    EXPECT_EQ(RequestList().Count(), 0);
    EXPECT_EQ(ReadBytes(Cmd("other.ini")), other);

    // The entry is written once, into the header section, and the file stays where it was.
    const std::string after = ReadBytes(Cmd("bare.ini"));
    const auto header = after.find("[OPDRACHT]");
    const auto items = after.find("[ITEMS]");
    const auto aan = after.find("AAN=");
    ASSERT_NE(aan, std::string::npos) << after;
    EXPECT_LT(header, aan);
    EXPECT_LT(aan, items);
    // A second search, starting after the first match, finds no further AAN.
    EXPECT_EQ(after.find("AAN=", aan + 1), std::string::npos) << after;
    EXPECT_EQ(context_->strCurrentFileName(), "");
    EXPECT_EQ(CountContaining(sink_.actie, "File Found"), 0u);
}

// A stop seen at the look or halfway through reading does not cut the file short: it is read to
// the end, renamed to .OUD and cleaned up, and only then does the machine stop.
TEST_F(OpdrachtMachineTest, StopTakesEffectAtTheCleanUp)
{
    struct Case {
        const char* name;
        // Stopping at the look logs the stop line twice; stopping while an item is read logs it
        // once.
        S stopBefore;        // the state whose step first sees the stop
        std::size_t stoppedLines;
    };
    for (const Case& c : {Case{"at the look", S::StateCheckDir, 2}, Case{"while reading", S::StateReadItem, 1}}) {
        SCOPED_TRACE(c.name);
        RequestList().ClearAll();
        sink_.actie.clear();
        machine_->setRequest(veldar::RequestNone);
        WriteBytes(Cmd("x.ini"), TwoItemFile("9"));

        iState_ = St(S::StateCheckDir);
        std::vector<std::int16_t> seen;
        // The bound of 50 steps keeps a broken machine from looping forever.
        for (int i = 0; i < 50 && iState_ != St(S::StateStop); ++i) {
            if (iState_ == St(c.stopBefore)) machine_->setRequest(veldar::RequestStop);
            seen.push_back(Step());
        }

        // Eight steps: ReadFile, ReadHeader, ReadIndex, two ReadItem, EndReadFile, ClearDir and
        // Stop.
        ASSERT_EQ(seen.size(), 8u);
        EXPECT_EQ(seen[0], St(S::StateReadFile));
        EXPECT_EQ(seen[seen.size() - 2], St(S::StateClearDir));
        EXPECT_EQ(seen.back(), St(S::StateStop));
        EXPECT_EQ(CountContaining(sink_.actie, "OpdrachtMachine stopped!"), c.stoppedLines);
        EXPECT_TRUE(fs::exists(Cmd("x.OUD")));
        ASSERT_EQ(RequestList().Count(), 3);
        EXPECT_TRUE(HeaderAt(RequestList().FirstIndex()).lezen_gereed);
        fs::remove(Cmd("x.OUD"));
    }
}

// Anything older than three days goes whatever its extension, 48 hours is young enough to stay,
// and folders stay at any age.
TEST_F(OpdrachtMachineTest, CleanUpDeletesFilesOlderThanThreeDays)
{
    WriteBytes(Cmd("old.txt"), "old");
    WriteBytes(Cmd("old.OUD"), "old");
    WriteBytes(Cmd("recent.txt"), "recent");
    fs::create_directory(Cmd("olddir"));
    SetAge(Cmd("old.txt"), 96h);
    SetAge(Cmd("old.OUD"), 96h);
    SetAge(Cmd("recent.txt"), 48h);
    SetAge(Cmd("olddir"), 96h);

    iState_ = St(S::StateClearDir);
    EXPECT_EQ(Step(), St(S::StateCheckDir));

    EXPECT_FALSE(fs::exists(Cmd("old.txt")));
    EXPECT_FALSE(fs::exists(Cmd("old.OUD")));
    EXPECT_TRUE(fs::exists(Cmd("recent.txt")));
    EXPECT_TRUE(fs::is_directory(Cmd("olddir")));
}

// Several agents on one folder: each clears its own old claims and leaves the others' for
// their agents, however old.
TEST_F(OpdrachtMachineTest, CleanUpOfAnAgentLeavesOtherAgentsClaims)
{
    // With an agent name set, claims carry it as in a.ws1.OUD, and each agent's clean-up removes
    // only its own.
    context_->OProps.strAgentName = "ws1";
    for (const char* name : {"a.ws1.OUD", "b.ws1.ACT", "c.ws2.OUD", "d.ws2.ACT", "e.OUD", "old.txt"}) {
        WriteBytes(Cmd(name), "old");
        SetAge(Cmd(name), 96h);
    }

    iState_ = St(S::StateClearDir);
    EXPECT_EQ(Step(), St(S::StateCheckDir));

    for (const char* gone : {"a.ws1.OUD", "b.ws1.ACT", "old.txt"}) EXPECT_FALSE(fs::exists(Cmd(gone))) << gone;
    // e.OUD carries no agent name and is kept even at 96 hours once an agent name is set, although
    // the single-agent clean-up above removes old.OUD.
    for (const char* kept : {"c.ws2.OUD", "d.ws2.ACT", "e.OUD"}) EXPECT_TRUE(fs::exists(Cmd(kept))) << kept;
}

// A file another agent renamed away between the look and the claim is passed over without a
// word, and nothing of it is queued.
TEST_F(OpdrachtMachineTest, AnAgentThatLosesTheRaceForAFileSaysNothing)
{
    context_->OProps.strAgentName = "ws1";
    WriteBytes(Cmd("r.ini"), TwoItemFile("R"));
    SetAge(Cmd("r.ini"), 60s);
    // beforeClaim runs between the look and the claim; renaming the file here makes another agent
    // win the race.
    worker_.beforeClaim = [&](const fs::path&) { fs::rename(Cmd("r.ini"), Cmd("r.ws2.ACT")); };

    iState_ = St(S::StateCheckDir);
    EXPECT_EQ(Step(), St(S::StateCheckDir));
    EXPECT_EQ(RequestList().Count(), 0);
    EXPECT_TRUE(fs::exists(Cmd("r.ws2.ACT")));
    EXPECT_FALSE(fs::exists(Cmd("r.ws1.ACT")));
    // Losing the race is not the "cannot be taken" case: no such line is logged.
    EXPECT_EQ(CountContaining(sink_.actie, "cannot be"), 0u);
}

// The listing of a full folder is kept from one request to the next; what happened in the
// folder meanwhile still counts: a file that went is not tried, one that came older goes first.
TEST_F(OpdrachtMachineTest, AKeptListingFollowsTheFolder)
{
    // The age is lowered before each use, so a, b, c and d are 80, 70, 60 and 50 seconds old, with
    // a the oldest.
    int age = 90;
    for (const char* name : {"a", "b", "c", "d"}) {
        WriteBytes(Cmd(std::string(name) + ".ini"), TwoItemFile(name));
        SetAge(Cmd(std::string(name) + ".ini"), std::chrono::seconds(age -= 10));
    }
    // Only the step out of the look is taken, so each call claims one file without reading it and
    // the list stays empty for the next look.
    const auto next = [&] {
        iState_ = St(S::StateCheckDir);
        return Step();
    };
    ASSERT_EQ(next(), St(S::StateReadFile));
    EXPECT_TRUE(fs::exists(Cmd("a.ACT")));

    // b.ini is gone from the kept listing's folder; c is claimed next with no complaint about b.
    fs::remove(Cmd("b.ini"));
    ASSERT_EQ(next(), St(S::StateReadFile));
    EXPECT_TRUE(fs::exists(Cmd("c.ACT")));
    EXPECT_EQ(CountContaining(sink_.actie, "cannot be"), 0u);

    // At 600 s, older.ini is older than d.ini (50 s) and is claimed before it, although it came
    // after the listing was first made.
    WriteBytes(Cmd("older.ini"), TwoItemFile("older"));
    SetAge(Cmd("older.ini"), std::chrono::seconds(600));
    ASSERT_EQ(next(), St(S::StateReadFile));
    EXPECT_TRUE(fs::exists(Cmd("older.ACT")));
    ASSERT_EQ(next(), St(S::StateReadFile));
    EXPECT_TRUE(fs::exists(Cmd("d.ACT")));
}

// The cut-off is rounded down to the minute: with the current minute M, files written at M minus 3
// days stay and files one second before that go.
TEST_F(OpdrachtMachineTest, CleanUpCutOffHasNoSeconds)
{
    using namespace std::chrono;
    // The cut-off is three days before the current minute: a file of that very minute stays,
    // one a second earlier goes. Retried when the minute turns over during the step.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto minute = floor<minutes>(system_clock::now());
        const auto cutoff = fs::file_time_type::clock::from_sys(system_clock::time_point(minute - days(3)));
        WriteBytes(Cmd("edge.txt"), "edge");
        WriteBytes(Cmd("before.txt"), "before");
        fs::last_write_time(Cmd("edge.txt"), cutoff);
        fs::last_write_time(Cmd("before.txt"), cutoff - 1s);

        iState_ = St(S::StateClearDir);
        Step();
        // If the minute changed during the step, the machine used a later cut-off than the one
        // written; the attempt is redone.
        if (floor<minutes>(system_clock::now()) != minute) continue;

        EXPECT_TRUE(fs::exists(Cmd("edge.txt")));
        EXPECT_FALSE(fs::exists(Cmd("before.txt")));
        return;
    }
    GTEST_SKIP() << "the minute kept turning over";
}

// The command folder is given as a drive path outside the scheduler folder; clean-up refuses it
// and leaves a 96-hour-old file there untouched.
TEST_F(OpdrachtMachineTest, CleanUpOnlyUnderTheSchedulerFolder)
{
    const fs::path orders = root_ / "ORDERS";
    fs::create_directories(orders);
    WriteBytes(orders / "old.txt", "old");
    SetAge(orders / "old.txt", 96h);
    context_->OProps.strLocatie_Stuurfiles = "D:\\ORDERS\\";

    iState_ = St(S::StateClearDir);
    EXPECT_EQ(Step(), St(S::StateCheckDir));

    EXPECT_TRUE(fs::exists(orders / "old.txt"));
    // The refusal is a critical error, both in the action lines and in the error log.
    EXPECT_EQ(CountContaining(sink_.actie, "Critical Error 0: Directory not cleared: D:\\ORDERS\\ in: OpdrachtMachine_Dostate(0)"),
              1u);
    EXPECT_NE(ErrorLogText().find("\"OpdrachtMachine_Dostate\";0;\"Critical Error 0: Directory not cleared: D:\\ORDERS\\\";"),
              std::string::npos)
        << ErrorLogText();
}

// Logged once when it goes missing and once when it is back, not at every look: a line a
// second would fill the disk of an unattended machine. Meanwhile status panel 3 says so.
TEST_F(OpdrachtMachineTest, MissingDirectoryIsLoggedOnceUntilItIsBack)
{
    // The folder does not exist under root_, so every look finds it missing.
    context_->OProps.strLocatie_Stuurfiles = "C:\\VELDAR32\\SCHEDULER\\NOWHERE\\";
    const std::string line = "Directory not found: C:\\VELDAR32\\SCHEDULER\\NOWHERE\\";
    const std::string back = "Directory found again: C:\\VELDAR32\\SCHEDULER\\NOWHERE\\";
    auto look = [this] {
        machine_->WakeUp();
        iState_ = St(S::StateCheckDir);
        EXPECT_EQ(Step(), St(S::StateCheckDir));
        EXPECT_TRUE(Sleeping());
    };

    // Three looks and a clean-up still give exactly one error line in the sink and one in the
    // error log.
    for (int i = 0; i < 3; ++i) look();
    iState_ = St(S::StateClearDir);
    EXPECT_EQ(Step(), St(S::StateCheckDir));
    EXPECT_EQ(CountContaining(sink_.actie, "Critical Error 0: " + line + " in: OpdrachtMachine_Dostate(0)"), 1u);
    EXPECT_EQ(Occurrences(ErrorLogText(), line), 1u);
    EXPECT_EQ(context_->StatusPanel(3), "Command folder not found: C:\\VELDAR32\\SCHEDULER\\NOWHERE\\");

    // Once the folder exists, two looks log "found again" once and status panel 3 is cleared.
    fs::create_directories(root_ / "VELDAR32" / "SCHEDULER" / "NOWHERE");
    look();
    look();
    EXPECT_EQ(CountContaining(sink_.actie, back), 1u);
    EXPECT_EQ(Occurrences(LogFileText(), back), 1u);
    EXPECT_EQ(context_->StatusPanel(3), "");

    // Gone again: said again, once.
    fs::remove(root_ / "VELDAR32" / "SCHEDULER" / "NOWHERE");
    // After it disappears again, the error is logged a second time (2 in total), once more only
    // once across two looks.
    look();
    look();
    EXPECT_EQ(Occurrences(ErrorLogText(), line), 2u);
    EXPECT_NE(context_->StatusPanel(3), "");
    EXPECT_TRUE(fs::exists(dir_));
}

// "[ OPDRACHT ]" with spaces is a header for the profile read, but not for the command-file rules.
TEST_F(OpdrachtMachineTest, FileWithoutHeaderSectionQueuesNothingAndIsPutAside)
{
    // The profile read sees the section ("[ OPDRACHT ]" names it too), the command-file
    // rules do not: the file is taken but holds no request.
    WriteBytes(Cmd("nohead.ini"), CrLf({"[ OPDRACHT ]", "AAN=ZENDPOST2", "[ITEMS]", "ITEM1=S", "[S]", "OPDRACHT=SEND_MAIL"}));
    WriteBytes(Cmd("next.ini"), CommandFile("N"));
    SetAge(Cmd("nohead.ini"), 120s);

    const auto states = LookAndRead();

    // No ReadIndex or ReadItem: the machine goes straight from the header to putting the file
    // aside.
    const std::vector<std::int16_t> expected = {St(S::StateReadFile), St(S::StateReadHeader), St(S::StateEndReadFile),
                                                St(S::StateClearDir), St(S::StateCheckDir)};
    EXPECT_EQ(states, expected);
    EXPECT_TRUE(fs::exists(Cmd("nohead.OUD")));
    EXPECT_EQ(RequestList().Count(), 0);
    // The message names the .ACT path, under which the file was read.
    EXPECT_EQ(CountContaining(sink_.actie, "No [OPDRACHT] section in " + (dir_ / "nohead.ACT").string() + ": nothing queued."), 1u);
    EXPECT_NE(LogFileText().find("\"Error 0: No [OPDRACHT] section in "), std::string::npos);

    // Nothing blocks the next request.
    LookAndRead();
    ASSERT_EQ(RequestList().Count(), 1);
    EXPECT_EQ(HeaderAt(RequestList().FirstIndex()).ID, "N");
}

// Each bad file stops the machine. The list is emptied, one critical error and one detail line are
// logged, and the file ends as .OUD. An answer is written wherever the file names where to send
// it.
TEST_F(OpdrachtMachineTest, FailureAfterQueuingEmptiesTheListAndAnswersTheRequester)
{
    struct Case {
        const char* name;
        std::string content;
        S failsIn;
        // True only where a header was already queued before the failure, so the later item steps
        // are where it fails.
        bool removalLogged;  // a header was queued and had to go again
        const char* answer;  // the result file written, nullptr when it names none
    };
    fs::create_directories(Cmd("ANSWERS"));
    const Case cases[] = {
        {"item format error",
         CommandFile("F", {"[ITEMS]", "ITEM1=S1", "ITEM2=S2", "[S1]", "OPDRACHT=SEND_MAIL", "[S2]", "a comment line"}),
         S::StateReadItem, true, "ANSWERS/F.INI"},
        {"header format error", CrLf({"[OPDRACHT]", "AAN=ZENDPOST2", "no equals sign here"}), S::StateReadHeader, false,
         nullptr},
        {"header format error with an answer",
         CrLf({"[OPDRACHT]", "AAN=ZENDPOST2", "VAN=ORDERS", "note without equals", "TERUGMELDING=.\\ANSWERS\\H.INI"}),
         S::StateReadHeader, false, "ANSWERS/H.INI"},
        {"attempts out of range", CommandFile("G", {"[ITEMS]", "ITEM1=S1", "[S1]", "POGINGEN=99999"}), S::StateReadItem,
         true, "ANSWERS/G.INI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RequestList().ClearAll();
        sink_.actie.clear();
        sink_.detail.clear();
        WriteBytes(Cmd("bad.ini"), c.content);

        iState_ = St(S::StateCheckDir);
        std::int16_t last = iState_;
        // last keeps the state whose step led to StateStop, which is the state that failed.
        for (int i = 0; i < 50 && iState_ != St(S::StateStop); ++i) {
            last = iState_;
            Step();
        }

        EXPECT_EQ(iState_, St(S::StateStop));
        EXPECT_EQ(last, St(c.failsIn));
        EXPECT_EQ(RequestList().Count(), 0);
        EXPECT_EQ(CountContaining(sink_.actie, "Critical Error "), 1u);
        EXPECT_EQ(CountContaining(sink_.actie, " in: OpdrachtMachine_Dostate(0)"), 1u);
        EXPECT_EQ(CountContaining(sink_.detail, "An unexpected error has occurred!"), 1u);
        EXPECT_EQ(CountContaining(sink_.actie, "read incompletely: removed from the list."), c.removalLogged ? 1u : 0u);
        // Logged by name, answered where it can be, and put aside: taken once, never again.
        EXPECT_EQ(CountContaining(sink_.actie, "Command file not processed: "), 1u);
        EXPECT_NE(LogFileText().find("Command file not processed: "), std::string::npos);
        EXPECT_TRUE(fs::exists(Cmd("bad.OUD")));
        EXPECT_FALSE(fs::exists(Cmd("bad.ACT")));
        if (c.answer) {
            const std::string answer = ReadBytes(dir_ / c.answer);
            // The answer is addressed to the request's VAN (ORDERS) and gives RESULTAAT as " 1".
            EXPECT_NE(answer.find("\r\nAAN=ORDERS\r\n"), std::string::npos) << answer;
            EXPECT_NE(answer.find("\r\nMELDING=Command file not processed: "), std::string::npos) << answer;
            EXPECT_NE(answer.find("\r\nRESULTAAT= 1\r\n"), std::string::npos) << answer;
            fs::remove(dir_ / c.answer);
        }
        fs::remove(Cmd("bad.OUD"));
    }

    // Restarted by its supervisor, the machine takes the next file at once.
    WriteBytes(Cmd("good.ini"), CommandFile("OK"));
    iState_ = St(S::StateStart);
    Step();
    RunCycle();
    ASSERT_EQ(RequestList().Count(), 1);
    EXPECT_EQ(HeaderAt(RequestList().FirstIndex()).ID, "OK");
}

// A non-empty folder named x.OUD blocks the final rename: the machine stops in EndReadFile, the
// file stays as .ACT and the list is emptied.
TEST_F(OpdrachtMachineTest, RefusedFinalRenameEmptiesTheList)
{
    fs::create_directories(Cmd("ANSWERS"));
    WriteBytes(Cmd("x.ini"), TwoItemFile("R"));
    // A folder in the way of the final name.
    fs::create_directories(Cmd("x.OUD") / "inside");

    iState_ = St(S::StateCheckDir);
    std::int16_t last = iState_;
    for (int i = 0; i < 50 && iState_ != St(S::StateStop); ++i) {
        last = iState_;
        Step();
    }

    EXPECT_EQ(last, St(S::StateEndReadFile));
    EXPECT_EQ(RequestList().Count(), 0);
    EXPECT_TRUE(fs::exists(Cmd("x.ACT")));
    // The failed step, and the failed rename of the refusal.
    EXPECT_EQ(CountContaining(sink_.actie, " in: OpdrachtMachine_Dostate(0)"), 2u);
    EXPECT_EQ(CountContaining(sink_.actie, "read incompletely: removed from the list."), 1u);
    EXPECT_NE(ReadBytes(Cmd("ANSWERS") / "R.INI").find("MELDING=Command file not processed: "), std::string::npos);
}

// The same request with LF, CR and CRLF line ends, each with and without a UTF-8 byte order mark:
// six files that must read alike.
TEST_F(OpdrachtMachineTest, LineEndsOfEveryKindAndAByteOrderMarkAreRead)
{
    const std::string body = "[OPDRACHT]|AAN=ZENDPOST2|ID=1|[ITEMS]|ITEM1=S|[S]|OPDRACHT=SEND_MAIL|";
    for (const std::string eol : {"\n", "\r", "\r\n"}) {
        for (const bool bom : {false, true}) {
            // A label such as "BOM, 2/13" for CRLF with a mark: the length of the line end and the
            // code of its first character.
            SCOPED_TRACE((bom ? "BOM, " : "") + std::to_string(eol.size()) + "/" + std::to_string(int(eol[0])));
            RequestList().ClearAll();
            std::string text = bom ? "\xEF\xBB\xBF" : "";
            for (char c : body) text += c == '|' ? eol : std::string(1, c);
            WriteBytes(Cmd("le.ini"), text);

            LookAndRead();

            ASSERT_EQ(RequestList().Count(), 2);
            const std::int32_t header = RequestList().FirstIndex();
            EXPECT_EQ(HeaderAt(header).ID, "1");
            EXPECT_TRUE(HeaderAt(header).lezen_gereed);
            EXPECT_EQ(ItemAt(RequestList().FirstChildIndex(header)).opdracht, zendpost::OpdrTypes::Send_mail);
            EXPECT_TRUE(fs::exists(Cmd("le.OUD")));
            fs::remove(Cmd("le.OUD"));
        }
    }
}

// A link to a file outside the folder, a folder and a pipe, all named .ini, are passed over. Each
// is logged once across three looks, and the link and its target are left as they were.
TEST_F(OpdrachtMachineTest, LinksAndOtherNonFilesArePassedOverAndLoggedOnce)
{
    const fs::path outside = root_ / "outside.txt";
    WriteBytes(outside, "precious\r\n");
    fs::create_symlink(outside, Cmd("link.ini"));
    fs::create_directory(Cmd("folder.ini"));
    ASSERT_EQ(::mkfifo(Cmd("pipe.ini").c_str(), 0600), 0);
    // A name that the Windows reading of paths would split in two.
    const std::string request = CrLf({"[OPDRACHT]", "AAN=ZENDPOST2", "[ITEMS]"});
    // The name contains a backslash; the file is logged once and left with its content unchanged.
    WriteBytes(Cmd("a\\b.ini"), request);
    fs::last_write_time(Cmd("a\\b.ini"), fs::file_time_type::clock::now() - std::chrono::seconds(60));

    iState_ = St(S::StateCheckDir);
    for (int look = 0; look < 3; ++look) {
        machine_->WakeUp();
        EXPECT_EQ(Step(), St(S::StateCheckDir));
    }

    EXPECT_EQ(ReadBytes(outside), "precious\r\n");
    EXPECT_TRUE(fs::is_symlink(Cmd("link.ini")));
    for (const char* name : {"link.ini", "folder.ini", "pipe.ini"})
        EXPECT_EQ(CountContaining(sink_.actie, "Not a regular file, passed over: " + Cmd(name).string()), 1u) << name;
    EXPECT_EQ(CountContaining(sink_.actie, "Command file name holds a \"\\\", passed over: " + Cmd("a\\b.ini").string()), 1u);
    EXPECT_EQ(ReadBytes(Cmd("a\\b.ini")), request);
    EXPECT_EQ(RequestList().Count(), 0);
}

// VAN names this system (case does not matter), so the file is refused, put aside as .OUD and not
// answered; the ANSWERS folder is never created.
TEST_F(OpdrachtMachineTest, OurOwnAnswerInTheFolderIsNeverACommand)
{
    // What a result file of ours looks like when its requester named the command folder.
    WriteBytes(Cmd("loop.ini"), CrLf({"[OPDRACHT]", "ID=9", "AAN=ZENDPOST2", "VAN=zendpost2", "[ITEMS]", "ITEM1=ITEM1",
                                      "[ITEM1]", "OPDRACHT=SEND_MAIL"}));

    LookAndRead();

    EXPECT_EQ(RequestList().Count(), 0);
    EXPECT_FALSE(fs::exists(Cmd("loop.ini")));
    EXPECT_TRUE(fs::exists(Cmd("loop.OUD")));
    EXPECT_EQ(CountContaining(sink_.actie, "Command refused, it comes from this program itself: "), 1u);
    EXPECT_FALSE(fs::exists(Cmd("ANSWERS")));
}

TEST_F(OpdrachtMachineTest, AFileIsTakenOnlyOnceItsWriterIsDone)
{
    // The machine watches the folder from its first look on.
    iState_ = St(S::StateCheckDir);
    // The first look starts the watch on the folder, so the write below happens while the folder
    // is watched.
    Step();
    const std::string text = CommandFile("W", {"[ITEMS]", "ITEM1=S", "[S]", "OPDRACHT=SEND_MAIL"});
    {
        std::ofstream half(Cmd("w.ini"), std::ios::binary);
        half << text.substr(0, text.size() / 2) << std::flush;
        // While the stream is open and the file half written, three looks leave it where it is.
        for (int look = 0; look < 3; ++look) {
            machine_->WakeUp();
            EXPECT_EQ(Step(), St(S::StateCheckDir)) << "look " << look;
        }
        EXPECT_TRUE(fs::exists(Cmd("w.ini")));
        half << text.substr(text.size() / 2);
    }
    machine_->WakeUp();
    LookAndRead();
    ASSERT_EQ(RequestList().Count(), 2);
    EXPECT_EQ(HeaderAt(RequestList().FirstIndex()).ID, "W");
}

// a.ini is the older file, but a non-empty a.ACT folder blocks its claim, so b.ini is taken
// instead.
TEST_F(OpdrachtMachineTest, AFileThatCannotBeTakenIsLoggedOnceAndTheNextGoesOn)
{
    WriteBytes(Cmd("a.ini"), CommandFile("A"));
    WriteBytes(Cmd("b.ini"), CommandFile("B"));
    SetAge(Cmd("a.ini"), 120s);
    SetAge(Cmd("b.ini"), 60s);
    // A folder that is not empty in the way of a.ACT: the rename is refused.
    fs::create_directories(Cmd("a.ACT") / "inside");

    LookAndRead();
    ASSERT_EQ(RequestList().Count(), 1);
    EXPECT_EQ(HeaderAt(RequestList().FirstIndex()).ID, "B");
    RequestList().ClearAll();
    // Three more looks try nothing new and do not repeat the "cannot be taken" line.
    for (int look = 0; look < 3; ++look) {
        machine_->WakeUp();
        LookAndRead();
    }
    EXPECT_EQ(RequestList().Count(), 0);
    EXPECT_EQ(CountContaining(sink_.actie, "Command file cannot be taken, passed over until it changes: "), 1u);

    // Once it changes it is tried again.
    fs::remove_all(Cmd("a.ACT"));
    // Rewriting a.ini counts as a change, so the file is tried again and taken once a.ACT is gone.
    WriteBytes(Cmd("a.ini"), CommandFile("A"));
    machine_->WakeUp();
    LookAndRead();
    ASSERT_EQ(RequestList().Count(), 1);
    EXPECT_EQ(HeaderAt(RequestList().FirstIndex()).ID, "A");
}

// An old .ini addressed to this system is kept. One for another system and an old .OUD are
// removed.
TEST_F(OpdrachtMachineTest, CleanUpKeepsOldCommandsWaitingForUs)
{
    // Copied with their dates (cp -p, rsync, unzip): old, but not yet read.
    WriteBytes(Cmd("waiting.ini"), CommandFile("W"));
    WriteBytes(Cmd("other.ini"), CommandFile("O", {}, "OTHER"));
    WriteBytes(Cmd("done.OUD"), CommandFile("D"));
    for (const char* name : {"waiting.ini", "other.ini", "done.OUD"}) SetAge(Cmd(name), 96h);

    iState_ = St(S::StateClearDir);
    EXPECT_EQ(Step(), St(S::StateCheckDir));

    EXPECT_TRUE(fs::exists(Cmd("waiting.ini")));
    EXPECT_FALSE(fs::exists(Cmd("other.ini")));
    EXPECT_FALSE(fs::exists(Cmd("done.OUD")));
}

namespace {

// The tray's view of the queue: waiting files and whether a request is carried out.
struct QueueSeen {
    int waiting;
    bool working;
    // Defaulted equality lets the whole sequence of views be compared in one EXPECT_EQ.
    bool operator==(const QueueSeen&) const = default;
};

// The waiting count leaves out the file being carried out and files for another system. Here it is
// 2 (b, c) after a is taken, then 3 once d arrives.
TEST_F(OpdrachtMachineTest, TheQueueCountsTheFilesWaitingBehindTheOneTaken)
{
    std::vector<QueueSeen> seen;
    QObject::connect(context_.get(), &zendpost::EngineContext::queueChanged, context_.get(),
                     [&] { seen.push_back({context_->WaitingRequests(), context_->Working()}); });
    WriteBytes(Cmd("a.ini"), CommandFile("A"));
    WriteBytes(Cmd("b.ini"), CommandFile("B"));
    WriteBytes(Cmd("c.ini"), CommandFile("C"));
    // Addressed to another system: not ours to count.
    WriteBytes(Cmd("x.ini"), CommandFile("X", {}, "ANDERS"));

    LookAndRead();
    ASSERT_EQ(RequestList().Count(), 1);
    EXPECT_EQ(context_->WaitingRequests(), 2);
    EXPECT_TRUE(context_->Working());

    // One more arrives while the request is carried out: the look that only waits counts it.
    WriteBytes(Cmd("d.ini"), CommandFile("D"));
    machine_->WakeUp();
    EXPECT_EQ(Step(), St(S::StateCheckDir));
    EXPECT_EQ(context_->WaitingRequests(), 3);

    // Done with all of them: nothing waits, nothing is carried out.
    for (const char* name : {"a.ini", "b.ini", "c.ini", "d.ini"}) fs::remove(Cmd(name));
    RequestList().ClearAll();
    machine_->WakeUp();
    LookAndRead();
    // Exactly three entries, one for each change the test makes.
    EXPECT_EQ(seen, (std::vector<QueueSeen>{{2, true}, {3, true}, {0, false}}));
}

// A refusal is signalled once, with text beginning with the .ACT file name, and the same text is
// kept among the unseen failures.
TEST_F(OpdrachtMachineTest, ARefusedRequestIsToldAsAFailure)
{
    std::vector<std::string> failed;
    QObject::connect(context_.get(), &zendpost::EngineContext::requestFailed, context_.get(),
                     [&](const QString& text) { failed.push_back(text.toStdString()); });
    WriteBytes(Cmd("bad.ini"), CommandFile("F", {"[ITEMS]", "ITEM1=S1", "[S1]", "POGINGEN=99999"}));
    iState_ = St(S::StateCheckDir);
    for (int i = 0; i < 50 && iState_ != St(S::StateStop); ++i) Step();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed.front().rfind("bad.ACT - Command file not processed: ", 0), 0u) << failed.front();
    EXPECT_EQ(context_->UnseenFailures(), failed);
}

} // namespace
