// `submit` places files into the command folder whole (a hidden temporary name first, then
// the ".ini" name in one step, never over another file) and only when every file is fine.

#include "CliTestSupport.h"

#include "cli/CommandPlacement.h"

#include <sys/stat.h>

namespace cli_test {
namespace {

// Each file is placed under its stem plus .ini whatever its own extension, so more.txt becomes
// more.ini. The bytes are unchanged and the file is readable and writable by its owner only.
TEST_F(CliTest, PlacesEachFileAndSaysWhereItsResultAppears)
{
    const fs::path a = Prepared("orders.ini", GoodRequest("17"));
    const fs::path b = Prepared("more.txt", GoodRequest("18"));
    const CliRun run = Cli({"submit", a.string(), b.string()});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_EQ(CommandFolder(), (std::vector<std::string>{"more.ini", "orders.ini"}));
    EXPECT_EQ(ReadBytes(commandDir_ / "orders.ini"), GoodRequest("17"));
    EXPECT_EQ(ReadBytes(commandDir_ / "more.ini"), GoodRequest("18"));
    struct stat st {};
    ASSERT_EQ(::stat((commandDir_ / "orders.ini").c_str(), &st), 0);
    // Only the permission bits are compared: read and write for the owner, nothing for group or
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // For orders, the output also gives the result file its request points to, under ANSWERS in
    // the command folder.
    EXPECT_NE(run.out.find("placed: " + (commandDir_ / "orders.ini").string() + "\nresult: " +
                           (commandDir_ / "ANSWERS" / "ORD17.INI").string() + "\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("placed: " + (commandDir_ / "more.ini").string() + "\n"), std::string::npos) << run.out;
}

// The bad file's AAN names another receiver. Its problem is reported on standard output with file
// and line, and the good file is not placed either.
TEST_F(CliTest, NothingIsPlacedWhenOneFileHasAProblem)
{
    const fs::path good = Prepared("good.ini", GoodRequest());
    const fs::path bad = Prepared("bad.ini", CrLf({"[OPDRACHT]", "AAN=ELSEWHERE", "[ITEMS]", "ITEM1=S", "[S]", "OPDRACHT=SEND_MAIL"}));
    const CliRun run = Cli({"submit", good.string(), bad.string()});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.out.find(bad.string() + ":2: error: AAN=ELSEWHERE"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("nothing placed"), std::string::npos);
    EXPECT_TRUE(CommandFolder().empty());
}

// orders.ini is taken, and orders-2 is taken by a file with another extension. The new file
// therefore gets orders-3.ini: a number counts as used whatever the extension.
TEST_F(CliTest, ANameInUseGetsANumberAndNothingIsReplaced)
{
    WriteBytes(commandDir_ / "orders.ini", "waiting");
    WriteBytes(commandDir_ / "orders-2.OUD", "done");
    const fs::path a = Prepared("orders.ini", GoodRequest());
    ASSERT_EQ(Cli({"submit", a.string()}).code, 0);
    // The waiting file keeps its bytes.
    EXPECT_EQ(ReadBytes(commandDir_ / "orders.ini"), "waiting");
    EXPECT_EQ(CommandFolder(), (std::vector<std::string>{"orders-2.OUD", "orders-3.ini", "orders.ini"}));
    EXPECT_EQ(ReadBytes(commandDir_ / "orders-3.ini"), GoodRequest());
}

// Submitting a file from the command folder itself ends with 1 and leaves the folder as it was.
TEST_F(CliTest, AFileAlreadyInTheCommandFolderIsNotPlacedAgain)
{
    WriteBytes(commandDir_ / "orders.ini", GoodRequest());
    const CliRun run = Cli({"submit", (commandDir_ / "orders.ini").string()});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.out.find("already in the command folder"), std::string::npos) << run.out;
    EXPECT_EQ(CommandFolder(), std::vector<std::string>{"orders.ini"});
}

TEST(CommandPlacement, NeverShowsAHalfFileUnderAnIniName)
{
    zendpost_test::TempDir dir;
    std::string why;
    // why receives the reason when placing fails. The result is the final path.
    const auto placed = zendpost::PlaceCommandFile(dir.path(), "x", "bytes", why);
    ASSERT_TRUE(placed) << why;
    EXPECT_EQ(*placed, dir.path() / "x.ini");
    // Only the final name is left; the temporary one matched no "*.ini" while it was there.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"x.ini"});

    // A folder that does not exist gives no path and a reason that names it.
    const auto nowhere = zendpost::PlaceCommandFile(dir.path() / "missing", "x", "bytes", why);
    EXPECT_FALSE(nowhere);
    EXPECT_NE(why.find("missing"), std::string::npos);
    // A Windows path becomes one name: its backslashes turn into underscores and .INI is dropped.
    EXPECT_EQ(zendpost::CommandStem("C:\\a\\b.INI"), "C:_a_b");
    // A name that is only an extension keeps its letters without the dot. A name with nothing
    // usable left becomes request.
    EXPECT_EQ(zendpost::CommandStem("/x/.ini"), "ini");
    EXPECT_EQ(zendpost::CommandStem("/x/..."), "request");
}

} // namespace
} // namespace cli_test
