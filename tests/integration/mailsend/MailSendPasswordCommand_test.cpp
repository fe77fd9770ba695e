#include "MailSendTestSupport.h"

namespace mailsend_test {
namespace {

// The password comes from a keyring-like command; the stored one is wrong and never used.
TEST_F(MailSendTest, ThePasswordOfACommandLogsOnAndIsMaskedInTheTrace)
{
    const std::string user = Env("ZENDPOST_TEST_USER").empty() ? "zendtest" : Env("ZENDPOST_TEST_USER");
    const std::string pass = Env("ZENDPOST_TEST_PASS").empty() ? "geheim123" : Env("ZENDPOST_TEST_PASS");
    const fs::path keyring = root_ / "keyring.txt";
    WriteBytes(keyring, pass + "\nnot this line\n");
    UseTlsLogOn(user, "stored-and-wrong");
    settings_["SMTP_PassCommand"] = "cat \"" + keyring.string() + "\"";
    Command("keyring", 1,
            {{"MAIL", {"OPDRACHT=SEND_MAIL", "ADRES=" + Addr("keyring"), "ONDERWERP=Key " + token_, "BODY=[x]"}}});
    ASSERT_TRUE(RunAuto());

    EXPECT_EQ(IniValue(Answer("keyring"), "ITEM1", "MELDING"), "Message sent: Key " + token_) << Answer("keyring");
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u) << Diagnostics();
    EXPECT_EQ(messages.front().user, user);
    ExpectTraceHidesPassword(user, pass);
}

TEST_F(MailSendTest, AFailingPasswordCommandIsALogOnErrorAndNothingIsSent)
{
    ScriptedSmtpServer server(ScriptedSmtpServer::Mode::Silent);
    ASSERT_NE(server.port(), 0);
    settings_["SMTP_Port"] = std::to_string(server.port());
    settings_["SMTP_Authorize"] = "JA";
    settings_["SMTP_Account"] = "someone";
    settings_["SMTP_Pass"] = "stored-" + token_;
    settings_["SMTP_PassCommand"] = "sh -c \"exit 7\"";
    Command("nokey", 2,
            {{"MAIL", {"OPDRACHT=SEND_MAIL", "ADRES=" + Addr("nokey"), "ONDERWERP=No key", "BODY=[x]"}}});
    ASSERT_TRUE(RunAuto());

    const std::string answer = Answer("nokey");
    const std::string expected = "Password command 'sh' ended with exit code 7";
    EXPECT_EQ(IniValue(answer, "ITEM1", "MELDING"), expected) << answer;
    EXPECT_EQ(IniValue(answer, "ITEM1", "RESULTAAT"), " 4");
    EXPECT_EQ(IniValue(answer, "ITEM1", "RESULT_POG"), " 2");
    EXPECT_EQ(CountOf(Logged(), expected), 2u) << Diagnostics();
    // Neither the stored password nor an empty one went anywhere: the command runs at the
    // log-on, on the client's thread, and its failure ends each attempt before a connection.
    EXPECT_EQ(server.connections(), 0);
    EXPECT_EQ(CountOf(Logged(), "connect to SMTP server (127.0.0.1)..."), 2u);
}

} // namespace
} // namespace mailsend_test
