#include "MailSendTestSupport.h"

namespace mailsend_test {
namespace {

// The access token comes from a command; the stored password is never used.
class MailSendOAuthTest : public MailSendTest {
protected:
    // A token command printing `token`, counting its runs.
    fs::path TokenCommand(const std::vector<std::string>& tokens)
    {
        const fs::path script = root_ / "token.sh";
        const fs::path counter = root_ / "token-runs";
        std::string text = "#!/bin/sh\nn=$(cat '" + counter.string() + "' 2>/dev/null || echo 0)\nn=$((n+1))\n"
                           "echo $n > '" + counter.string() + "'\ncase $n in\n";
        for (std::size_t i = 0; i < tokens.size(); ++i)
            text += "  " + (i + 1 == tokens.size() ? std::string("*") : std::to_string(i + 1)) + ") echo '" +
                    tokens[i] + "' ;;\n";
        WriteBytes(script, text + "esac\n");
        fs::permissions(script, fs::perms::owner_all);
        return script;
    }
    int TokenRuns() const
    {
        const std::string text = ReadBytes(root_ / "token-runs");
        return text.empty() ? 0 : std::stoi(text);
    }
    // Appends `token` of `user` to the peers' token list.
    void Grant(const std::string& user, const std::string& token) const
    {
        const fs::path tokens = fs::path(peers_) / "oauth" / "tokens";
        std::ofstream(tokens, std::ios::app) << user << "\t" << token << "\n";
    }
    void UseToken(const std::string& auth, const fs::path& command)
    {
        settings_["SMTP_Auth"] = auth;
        settings_["SMTP_TokenCommand"] = command.string();
        settings_["SMTP_Account"] = "oauth-" + token_;
        settings_["SMTP_Pass"] = "stored-" + token_;
        settings_["ExtraLog"] = "JA";
    }
    std::string Everything() const { return ReadBytes(TraceFile()) + LogFile() + ErrorLog(); }
};

TEST_F(MailSendOAuthTest, ARefusedTokenIsRefreshedAndTheMessageGoesOutUnderTheTokensUser)
{
    const std::string expired = "expired-" + token_;
    const std::string fresh = "fresh-" + token_;
    Grant("oauth-" + token_, fresh);
    // SMTP_Authorize stays NEE: a token log-on is a log-on all the same.
    UseToken("XOAUTH2", TokenCommand({expired, fresh}));
    Command("tok", 1, {{"MAIL", {"OPDRACHT=SEND_MAIL", "ADRES=" + Addr("tok"), "ONDERWERP=Token " + token_, "BODY=[x]"}}});
    ASSERT_TRUE(RunAuto());

    const std::string answer = Answer("tok");
    EXPECT_EQ(IniValue(answer, "ITEM1", "MELDING"), "Message sent: Token " + token_) << answer << Diagnostics();
    EXPECT_EQ(TokenRuns(), 2);
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u) << Diagnostics();
    EXPECT_EQ(messages.front().user, "oauth-" + token_);
    const std::string all = Everything() + answer;
    EXPECT_NE(ReadBytes(TraceFile()).find("AUTH XOAUTH2"), std::string::npos) << ReadBytes(TraceFile());
    for (const std::string& t : {expired, fresh}) EXPECT_EQ(all.find(t), std::string::npos) << all;
}

TEST_F(MailSendOAuthTest, ATokenRefusedTwiceIsALogOnErrorAndNothingGoesOut)
{
    UseToken("OAUTHBEARER", TokenCommand({"never-" + token_}));
    Command("bad", 1, {{"MAIL", {"OPDRACHT=SEND_MAIL", "ADRES=" + Addr("bad"), "ONDERWERP=Bad", "BODY=[x]"}}});
    ASSERT_TRUE(RunAuto());
    const std::string answer = Answer("bad");
    EXPECT_EQ(IniValue(answer, "ITEM1", "RESULTAAT"), " 4") << answer;
    EXPECT_NE(IniValue(answer, "ITEM1", "MELDING").value_or("").find("refused the access token"), std::string::npos)
        << answer;
    EXPECT_EQ(TokenRuns(), 2);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(MailSendOAuthTest, AServerWithoutTheMechanismNamesWhatItOffers)
{
    // The implicit-TLS port of the peer offers password log-ons only.
    settings_["SMTP_Port"] = Env("ZENDPOST_SMTPS_PORT").empty() ? "21465" : Env("ZENDPOST_SMTPS_PORT");
    settings_["SMTP_Security"] = "TLS";
    settings_["CAFile"] = Env("ZENDPOST_TEST_CA");
    UseToken("XOAUTH2", TokenCommand({"unused-" + token_}));
    Command("mech", 1, {{"MAIL", {"OPDRACHT=SEND_MAIL", "ADRES=" + Addr("mech"), "ONDERWERP=Mech", "BODY=[x]"}}});
    ASSERT_TRUE(RunAuto());
    const std::string melding = IniValue(Answer("mech"), "ITEM1", "MELDING").value_or("");
    EXPECT_EQ(IniValue(Answer("mech"), "ITEM1", "RESULTAAT"), " 4") << Answer("mech");
    EXPECT_NE(melding.find("offers no XOAUTH2 log-on (it offers: LOGIN PLAIN)"), std::string::npos) << melding;
    EXPECT_TRUE(Messages().empty());
}

TEST_F(MailSendOAuthTest, ATokenCommandThatPrintsNothingIsALogOnError)
{
    const fs::path silent = root_ / "silent.sh";
    WriteBytes(silent, "#!/bin/sh\nexit 0\n");
    fs::permissions(silent, fs::perms::owner_all);
    UseToken("XOAUTH2", silent);
    Command("silent", 1, {{"MAIL", {"OPDRACHT=SEND_MAIL", "ADRES=" + Addr("silent"), "ONDERWERP=S", "BODY=[x]"}}});
    ASSERT_TRUE(RunAuto());
    EXPECT_EQ(IniValue(Answer("silent"), "ITEM1", "RESULTAAT"), " 4") << Answer("silent");
    EXPECT_EQ(IniValue(Answer("silent"), "ITEM1", "MELDING").value_or("").find("Token command '" + silent.string() +
                                                                               "' printed no token"),
              std::string("Log-on to 127.0.0.1 failed: ").size())
        << Answer("silent");
    EXPECT_TRUE(Messages().empty());
}

TEST_F(MailSendOAuthTest, AnUnknownAuthValueIsLoggedAndThePasswordUsed)
{
    const std::string user = Env("ZENDPOST_TEST_USER").empty() ? "zendtest" : Env("ZENDPOST_TEST_USER");
    const std::string pass = Env("ZENDPOST_TEST_PASS").empty() ? "geheim123" : Env("ZENDPOST_TEST_PASS");
    UseTlsLogOn(user, pass);
    settings_["SMTP_Auth"] = "KERBEROS";
    Command("unk", 1, {{"MAIL", {"OPDRACHT=SEND_MAIL", "ADRES=" + Addr("unk"), "ONDERWERP=Unknown " + token_, "BODY=[x]"}}});
    ASSERT_TRUE(RunAuto());
    EXPECT_EQ(IniValue(Answer("unk"), "ITEM1", "MELDING"), "Message sent: Unknown " + token_) << Diagnostics();
    EXPECT_EQ(CountOf(Logged(), "Unknown SMTP_Auth value 'KERBEROS': logging on with the password"), 1u)
        << Diagnostics();
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages().front().user, user);
}

} // namespace
} // namespace mailsend_test
