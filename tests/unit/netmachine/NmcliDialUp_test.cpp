// The NetworkManager dial-up client against a stand-in `nmcli` first on PATH, and the
// network machine's connect service over it.

#include "NetMachineTestSupport.h"

#include "network/transfer/DialUp.h"
#include "network/transfer/NmcliDialUp.h"
#include "network/TransferClients.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace netmachine_test {
namespace {

using zendpost::DialUp;
using zendpost::NmcliDialUp;

class NmcliTest : public NetMachineTest {
protected:
    void SetUp() override
    {
        NetMachineTest::SetUp();
        const auto bin = root_ / "bin";
        std::filesystem::create_directories(bin);
        std::filesystem::copy_file(std::filesystem::path(ZENDPOST_SOURCE_DIR) / "tests/unit/netmachine/fake-nmcli/nmcli",
                                   bin / "nmcli");
        std::filesystem::permissions(bin / "nmcli", std::filesystem::perms::owner_all);

        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        const char* path = std::getenv("PATH");
        ::setenv("PATH", (bin.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
        ::setenv("FAKE_NMCLI_STATE", (root_ / "nm-active").c_str(), 1);
        ::setenv("FAKE_NMCLI_LOG", (root_ / "nm-calls").c_str(), 1);
        ::setenv("FAKE_NMCLI_ENTRIES", (root_ / "nm-entries").c_str(), 1);
        ::unsetenv("FAKE_NMCLI_MODE");
        ::unsetenv("FAKE_NMCLI_DELAY");
    }

    void TearDown() override
    {
        ras_.reset();
        NetMachineTest::TearDown();
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

    // A client whose every state change is recorded.
    DialUp& Client()
    {
        ras_ = zendpost::CreateDialUp();
        QObject::connect(ras_.get(), &DialUp::stateChanged, [this](int code) { states.push_back(code); });
        return *ras_;
    }

    std::vector<std::string> Calls() const
    {
        std::vector<std::string> lines;
        std::ifstream in(root_ / "nm-calls");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    bool Called(const std::vector<std::string>& argv) const
    {
        std::vector<std::string> call;
        for (const auto& line : Calls()) {
            if (line == "--") {
                if (call == argv) return true;
                call.clear();
            } else {
                call.push_back(line);
            }
        }
        return false;
    }
    std::string Active() const { return ReadBytes(root_ / "nm-active"); }

    static bool Settled(const DialUp& ras, std::int32_t code) { return ras.ConnectionState() == code; }

    std::unique_ptr<DialUp> ras_;
    std::vector<int> states;

private:
    static constexpr const char* kVariables[] = {"PATH", "FAKE_NMCLI_STATE", "FAKE_NMCLI_LOG", "FAKE_NMCLI_ENTRIES",
                                                 "FAKE_NMCLI_MODE", "FAKE_NMCLI_DELAY"};
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(NmcliTerse, SplitsAtUnescapedColons)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(NmcliDialUp::SplitTerse("Office VPN:activated"), (V{"Office VPN", "activated"}));
    EXPECT_EQ(NmcliDialUp::SplitTerse("a\\:b:activating"), (V{"a:b", "activating"}));
    EXPECT_EQ(NmcliDialUp::SplitTerse("x\\\\y:"), (V{"x\\y", ""}));
    EXPECT_EQ(NmcliDialUp::SplitTerse(""), (V{""}));
}

TEST_F(NmcliTest, DialReturnsAtOnceAndBringsTheEntryUp)
{
    DialUp& ras = Client();
    EXPECT_EQ(ras.ConnectionState(), zendpost::RASCS_Disconnected);

    ras.Dial("Office VPN");
    EXPECT_EQ(ras.ConnectionState(), zendpost::RASCS_Connecting);
    ASSERT_TRUE(WaitUntil([&] { return Settled(ras, zendpost::RASCS_Connected); }));

    EXPECT_EQ(states, (std::vector<int>{zendpost::RASCS_Connecting, zendpost::RASCS_Connected}));
    EXPECT_TRUE(Called({"connection", "up", "id", "Office VPN"}));
    EXPECT_EQ(ras.EntryName(), "Office VPN");
    EXPECT_EQ(Active(), "Office VPN\tactivated\n");
}

TEST_F(NmcliTest, SlowDialIsFollowedByPollingTheActiveConnections)
{
    ::setenv("FAKE_NMCLI_DELAY", "3", 1);
    DialUp& ras = Client();
    ras.Dial("Office VPN");
    ASSERT_TRUE(WaitUntil([&] { return Settled(ras, zendpost::RASCS_Connected); }));
    EXPECT_TRUE(Called({"-t", "-f", "NAME,STATE", "connection", "show", "--active"}));
    EXPECT_EQ(states, (std::vector<int>{zendpost::RASCS_Connecting, zendpost::RASCS_Connected}));
}

TEST_F(NmcliTest, RefusedDialEndsDisconnected)
{
    ::setenv("FAKE_NMCLI_MODE", "fail", 1);
    DialUp& ras = Client();
    ras.Dial("Office VPN");
    ASSERT_TRUE(WaitUntil([&] { return Settled(ras, zendpost::RASCS_Disconnected); }));
    EXPECT_EQ(states, (std::vector<int>{zendpost::RASCS_Connecting, zendpost::RASCS_Disconnected}));
}

TEST_F(NmcliTest, MissingToolEndsDisconnected)
{
    NmcliDialUp ras;
    ras.setProgram((root_ / "no-such-nmcli").string());
    ras.Dial("Office VPN");
    ASSERT_TRUE(WaitUntil([&] { return Settled(ras, zendpost::RASCS_Disconnected); }));
    EXPECT_TRUE(ras.Entries().empty());
}

TEST_F(NmcliTest, HangUpDropsTheLink)
{
    DialUp& ras = Client();
    ras.Dial("Office VPN");
    ASSERT_TRUE(WaitUntil([&] { return Settled(ras, zendpost::RASCS_Connected); }));

    ras.HangUp();
    EXPECT_EQ(ras.ConnectionState(), zendpost::RASCS_Closing);
    ASSERT_TRUE(WaitUntil([&] { return Settled(ras, zendpost::RASCS_Disconnected); }));
    EXPECT_TRUE(Called({"connection", "down", "id", "Office VPN"}));
    EXPECT_EQ(Active(), "");
}

TEST_F(NmcliTest, HangUpDuringADialAbortsIt)
{
    ::setenv("FAKE_NMCLI_MODE", "hang", 1);
    DialUp& ras = Client();
    ras.Dial("Office VPN");
    ASSERT_TRUE(WaitUntil([&] { return Active() == "Office VPN\tactivating\n"; }));

    ras.HangUp();
    ASSERT_TRUE(WaitUntil([&] { return Settled(ras, zendpost::RASCS_Disconnected); }));
    EXPECT_EQ(states, (std::vector<int>{zendpost::RASCS_Connecting, zendpost::RASCS_Aborting,
                                        zendpost::RASCS_Disconnected}));
    EXPECT_TRUE(Called({"connection", "down", "id", "Office VPN"}));
}

TEST_F(NmcliTest, EntryNameIsOneArgumentNeverShellText)
{
    const std::string name = "x; touch pwned $(touch pwned2) 'q' \"d\"";
    DialUp& ras = Client();
    ras.Dial(name);
    ASSERT_TRUE(WaitUntil([&] { return Settled(ras, zendpost::RASCS_Connected); }));
    EXPECT_TRUE(Called({"connection", "up", "id", name}));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned2"));
}

TEST_F(NmcliTest, EntriesAreTheConnectionNames)
{
    std::ofstream(root_ / "nm-entries") << "Office VPN\na:b\nx\\y\n";
    DialUp& ras = Client();
    EXPECT_EQ(ras.Entries(), (std::vector<std::string>{"Office VPN", "a:b", "x\\y"}));
}

TEST_F(NmcliTest, ConnectServiceDialsThroughNetworkManager)
{
    worker().Clients().setDialUp(zendpost::CreateDialUp());
    Step(); // initialise
    data().strConnection = "Office VPN";
    data().iService = zendpost::Net_Svc::Svc_Connect;
    state_ = S(Net_States::StateConnectSMTP);

    Step();
    ASSERT_EQ(data().iServiceState, Net_States::StateWaitRasConnect);
    ASSERT_TRUE(WaitUntil([&] { return worker().Clients().Ras1()->Connected(); }));
    Step();

    EXPECT_TRUE(data().bConnected);
    EXPECT_EQ(data().iService, zendpost::Net_Svc::svc_main);
    EXPECT_EQ(state_, S(Net_States::StateConnectSMTP));
    EXPECT_EQ(ctx().StatusPanel(2), "rasconnection: connected");
    EXPECT_TRUE(InActivity("connecting to Office VPN"));
    EXPECT_TRUE(InActivity("connected to Office VPN"));

    // Once the queue is empty the link goes down again.
    state_ = S(Net_States::StateCheckRasDisconnect);
    Step();
    EXPECT_TRUE(InActivity("Disconnect RAS"));
    ASSERT_TRUE(WaitUntil([&] { return worker().Clients().Ras1()->ConnectionState() == zendpost::RASCS_Disconnected; }));
    EXPECT_EQ(ctx().StatusPanel(2), "rasconnection: connection closed");
    EXPECT_TRUE(Called({"connection", "down", "id", "Office VPN"}));
}

TEST_F(NmcliTest, ConnectServiceTimesOutWhenTheDialNeverEnds)
{
    ::setenv("FAKE_NMCLI_MODE", "hang", 1);
    worker().Clients().setDialUp(zendpost::CreateDialUp());
    worker().dDialWaitMs = 300;
    Step(); // initialise
    data().strConnection = "Office VPN";
    data().iService = zendpost::Net_Svc::Svc_Connect;
    state_ = S(Net_States::StateConnectSMTP);

    Step();
    ASSERT_TRUE(WaitUntil([&] { return machine().CheckTimeoutA(); }));
    EXPECT_EQ(ctx().StatusPanel(2), "rasconnection: connecting...");
    Step();

    EXPECT_FALSE(data().bConnected);
    EXPECT_EQ(data().iService, zendpost::Net_Svc::svc_main);
    EXPECT_TRUE(InActivity("timeout"));
    EXPECT_EQ(state_, S(Net_States::StateConnectSMTP));
}

} // namespace
} // namespace netmachine_test
