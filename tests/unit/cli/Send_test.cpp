// `send` writes a correct one-item command file with a folder of its own; usage errors end
// with 2 and the usage, before anything is made.

#include "CliTestSupport.h"

#include "cli/CliSend.h"
#include "cli/CommandCheck.h"
#include "commands/CommandFile.h"
#include "commands/ResultFile.h"
#include "settings/Zendpost_Props.h"

namespace cli_test {
namespace {

// The text SendCommandText writes is checked and then read back with the same reader used for
// incoming command files, so the writer and the reader must agree on every key.
TEST(SendCommand, ReadsBackAsTheMailItWasAskedFor)
{
    zendpost::SendOptions o;
    o.to = {"a@example.com", "b@example.com"};
    o.cc = {"c@example.com"};
    o.bcc = {"d@example.com"};
    o.subject = "Stock [week 5]";
    o.html = true;
    o.zip = true;
    const fs::path folder = "/home/anna/VELDAR32/ZENDPOST/SEND/send-1";
    zendpost::Zendpost_Props props;
    props.strLocatie_Stuurfiles = "C:\\VELDAR32\\SCHEDULER\\ZENDPOST\\";
    // With both flags true, the item names the folder's body.html (html is set) and every file of
    // its att folder. With both false, further down, neither is named.
    const std::string text = zendpost::SendCommandText(o, "send-1", folder, true, true);
    const auto checked = zendpost::CheckCommandContent(text, "send-1.ini", props);
    EXPECT_TRUE(checked.ok());
    ASSERT_TRUE(checked.header);
    EXPECT_EQ(checked.header->ID, "send-1");
    // The header description is the subject behind a fixed prefix, and the brackets of the subject
    // pass through untouched.
    EXPECT_EQ(checked.header->omschrijving, "zendpost send: Stock [week 5]");
    // The result file lies in the send's own folder, not in the props' folder.
    EXPECT_EQ(zendpost::ResultFileOf(*checked.header, props), folder / "RESULT.INI");
    ASSERT_EQ(checked.items.size(), 1u);
    // The written item is looked up under the section name MAIL.
    const auto read = zendpost::LeesOpdrachtItem(zendpost::CommandFileLines(text), "MAIL", "send-1.ini", 0, props);
    ASSERT_TRUE(read);
    const zendpost::OpdrachtItem& item = *read;
    EXPECT_EQ(item.opdracht, zendpost::OpdrTypes::Send_mail);
    // The two recipients are joined with ';' into one address value.
    EXPECT_EQ(item.adres, "a@example.com;b@example.com");
    EXPECT_EQ(item.CC, "c@example.com");
    EXPECT_EQ(item.BCC, "d@example.com");
    EXPECT_EQ(item.onderwerp, "Stock [week 5]");
    EXPECT_EQ(item.body, (folder / "body.html").string());
    EXPECT_EQ(item.bestand, (folder / "att" / "*.*").string());
    EXPECT_EQ(item.type, zendpost::SendMailType::HTML);
    EXPECT_EQ(item.zip, zendpost::MailZip::Ja);

    // Without body, attachments or copies nothing of them is named.
    zendpost::SendOptions plain;
    plain.to = {"a@example.com"};
    const std::string bareText = zendpost::SendCommandText(plain, "send-2", folder, false, false);
    EXPECT_TRUE(zendpost::CheckCommandContent(bareText, "send-2.ini", props).ok());
    const auto bare = zendpost::LeesOpdrachtItem(zendpost::CommandFileLines(bareText), "MAIL", "send-2.ini", 0, props);
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->body);
    EXPECT_FALSE(bare->bestand);
    EXPECT_FALSE(bare->CC);
    EXPECT_FALSE(bare->onderwerp);
    // Without html set, the mail type stays Standaard.
    EXPECT_EQ(bare->type, zendpost::SendMailType::Standaard);
}

// The body comes from standard input through "-". The body and the attachment are both copied byte
// for byte into a folder under SEND.
TEST_F(CliTest, SendPlacesARequestWithItsOwnFolder)
{
    const fs::path attachment = Prepared("prices.csv", "a;b\r\n");
    const CliRun run = Cli({"send", "--to", "a@example.com", "b@example.com", "--subject=Prices", "--body", "-",
                         "--attach", attachment.string()},
                        "Dear customer,\nthe prices.\n");
    ASSERT_EQ(run.code, 0) << run.err;
    const std::vector<std::string> placed = CommandFolder();
    ASSERT_EQ(placed.size(), 1u);
    // The placed command file's stem also names its send folder, which is how the test finds that
    // folder.
    const std::string stem = fs::path(placed[0]).stem().string();
    const fs::path own = workDir_ / "SEND" / stem;
    // The LF line ends of standard input are kept as given.
    EXPECT_EQ(ReadBytes(own / "body.txt"), "Dear customer,\nthe prices.\n");
    EXPECT_EQ(ReadBytes(own / "att" / "prices.csv"), "a;b\r\n");
    // Standard output gives the placed file and then where its result will appear, one per line.
    EXPECT_EQ(run.out, "placed: " + (commandDir_ / placed[0]).string() + "\nresult: " + (own / "RESULT.INI").string() + "\n");
    // The placed file is fed back to check, which must find no problem.
    EXPECT_EQ(Cli({"check", (commandDir_ / placed[0]).string()}).code, 0);
}

// The folders of answered sends go after three days; a send still waiting keeps its folder.
TEST_F(CliTest, SendClearsAwayTheFoldersOfSendsAnsweredLongAgo)
{
    const fs::path sends = workDir_ / "SEND";
    // Gives the time n days before now on the file clock, used to age the files below.
    const auto days = [](int n) { return fs::file_time_type::clock::now() - std::chrono::hours(24 * n); };
    for (const char* name : {"old", "recent", "waiting"}) fs::create_directories(sends / name);
    // old gets a RESULT.INI four days old and recent one two days old. waiting has no RESULT.INI,
    // only a body nine days old.
    WriteBytes(sends / "old" / "RESULT.INI", "[OPDRACHT]\r\n");
    fs::last_write_time(sends / "old" / "RESULT.INI", days(4));
    WriteBytes(sends / "recent" / "RESULT.INI", "[OPDRACHT]\r\n");
    fs::last_write_time(sends / "recent" / "RESULT.INI", days(2));
    WriteBytes(sends / "waiting" / "body.txt", "x");
    fs::last_write_time(sends / "waiting" / "body.txt", days(9));
    // The folder's own time is aged too, so an old folder without a RESULT.INI is shown to stay.
    fs::last_write_time(sends / "waiting", days(9));

    // The clearing runs as part of an ordinary send.
    ASSERT_EQ(Cli({"send", "--to", "a@example.com"}).code, 0);
    EXPECT_FALSE(fs::exists(sends / "old"));
    EXPECT_TRUE(fs::exists(sends / "recent" / "RESULT.INI"));
    EXPECT_TRUE(fs::exists(sends / "waiting" / "body.txt"));
}

TEST_F(CliTest, SendThatCannotBeMadeLeavesNothing)
{
    // A missing attachment ends with 1 and names the file. Neither a command file nor anything
    // under SEND may be left behind.
    const CliRun run = Cli({"send", "--to", "a@example.com", "--attach", (dir_.path() / "missing.pdf").string()});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("missing.pdf"), std::string::npos);
    EXPECT_TRUE(CommandFolder().empty());
    // SEND may be absent, or present but empty.
    EXPECT_FALSE(fs::exists(workDir_ / "SEND") && !fs::is_empty(workDir_ / "SEND"));

    // With the command folder gone, the send ends with 1 and says the folder is not there.
    fs::remove_all(commandDir_);
    const CliRun noFolder = Cli({"send", "--to", "a@example.com"});
    EXPECT_EQ(noFolder.code, 1);
    EXPECT_NE(noFolder.err.find("is not there"), std::string::npos);
}

TEST_F(CliTest, UsageErrorsEndWithTwoAndTheUsage)
{
    // These are all usage errors: missing files or recipients, an option without its value, an
    // unknown option, a stray word, a --wait that is negative or not a number, and a subject with
    // a line break.
    const std::vector<std::vector<std::string>> wrong = {
        {"check"},
        {"submit"},
        {"check", "--fast", "a.ini"},
        {"send"},
        {"send", "--subject", "x"},
        {"send", "--to"},
        {"send", "--to", "a@example.com", "--subject"},
        {"send", "--to", "a@example.com", "--wait=soon"},
        {"send", "--to", "a@example.com", "--wait=-1"},
        {"send", "--to", "a@example.com", "--colour"},
        {"send", "stray", "--to", "a@example.com"},
        {"send", "--to", "a@example.com", "--subject", "two\nlines"},
        {"status", "--xml"},
    };
    for (const auto& args : wrong) {
        SCOPED_TRACE(args.size() > 1 ? args[0] + " " + args[1] : args[0]);
        const CliRun run = Cli(args);
        EXPECT_EQ(run.code, 2);
        // Usage goes to standard error and includes the check line whichever command was wrong.
        // Standard output stays empty.
        EXPECT_NE(run.err.find("usage: zendpost check FILE..."), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // None of the wrong calls may have placed a file.
    EXPECT_TRUE(CommandFolder().empty());
    // --help is no error: it ends with 0 and prints to standard output.
    const CliRun help = Cli({"send", "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("10 + RESULTAAT"), std::string::npos);
}

} // namespace
} // namespace cli_test
