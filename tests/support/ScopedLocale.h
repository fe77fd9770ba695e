#pragma once
// Runs part of a test under LC_ALL=<name>, as a program started under that locale runs once it
// adopts its environment (a Qt application does at start-up), and puts everything back after.

#include "TestEnvVar.h"

#include <clocale>
#include <string>

namespace zendpost_test {

class ScopedLocale {
public:
    explicit ScopedLocale(const char* name) : env_("LC_ALL", std::string(name))
    {
        if (const char* old = std::setlocale(LC_ALL, nullptr)) old_ = old;
        active_ = std::setlocale(LC_ALL, "") != nullptr;
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;
    ~ScopedLocale() { std::setlocale(LC_ALL, old_.c_str()); }

    // False when the system does not have the locale (scripts/install-deps.sh generates the
    // ones the tests use).
    bool active() const { return active_; }

private:
    EnvVar env_;
    std::string old_ = "C";
    bool active_ = false;
};

} // namespace zendpost_test
