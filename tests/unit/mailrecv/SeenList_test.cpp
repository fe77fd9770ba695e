#include "network/SeenList.h"

#include "TestFiles.h"
#include "TestTempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using zendpost_test::ReadBytes;
using zendpost_test::TempDir;
using zendpost_test::WriteFile;
using namespace zendpost;

using Ids = std::vector<std::string>;

class SeenList : public ::testing::Test {
protected:
    TempDir tmp;
    std::string file = (tmp.path() / "pop.example.com_orders.Dat").string();
    Ids ids;
};

TEST_F(SeenList, WithoutFileTheListHoldsOneEmptyEntry)
{
    ids = {"<old@x>"};
    NetMachine_Seen_Load(ids, file);
    EXPECT_EQ(ids, Ids{""});
    EXPECT_FALSE(NetMachine_Seen_Contains(ids, ""));
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(SeenList, AddWritesEachNewIdentifierOnItsOwnLine)
{
    NetMachine_Seen_Load(ids, file);
    NetMachine_Seen_Add(ids, file, "<a@x>");
    NetMachine_Seen_Add(ids, file, "<b@x>");
    NetMachine_Seen_Add(ids, file, "<a@x>"); // already there
    NetMachine_Seen_Add(ids, file, "");      // nothing to keep

    EXPECT_EQ(ReadBytes(file), "\r\n<a@x>\r\n<b@x>");
    EXPECT_EQ(ids, (Ids{"", "<a@x>", "<b@x>"}));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    Ids again;
    NetMachine_Seen_Load(again, file);
    EXPECT_EQ(again, ids);
}

TEST_F(SeenList, ContainsNeedsTheExactText)
{
    ids = {"", "<a@x>", "", "<B@x>"};
    EXPECT_TRUE(NetMachine_Seen_Contains(ids, "<a@x>"));
    EXPECT_TRUE(NetMachine_Seen_Contains(ids, "<B@x>"));
    EXPECT_FALSE(NetMachine_Seen_Contains(ids, "<b@x>"));
    EXPECT_FALSE(NetMachine_Seen_Contains(ids, " <a@x>"));
    EXPECT_FALSE(NetMachine_Seen_Contains(ids, ""));
}

TEST_F(SeenList, CompactDropsEmptiesAndDuplicates)
{
    WriteFile(file, "\r\n<a@x>\r\n<gone@x>\r\n<b@x>");
    ::chmod(file.c_str(), 0644);
    NetMachine_Seen_Load(ids, file);
    ASSERT_EQ(ids, (Ids{"", "<a@x>", "<gone@x>", "<b@x>"}));
    // As the header listing leaves it: the message that left the server is emptied.
    ids[2].clear();
    ids.push_back("<a@x>");

    NetMachine_Seen_Compact(ids, file);

    EXPECT_EQ(ReadBytes(file), "\r\n<a@x>\r\n<b@x>");
    EXPECT_EQ(ids, (Ids{"", "<a@x>", "<b@x>"}));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

TEST_F(SeenList, CompactOfAnEmptyListRemovesTheFile)
{
    WriteFile(file, "\r\n<gone@x>");
    NetMachine_Seen_Load(ids, file);
    ids[1].clear();
    NetMachine_Seen_Compact(ids, file);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(ids, Ids{""});
}

TEST_F(SeenList, AddThatCannotBeWrittenThrowsAndKeepsTheListAsItWas)
{
    const std::string nowhere = (tmp.path() / "missing" / "list.Dat").string();
    ids = {""};
    EXPECT_ANY_THROW(NetMachine_Seen_Add(ids, nowhere, "<a@x>"));
    EXPECT_EQ(ids, Ids{""});
}

} // namespace
