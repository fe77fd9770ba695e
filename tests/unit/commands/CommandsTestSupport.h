#pragma once
// Shared helpers of the command-file tests: a drive root of their own, the lines of a
// command file as the command directory machine holds them, and a log sink.

#include "commands/CommandFile.h"
#include "commands/CommandScramble.h"
#include "commands/ResultFile.h"
#include "log/LogMessages.h"
#include "settings/Zendpost_Props.h"

#include "StringUtil.h"
#include "h_fileio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace commands_test {

inline constexpr std::uint8_t kKey = 77;

// Split at CR and trimmed, as the command directory machine reads a command file.
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    veldar::h_fileio().ALines(text, lines);
    for (auto& line : lines) line = veldar::Trim(line);
    return lines;
}

// Lines given one per element, joined with CR LF.
inline std::string CrLf(std::initializer_list<std::string> lines)
{
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

inline std::string ReadBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

class MemorySink : public zendpost::LogSink {
public:
    void logActie(const std::string& strMelding) override { actie.push_back(strMelding); }
    void logDetail(const std::string& strMelding) override { detail.push_back(strMelding); }
    std::vector<std::string> actie;
    std::vector<std::string> detail;
};

// A fresh drive root per test (the "C:" of every Windows path), the settings the module
// reads, and the log lines it writes; all undone afterwards.
class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device rd;
        root_ = std::filesystem::temp_directory_path() /
                ("zendpost_commands_" + std::to_string(::getpid()) + "_" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(root_);
        if (const char* old = std::getenv("ZENDPOST_ROOT")) oldRoot_ = old;
        ::setenv("ZENDPOST_ROOT", root_.c_str(), 1);

        savedLog_ = zendpost::LogConfig();
        zendpost::LogConfig() = zendpost::LogTargets{};
        zendpost::LogConfig().sink = &sink_;

        props_.strLocatie_Stuurfiles = "c:\\veldar32\\scheduler\\zendpost\\";
        props_.iScrambleKey = kKey;
    }

    void TearDown() override
    {
        zendpost::LogConfig() = savedLog_;
        if (oldRoot_) ::setenv("ZENDPOST_ROOT", oldRoot_->c_str(), 1);
        else ::unsetenv("ZENDPOST_ROOT");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    const std::filesystem::path& root() const { return root_; }

    std::filesystem::path root_;
    std::optional<std::string> oldRoot_;
    zendpost::LogTargets savedLog_;
    MemorySink sink_;
    zendpost::Zendpost_Props props_;
};

} // namespace commands_test
