#pragma once
// A context of its own per test: a drive root in a fresh temp folder, the settings the
// network machine reads, a NetMachine control that is never started (the test makes the
// steps), the request queue filled by hand and the log lines kept for inspection.

#include "commands/OpdrachtRecords.h"
#include "commands/RequestList.h"
#include "commands/RequestQueue.h"
#include "engine/EngineContext.h"
#include "engine/ProcessValues.h"
#include "network/NetMachine.h"
#include "network/transfer/DialUp.h"
#include "platform/AutoRunEvent.h"
#include "log/LogMessages.h"

#include "DateTime.h"
#include "StateMchn.h"
#include "network/TransferClients.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace netmachine_test {

using zendpost::Net_States;

inline std::int16_t S(Net_States state) { return static_cast<std::int16_t>(state); }

inline std::string ReadBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Turns the event loop until the condition holds; false when it never did within the cap.
template <class Pred>
bool WaitUntil(Pred done, std::chrono::milliseconds cap = std::chrono::seconds(20))
{
    QDeadlineTimer deadline(cap);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// The auto-run event, as the machine sees it, without a second process.
class FakeAutoRunEvent : public zendpost::AutoRunEvent {
public:
    void Set() override { set = true; }
    void Reset() override { set = false; }
    bool IsSet() const override { return set; }
    bool Wait(int) override { ++waits; return set; }
    bool set = false;
    int waits = 0;
};

// A dial-up client whose link the test moves by hand.
class FakeDialUp : public zendpost::DialUp {
public:
    void Dial(const std::string& entryName) override
    {
        dials.push_back(entryName);
        setEntryName(entryName);
        setState(zendpost::RASCS_Connecting);
    }
    void HangUp() override
    {
        ++hangUps;
        setState(zendpost::RASCS_Disconnected);
    }
    std::vector<std::string> Entries() override { return {}; }
    void Move(std::int32_t code) { setState(code); }

    std::vector<std::string> dials;
    int hangUps = 0;
};

class NetMachineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device rd;
        root_ = std::filesystem::temp_directory_path() /
                ("zendpost_netmachine_" + std::to_string(::getpid()) + "_" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(root_ / "ANSWERS");
        if (const char* old = std::getenv("ZENDPOST_ROOT")) oldRoot_ = old;
        ::setenv("ZENDPOST_ROOT", root_.c_str(), 1);

        ctx_ = std::make_unique<zendpost::EngineContext>();
        // The unload timer must never end the test program.
        ctx_->terminateProcess = [] {};
        ctx_->shutdownWait = std::chrono::milliseconds(0);
        machine_ = std::make_unique<veldar::StateMchn>();
        machine_->setObjectName("NetMachine");
        ctx_->NetMachine = machine_.get();
        ctx_->OProps.iMaxTimeOutSecs = 600;
        ctx_->OProps.iTimeOutUserSetting = 1;
        ctx_->OProps.iSMSType = 0;
        ctx_->OProps.strLocatie_Stuurfiles = "C:\\VELDAR32\\SCHEDULER\\ZENDPOST\\";
        worker_ = std::make_unique<zendpost::NetMachineWorker>(std::make_unique<zendpost::TransferClients>(*ctx_),
                                                              std::make_shared<zendpost::RequestQueue>());

        savedLog_ = zendpost::LogConfig();
        zendpost::LogConfig() = zendpost::LogTargets{};
        zendpost::LogConfig().strLogFile = (root_ / "Zendpost_Log.csv").string();
        zendpost::LogConfig().strErrorLogFile = (root_ / "Zendpost_LogE.csv").string();
        zendpost::LogConfig().sink = ctx_.get();
        zendpost::LogConfig().extraLogging = [] { return true; };

        savedEvent_ = zendpost::Process().hAutoRunEvent;
        zendpost::Process().hAutoRunEvent = nullptr;
        zendpost::RequestList().ClearAll();
    }

    void TearDown() override
    {
        zendpost::RequestList().ClearAll();
        zendpost::Process().hAutoRunEvent = savedEvent_;
        zendpost::LogConfig() = savedLog_;
        ctx_->tmrUnload.stop();
        worker_.reset();
        ctx_.reset();
        machine_.reset();
        if (oldRoot_) ::setenv("ZENDPOST_ROOT", oldRoot_->c_str(), 1);
        else ::unsetenv("ZENDPOST_ROOT");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    zendpost::NetMachineWorker& worker() { return *worker_; }
    zendpost::NetMachineData& data() { return worker_->Data(); }
    zendpost::EngineContext& ctx() { return *ctx_; }
    veldar::StateMchn& machine() { return *machine_; }

    FakeDialUp& UseFakeDialUp()
    {
        auto ras = std::make_unique<FakeDialUp>();
        FakeDialUp& ref = *ras;
        worker_->Clients().setDialUp(std::move(ras));
        return ref;
    }

    // One DoState call in the current state.
    void Step()
    {
        std::int16_t iEvent = 0;
        worker_->NetMachine_Dostate(state_, iEvent, *ctx_);
    }
    // Steps until the state is `target` or `limit` steps are done; true when reached.
    bool StepUntil(Net_States target, int limit = 50)
    {
        for (int i = 0; i < limit && state_ != S(target); ++i) Step();
        return state_ == S(target);
    }

    static zendpost::OpdrachtHeader Header(const std::string& omschrijving, const std::string& result = "R1.INI")
    {
        zendpost::OpdrachtHeader header;
        header.omschrijving = omschrijving;
        header.ID = "17";
        header.van = "ORDERS";
        header.aan = "ZENDPOST2";
        header.terugmelding = "C:\\ANSWERS\\" + result;
        header.pogingen = 3;
        header.lezen_gereed = true;
        return header;
    }
    static zendpost::OpdrachtItem Item(zendpost::OpdrTypes opdracht, std::int16_t pogingen = 3)
    {
        zendpost::OpdrachtItem item;
        item.itemnaam = "ORD17";
        item.opdracht = opdracht;
        item.pogingen = pogingen;
        item.onderwerp = "Orders week 5";
        return item;
    }
    std::int32_t Queue(const zendpost::OpdrachtHeader& header, const std::vector<zendpost::OpdrachtItem>& items = {})
    {
        auto& list = zendpost::RequestList();
        const zendpost::LinkedListItem handle = list.Add({}, false, "", header);
        for (const auto& item : items) list.Add(handle, true, "", item);
        return handle.NodeIndex();
    }

    std::filesystem::path ResultFile(const std::string& name = "R1") const { return root_ / "ANSWERS" / (name + ".INI"); }
    // The value of a key exactly as written (a profile read would trim the sign place away).
    std::string ResultEntry(const std::string& section, const std::string& key, const std::string& name = "R1") const
    {
        const std::string text = ReadBytes(ResultFile(name));
        bool inSection = false;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find("\r\n", start);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(start, end - start);
            start = end + 2;
            if (!line.empty() && line.front() == '[') {
                inSection = line == "[" + section + "]";
            } else if (inSection && line.rfind(key + "=", 0) == 0) {
                return line.substr(key.size() + 1);
            }
        }
        return "<missing>";
    }

    // A display line holding the text (display lines put the time in front).
    bool Logged(const std::vector<std::string>& lines, const std::string& text) const
    {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
    bool InActivity(const std::string& text) const { return Logged(ctx_->ActivityLines(), text); }
    bool InDetail(const std::string& text) const { return Logged(ctx_->DetailLines(), text); }
    std::string LogFile() const { return ReadBytes(root_ / "Zendpost_Log.csv"); }
    std::string ErrorLogFile() const { return ReadBytes(root_ / "Zendpost_LogE.csv"); }

    std::filesystem::path root_;
    std::int16_t state_ = S(Net_States::StateStart);
    std::unique_ptr<zendpost::NetMachineWorker> worker_;

private:
    std::unique_ptr<veldar::StateMchn> machine_;
    std::unique_ptr<zendpost::EngineContext> ctx_;
    std::optional<std::string> oldRoot_;
    zendpost::LogTargets savedLog_;
    zendpost::AutoRunEvent* savedEvent_ = nullptr;
};

} // namespace netmachine_test
