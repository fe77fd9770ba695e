// Mail items that follow each other share one SMTP session: what a server that drops the
// session, or refuses one message, does to the items; and a crash between the server's
// acceptance of a message and the result file.

#include "MailSendTestSupport.h"

namespace mailsend_test {
namespace {

// The exit code the fail points end the program with.
constexpr int kFailPointExit = 86;

class MailSessionTest : public MailSendTest {
protected:
    // A mail item of its own subject to `who`.
    std::pair<std::string, std::vector<std::string>> MailItem(const std::string& section, const std::string& who)
    {
        return {section,
                {"OPDRACHT=SEND_MAIL", "ADRES=" + Addr(who), "ONDERWERP=" + Subject(section), "BODY=[For " + who + "]"}};
    }
    std::string Subject(const std::string& section) const { return section + " " + token_; }

    // The item's lines of the result file from MELDING to RESULT_POG.
    std::string Outcome(const std::string& answer, int item) const
    {
        const std::string section = "ITEM" + std::to_string(item);
        return IniValue(answer, section, "MELDING").value_or("?") + " | " +
               IniValue(answer, section, "RESULTAAT").value_or("?") + " | " +
               IniValue(answer, section, "RESULT_POG").value_or("?");
    }

    std::map<std::string, Received> BySubject() const
    {
        std::map<std::string, Received> messages;
        for (Received& r : Messages()) messages.emplace(r.Header("Subject").value_or(""), std::move(r));
        return messages;
    }

    // How many connections the trace shows: the server greets each one.
    std::size_t Connections() const
    {
        std::size_t n = 0;
        for (const std::string& line : SplitCrLf(ReadBytes(TraceFile())))
            if (line.starts_with("ZENDPOST;;;SMTP_TRACE;0;recv: 220 ")) ++n;
        return n;
    }
};

TEST_F(MailSessionTest, ASessionTheServerDropsIsOpenedAgainAndEveryItemGoesOut)
{
    settings_["ExtraLog"] = "JA";
    // The server closes the connection after the second message.
    Command("drop", 1, {MailItem("A", "anna"), MailItem("B", "bert+close-after"), MailItem("C", "carl")});
    ASSERT_TRUE(RunAuto());

    const std::string answer = Answer("drop");
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(Outcome(answer, i), "Message sent: " + Subject(std::string(1, char('A' + i - 1))) + " |  0 |  1")
            << answer << Diagnostics();
    auto messages = BySubject();
    ASSERT_EQ(messages.size(), 3u) << Diagnostics();
    const Received& a = messages[Subject("A")];
    const Received& b = messages[Subject("B")];
    const Received& c = messages[Subject("C")];
    ASSERT_FALSE(a.connection.empty());
    EXPECT_EQ(a.connection, b.connection) << "the second item went on in the first item's session";
    EXPECT_NE(b.connection, c.connection) << "the dropped session was opened again";
    EXPECT_EQ(Connections(), 2u);

    // Every item keeps its own log lines.
    const auto logged = Logged();
    EXPECT_EQ(CountOf(logged, "connect to SMTP server (127.0.0.1)..."), 3u) << Diagnostics();
    EXPECT_EQ(CountOf(logged, "connected to 127.0.0.1"), 3u);
    EXPECT_EQ(CountOf(logged, "disconnect from SMTP-server"), 3u);
    for (const char* s : {"A", "B", "C"}) EXPECT_EQ(CountOf(logged, "Message sent: " + Subject(s)), 1u);
    EXPECT_EQ(SplitCrLf(ProcFile()).size(), 3u);
    EXPECT_EQ(ErrorLog(), "");
}

TEST_F(MailSessionTest, AMessageTheServerRefusesFailsOnlyItsItem)
{
    settings_["ExtraLog"] = "JA";
    Command("refuse", 1, {MailItem("A", "anna"), MailItem("B", "bert+refuse"), MailItem("C", "carl")});
    ASSERT_TRUE(RunAuto());

    const std::string answer = Answer("refuse");
    EXPECT_EQ(Outcome(answer, 1), "Message sent: " + Subject("A") + " |  0 |  1") << answer << Diagnostics();
    const std::string refused = Outcome(answer, 2);
    EXPECT_NE(refused.find("Execution error in NetMachine(Sending the message failed: "), std::string::npos) << refused;
    EXPECT_NE(refused.find("554 5.7.1 Message refused by the test server"), std::string::npos) << refused;
    EXPECT_TRUE(refused.ends_with(" |  64 |  1")) << refused;
    EXPECT_EQ(Outcome(answer, 3), "Message sent: " + Subject("C") + " |  0 |  1") << answer;

    auto messages = BySubject();
    EXPECT_EQ(messages.size(), 2u) << Diagnostics();
    EXPECT_EQ(messages.count(Subject("B")), 0u);
    // The refused message went over the first item's session; the refusal ended it, and the
    // third item opened the second.
    EXPECT_EQ(Connections(), 2u) << ReadBytes(TraceFile());
    // A record for each message that went out, none for the refused one.
    const std::string records = ProcFile();
    EXPECT_EQ(SplitCrLf(records).size(), 2u) << records;
    EXPECT_EQ(records.find(Subject("B")), std::string::npos) << records;
}

TEST_F(MailSessionTest, ACrashAfterTheServerAcceptedAMailDoesNotSendItAgain)
{
    Command("crash", 2, {MailItem("A", "anna"), MailItem("B", "bert")});
    WriteSettings();
    {
        std::map<std::string, std::string> env = {{"ZENDPOST_ROOT", root_.string()},
                                                  {"ZENDPOST_HEADLESS", "1"},
                                                  {"ZENDPOST_RUNTIME_DIR", (root_ / "run").string()},
                                                  {"QT_QPA_PLATFORM", "offscreen"},
                                                  {"ZENDPOST_FAILPOINT", "after-mail-accepted"}};
        ChildProgram crashed({"AUTO"}, env, root_);
        ASSERT_EQ(crashed.waitExit(120s), std::optional<int>(kFailPointExit)) << crashed.errors() << Diagnostics();
    }
    // Ended right after the server took the first message: nothing answered yet.
    EXPECT_EQ(Messages().size(), 1u);
    EXPECT_FALSE(fs::exists(commandDir_ / "ANSWERS" / "crash.INI"));

    ASSERT_TRUE(RunAuto());
    const std::string answer = Answer("crash");
    EXPECT_EQ(Outcome(answer, 1), "Message sent: " + Subject("A") + " |  0 |  1") << answer << Diagnostics();
    EXPECT_EQ(Outcome(answer, 2), "Message sent: " + Subject("B") + " |  0 |  1") << answer;
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 2u) << "a message was sent twice\n" << Diagnostics();
    EXPECT_NE(messages[0].Header("Subject"), messages[1].Header("Subject"));
    EXPECT_EQ(CountOf(Logged(), "Message sent: " + Subject("B")), 1u);
}

} // namespace
} // namespace mailsend_test
