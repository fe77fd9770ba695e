#pragma once
// The real program against the modem simulator: a drive root of the test's own with the
// working and command folders, the simulator started with the test's options, and one run of
// `zendpost AUTO` that ends by itself.

#include "ChildProgram.h"
#include "ModemSimulator.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace sms_test {

using zendpost_test::CrLf;
using zendpost_test::WriteBytes;

// One SEND_SMS item of a command file.
struct CommandItem {
    std::string adres;
    std::string onderwerp;
    int pogingen;
};

class SmsProgramRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device rd;
        root_ = std::filesystem::temp_directory_path() /
                ("zendpost_sms_" + std::to_string(::getpid()) + "_" + std::to_string(rd()) + std::to_string(rd()));
        workDir_ = root_ / "VELDAR32" / "ZENDPOST";
        commandDir_ = root_ / "VELDAR32" / "SCHEDULER" / "ZENDPOST";
        std::filesystem::create_directories(workDir_);
        std::filesystem::create_directories(commandDir_ / "ANSWERS");
        std::filesystem::create_directories(root_ / "run");
    }

    void TearDown() override
    {
        sim_.reset();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // Starts the simulator with these options; its device is then the modem port.
    bool StartModem(const std::vector<std::string>& options)
    {
        sim_ = std::make_unique<ModemSimulator>(root_ / "sim", options);
        return !sim_->device().empty();
    }

    // The command file "alarm.ini": one request of SEND_SMS items, its result to
    // ANSWERS\A5.INI.
    void WriteCommand(const std::string& omschrijving, const std::vector<CommandItem>& items)
    {
        std::string text = CrLf({"[OPDRACHT]", "OMSCHRIJVING=" + omschrijving, "ID=5", "VAN=ALARM", "AAN=ZENDPOST2",
                                 "TERUGMELDING=.\\ANSWERS\\A5.INI", "POGINGEN=1", "[ITEMS]"});
        for (std::size_t i = 0; i < items.size(); ++i)
            text += CrLf({"ITEM" + std::to_string(i + 1) + "=TXT" + std::to_string(i + 1)});
        for (std::size_t i = 0; i < items.size(); ++i)
            text += CrLf({"[TXT" + std::to_string(i + 1) + "]", "OPDRACHT=SEND_SMS", "ADRES=" + items[i].adres,
                          "ONDERWERP=" + items[i].onderwerp, "POGINGEN=" + std::to_string(items[i].pogingen)});
        WriteBytes(commandDir_ / "alarm.ini", text);
    }

    std::string ResultFile() const { return pipeline_test::ChildProgram::Read(commandDir_ / "ANSWERS" / "A5.INI"); }

    // Runs `zendpost AUTO` until it ends by itself.
    void RunAuto()
    {
        using namespace std::chrono_literals;
        pipeline_test::ChildProgram program({"AUTO"},
                                            {{"ZENDPOST_ROOT", root_.string()},
                                             {"ZENDPOST_HEADLESS", "1"},
                                             {"ZENDPOST_RUNTIME_DIR", (root_ / "run").string()},
                                             {"QT_QPA_PLATFORM", "offscreen"}},
                                            root_);
        ASSERT_TRUE(program.started());
        const auto code = program.waitExit(120s);
        output_ = program.errors();
        ASSERT_TRUE(code.has_value()) << "the program did not end by itself\n" << Diagnostics();
        EXPECT_EQ(*code, 0) << Diagnostics();
    }

    std::string LogFile() const { return pipeline_test::ChildProgram::Read(workDir_ / "Zendpost_Log.csv"); }
    std::string Diagnostics() const
    {
        return "program output:\n" + output_ + "\nlog:\n" + LogFile() + "\nsimulator:\n" + (sim_ ? sim_->simLog() : "");
    }

    std::filesystem::path root_;
    std::filesystem::path workDir_;
    std::filesystem::path commandDir_;
    std::unique_ptr<ModemSimulator> sim_;
    std::string output_;
};

} // namespace sms_test
