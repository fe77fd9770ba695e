#pragma once
// A drive root of its own per test with the command-file folder under "SCHEDULER", a context
// whose OpdrachtMachine exists but never ticks (the tests raise each step themselves), the
// request list emptied before and after, and the log lines captured.

#include "commands/LinkedList.h"
#include "commands/OpdrachtMachine.h"
#include "commands/OpdrachtRecords.h"
#include "commands/RequestList.h"
#include "commands/RequestQueue.h"
#include "engine/EngineContext.h"
#include "log/LogMessages.h"

#include "StateMchn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace opdracht_test {

namespace fs = std::filesystem;
using zendpost::Opdracht_States;

inline std::int16_t St(Opdracht_States s) { return static_cast<std::int16_t>(s); }

// Lines joined with CR LF, as the requesting applications write them.
inline std::string CrLf(std::initializer_list<std::string> lines)
{
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

inline std::string ReadBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A command file written completely some seconds ago, as the machine takes it.
inline void WriteBytes(const fs::path& file, const std::string& bytes)
{
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(5));
}

inline void SetAge(const fs::path& file, std::chrono::seconds age)
{
    fs::last_write_time(file, fs::file_time_type::clock::now() - age);
}

class MemorySink : public zendpost::LogSink {
public:
    void logActie(const std::string& strMelding) override { actie.push_back(strMelding); }
    void logDetail(const std::string& strMelding) override { detail.push_back(strMelding); }
    std::vector<std::string> actie;
    std::vector<std::string> detail;
};

inline std::size_t CountContaining(const std::vector<std::string>& lines, const std::string& text)
{
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

inline std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

class OpdrachtMachineTest : public ::testing::Test {
protected:
    // The command-file folder as the settings name it, and where it lies here.
    static constexpr const char* kStuurfiles = "C:\\VELDAR32\\SCHEDULER\\ZENDPOST\\";

    void SetUp() override
    {
        std::random_device rd;
        root_ = fs::temp_directory_path() /
                ("zendpost_opdracht_" + std::to_string(::getpid()) + "_" + std::to_string(rd()) + std::to_string(rd()));
        dir_ = root_ / "VELDAR32" / "SCHEDULER" / "ZENDPOST";
        fs::create_directories(dir_);
        if (const char* old = std::getenv("ZENDPOST_ROOT")) oldRoot_ = old;
        ::setenv("ZENDPOST_ROOT", root_.c_str(), 1);

        savedLog_ = zendpost::LogConfig();
        zendpost::LogConfig() = zendpost::LogTargets{};
        zendpost::LogConfig().strLogFile = (root_ / "Zendpost_Log.csv").string();
        zendpost::LogConfig().strErrorLogFile = (root_ / "Zendpost_LogE.csv").string();
        zendpost::LogConfig().sink = &sink_;
        zendpost::LogConfig().extraLogging = [] { return true; };

        zendpost::RequestList().ClearAll();

        machine_ = std::make_unique<veldar::StateMchn>();
        machine_->setObjectName("OpdrachtMachine");
        context_ = std::make_unique<zendpost::EngineContext>();
        context_->OpdrachtMachine = machine_.get();
        context_->OProps.strLocatie_Stuurfiles = kStuurfiles;
    }

    void TearDown() override
    {
        context_.reset();
        machine_.reset();
        zendpost::RequestList().ClearAll();
        zendpost::LogConfig() = savedLog_;
        if (oldRoot_) ::setenv("ZENDPOST_ROOT", oldRoot_->c_str(), 1);
        else ::unsetenv("ZENDPOST_ROOT");
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // One DoState, as the machine's timer would raise it.
    std::int16_t Step()
    {
        std::int16_t iEvent = 0;
        worker_.OpdrachtMachine_Dostate(iState_, iEvent, *context_);
        return iState_;
    }

    // Steps from the current state until the machine is back at the directory check or has
    // stopped; returns every state it passed through, the last included.
    std::vector<std::int16_t> RunCycle(int maxSteps = 50)
    {
        std::vector<std::int16_t> seen;
        for (int i = 0; i < maxSteps; ++i) {
            seen.push_back(Step());
            if (iState_ == St(Opdracht_States::StateCheckDir) || iState_ == St(Opdracht_States::StateStop)) break;
        }
        return seen;
    }

    // From the directory check: one look, and when a file is taken, its whole reading.
    std::vector<std::int16_t> LookAndRead()
    {
        iState_ = St(Opdracht_States::StateCheckDir);
        return RunCycle();
    }

    bool Sleeping() const { return machine_->Priority() == veldar::res_Idle; }

    fs::path Cmd(const std::string& name) const { return dir_ / name; }

    static zendpost::OpdrachtHeader HeaderAt(std::int32_t slot)
    {
        return std::any_cast<zendpost::OpdrachtHeader>(zendpost::RequestList().NodeItem(slot));
    }
    static zendpost::OpdrachtItem ItemAt(std::int32_t slot)
    {
        return std::any_cast<zendpost::OpdrachtItem>(zendpost::RequestList().NodeItem(slot));
    }

    std::string LogFileText() const { return ReadBytes(root_ / "Zendpost_Log.csv"); }
    std::string ErrorLogText() const { return ReadBytes(root_ / "Zendpost_LogE.csv"); }

    fs::path root_;
    fs::path dir_;
    std::optional<std::string> oldRoot_;
    zendpost::LogTargets savedLog_;
    MemorySink sink_;
    std::unique_ptr<veldar::StateMchn> machine_;
    std::unique_ptr<zendpost::EngineContext> context_;
    zendpost::OpdrachtMachineWorker worker_{std::make_shared<zendpost::RequestQueue>()};
    std::int16_t iState_ = St(Opdracht_States::StateStart);
};

// A command file addressed to this system with the given id and item sections.
inline std::string CommandFile(const std::string& id, std::initializer_list<std::string> rest = {},
                               const std::string& aan = "ZENDPOST2")
{
    std::string text = CrLf({"[OPDRACHT]", "OMSCHRIJVING=Request " + id, "ID=" + id, "VAN=ORDERS",
                             "AAN=" + aan, "TERUGMELDING=.\\ANSWERS\\" + id + ".INI", "POGINGEN=2"});
    for (const auto& line : rest) text += line + "\r\n";
    return text;
}

} // namespace opdracht_test
