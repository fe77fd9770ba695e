#pragma once
// A drive root of its own per test with a settings file naming the command folder, and the
// subcommands run in-process with their output caught.

#include "cli/Cli.h"
#include "cli/CliPlaces.h"
#include "engine/ProcessValues.h"

#include "TestEnvVar.h"
#include "TestFiles.h"
#include "TestTempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace cli_test {

namespace fs = std::filesystem;
using zendpost_test::CrLf;
using zendpost_test::WriteBytes;

inline std::string ReadBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct CliRun {
    int code = -1;
    std::string out;
    std::string err;
};

class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        workDir_ = dir_.path() / "VELDAR32" / "ZENDPOST";
        commandDir_ = dir_.path() / "VELDAR32" / "SCHEDULER" / "ZENDPOST";
        fs::create_directories(workDir_);
        fs::create_directories(commandDir_);
        WriteBytes(workDir_ / "QLX_MAIL.Ini",
                   CrLf({"[instellingen]", "Locatie_Stuurfiles=C:\\VELDAR32\\SCHEDULER\\ZENDPOST\\"}));
    }

    CliRun Cli(const std::vector<std::string>& args, const std::string& input = {})
    {
        std::istringstream in(input);
        std::ostringstream out, err;
        CliRun run;
        run.code = zendpost::RunSubcommand(args, in, out, err);
        run.out = out.str();
        run.err = err.str();
        return run;
    }

    // A command file outside the command folder, as a requester prepares it.
    fs::path Prepared(const std::string& name, const std::string& text) const
    {
        const fs::path file = dir_.path() / name;
        WriteBytes(file, text);
        return file;
    }

    std::vector<std::string> CommandFolder() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(commandDir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    zendpost_test::TempDir dir_;
    zendpost_test::EnvVar root_{"ZENDPOST_ROOT", dir_.path().string()};
    zendpost::ProcessValues saved_ = zendpost::Process();
    fs::path workDir_;
    fs::path commandDir_;

    void TearDown() override { zendpost::Process() = saved_; }
};

// A good request with one mail item.
inline std::string GoodRequest(const std::string& id = "17")
{
    return CrLf({"[OPDRACHT]", "OMSCHRIJVING=Orders " + id, "ID=" + id, "VAN=ORDERS", "AAN=ZENDPOST2",
                 "TERUGMELDING=.\\ANSWERS\\ORD" + id + ".INI", "POGINGEN=2", "[ITEMS]", "ITEM1=SEND1", "[SEND1]",
                 "OPDRACHT=SEND_MAIL", "ADRES=someone@example.com", "ONDERWERP=Orders"});
}

} // namespace cli_test
