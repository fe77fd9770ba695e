// The hand-over keeps what it creates until the process ends, so each case runs in a child
// process of its own (a death test that is expected to live and exit with 0).

#include "CoreTestSupport.h"

#include "engine/EngineContext.h"
#include "core/MainWindow.h"
#include "core/Splash.h"
#include "core/StartWindows.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace core_test;

namespace {

enum class Expect { Headless, Hidden, Minimized, Normal };

struct HandOverCase {
    const char* word;
    bool headless;
    Expect expect;
    bool splash;
    bool trayAvailable = true;
};

void PrintTo(const HandOverCase& c, std::ostream* os) { *os << '"' << c.word << '"' << (c.headless ? " headless" : "") << (c.trayAvailable ? "" : " no tray"); }

// Runs in the child: the checks report on standard error and end in the exit code.
int HandOver(const HandOverCase& c)
{
    TempDir dir;
    zendpost::Process().strIniFile = dir.file("QLX_MAIL.Ini");
    zendpost::Process().bZel = false;

    // Closes the splash once its modal loop runs, and notes that there was one.
    bool sawSplash = false;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* splash = qobject_cast<zendpost::Splash*>(QApplication::activeModalWidget());
        if (splash && QThread::currentThread()->loopLevel() >= 1) {
            sawSplash = true;
            splash->accept();
        }
    });
    closer.start();

    zendpost::StartWindows(c.word, c.headless, c.trayAvailable);
    closer.stop();

    auto fail = [](const char* why) {
        std::fprintf(stderr, "FAILED: %s\n", why);
        return 1;
    };
    zendpost::EngineContext* ctx = zendpost::RunningContext();
    zendpost::MainWindow* window = zendpost::RunningMainWindow();
    if (!ctx) return fail("no context");
    if (ctx->Machines().size() != 3) return fail("machines not created");
    if (!ctx->ScheduleMachine->StateTimer().isActive()) return fail("supervisor not started");
    if (ctx->OProps.strIniFileName != zendpost::Process().strIniFile) return fail("settings not read from strIniFile");
    if (zendpost::LogConfig().sink != ctx) return fail("context is not the log sink");
    if (Count(ctx->DetailLines(), "Program started (version 5.1.6)") != 1) return fail("no start message");
    if (zendpost::LogConfig().echoToStderr != c.headless) return fail("echo to stderr");
    if (sawSplash != c.splash) return fail("splash shown or not shown wrongly");

    switch (c.expect) {
    case Expect::Headless:
        if (window) return fail("a window in a headless run");
        if (!QApplication::topLevelWidgets().isEmpty()) return fail("a widget in a headless run");
        break;
    case Expect::Hidden:
        if (!window || window->isVisible()) return fail("window not hidden");
        if (!window->TrayX1().isVisible()) return fail("no tray icon");
        break;
    case Expect::Minimized:
        if (!window || !window->isVisible() || !window->isMinimized()) return fail("window not minimized");
        break;
    case Expect::Normal:
        if (!window || !window->isVisible() || window->isMinimized()) return fail("window not shown normal");
        break;
    }
    std::fprintf(stderr, "hand-over checked\n");
    return 0;
}

class StartWindowsTest : public ::testing::TestWithParam<HandOverCase> {};

TEST_P(StartWindowsTest, CreatesWhatTheWordAsksFor)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const HandOverCase c = GetParam();
    EXPECT_EXIT(::_exit(HandOver(c)), ::testing::ExitedWithCode(0), "hand-over checked");
}

INSTANTIATE_TEST_SUITE_P(Words, StartWindowsTest,
                         ::testing::Values(HandOverCase{"", true, Expect::Headless, false},
                                           HandOverCase{"AUTO", true, Expect::Headless, false},
                                           HandOverCase{"HIDDEN", false, Expect::Hidden, false},
                                           HandOverCase{" hidden ", false, Expect::Hidden, false},
                                           HandOverCase{"HIDDEN", false, Expect::Normal, false, false},
                                           HandOverCase{"AUTO", false, Expect::Minimized, false},
                                           HandOverCase{"forceauto", false, Expect::Minimized, false},
                                           HandOverCase{"", false, Expect::Normal, true},
                                           HandOverCase{"/DEBUG", false, Expect::Normal, true}));

TEST(StartWindowsHeadless, EchoesTheStartMessageOnStandardError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(::_exit(HandOver({"", true, Expect::Headless, false})), ::testing::ExitedWithCode(0),
                "[0-9][0-9]:[0-9][0-9]:[0-9][0-9] - Program started \\(version 5\\.1\\.6\\)");
}

// A first start: start-up made the settings file. The command folder it names is made
// owner-only, and only a start with someone at the screen opens the settings, with the line
// that says what to fill in.
struct FirstStartCase {
    const char* word;
    bool headless;
    bool dialog;
};

void PrintTo(const FirstStartCase& c, std::ostream* os) { *os << '"' << c.word << '"' << (c.headless ? " headless" : ""); }

int FirstStart(const FirstStartCase& c)
{
    TempDir dir;
    ::setenv("ZENDPOST_ROOT", dir.path().c_str(), 1);
    zendpost::Process().strIniFile = dir.file("QLX_MAIL.Ini");
    zendpost::Process().bZel = false;
    // As start-up leaves it: its read of [System] ZEL made the file.
    std::FILE* ini = std::fopen(zendpost::Process().strIniFile.c_str(), "w");
    std::fputs("[System]\r\nZEL=NEE\r\n", ini);
    std::fclose(ini);

    QString note;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || QThread::currentThread()->loopLevel() < 1) return;
        if (auto* splash = qobject_cast<zendpost::Splash*>(modal)) {
            splash->accept();
            return;
        }
        if (auto* line = modal->findChild<QLabel*>(QStringLiteral("lblNote"))) note = line->text();
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    closer.start();
    zendpost::StartWindows(c.word, c.headless, true, zendpost::SettingsAtStart::Created);
    // The settings open once the event loop runs.
    QEventLoop loop;
    QTimer::singleShot(500, &loop, &QEventLoop::quit);
    loop.exec();
    closer.stop();

    auto fail = [](const char* why) {
        std::fprintf(stderr, "FAILED: %s\n", why);
        return 1;
    };
    const std::filesystem::path folder = dir.path() / "veldar32" / "scheduler" / "zendpost";
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail("no command folder");
    if ((st.st_mode & 0777) != 0700) return fail("command folder not owner-only");
    zendpost::EngineContext* ctx = zendpost::RunningContext();
    if (Count(ctx->ActivityLines(), "Command folder created: " + folder.string()) != 1) return fail("not logged");
    if (c.dialog != !note.isEmpty()) return fail(c.dialog ? "no settings with a note" : "settings opened");
    if (c.dialog && !note.contains(QStringLiteral("mail server"))) return fail("note does not say what to fill in");
    std::fprintf(stderr, "first start checked\n");
    return 0;
}

class FirstStartTest : public ::testing::TestWithParam<FirstStartCase> {};

TEST_P(FirstStartTest, MakesTheCommandFolderAndOpensTheSettingsOnlyForSomeoneAtTheScreen)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const FirstStartCase c = GetParam();
    EXPECT_EXIT(::_exit(FirstStart(c)), ::testing::ExitedWithCode(0), "first start checked");
}

INSTANTIATE_TEST_SUITE_P(Words, FirstStartTest,
                         ::testing::Values(FirstStartCase{"", false, true}, FirstStartCase{"AUTO", false, false},
                                           FirstStartCase{"FORCEAUTO", false, false},
                                           FirstStartCase{"HIDDEN", false, false}, FirstStartCase{"", true, false}));

} // namespace
