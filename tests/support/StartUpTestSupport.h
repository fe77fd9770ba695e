#pragma once
// Helpers of the start-up tests: a fresh folder per test, environment variables set for one
// test, files of a given size.

#include "TestFiles.h"
#include "TestTempDir.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>

using TempDir = zendpost_test::TempDir;

// Sets (or, with nullopt, removes) one variable and puts the old value back afterwards.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name))
    {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        if (value)
            ::setenv(name_.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ~ScopedEnv()
    {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

using zendpost_test::ReadBytes;
using zendpost_test::WriteBytes;

inline void WriteFileOfSize(const std::filesystem::path& file, std::uintmax_t size, char fill = 'x')
{
    WriteBytes(file, std::string(static_cast<std::size_t>(size), fill));
}
