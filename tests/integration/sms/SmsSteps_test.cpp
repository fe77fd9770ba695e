// The text-message procedure step by step in this process, against the modem simulator: the
// port is closed when a run-time error leaves a step (the machine's trap passes no end state)
// and the next item opens it again; a GSM modem's registration is waited for within the time
// limit; a port another program holds, or one that is not there, is a clear result.

#include "ModemSimulator.h"

#include "commands/OpdrachtRecords.h"
#include "commands/RequestList.h"
#include "commands/RequestQueue.h"
#include "engine/EngineContext.h"
#include "network/NetMachine.h"
#include "network/SmsSend.h"
#include "log/LogMessages.h"

#include "StateMchn.h"
#include "network/TransferClients.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSerialPort>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace sms_test {
namespace {

namespace fs = std::filesystem;
using zendpost::Net_States;

std::int16_t S(Net_States state) { return static_cast<std::int16_t>(state); }

class LinesKept : public zendpost::LogSink {
public:
    void logActie(const std::string& strMelding) override { Keep(strMelding); }
    void logDetail(const std::string& strMelding) override { Keep(strMelding); }
    std::vector<std::string> texts;

private:
    void Keep(const std::string& line)
    {
        const auto at = line.find(" - ");
        texts.push_back(at == std::string::npos ? line : line.substr(at + 3));
    }
};

class SmsSteps : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device rd;
        dir_ = fs::temp_directory_path() /
               ("zendpost_smssteps_" + std::to_string(::getpid()) + "_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir_);
        savedLog_ = zendpost::LogConfig();
        zendpost::LogConfig() = zendpost::LogTargets{};
        zendpost::LogConfig().sink = &kept_;
        zendpost::LogConfig().extraLogging = [] { return true; };
        zendpost::RequestList().ClearAll();
        net_.Data().oMachine = &machine_;
    }

    void TearDown() override
    {
        zendpost::RequestList().ClearAll();
        zendpost::LogConfig() = savedLog_;
        sim_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    void Step() { sms_.NetMachine_Dostate(state_, net_, ctx_); }

    // Steps (the machine's sleeps are not waited for; its deadlines are) until the state is
    // `target`; false when the state left the way to it or the steps ran out. The steps never
    // wait on the port themselves: between two steps the port's events get up to 20 ms.
    bool StepUntil(Net_States target)
    {
        for (int i = 0; i < 1000 && state_ != S(target); ++i) {
            if (state_ == S(Net_States::StateEndSendSMS) && target != Net_States::StateEndSendSMS) return false;
            QTimer bound;
            bound.setSingleShot(true);
            bound.start(20);
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            QCoreApplication::processEvents();
            Step();
        }
        return state_ == S(target);
    }

    bool Logged(const std::string& text) const
    {
        return std::find(kept_.texts.begin(), kept_.texts.end(), text) != kept_.texts.end();
    }

    // A request of one text message "Deur open" to `adres`: the slots of its header and item.
    std::pair<std::int32_t, std::int32_t> Queue(const std::string& adres)
    {
        zendpost::OpdrachtHeader header;
        header.omschrijving = "Alarm";
        header.lezen_gereed = true;
        zendpost::OpdrachtItem item;
        item.opdracht = zendpost::OpdrTypes::Send_sms;
        item.adres = adres;
        item.onderwerp = "Deur open";
        auto& list = zendpost::RequestList();
        const zendpost::LinkedListItem handle = list.Add({}, false, "", header);
        return {handle.NodeIndex(), list.Add(handle, true, "", item).NodeIndex()};
    }

    // One text message to a GSM modem on `port`, as the current item.
    void GsmItem(const std::string& port)
    {
        ctx_.OProps.strModem_Poort = port;
        ctx_.OProps.strSMS_Centrale = "";
        ctx_.OProps.iSMSType = zendpost::Zendpost_Props::kSMSTypeGsmModem;
        zendpost::NetMachineData& d = net_.Data();
        d.lItemIndex = Queue("+31612345678").second;
        d.bItemOk = true;
    }

    // Steps the item to its end; the port is closed there.
    void StepToTheEnd()
    {
        ASSERT_TRUE(StepUntil(Net_States::StateEndSendSMS));
        Step();
        EXPECT_EQ(state_, S(Net_States::StateNextItem));
        EXPECT_FALSE(sms_.PortOpen());
    }

    fs::path dir_;
    std::unique_ptr<ModemSimulator> sim_;
    zendpost::EngineContext ctx_;
    veldar::StateMchn machine_;
    zendpost::NetMachineWorker net_{std::make_unique<zendpost::TransferClients>(ctx_), std::make_shared<zendpost::RequestQueue>()};
    zendpost::SmsSend sms_;
    std::int16_t state_ = S(Net_States::StateStartSendSMS);
    LinesKept kept_;
    zendpost::LogTargets savedLog_;
};

TEST_F(SmsSteps, ARunTimeErrorInAStepClosesThePortAndTheNextItemOpensItAgain)
{
    sim_ = std::make_unique<ModemSimulator>(dir_ / "sim", std::vector<std::string>{"--mode", "T8"});
    ASSERT_FALSE(sim_->device().empty());
    ctx_.OProps.strModem_Poort = " " + sim_->device() + " ";
    ctx_.OProps.strSMS_Centrale = "0201234567";
    ctx_.OProps.iSMSType = 2;

    const auto [headerSlot, itemSlot] = Queue("0612345678");

    // The item index names the header: reading the item in the reporter step fails.
    zendpost::NetMachineData& d = net_.Data();
    d.lItemIndex = headerSlot;
    d.bItemOk = true;
    Step();
    EXPECT_EQ(state_, S(Net_States::StateWaitOpenPort));
    EXPECT_TRUE(sms_.PortOpen());
    EXPECT_TRUE(Logged("open poort " + sim_->device()));
    ASSERT_TRUE(StepUntil(Net_States::StateSendReporter));
    EXPECT_THROW(Step(), std::bad_any_cast);
    EXPECT_FALSE(sms_.PortOpen());
    EXPECT_TRUE(Logged("close port"));

    // The next attempt starts afresh and carries the message out.
    d.lItemIndex = itemSlot;
    state_ = S(Net_States::StateStartSendSMS);
    ASSERT_TRUE(StepUntil(Net_States::StateEndSendSMS));
    EXPECT_TRUE(sms_.PortOpen());
    Step();
    EXPECT_EQ(state_, S(Net_States::StateNextItem));
    EXPECT_FALSE(sms_.PortOpen());
    EXPECT_TRUE(d.bItemOk);
    EXPECT_EQ(d.iResultaat, 0);
    EXPECT_EQ(d.strMelding, "No Errors");

    const std::string rep = "MT REP 01/00,03/03,15/01,16/00,11/\"0201234567\",17/\"0612345678\",99/\"Deur open\"[0A0]\r\n";
    // The simulator records what arrives; the last frame may still be on its way.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sim_->received().size() < 2 * std::string("MT RST[1BA]\r\n").size() + rep.size() &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(sim_->received(), "MT RST[1BA]\r\nMT RST[1BA]\r\n" + rep);
}

struct RegistrationCase {
    const char* name;
    std::vector<std::string> options;
    bool bItemOk;
    std::int16_t iResultaat;
    std::string strMelding;
};

std::ostream& operator<<(std::ostream& out, const RegistrationCase& c) { return out << c.name; }

class SmsRegistration : public SmsSteps, public ::testing::WithParamInterface<RegistrationCase> {};

TEST_P(SmsRegistration, IsWaitedForWithinTheTimeLimit)
{
    const RegistrationCase& c = GetParam();
    std::vector<std::string> options = {"--personality", "at"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    sim_ = std::make_unique<ModemSimulator>(dir_ / "sim", options);
    ASSERT_FALSE(sim_->device().empty());
    GsmItem(sim_->device());
    zendpost::NetMachineData& d = net_.Data();
    d.lConnectTimeOut = 2;
    d.lTransferTimeOut = 10;
    ASSERT_NO_FATAL_FAILURE(StepToTheEnd());
    EXPECT_EQ(d.bItemOk, c.bItemOk);
    EXPECT_EQ(d.iResultaat, c.iResultaat);
    EXPECT_EQ(d.strMelding, c.strMelding);
    // A message goes out only once registered.
    const bool bSent = sim_->received().find("AT+CMGS=") != std::string::npos;
    EXPECT_EQ(bSent, c.bItemOk);
}

INSTANTIATE_TEST_SUITE_P(
    States, SmsRegistration,
    ::testing::Values(
        RegistrationCase{"Home", {}, true, 0, "No Errors (message reference 1)"},
        RegistrationCase{"Roaming", {"--registration", "5"}, true, 0, "No Errors (message reference 1)"},
        RegistrationCase{"AfterSearchingAWhile", {"--register-after", "1"}, true, 0, "No Errors (message reference 1)"},
        RegistrationCase{"StillSearching", {"--registration", "2"}, false, 2,
                         "Not registered in the mobile network within 2 s (+CREG: 0,2)"},
        RegistrationCase{"NotSearching", {"--registration", "0"}, false, 2,
                         "Not registered in the mobile network within 2 s (+CREG: 0,0)"},
        RegistrationCase{"Denied", {"--registration", "3"}, false, 2,
                         "The mobile network refused the registration (+CREG: 0,3)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmsSteps, APortAnotherProgramHoldsIsBusy)
{
    sim_ = std::make_unique<ModemSimulator>(dir_ / "sim", std::vector<std::string>{"--personality", "at"});
    ASSERT_FALSE(sim_->device().empty());
    // Another user of the modem: it holds the port's lock.
    QSerialPort other;
    other.setPortName(QString::fromStdString(sim_->device()));
    ASSERT_TRUE(other.open(QIODevice::ReadWrite)) << other.errorString().toStdString();
    GsmItem(sim_->device());
    ASSERT_NO_FATAL_FAILURE(StepToTheEnd());
    const zendpost::NetMachineData& d = net_.Data();
    EXPECT_FALSE(d.bItemOk);
    EXPECT_EQ(d.iResultaat, 8);
    EXPECT_EQ(d.strMelding, "Port is in use by another program");
    EXPECT_TRUE(Logged("Port is in use by another program"));
    EXPECT_EQ(sim_->received(), "");
}

TEST_F(SmsSteps, APortThatIsNotThereSaysWhy)
{
    GsmItem((dir_ / "no-such-port").string());
    ASSERT_NO_FATAL_FAILURE(StepToTheEnd());
    const zendpost::NetMachineData& d = net_.Data();
    EXPECT_FALSE(d.bItemOk);
    EXPECT_EQ(d.iResultaat, 8);
    EXPECT_TRUE(d.strMelding.starts_with("Port cannot be opened: ")) << d.strMelding;
    EXPECT_GT(d.strMelding.size(), std::string("Port cannot be opened: ").size());
    EXPECT_TRUE(Logged(d.strMelding));
}

} // namespace
} // namespace sms_test
