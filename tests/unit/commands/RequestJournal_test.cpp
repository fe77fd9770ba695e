#include "commands/JournalView.h"
#include "commands/RequestJournal.h"

#include "TestTempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

using zendpost::RequestJournal;

namespace {

namespace fs = std::filesystem;

double Now()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

TEST(RequestJournal, KeepsOpenRequestsWithTheirDecidedItemsAcrossReopening)
{
    zendpost_test::TempDir dir;
    const fs::path file = dir.path() / "journal.db";
    std::int64_t first = 0, second = 0;
    {
        RequestJournal journal(file);
        ASSERT_TRUE(journal.IsOpen());
        first = journal.Claim("/cmd/a.ini", std::string("[OPDRACHT]\r\n\0bytes", 18));
        second = journal.Claim("/cmd/b.ini", "B");
        ASSERT_GT(second, first);
        journal.ItemDecided(first, {2, 8, "Timed out", 3, "x.txt;"});
        journal.ItemDecided(first, {2, 0, "No Errors", 1, ""}); // decided again: the last stands
    }
    // Another process (the next start) sees the same.
    RequestJournal journal(file);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    auto open = journal.OldestOpen();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->id, first);
    EXPECT_EQ(open->file, "/cmd/a.ini");
    EXPECT_EQ(open->content, std::string("[OPDRACHT]\r\n\0bytes", 18));
    EXPECT_FALSE(journal.DecidedItem(first, 1));
    const auto decided = journal.DecidedItem(first, 2);
    ASSERT_TRUE(decided);
    EXPECT_EQ(decided->resultaat, 0);
    EXPECT_EQ(decided->melding, "No Errors");
    EXPECT_EQ(journal.CountRecovery(first), 1);
    EXPECT_EQ(journal.CountRecovery(first), 2);
    EXPECT_EQ(journal.OpenFiles(), (std::vector<std::string>{"/cmd/a.ini", "/cmd/b.ini"}));

    journal.Close(first, "answered");
    open = journal.OldestOpen();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->id, second);
    journal.Unclaim(second);
    EXPECT_FALSE(journal.OldestOpen());

    // Closed requests go once older than the cut-off, open ones never.
    const std::int64_t third = journal.Claim("/cmd/c.ini", "C");
    journal.Prune(Now() + 60);
    EXPECT_FALSE(journal.DecidedItem(first, 2));
    ASSERT_TRUE(journal.OldestOpen());
    EXPECT_EQ(journal.OldestOpen()->id, third);
}

TEST(RequestJournal, ReceiveProgressCommitsFilesAndHandledIdsTogether)
{
    zendpost_test::TempDir dir;
    RequestJournal journal(dir.path() / "journal.db");
    const std::int64_t id = journal.Claim("/cmd/r.ini", "R");
    journal.AddPendingFile(id, 1, "/in/a.csv");
    journal.AddPendingFile(id, 1, "/in/b.csv");
    journal.AddPendingFile(id, 2, "/in/other.csv");
    EXPECT_EQ(journal.PendingFiles(id, 1), (std::vector<std::string>{"/in/a.csv", "/in/b.csv"}));

    journal.CommitProgress(id, 1, "a.csv;b.csv;", {{"/work/box.Dat", "<a@x>"}, {"/work/box.Dat", "<b@x>"}});
    EXPECT_TRUE(journal.PendingFiles(id, 1).empty());
    EXPECT_EQ(journal.PendingFiles(id, 2), std::vector<std::string>{"/in/other.csv"});
    journal.CommitProgress(id, 1, "c.csv;", {{"/work/box.Dat", "<c@x>"}});

    const auto progress = journal.ItemProgress(id, 1);
    EXPECT_EQ(progress.bestanden, "a.csv;b.csv;c.csv;");
    ASSERT_EQ(progress.seen.size(), 3u);
    EXPECT_EQ(progress.seen[2].second, "<c@x>");

    // Answered: nothing of the unfinished work is kept.
    journal.Close(id, "answered");
    EXPECT_TRUE(journal.ItemProgress(id, 1).bestanden.empty());
    EXPECT_TRUE(journal.PendingFiles(id, 2).empty());
}

TEST(RequestJournal, WithoutAFileNothingIsKeptAndNothingFails)
{
    RequestJournal journal({});
    EXPECT_FALSE(journal.IsOpen());
    EXPECT_EQ(journal.Claim("/cmd/a.ini", "A"), 0);
    journal.ItemDecided(0, {1, 0, "", 1, ""});
    journal.Close(0, "answered");
    EXPECT_FALSE(journal.OldestOpen());
    EXPECT_FALSE(journal.DecidedItem(0, 1));
}

} // namespace

namespace {

// Another process looks while the agent keeps its journal open: what is open with its
// outcomes and failed attempts, what was closed last first, and nothing written by looking.
TEST(JournalView, ShowsOpenAndClosedRequestsBesideTheWriter)
{
    zendpost_test::TempDir dir;
    const fs::path file = dir.path() / "journal.db";
    std::string why;
    const auto none = zendpost::ReadJournal(file, 20, why);
    ASSERT_TRUE(none) << why;
    EXPECT_TRUE(none->open.empty());
    EXPECT_FALSE(fs::exists(file)); // looking makes no journal

    RequestJournal journal(file);
    const std::int64_t a = journal.Claim("/cmd/a.ini", "A");
    const std::int64_t b = journal.Claim("/cmd/b.ini", "B");
    const std::int64_t c = journal.Claim("/cmd/c.ini", "C");
    journal.ItemDecided(a, {1, 0, "Message sent: x", 1, ""});
    journal.ItemAttemptFailed(a, 2, 1);
    journal.ItemDecided(b, {1, 64, "Execution error", 3, ""});
    journal.Close(b, "answered");
    journal.Close(c, "deadline");
    fs::path wal = file;
    wal += "-wal";
    const auto sizesBefore = std::pair(fs::file_size(file), fs::file_size(wal));

    const auto seen = zendpost::ReadJournal(file, 20, why);
    ASSERT_TRUE(seen) << why;
    ASSERT_EQ(seen->open.size(), 1u);
    EXPECT_EQ(seen->open[0].file, "/cmd/a.ini");
    EXPECT_EQ(seen->open[0].content, "A");
    ASSERT_EQ(seen->open[0].decided.size(), 1u);
    EXPECT_EQ(seen->open[0].decided.at(1).melding, "Message sent: x");
    EXPECT_EQ(seen->open[0].failed.at(2), 1);
    ASSERT_EQ(seen->answered.size(), 2u);
    EXPECT_EQ(seen->answered[0].file, "/cmd/c.ini");
    EXPECT_EQ(seen->answered[0].how, "deadline");
    EXPECT_EQ(seen->answered[1].decided.at(1).resultaat, 64);
    EXPECT_TRUE(seen->answered[1].closed.has_value());
    EXPECT_EQ(zendpost::ReadJournal(file, 1, why)->answered.size(), 1u);
    EXPECT_EQ(std::pair(fs::file_size(file), fs::file_size(wal)), sizesBefore);

    // Taken up again after a crash, the item has all its attempts again.
    journal.CountRecovery(a);
    EXPECT_TRUE(zendpost::ReadJournal(file, 20, why)->open[0].failed.empty());
    journal.ItemAttemptFailed(a, 2, 2);
    journal.Close(a, "answered");
    EXPECT_TRUE(zendpost::ReadJournal(file, 20, why)->answered[0].failed.empty());
}

TEST(JournalView, AFileThatIsNoJournalIsSaidSo)
{
    zendpost_test::TempDir dir;
    const fs::path file = dir.path() / "journal.db";
    { std::ofstream(file) << "not a database at all, not even close to one................................"; }
    std::string why;
    EXPECT_FALSE(zendpost::ReadJournal(file, 20, why));
    EXPECT_FALSE(why.empty());
}

} // namespace
