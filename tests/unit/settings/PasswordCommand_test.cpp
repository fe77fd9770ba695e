#include "log/LogMessages.h"
#include "settings/PasswordCommand.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

using namespace zendpost;

namespace {

struct CommandCase {
    const char* name;
    const char* command;
    bool ok;
    const char* expected; // the password, or a piece of the error text
};

class PasswordCommandTable : public testing::TestWithParam<CommandCase> {};

TEST_P(PasswordCommandTable, FirstLineOrAClearError)
{
    const CommandCase& c = GetParam();
    const PasswordCommandResult r = RunPasswordCommand(c.command, std::chrono::milliseconds(3000));
    EXPECT_EQ(r.ok, c.ok) << r.error;
    if (c.ok) {
        EXPECT_EQ(r.password, c.expected);
        EXPECT_EQ(r.error, "");
    } else {
        EXPECT_EQ(r.password, "");
        EXPECT_NE(r.error.find(c.expected), std::string::npos) << r.error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, PasswordCommandTable,
    testing::Values(
        CommandCase{"FirstLineOnly", "printf \"s3cret!\\nsecond line\\n\"", true, "s3cret!"},
        CommandCase{"CrLfLineEnd", "printf \"pa ss\\r\\n\"", true, "pa ss"},
        CommandCase{"NoLineEnd", "printf x7y8z9", true, "x7y8z9"},
        CommandCase{"QuotesGroupWords", "printf \"%s-%s\\n\" \"two words\" three", true, "two words-three"},
        // No shell: its characters are plain text.
        CommandCase{"NoShellExpansion", "echo $HOME;rm *|x", true, "$HOME;rm *|x"},
        CommandCase{"ExitCodeIsAFailure", "sh -c \"echo partial; exit 3\"", false, "ended with exit code 3"},
        CommandCase{"SignalIsAFailure", "sh -c \"kill -9 $$\"", false, "ended by a signal"},
        CommandCase{"EmptyOutputIsAFailure", "true", false, "printed no password"},
        CommandCase{"EmptyFirstLineIsAFailure", "printf \"\\nlater\\n\"", false, "printed no password"},
        CommandCase{"MissingProgram", "/nonexistent/zendpost-secret lookup", false, "could not be started"},
        CommandCase{"NoCommand", "   ", false, "empty"}),
    [](const testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

TEST(PasswordCommand, AHangingCommandIsStoppedAtItsLimit)
{
    const PasswordCommandResult r = RunPasswordCommand("sleep 30", std::chrono::milliseconds(300));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.password, "");
    EXPECT_NE(r.error.find("did not finish"), std::string::npos) << r.error;
}

// A process id written by a test command: gone, or a zombie waiting for whoever reaps it.
bool Ended(const std::string& pidFile)
{
    std::ifstream in(pidFile);
    long pid = 0;
    if (!(in >> pid) || pid <= 0) return false;
    for (int i = 0; i < 200; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        if (!std::getline(stat, text)) return true;
        const auto close = text.rfind(')');
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

TEST(PasswordCommand, OutputBeyond64KBFailsTheCommandWithoutReadingIt)
{
    // 100 MB would be sent as a password if it were read whole.
    const PasswordCommandResult r =
        RunPasswordCommand("sh -c \"yes x | head -c 104857600\"", std::chrono::milliseconds(5000));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.password, "");
    EXPECT_NE(r.error.find("printed more than 64 KB"), std::string::npos) << r.error;

    const PasswordCommandResult fits =
        RunPasswordCommand("sh -c \"yes y | head -c 65536\"", std::chrono::milliseconds(5000));
    EXPECT_TRUE(fits.ok) << fits.error;
    EXPECT_EQ(fits.password, "y");
}

TEST(PasswordCommand, AChildLeftRunningEndsWithTheCommand)
{
    const std::string pidFile = testing::TempDir() + "zendpost-pwcmd-child.pid";
    std::remove(pidFile.c_str());
    // The child keeps standard output open: the command's end, not the pipe's, decides.
    const PasswordCommandResult r =
        RunPasswordCommand("sh -c \"sleep 30 & echo $! > " + pidFile + "; echo child-pw\"", std::chrono::milliseconds(5000));
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.password, "child-pw");
    EXPECT_TRUE(Ended(pidFile));
}

TEST(PasswordCommand, AtTheLimitTheWholeGroupIsEnded)
{
    const std::string pidFile = testing::TempDir() + "zendpost-pwcmd-group.pid";
    std::remove(pidFile.c_str());
    const PasswordCommandResult r =
        RunPasswordCommand("sh -c \"sleep 30 & echo $! > " + pidFile + "; sleep 30\"", std::chrono::milliseconds(500));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("did not finish"), std::string::npos) << r.error;
    EXPECT_TRUE(Ended(pidFile));
}

TEST(ResolvePassword, WithoutACommandTheStoredPasswordIsUsed)
{
    std::string password = "stale";
    EXPECT_EQ(ResolvePassword("stored-pw", "", password), std::nullopt);
    EXPECT_EQ(password, "stored-pw");
}

TEST(ResolvePassword, TheCommandWinsAndItsSecretIsMaskedBesideTheOthers)
{
    SetSecrets({"configured-pw"});
    std::string password;
    EXPECT_EQ(ResolvePassword("stored-pw", "printf \"from-keyring\\n\"", password), std::nullopt);
    EXPECT_EQ(password, "from-keyring");
    EXPECT_EQ(MaskSecrets("a from-keyring b configured-pw"), "a ******** b ********");
    SetSecrets({});
}

TEST(ResolvePassword, AFailingCommandNeverFallsBackToAnyPassword)
{
    std::string password = "left over";
    const auto fout = ResolvePassword("stored-pw", "false", password);
    ASSERT_TRUE(fout.has_value());
    EXPECT_EQ(*fout, "Password command 'false' ended with exit code 1");
    EXPECT_EQ(password, "");
}

} // namespace

namespace {

class TokenCommandTable : public testing::TestWithParam<CommandCase> {};

TEST_P(TokenCommandTable, TrimmedOutputOrAClearError)
{
    const CommandCase& c = GetParam();
    SetSecrets({});
    const PasswordCommandResult r = RunTokenCommand(c.command, std::chrono::milliseconds(3000));
    EXPECT_EQ(r.ok, c.ok) << r.error;
    if (c.ok) {
        EXPECT_EQ(r.password, c.expected);
        // From now on the token never reaches a log line.
        EXPECT_EQ(MaskSecrets("token " + r.password + " here"), "token ******** here");
    } else {
        EXPECT_EQ(r.password, "");
        EXPECT_NE(r.error.find(c.expected), std::string::npos) << r.error;
        EXPECT_EQ(r.error.find("Token command"), 0u) << r.error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, TokenCommandTable,
    testing::Values(CommandCase{"Trimmed", "printf \"  ya29.a0Af-tok_en  \\n\\n\"", true, "ya29.a0Af-tok_en"},
                    CommandCase{"ExitCodeIsAFailure", "sh -c \"echo tok; exit 5\"", false, "ended with exit code 5"},
                    CommandCase{"NothingPrinted", "true", false, "printed no token"},
                    CommandCase{"OnlyBlanks", "printf \" \\n \\n\"", false, "printed no token"},
                    CommandCase{"TwoLines", "printf \"one\\ntwo\\n\"", false, "printed more than one token"},
                    CommandCase{"MissingProgram", "/nonexistent/zendpost-token", false, "could not be started"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TokenCommand, AHangingCommandIsStoppedAtItsLimit)
{
    const PasswordCommandResult r = RunTokenCommand("sleep 30", std::chrono::milliseconds(300));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("Token command 'sleep' did not finish"), std::string::npos) << r.error;
}

} // namespace
