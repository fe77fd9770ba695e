#include "engine/RequestJournal.h"

#include "TestTempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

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
