#pragma once
// One Qt application for a test program, made before its first test and gone after its last.
// Register it in exactly one source file of the program:
//   [[maybe_unused]] auto* const qt = zendpost_test::AddQtEnvironment<QCoreApplication>("unit_x");
// A widget application (QApplication) runs offscreen unless the caller chose a platform.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <string>

namespace zendpost_test {

template <class Application>
class QtTestEnvironment : public ::testing::Environment {
public:
    explicit QtTestEnvironment(std::string name) : name_(std::move(name)) {}

    void SetUp() override
    {
        if (QCoreApplication::instance()) return;
        constexpr bool kWindows = requires { Application::setQuitOnLastWindowClosed(false); };
        if constexpr (kWindows) {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        argv_[0] = name_.data();
        app_ = std::make_unique<Application>(argc_, argv_);
        // The tests close windows on purpose; the program's quit rules are not under test.
        if constexpr (kWindows) Application::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override { app_.reset(); }

private:
    std::string name_;
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
    std::unique_ptr<Application> app_;
};

// gtest takes ownership of the environment.
template <class Application>
::testing::Environment* AddQtEnvironment(const std::string& name)
{
    return ::testing::AddGlobalTestEnvironment(new QtTestEnvironment<Application>(name));
}

} // namespace zendpost_test
