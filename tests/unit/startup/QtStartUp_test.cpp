// The parts of start-up that need the application object: the signal quit and Main itself.

#include "core/StartUp.h"
#include "platform/AutoRunEvent.h"
#include "platform/QuitOnSignal.h"
#include "log/LogMessages.h"

#include "StartUpTestSupport.h"

#include "RunError.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace fs = std::filesystem;

namespace zendpost {
namespace {

class QtApp {
public:
    QtApp() : app_(argc_, argv_) {}
    QCoreApplication& app() { return app_; }

private:
    int argc_ = 1;
    char name_[16] = "unit_startup";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_;
};

class QuitOnSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(QuitOnSignalTest, SignalEndsTheEventLoopCleanly)
{
    QtApp qt;
    QuitOnSignal quit;
    ASSERT_TRUE(quit.installed());
    int received = 0;
    QObject::connect(&quit, &QuitOnSignal::signalled, [&](int n) { received = n; });

    const int signalNumber = GetParam();
    QTimer::singleShot(0, [signalNumber] { ::raise(signalNumber); });
    // A loop that is not ended by the signal is ended by this, and the test fails.
    bool timedOut = false;
    QTimer::singleShot(20000, [&] {
        timedOut = true;
        QCoreApplication::exit(7);
    });
    EXPECT_EQ(qt.app().exec(), 0);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(received, signalNumber);
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitOnSignalTest, ::testing::Values(SIGTERM, SIGINT));

TEST(Main, RunsOncePerProcessOnTheApplicationThread)
{
    TempDir dir;
    ScopedEnv root("ZENDPOST_ROOT", (dir.path() / "root").string());
    ScopedEnv runtime("ZENDPOST_RUNTIME_DIR", (dir.path() / "run").string());

    // No application object yet: the start-up thread has nothing to run on.
    try {
        Main("AUTO");
        ADD_FAILURE() << "no error raised";
    } catch (const veldar::RunError& e) {
        EXPECT_EQ(static_cast<std::uint32_t>(e.number()), 0x80040600u);
        EXPECT_STREQ(e.what(), "Internal error starting thread");
    }

    QtApp qt;
    const StartUpResult result = Main("AUTO");
    EXPECT_EQ(result.action, StartUpAction::OpenWindows);
    EXPECT_EQ(result.strCommandLine, "AUTO");

    const fs::path dataDir = dir.path() / "root" / "VELDAR32" / "ZENDPOST";
    const ProcessValues& values = Process();
    EXPECT_EQ(values.strDataDir, dataDir.string());
    EXPECT_EQ(values.strCommandLine, "AUTO");
    EXPECT_FALSE(values.bDebug);
    ASSERT_NE(values.hAutoRunEvent, nullptr);
    EXPECT_TRUE(values.hAutoRunEvent->IsSet());
    EXPECT_EQ(LogConfig().strLogFile, (dataDir / "Zendpost_Log.csv").string());
    EXPECT_EQ(LogConfig().strErrorLogFile, (dataDir / "Zendpost_LogE.csv").string());
    EXPECT_TRUE(fs::is_directory(dataDir / "MAIL_TMP" / "UNPACK"));

    // Any later entry in this process returns at once and changes nothing.
    EXPECT_EQ(Main("HIDDEN").action, StartUpAction::AlreadyStarted);
    EXPECT_TRUE(values.hAutoRunEvent->IsSet());
}

} // namespace
} // namespace zendpost
