// The text-message procedure step by step in this process, against the modem simulator: the
// port is closed when a run-time error leaves a step (the machine's trap passes no end state)
// and the next item opens it again.

#include "ModemSimulator.h"

#include "commands/OpdrachtRecords.h"
#include "commands/RequestList.h"
#include "engine/EngineContext.h"
#include "network/NetMachine.h"
#include "network/SmsSend.h"
#include "settings/LogMessages.h"

#include "StateMchn.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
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

    fs::path dir_;
    std::unique_ptr<ModemSimulator> sim_;
    zendpost::EngineContext ctx_;
    veldar::StateMchn machine_;
    zendpost::NetMachineWorker net_;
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

    zendpost::OpdrachtHeader header;
    header.omschrijving = "Alarm";
    header.lezen_gereed = true;
    zendpost::OpdrachtItem item;
    item.opdracht = zendpost::OpdrTypes::Send_sms;
    item.adres = "0612345678";
    item.onderwerp = "Deur open";
    auto& list = zendpost::RequestList();
    const zendpost::LinkedListItem handle = list.Add({}, false, "", header);
    const std::int32_t itemSlot = list.Add(handle, true, "", item).NodeIndex();

    // The item index names the header: reading the item in the reporter step fails.
    zendpost::NetMachineData& d = net_.Data();
    d.lItemIndex = handle.NodeIndex();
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

} // namespace
} // namespace sms_test
