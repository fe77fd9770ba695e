// Mail receive through the real program over IMAP (Receive_Protocol=IMAP) and with OAuth2
// tokens from a token command, against the dovecot peer and its introspection endpoint.

#include "MailReceiveSupport.h"

#include <gtest/gtest.h>

#include <regex>

namespace mailrecv_test {
namespace {

using mailtest::Mailbox;
using mailtest::Peers;
using mailtest::ReadBytes;
using mailtest::WriteBytes;

// The subjects of the messages stored in a folder of the mailbox, sorted.
std::vector<std::string> SubjectsIn(const Mailbox& mailbox, const std::string& folder = "")
{
    std::vector<std::string> subjects;
    for (const auto& stored : mailbox.StoredIn(folder)) {
        std::smatch m;
        // Only the first "Subject: " match in each stored text is taken, up to the line end; a
        // stored message without one adds no entry, so the result can be shorter than the stored
        // count.
        if (std::regex_search(stored.text, m, std::regex("Subject: ([^\r\n]*)"))) subjects.push_back(m[1]);
    }
    // Sorting makes the comparisons independent of the order the server returns the messages in.
    std::sort(subjects.begin(), subjects.end());
    return subjects;
}

// Each test gets a fresh mailbox from the peers and its own drive root. Settings must be written
// before RunAuto, and RunAuto before the answer, seen file or trace is read.
class MailReceiveImap : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_PEERS();
        mailbox = std::make_unique<Mailbox>(peers);
    }

    void Drop(const Mail& mail) { mailbox->Drop(mail.Bytes()); }
    // IMAP and ExtraLog come first and the test's own lines follow them. DriveRoot::Settings puts
    // peers.imap into its POP3_Port key, so the POP3 keys carry the IMAP account here.
    void Settings(const std::vector<std::string>& more = {})
    {
        std::vector<std::string> lines = {"Receive_Protocol=IMAP", "ExtraLog=JA"};
        lines.insert(lines.end(), more.begin(), more.end());
        root.Settings(peers.imap, mailbox->user(), peers.password, lines);
    }
    std::string SeenFile(const std::string& folder = "INBOX") const
    {
        return root.Work("127.0.0.1_" + mailbox->user() + "_IMAP_" + folder + ".Dat");
    }
    std::vector<std::string> SeenEntries(const std::string& folder = "INBOX") const
    {
        std::vector<std::string> entries;
        // Blank lines are dropped, so a trailing newline does not count as an entry.
        for (const std::string& line : mailtest::Lines(SeenFile(folder)))
            if (!line.empty()) entries.push_back(line);
        return entries;
    }

    // Declared before mailbox because SetUp builds the mailbox from the peers.
    Peers peers;
    std::unique_ptr<Mailbox> mailbox;
    DriveRoot root;
};

TEST_F(MailReceiveImap, StoresWhatMatchesAndExpungesOnlyThat)
{
    Drop({.subject = "Order 1", .id = "order1@supplier.example", .attachments = {{"order1.csv", "4711;12"}}});
    Drop({.subject = "Newsletter", .id = "news@other.example", .from = "news@other.example", .attachments = {}});
    Drop({.subject = "Order 2", .id = "order2@supplier.example", .body = "EDI BODY", .attachments = {}});
    // Marked deleted by another mail program and not ours: it must survive our expunge.
    mailbox->DropFlagged(Mail{.subject = "Foreign", .id = "f@other.example", .from = "x@other.example"}.Bytes(), "T");
    Settings();
    root.Command("R1", {{"MAIL", {"OPDRACHT=RECV_MAIL", "LOCATIE=C:\\IN\\", "ZENDER=supplier.example",
                                  "VERWIJDER=JA", "ACTIE=OPSLAAN"}}});

    // True only when the program ended by itself with exit code 0. The item results are checked
    // separately.
    ASSERT_TRUE(root.RunAuto()) << root.Diagnostics();

    const auto item = root.Item("R1", 1);
    // The leading space belongs to the value, because Section keeps everything after '='.
    EXPECT_EQ(item.at("RESULTAAT"), " 0") << root.Diagnostics();
    EXPECT_EQ(item.at("MELDING"), "No Errors");
    // Order 1 yields its attachment. Order 2 has none, so its body is stored under a name built
    // from its Message-ID.
    EXPECT_EQ(Files(item), (std::vector<std::string>{"order1.csv", "_order2@supplier.example_.EDI.DAT"}));
    EXPECT_EQ(ReadBytes(root.In() / "order1.csv"), "4711;12");
    // The stored body ends in CRLF because Mail::Bytes appends "\r\n" after a plain-text body.
    EXPECT_EQ(ReadBytes(root.In() / "_order2@supplier.example_.EDI.DAT"), "EDI BODY\r\n");

    // Only the stored messages were expunged; the foreign deleted one is still there, marked.
    EXPECT_EQ(SubjectsIn(*mailbox), (std::vector<std::string>{"Foreign", "Newsletter"}));
    for (const auto& stored : mailbox->StoredIn()) {
        if (stored.text.find("Foreign") != std::string::npos) EXPECT_NE(stored.flags.find('T'), std::string::npos);
        // Reading marked nothing as seen.
        EXPECT_EQ(stored.flags.find('S'), std::string::npos) << stored.flags;
    }

    // Handled messages are known by UIDVALIDITY and UID.
    const auto seen = SeenEntries();
    // Two entries: one for each stored message. The newsletter and the foreign message leave no
    // entry.
    ASSERT_EQ(seen.size(), 2u) << SeenFile();
    // Each entry reads "IMAP <uidvalidity>/<uid>", with both parts numeric.
    for (const std::string& entry : seen) EXPECT_TRUE(std::regex_match(entry, std::regex(R"(IMAP \d+/\d+)"))) << entry;
    EXPECT_EQ(root.ProcessedRecords().size(), 2u);

    const std::string trace = root.Work("Zendpost_trace.txt");
    EXPECT_NE(trace.find("ZENDPOST;;;IMAP_TRACE;0;send: "), std::string::npos) << trace;
    // A UID EXPUNGE naming exactly two UIDs shows that only the stored messages were expunged. The
    // foreign message marked T survives, as checked above.
    EXPECT_TRUE(std::regex_search(trace, std::regex(R"(IMAP_TRACE;0;send: A\d+ UID EXPUNGE \d+,\d+)"))) << trace;
    // The trace shows that a PLAIN log-on took place, with its credentials masked and the password
    // absent.
    EXPECT_EQ(trace.find(peers.password), std::string::npos);
    EXPECT_NE(trace.find("AUTHENTICATE PLAIN ********"), std::string::npos) << trace;
}

TEST_F(MailReceiveImap, ASecondRunFetchesOnlyWhatIsNewAndKeepsWhatItWasNotToldToDelete)
{
    Drop({.subject = "Stock 1", .id = "stock1@supplier.example", .attachments = {{"stock1.txt", "first"}}});
    Settings();
    // The subject filter is lower case while the subjects start with "Stock", so the match has to
    // ignore case for this test to pass.
    const std::vector<std::string> lines = {"OPDRACHT=RECV_MAIL", "LOCATIE=C:\\IN", "ONDERWERP=stock", "VERWIJDER=NEE"};
    root.Command("R1", {{"MAIL", lines}});
    ASSERT_TRUE(root.RunAuto()) << root.Diagnostics();
    EXPECT_EQ(Files(root.Item("R1", 1)), std::vector<std::string>{"stock1.txt"}) << root.Diagnostics();

    Drop({.subject = "Stock 2", .id = "stock2@supplier.example", .attachments = {{"stock2.txt", "second"}}});
    // The same lines as R1: Stock 1 is still in the mailbox, but only Stock 2 may be fetched,
    // because Stock 1 is already in the seen file.
    root.Command("R2", {{"MAIL", lines}});
    ASSERT_TRUE(root.RunAuto()) << root.Diagnostics();
    EXPECT_EQ(Files(root.Item("R2", 1)), std::vector<std::string>{"stock2.txt"}) << root.Diagnostics();
    EXPECT_EQ(SubjectsIn(*mailbox), (std::vector<std::string>{"Stock 1", "Stock 2"}));
    // One entry from each run.
    EXPECT_EQ(SeenEntries().size(), 2u);
}

TEST_F(MailReceiveImap, NewestOnlyFetchesTheNewestAndRemovesTheOlderMatches)
{
    // A at 09:00 +0100 is 08:00 UTC, and C at 07:30 -0100 is 08:30 UTC. C is the newest even
    // though its clock time is earlier, so prices.csv must hold "C".
    Drop({.subject = "Price A", .id = "a@supplier.example", .date = "Wed, 03 Jan 2024 09:00:00 +0100",
          .attachments = {{"prices.csv", "A"}}});
    Drop({.subject = "Price C", .id = "c@supplier.example", .date = "Wed, 03 Jan 2024 07:30:00 -0100",
          .attachments = {{"prices.csv", "C"}}});
    Drop({.subject = "Other", .id = "o@supplier.example", .attachments = {}});
    Settings();
    root.Command("R1", {{"MAIL", {"OPDRACHT=RECV_MAIL", "LOCATIE=C:\\IN\\", "ONDERWERP=price", "NIEUWSTE=JA",
                                  "VERWIJDER=NEE"}}});
    ASSERT_TRUE(root.RunAuto()) << root.Diagnostics();
    EXPECT_EQ(root.Item("R1", 1).at("RESULTAAT"), " 0") << root.Diagnostics();
    EXPECT_EQ(ReadBytes(root.In() / "prices.csv"), "C");
    // Price A is gone even with VERWIJDER=NEE, while Other, which does not match the subject,
    // stays.
    EXPECT_EQ(SubjectsIn(*mailbox), (std::vector<std::string>{"Other", "Price C"}));
}

TEST_F(MailReceiveImap, MoveToMovesHandledMessagesInsteadOfDeletingThem)
{
    mailbox->CreateFolder("Done");
    Drop({.subject = "Order 7", .id = "order7@supplier.example", .attachments = {{"order7.csv", "7"}}});
    Drop({.subject = "Newsletter", .id = "news@other.example", .from = "news@other.example", .attachments = {}});
    Settings({"IMAP_MoveTo=Done"});
    root.Command("R1", {{"MAIL", {"OPDRACHT=RECV_MAIL", "LOCATIE=C:\\IN\\", "ZENDER=supplier", "VERWIJDER=JA"}}});
    ASSERT_TRUE(root.RunAuto()) << root.Diagnostics();
    EXPECT_EQ(root.Item("R1", 1).at("RESULTAAT"), " 0") << root.Diagnostics();
    EXPECT_EQ(ReadBytes(root.In() / "order7.csv"), "7");
    EXPECT_EQ(SubjectsIn(*mailbox), std::vector<std::string>{"Newsletter"});
    EXPECT_EQ(SubjectsIn(*mailbox, "Done"), std::vector<std::string>{"Order 7"});
}

TEST_F(MailReceiveImap, AReceiveThatFailsPartWayMarksAndMovesNothing)
{
    mailbox->CreateFolder("Done");
    Drop({.subject = "Batch 1", .id = "part1@supplier.example", .attachments = {{"part1.csv", "one"}}});
    Drop({.subject = "Batch 2", .id = "part2@supplier.example", .body = "EDI text", .attachments = {}});
    Settings({"IMAP_MoveTo=Done"});
    // The second message's body cannot be stored: a folder has its name.
    const fs::path blocker = root.In() / "_part2@supplier.example_.EDI.DAT";
    // The blocking folder holds a subfolder, so it is not empty when the program tries to store
    // the body under its name.
    fs::create_directories(blocker / "inside");
    root.Command("R1", {{"MAIL", {"OPDRACHT=RECV_MAIL", "LOCATIE=C:\\IN\\", "VERWIJDER=JA", "POGINGEN=1"}}});
    ASSERT_TRUE(root.RunAuto()) << root.Diagnostics();

    EXPECT_EQ(root.Item("R1", 1).at("RESULTAAT"), " 64") << root.Diagnostics();
    // part1.csv from the first message is absent and only the blocker remains, so nothing the
    // failed item stored is left behind.
    EXPECT_EQ(NamesIn(root.In()), std::vector<std::string>{"_part2@supplier.example_.EDI.DAT"});
    EXPECT_EQ(SubjectsIn(*mailbox), (std::vector<std::string>{"Batch 1", "Batch 2"}));
    EXPECT_TRUE(SubjectsIn(*mailbox, "Done").empty());
    // No flags at all: neither message was marked seen or deleted before the failure.
    for (const auto& stored : mailbox->StoredIn()) EXPECT_EQ(stored.flags, "") << stored.text;
    EXPECT_TRUE(SeenEntries().empty());

    // Nothing lost: the next receive handles both.
    fs::remove_all(blocker);
    root.Command("R2", {{"MAIL", {"OPDRACHT=RECV_MAIL", "LOCATIE=C:\\IN\\", "VERWIJDER=JA", "POGINGEN=1"}}});
    ASSERT_TRUE(root.RunAuto()) << root.Diagnostics();
    EXPECT_EQ(root.Item("R2", 1).at("RESULTAAT"), " 0") << root.Diagnostics();
    EXPECT_TRUE(SubjectsIn(*mailbox).empty());
    EXPECT_EQ(SubjectsIn(*mailbox, "Done"), (std::vector<std::string>{"Batch 1", "Batch 2"}));
}

TEST_F(MailReceiveImap, AFolderThatDoesNotExistIsAnErrorOfThatItemOnly)
{
    Drop({.subject = "Untouched", .id = "u@supplier.example", .attachments = {}});
    Settings({"IMAP_Folder=Archive/Missing"});
    // The second item receives into a folder missing from the drive root. Its own result, 16, is
    // expected to differ from the first item's 64.
    root.Command("R1", {{"MAIL", {"OPDRACHT=RECV_MAIL", "LOCATIE=C:\\IN\\", "POGINGEN=1"}},
                        {"LOCAL", {"OPDRACHT=RECV_MAIL", "LOCATIE=C:\\NOT-THERE\\"}}});
    ASSERT_TRUE(root.RunAuto()) << root.Diagnostics();
    const auto item = root.Item("R1", 1);
    EXPECT_EQ(item.at("RESULTAAT"), " 64") << root.Diagnostics();
    EXPECT_NE(item.at("MELDING").find("The IMAP folder 'Archive/Missing' could not be opened"), std::string::npos)
        << item.at("MELDING");
    // The next item of the same request runs and gets its own result.
    EXPECT_EQ(root.Item("R1", 2).at("RESULTAAT"), " 16") << root.Diagnostics();
    EXPECT_EQ(SubjectsIn(*mailbox), std::vector<std::string>{"Untouched"});
    EXPECT_TRUE(NamesIn(root.In()).empty());
}

// A token command: prints the tokens of `tokens` one per run (the last one again when used
// up), counting its runs in `counter`.
fs::path TokenScript(const fs::path& folder, const std::vector<std::string>& tokens)
{
    const fs::path script = folder / "token.sh";
    const fs::path counter = folder / "token-runs";
    // The script reads the counter, or 0 when it cannot, then raises it by one and writes it back
    // before choosing which token to print.
    std::string text = "#!/bin/sh\nn=$(cat '" + counter.string() + "' 2>/dev/null || echo 0)\nn=$((n+1))\n"
                       "echo $n > '" + counter.string() + "'\ncase $n in\n";
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        // The last token gets "*" and the others their run number. For {a, b} run 1 prints a, and
        // run 2 or any later run prints b. With a single token, every run prints it.
        const std::string pattern = i + 1 == tokens.size() ? "*" : std::to_string(i + 1);
        text += "  " + pattern + ") echo '" + tokens[i] + "' ;;\n";
    }
    text += "esac\n";
    WriteBytes(script, text);
    // Replaces the mode with read, write and execute for the owner, so the script can be run
    // directly.
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

int TokenRuns(const fs::path& folder)
{
    const std::string text = ReadBytes(folder / "token-runs");
    // The counter holds a line such as "2\n". stoi stops at the newline, so this gives 2.
    return text.empty() ? 0 : std::stoi(text);
}

// name becomes the test-name suffix, protocol picks the port and Receive_Protocol, and auth goes
// into POP3_Auth.
struct OAuthReceiveCase {
    const char* name;
    const char* protocol;
    const char* auth;
};

class MailReceiveOAuth : public MailReceiveImap, public ::testing::WithParamInterface<OAuthReceiveCase> {
protected:
    void OAuthSettings(const fs::path& script)
    {
        const OAuthReceiveCase& c = GetParam();
        // Only "IMAP" selects the IMAP port; any other protocol uses the POP3 port.
        const int port = std::string(c.protocol) == "IMAP" ? peers.imap : peers.pop3;
        // The stored password is not meant to be used, so a log-on can only succeed with a token
        // from the command. ExtraLog makes the program write the trace that the tests search.
        root.Settings(port, mailbox->user(), "stored-password-unused",
                      {std::string("Receive_Protocol=") + c.protocol, std::string("POP3_Auth=") + c.auth,
                       "POP3_TokenCommand=" + script.string(), "ExtraLog=JA"});
    }
};

TEST_P(MailReceiveOAuth, AnExpiredTokenIsRefreshedAndNeverLogged)
{
    const std::string expired = "expired-" + mailtest::UniqueToken();
    const std::string fresh = "fresh-" + mailtest::UniqueToken();
    // Only the fresh token is registered with the peer. The script's first run prints the expired
    // one, so the program must be refused, run the command again and log on with the second token.
    mailtest::AddAccessToken(peers, mailbox->user(), fresh);
    const fs::path tools = root.Root() / "tools";
    fs::create_directories(tools);
    OAuthSettings(TokenScript(tools, {expired, fresh}));
    Drop({.subject = "Token order", .id = "tok@supplier.example", .attachments = {{"tok.csv", "T"}}});
    root.Command("R1", {{"MAIL", {"OPDRACHT=RECV_MAIL", "LOCATIE=C:\\IN\\", "VERWIJDER=JA"}}});

    ASSERT_TRUE(root.RunAuto()) << root.Diagnostics();
    const auto item = root.Item("R1", 1);
    EXPECT_EQ(item.at("RESULTAAT"), " 0") << root.Diagnostics();
    EXPECT_EQ(ReadBytes(root.In() / "tok.csv"), "T");
    // Two runs: one token refused, then one accepted.
    EXPECT_EQ(TokenRuns(tools), 2);
    EXPECT_TRUE(SubjectsIn(*mailbox).empty());

    const std::string everything = root.Work("Zendpost_trace.txt") + root.Work("Zendpost_Log.csv") +
                                   root.Work("Zendpost_LogE.csv") + root.Answer("R1");
    // The trace must exist, so that the missing tokens are not explained by nothing having been
    // logged.
    EXPECT_FALSE(root.Work("Zendpost_trace.txt").empty());
    for (const std::string& token : {expired, fresh}) EXPECT_EQ(everything.find(token), std::string::npos) << everything;
}

TEST_P(MailReceiveOAuth, ATokenRefusedTwiceIsALogOnError)
{
    const fs::path tools = root.Root() / "tools";
    fs::create_directories(tools);
    // One token, never registered, which the script prints on every run.
    OAuthSettings(TokenScript(tools, {"never-valid-" + mailtest::UniqueToken()}));
    Drop({.subject = "Stays", .id = "stays@supplier.example", .attachments = {}});
    root.Command("R1", {{"MAIL", {"OPDRACHT=RECV_MAIL", "LOCATIE=C:\\IN\\", "VERWIJDER=JA", "POGINGEN=1"}}});

    ASSERT_TRUE(root.RunAuto()) << root.Diagnostics();
    const auto item = root.Item("R1", 1);
    EXPECT_EQ(item.at("RESULTAAT"), " 4") << root.Diagnostics();
    EXPECT_NE(item.at("MELDING").find("refused the access token"), std::string::npos) << item.at("MELDING");
    // The command runs twice, once per attempt, before the item fails with result 4 and leaves the
    // message on the server.
    EXPECT_EQ(TokenRuns(tools), 2);
    EXPECT_EQ(SubjectsIn(*mailbox), std::vector<std::string>{"Stays"});
}

TEST_P(MailReceiveOAuth, AFailingTokenCommandIsALogOnErrorWithItsReason)
{
    const fs::path tools = root.Root() / "tools";
    fs::create_directories(tools);
    const fs::path script = tools / "fails.sh";
    // The script prints nothing and exits with 9. The message must name the script path and that
    // exit code.
    WriteBytes(script, "#!/bin/sh\nexit 9\n");
    fs::permissions(script, fs::perms::owner_all);
    OAuthSettings(script);
    Drop({.subject = "Stays", .id = "stays@supplier.example", .attachments = {}});
    root.Command("R1", {{"MAIL", {"OPDRACHT=RECV_MAIL", "LOCATIE=C:\\IN\\", "POGINGEN=1"}}});

    ASSERT_TRUE(root.RunAuto()) << root.Diagnostics();
    const auto item = root.Item("R1", 1);
    EXPECT_EQ(item.at("RESULTAAT"), " 4") << root.Diagnostics();
    EXPECT_NE(item.at("MELDING").find("Token command '" + script.string() + "' ended with exit code 9"),
              std::string::npos)
        << item.at("MELDING");
}

// The name lambda turns each case into a test-name suffix, "Pop3XOAuth2" or "ImapOAuthBearer".
INSTANTIATE_TEST_SUITE_P(Protocols, MailReceiveOAuth,
                         ::testing::Values(OAuthReceiveCase{"Pop3XOAuth2", "POP3", "XOAUTH2"},
                                           OAuthReceiveCase{"ImapOAuthBearer", "IMAP", "OAUTHBEARER"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace mailrecv_test
