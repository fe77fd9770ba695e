#include "CoreTestSupport.h"
#include "TestEnvVar.h"

#include "engine/EngineContext.h"
#include "core/FirstStart.h"
#include "core/MainWindow.h"
#include "core/Splash.h"

#include "StateMchnView.h"
#include "h_IniFile.h"
#include "network/TransferClients.h"

#include <QApplication>
#include <QScreen>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QStatusBar>
#include <QHBoxLayout>
#include <QToolTip>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

using namespace core_test;
using zendpost::EngineContext;
using zendpost::MainWindow;

namespace {

// A window over a context with stand-in workers; shutdowns end in a recorded call.
struct WindowFixture : ::testing::Test {
    // Declared first, so it is destroyed after the window and the context.
    ProcessValuesGuard guard;
    std::unique_ptr<SupervisedContext> s;
    std::unique_ptr<MainWindow> window;
    int terminations = 0;
    int questions = 0;

    // The window is built before Create(), so it already exists when the supervisor writes its
    // first activity lines; the log test expects the list to hold every one of them. bZel picks
    // the alternative look.
    void Open(bool bZel = false)
    {
        zendpost::Process().bDebug = false;
        zendpost::Process().bZel = bZel;
        s = std::make_unique<SupervisedContext>();
        s->ctx.terminateProcess = [this] { ++terminations; };
        window = std::make_unique<MainWindow>(s->ctx);
        s->Create();
    }

    void TearDown() override
    {
        // The window is built over s->ctx and refers to it, so it must be destroyed before the
        // context. Tests that call Open more than once call TearDown in between for this reason,
        // since reassigning s would destroy the old context first.
        window.reset();
        s.reset();
    }

    template <class T>
    T* Child(const char* name) const
    {
        // Looks a widget up by object name anywhere under the window; returns null if no child of
        // that type has that name.
        return window->findChild<T*>(QString::fromLatin1(name));
    }
};

TEST_F(WindowFixture, HasTheListsTheToolbarAndTheMachineRows)
{
    Open();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Veldarco - Zendpost"));
    ASSERT_NE(Child<QListWidget>("lstLogDetail"), nullptr);
    ASSERT_NE(Child<QListWidget>("lstLogMain"), nullptr);
    ASSERT_NE(Child<QStatusBar>("stbrMain"), nullptr);
    EXPECT_EQ(Child<QListWidget>("lstLogMain")->toolTip(), QStringLiteral("Activities"));
    EXPECT_EQ(Child<QListWidget>("lstLogDetail")->toolTip(), QStringLiteral("Details"));

    // Text, tool tip and checkable state of each toolbar button. Only start, pause and process are
    // checkable, and start is checked at first.
    const struct {
        const char* key;
        const char* text;
        const char* tip;
        bool checkable;
    } buttons[] = {
        {"start", "vervolg automatische acties", "(re)start processing", true},
        {"pause", "onderbreek automatische acties", "pause processing", true},
        {"logging", "logbestanden bekijken", "view logging", false},
        {"process", "toggle process screen", "toggle process screen", true},
        {"properties", "instellen opties", "edit properties", false},
        {"help", "help", "view help", false},
    };
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.key);
        QAction* button = window->ToolbarButton(QString::fromLatin1(b.key));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QString::fromLatin1(b.text));
        EXPECT_EQ(button->toolTip(), QString::fromLatin1(b.tip));
        EXPECT_EQ(button->isCheckable(), b.checkable);
    }
    EXPECT_TRUE(window->ToolbarButton(QStringLiteral("start"))->isChecked());
    EXPECT_FALSE(window->ToolbarButton(QStringLiteral("process"))->isChecked());

    const char* names[] = {"ScheduleMachine", "OpdrachtMachine", "NetMachine"};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(names[row]);
        auto* label = Child<QLabel>((std::string(names[row]) + "lbl").c_str());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromLatin1(names[row]));
        // Rows are 19 pixels high, starting at y 15: row 0 at 15, row 1 at 34, row 2 at 53. Labels
        // are 115 wide at x 2, state views 300 wide at x 120.
        EXPECT_EQ(label->geometry(), QRect(2, row * 19 + 15, 115, 19));
        auto* view = Child<veldar::StateMchnView>(names[row]);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->geometry(), QRect(120, row * 19 + 15, 300, 19));
    }
    // The activity list starts at y 91, below the three machine rows (53 + 19 = 72), in the same
    // box as the rows. The detail list starts at y 5.
    EXPECT_EQ(Child<QListWidget>("lstLogMain")->geometry().top(), 91);
    EXPECT_EQ(Child<QListWidget>("lstLogDetail")->geometry().top(), 5);
}

TEST_F(WindowFixture, LogLinesReachTheirListsAndTheLastIsSelected)
{
    Open();
    ASSERT_TRUE(WaitUntil([&] { return Count(s->ctx.ActivityLines(), "Starting: NetMachine.") == 1; }));
    // Called with true, the line is expected in the detail list, as the checks below show.
    zendpost::LogLine("detail line", zendpost::lvlserious, true);

    auto* activity = Child<QListWidget>("lstLogMain");
    auto* detail = Child<QListWidget>("lstLogDetail");
    // The activity list holds as many items as the context holds lines, so no line was lost before
    // or after the window connected.
    ASSERT_EQ(activity->count(), static_cast<int>(s->ctx.ActivityLines().size()));
    EXPECT_TRUE(EndsWith(activity->item(activity->count() - 1)->text().toStdString(), "Starting: NetMachine."));
    // After each line the list selects its last row, which keeps the newest line in view.
    EXPECT_EQ(activity->currentRow(), activity->count() - 1);
    ASSERT_GE(detail->count(), 1);
    EXPECT_TRUE(EndsWith(detail->item(detail->count() - 1)->text().toStdString(), " - detail line"));
    EXPECT_EQ(detail->currentRow(), detail->count() - 1);
}

TEST_F(WindowFixture, ProcessButtonSwitchesViewsAndTwiceReturns)
{
    Open();
    window->show();
    auto* detailView = Child<QWidget>("pctbxMain");
    auto* processView = Child<QWidget>("pctbxProces");
    QAction* process = window->ToolbarButton(QStringLiteral("process"));
    ASSERT_TRUE(detailView && processView && process);
    EXPECT_TRUE(detailView->isVisible());
    EXPECT_FALSE(processView->isVisible());

    // Each trigger swaps which of the two views is visible, so two triggers bring back the detail
    // view.
    process->trigger();
    EXPECT_FALSE(detailView->isVisible());
    EXPECT_TRUE(processView->isVisible());

    process->trigger();
    EXPECT_TRUE(detailView->isVisible());
    EXPECT_FALSE(processView->isVisible());
}

TEST_F(WindowFixture, StartAndPauseSetTheStopFlagAndExcludeEachOther)
{
    Open();
    QAction* start = window->ToolbarButton(QStringLiteral("start"));
    QAction* pause = window->ToolbarButton(QStringLiteral("pause"));
    // Pause and start set and clear bStopMachines on the context and uncheck each other, the way
    // two exclusive buttons behave.
    pause->trigger();
    EXPECT_TRUE(s->ctx.bStopMachines);
    EXPECT_TRUE(pause->isChecked());
    EXPECT_FALSE(start->isChecked());
    start->trigger();
    EXPECT_FALSE(s->ctx.bStopMachines);
    EXPECT_TRUE(start->isChecked());
    EXPECT_FALSE(pause->isChecked());
}

TEST_F(WindowFixture, LoggingAndPropertiesCallTheirHooks)
{
    Open();
    int logViewer = 0;
    int options = 0;
    // The hooks replace the real dialogs. Each trigger calls its hook once, so triggering
    // properties twice gives two calls.
    window->showLogViewer = [&] { ++logViewer; };
    window->showOptions = [&] { ++options; };
    window->ToolbarButton(QStringLiteral("logging"))->trigger();
    window->ToolbarButton(QStringLiteral("properties"))->trigger();
    window->ToolbarButton(QStringLiteral("properties"))->trigger();
    EXPECT_EQ(logViewer, 1);
    EXPECT_EQ(options, 2);
}

TEST_F(WindowFixture, HiddenWindowClosesWithoutAsking)
{
    Open();
    window->confirmClose = [this] {
        ++questions;
        return true;
    };
    // A hidden window closes without calling confirmClose, and the close still runs the shutdown
    // through to terminateProcess.
    window->hide();
    window->close();
    ASSERT_TRUE(WaitUntil([&] { return terminations == 1; }));
    EXPECT_EQ(questions, 0);
    EXPECT_TRUE(s->ctx.bCloseRequest);
}

TEST_F(WindowFixture, VisibleWindowAsksAndCancelKeepsEverythingRunning)
{
    Open();
    window->confirmClose = [this] {
        ++questions;
        return false;
    };
    window->show();
    // When confirmClose returns false, close() reports it was refused, no shutdown flag is set and
    // the window stays open.
    EXPECT_FALSE(window->close());
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(terminations, 0);
    EXPECT_FALSE(s->ctx.bCloseRequest);
    EXPECT_TRUE(window->isVisible());

    // The same window asks again on the next close. This time the answer is yes, so the shutdown
    // runs.
    window->confirmClose = [this] {
        ++questions;
        return true;
    };
    window->close();
    ASSERT_TRUE(WaitUntil([&] { return terminations == 1; }));
    EXPECT_EQ(questions, 2);
}

TEST_F(WindowFixture, SizeStaysWithinItsLimits)
{
    Open();
    window->show();
    EXPECT_EQ(window->minimumSize(), QSize(250, 200));
    EXPECT_EQ(window->maximumSize(), QSize(700, 600));
    // Resizes outside the limits are clamped: 100x80 becomes 250x200 and 1200x900 becomes 700x600.
    // No maximize button is offered.
    window->resize(100, 80);
    EXPECT_EQ(window->size(), QSize(250, 200));
    window->resize(1200, 900);
    EXPECT_EQ(window->size(), QSize(700, 600));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
}

TEST_F(WindowFixture, ListsFollowTheClientArea)
{
    Open();
    window->show();
    window->resize(500, 450);
    // Lets the resize and its layout events run before the geometry is read.
    QApplication::processEvents();
    const QWidget* box = Child<QWidget>("pctbxMain");
    // The lists are sized from the pctbxMain box, but never below 300 wide or 200 high. For a box
    // of 300x200, the detail list is (2, 5, 296, 192) and the activity list is (2, 91, 296,
    // max(50, 105)) = (2, 91, 296, 105).
    const int h = std::max(200, box->height());
    const int w = std::max(300, box->width());
    EXPECT_EQ(Child<QListWidget>("lstLogDetail")->geometry(), QRect(2, 5, w - 4, h - 8));
    EXPECT_EQ(Child<QListWidget>("lstLogMain")->geometry(), QRect(2, 91, w - 4, std::max(50, h - 91 - 4)));
}

TEST_F(WindowFixture, ProgressTextReachesThePanel)
{
    Open();
    // A send report with a total of 0 shows the byte count instead of a percentage, so panel1
    // reads "Verstuur: 512 bytes".
    zendpost::TransferClients(s->ctx).SendProgress(2, 0, 512, 0);
    auto* panel = Child<QLabel>("panel1");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->text(), QStringLiteral("Verstuur: 512 bytes"));
}

TEST_F(WindowFixture, AlternativeLookUsesTheSecondTrayIcon)
{
    // Runs for both looks. bZel shows TrayX2 and hides TrayX1, the window takes the shown icon,
    // and the process view and machine labels get the dark background with white text only in the
    // alternative look.
    for (bool bZel : {false, true}) {
        SCOPED_TRACE(bZel ? "alternative" : "normal");
        Open(bZel);
        const QSystemTrayIcon& shown = bZel ? window->TrayX2() : window->TrayX1();
        const QSystemTrayIcon& other = bZel ? window->TrayX1() : window->TrayX2();
        EXPECT_TRUE(shown.isVisible());
        EXPECT_FALSE(other.isVisible());
        EXPECT_EQ(window->windowIcon().cacheKey(), shown.icon().cacheKey());
        const QColor background = Child<QWidget>("pctbxProces")->palette().color(QPalette::Window);
        EXPECT_EQ(background == QColor(43, 32, 78), bZel);
        const QPalette label = Child<QLabel>("NetMachinelbl")->palette();
        EXPECT_EQ(label.color(QPalette::Window) == QColor(43, 32, 78) && label.color(QPalette::WindowText) == Qt::white,
                  bZel);
        // Cleared before the next Open, so the window goes before its context.
        TearDown();
    }
}

// The picture of a tray icon, at the size a panel shows it.
QImage Picture(const QIcon& icon)
{
    // Converting to a single format makes two icons compare pixel by pixel, because QImage
    // equality also compares the format.
    return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST_F(WindowFixture, TrayTellsIdleWorkingAndFailuresUntilTheWindowIsOpened)
{
    using State = MainWindow::TrayState;
    Open();
    const QSystemTrayIcon& tray = window->TrayX1();
    struct Expect {
        State state;
        QString tip;
    };
    // Checks the state, the tool tip of TrayX1, and that both tray icons show the picture for that
    // state in their own look.
    auto shows = [&](const char* when, const Expect& e) {
        SCOPED_TRACE(when);
        EXPECT_EQ(window->CurrentTrayState(), e.state);
        EXPECT_EQ(tray.toolTip(), e.tip);
        EXPECT_EQ(Picture(tray.icon()), Picture(MainWindow::TrayPicture(false, e.state)));
        EXPECT_EQ(Picture(window->TrayX2().icon()), Picture(MainWindow::TrayPicture(true, e.state)));
    };
    shows("at the start", {State::Idle, QStringLiteral("Zendpost: nothing to do")});
    // A queue of 3 with work in progress turns the tray to Working and puts the count in the tip.
    s->ctx.SetQueue(3, true);
    shows("working", {State::Working, QStringLiteral("Zendpost: working, 3 waiting")});
    // A failed request turns the tray to Failed. The tip keeps its first line and adds the number
    // of failures and their texts.
    s->ctx.RequestFailed("Orders - ORD17: Log-on failed (RESULTAAT=4)");
    shows("after a failure", {State::Failed, QStringLiteral("Zendpost: working, 3 waiting\n"
                                                            "Failed since the window was last opened: 1\n"
                                                            "Orders - ORD17: Log-on failed (RESULTAAT=4)")});
    for (const char* text : {"B - I: b (RESULTAAT=2)", "C - I: c (RESULTAAT=8)", "D - I: d (RESULTAAT=64)"})
        s->ctx.RequestFailed(text);
    // After four failures the tip keeps the total of 4 but lists only the newest three texts, so
    // the first failure drops out. An empty queue still leaves the tray in Failed.
    s->ctx.SetQueue(0, false);
    shows("the newest three of four failures", {State::Failed, QStringLiteral("Zendpost: nothing to do\n"
                                                                              "Failed since the window was last opened: 4\n"
                                                                              "B - I: b (RESULTAAT=2)\n"
                                                                              "C - I: c (RESULTAAT=8)\n"
                                                                              "D - I: d (RESULTAAT=64)")});
    // Only once the window is really exposed are the failures counted as seen: the tray goes back
    // to Idle and UnseenFailures is emptied.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    shows("once the window is opened", {State::Idle, QStringLiteral("Zendpost: nothing to do")});
    EXPECT_TRUE(s->ctx.UnseenFailures().empty());
}

TEST_F(WindowFixture, TheTrayPicturesDifferByTheirMark)
{
    using State = MainWindow::TrayState;
    for (bool alternative : {false, true}) {
        const QImage idle = Picture(MainWindow::TrayPicture(alternative, State::Idle));
        const QImage working = Picture(MainWindow::TrayPicture(alternative, State::Working));
        const QImage failed = Picture(MainWindow::TrayPicture(alternative, State::Failed));
        // Asking for a tray picture without a state gives the Idle picture.
        EXPECT_EQ(idle, Picture(MainWindow::TrayPicture(alternative)));
        // The mark sits in the lower right corner: red for a failure, green while working.
        const QColor red = failed.pixelColor(16, 23);
        const QColor green = working.pixelColor(16, 23);
        EXPECT_GT(red.red(), 150);
        EXPECT_LT(red.green(), 80);
        EXPECT_GT(green.green(), 100);
        EXPECT_LT(green.red(), 80);
        // The upper left is the envelope of every state.
        EXPECT_EQ(failed.pixelColor(8, 12), idle.pixelColor(8, 12));
        EXPECT_EQ(working.pixelColor(8, 12), idle.pixelColor(8, 12));
    }
}

// The tray icon with its tool tip beside it, as the panel would show them on hovering: a bare
// X server has no tray to photograph. Runs when ZENDPOST_SCREENSHOT_DIR names a folder.
TEST_F(WindowFixture, ScreenshotsOfTheTrayStates)
{
    // An unset or empty variable skips the test instead of failing it.
    const char* target = std::getenv("ZENDPOST_SCREENSHOT_DIR");
    if (!target || !*target) GTEST_SKIP() << "ZENDPOST_SCREENSHOT_DIR not set";
    Open();
    // Draws the tray icon and its tip, styled with QToolTip's palette and font, side by side on a
    // dark panel, and saves the grab under the given name.
    auto shot = [&](const char* name) {
        const QSystemTrayIcon& tray = window->TrayX1();
        QWidget panel;
        panel.setAutoFillBackground(true);
        QPalette dark = panel.palette();
        dark.setColor(QPalette::Window, QColor(48, 52, 58));
        panel.setPalette(dark);
        auto* layout = new QHBoxLayout(&panel);
        auto* icon = new QLabel;
        icon->setPixmap(tray.icon().pixmap(32, 32));
        icon->setAlignment(Qt::AlignTop);
        auto* tip = new QLabel(tray.toolTip());
        // The tip label copies the tool-tip colours into Window and WindowText, because a QLabel
        // paints with those roles rather than the tool-tip roles.
        QPalette tipColours = QToolTip::palette();
        tipColours.setColor(QPalette::Window, tipColours.color(QPalette::ToolTipBase));
        tipColours.setColor(QPalette::WindowText, tipColours.color(QPalette::ToolTipText));
        tip->setPalette(tipColours);
        tip->setAutoFillBackground(true);
        tip->setFrameShape(QFrame::Box);
        tip->setMargin(4);
        tip->setFont(QToolTip::font());
        layout->addWidget(icon);
        layout->addWidget(tip);
        panel.show();
        // Gives the panel time to be shown and painted before it is grabbed.
        Spin(std::chrono::milliseconds(150));
        EXPECT_TRUE(panel.grab().save(QString::fromLocal8Bit(target) + "/" + name + ".png"));
    };
    shot("tray-idle");
    s->ctx.SetQueue(2, true);
    shot("tray-working");
    s->ctx.RequestFailed("Weekly orders - ORDERS1: Log-on to smtp.example.com failed: Login denied (server: 535 5.7.8 "
                         "Authentication credentials invalid) (RESULTAAT=4)");
    s->ctx.SetQueue(1, true);
    shot("tray-failed");
}

// A failure-notice setting and the running totals of desktop and tray notices expected after its
// case.
struct NoticeCase {
    const char* setting;
    int desktop;
    int tray;
};

TEST_F(WindowFixture, AFailedRequestIsNotifiedTheWayTheSettingSays)
{
    Open();
    std::vector<std::pair<QString, QString>> desktop;
    std::vector<std::pair<QString, QString>> tray;
    window->showDesktopNotice = [&](const QString& title, const QString& text) { desktop.emplace_back(title, text); };
    window->showTrayMessage = [&](const QString& title, const QString& text) { tray.emplace_back(title, text); };
    // The counts add up across cases because the vectors are never cleared. DESKTOP adds a desktop
    // notice, TRAY a tray message, NONE neither. "" and "loud" each add a desktop notice, as
    // DESKTOP does.
    const NoticeCase cases[] = {
        {"DESKTOP", 1, 0}, {"TRAY", 1, 1}, {"NONE", 1, 1},
        // Unset and unknown values take the default.
        {"", 2, 1}, {"loud", 3, 1},
    };
    for (const NoticeCase& c : cases) {
        SCOPED_TRACE(c.setting);
        s->ctx.OProps.strFailureNotice = c.setting;
        s->ctx.RequestFailed(std::string("Orders - ORD17: refused by ") + c.setting);
        EXPECT_EQ(static_cast<int>(desktop.size()), c.desktop);
        EXPECT_EQ(static_cast<int>(tray.size()), c.tray);
    }
    // The desktop notice carries a fixed title and the request's text unchanged.
    const std::pair<QString, QString> first{QStringLiteral("Zendpost: a request failed"),
                                            QStringLiteral("Orders - ORD17: refused by DESKTOP")};
    ASSERT_FALSE(desktop.empty());
    EXPECT_EQ(desktop.front(), first);
    ASSERT_FALSE(tray.empty());
    EXPECT_EQ(tray.front().second, QStringLiteral("Orders - ORD17: refused by TRAY"));
}

// The ini stores placement in twips, 15 to a pixel as these numbers show: 1500 → 100, 3000 → 200
// (surrounding spaces are ignored), 6000 → 400, 4500 → 300.
TEST_F(WindowFixture, PlacementIsReadInTwipsAndWrittenBackAtShutdown)
{
    TempDir dir;
    const std::string ini = dir.file("QLX_MAIL.Ini");
    veldar::h_IniFile file;
    file.WriteIniEntry("1500", "View", "MainLeft", ini);
    file.WriteIniEntry(" 3000 ", "View", "MainTop", ini);
    file.WriteIniEntry("6000", "View", "MainWidth", ini);
    file.WriteIniEntry("4500", "View", "MainHeight", ini);
    zendpost::Process().strIniFile = ini;

    Open();
    EXPECT_EQ(window->pos(), QPoint(100, 200));
    EXPECT_EQ(window->size(), QSize(400, 300));

    // After the move and resize, the shutdown writes pixels × 15 back: 150 → 2250, 120 → 1800, 420
    // → 6300, 330 → 4950.
    window->move(150, 120);
    window->resize(420, 330);
    s->ctx.Unload_ShutDown();
    ASSERT_TRUE(WaitUntil([&] { return terminations == 1; }));

    EXPECT_EQ(file.GetIniEntry("View", "MainLeft", ini), "2250");
    EXPECT_EQ(file.GetIniEntry("View", "MainTop", ini), "1800");
    EXPECT_EQ(file.GetIniEntry("View", "MainWidth", ini), "6300");
    EXPECT_EQ(file.GetIniEntry("View", "MainHeight", ini), "4950");
}

TEST_F(WindowFixture, MinimizedWindowKeepsItsStoredPlacement)
{
    TempDir dir;
    const std::string ini = dir.file("QLX_MAIL.Ini");
    zendpost::Process().strIniFile = ini;
    Open();
    // Minimised, the window does not write its placement at shutdown, so the "7" written after
    // minimising survives.
    window->showMinimized();
    veldar::h_IniFile file;
    file.WriteIniEntry("7", "View", "MainLeft", ini);
    s->ctx.Unload_ShutDown();
    ASSERT_TRUE(WaitUntil([&] { return terminations == 1; }));

    EXPECT_EQ(file.GetIniEntry("View", "MainLeft", ini), "7");
}

// Pictures of both views for a look by eye; runs when ZENDPOST_SCREENSHOT_DIR names a folder.
TEST_F(WindowFixture, ScreenshotsOfBothViews)
{
    const char* target = std::getenv("ZENDPOST_SCREENSHOT_DIR");
    if (!target || !*target) GTEST_SKIP() << "ZENDPOST_SCREENSHOT_DIR not set";
    // ZENDPOST_SCREENSHOT_ZEL set to exactly "1" picks the alternative look and adds "-zel" to the
    // names of the saved files.
    const char* look = std::getenv("ZENDPOST_SCREENSHOT_ZEL");
    const bool bZel = look && std::string(look) == "1";
    const QString suffix = bZel ? QStringLiteral("-zel.png") : QStringLiteral(".png");
    Open(bZel);
    window->show();
    window->resize(440, 360);
    ASSERT_TRUE(WaitUntil([&] { return Count(s->ctx.ActivityLines(), "Starting: NetMachine.") == 1; }));
    zendpost::LogLine("Program started (version 5.1.6)", zendpost::lvlserious, true);
    // 55000 of 126000 bytes gives a percentage in panel1 for the picture.
    zendpost::TransferClients(s->ctx).SendProgress(2, 0, 55000, 126000);
    Spin(std::chrono::milliseconds(300));
    const QPixmap detail = window->grab();
    // A failure, marked in the activity list.
    zendpost::LogMessage("Connection refused by 127.0.0.1", "NetMachine_Dostate", 7, 0, "ZENDPOST",
                         zendpost::lvlCritical, false);
    // Switches to the process view for the second grab.
    window->ToolbarButton(QStringLiteral("process"))->trigger();
    Spin(std::chrono::milliseconds(300));
    const QPixmap process = window->grab();
    ASSERT_FALSE(detail.isNull());
    ASSERT_FALSE(process.isNull());
    EXPECT_TRUE(detail.save(QString::fromLocal8Bit(target) + QStringLiteral("/detail-view") + suffix));
    EXPECT_TRUE(process.save(QString::fromLocal8Bit(target) + QStringLiteral("/process-view") + suffix));
    // The tray menu as it opens over the window.
    window->TrayMenu().popup(window->mapToGlobal(QPoint(60, 60)));
    // Gives the popup time to open and paint before it is grabbed.
    Spin(std::chrono::milliseconds(300));
    EXPECT_TRUE(window->TrayMenu().grab().save(QString::fromLocal8Bit(target) + QStringLiteral("/tray-menu") + suffix));
    window->TrayMenu().hide();
    // The splash picture is saved without the look suffix.
    zendpost::Splash splash;
    splash.show();
    Spin(std::chrono::milliseconds(100));
    EXPECT_TRUE(splash.grab().save(QString::fromLocal8Bit(target) + QStringLiteral("/splash.png")));
}

// Lists the texts of the menu's actions without separators. "&&" is turned back into "&" so an
// item showing a literal ampersand compares as it appears.
QStringList MenuTexts(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* action : menu.actions())
        if (!action->isSeparator()) texts << QString(action->text()).replace(QStringLiteral("&&"), QStringLiteral("&"));
    return texts;
}

// Answers the next modal window with Escape; keeps its object name.
struct ModalCloser {
    // Object names of the modal windows already answered. A name in this list is not answered
    // again, so a test uses a fresh closer for each round of dialogs.
    QStringList seen;
    QTimer timer;
    ModalCloser()
    {
        // A modal window runs its own event loop inside trigger(), so this timer keeps firing
        // while the dialog is open, and the Escape it sends lets trigger() return.
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible() || seen.contains(modal->objectName())) return;
            seen << modal->objectName();
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        timer.start();
    }
};

TEST_F(WindowFixture, TrayMenuHoldsTheUsualItems)
{
    Open();
    // The expected items in order, separators left out.
    EXPECT_EQ(MenuTexts(window->TrayMenu()), (QStringList{"Show", "Start", "Pause", QString::fromUtf8("Settings…"),
                                                          QString::fromUtf8("Sent & received messages…"),
                                                          "Start with the session", "Quit"}));
    // Both tray icons share one context menu.
    EXPECT_EQ(window->TrayX1().contextMenu(), &window->TrayMenu());
    EXPECT_EQ(window->TrayX2().contextMenu(), &window->TrayMenu());
}

TEST_F(WindowFixture, TrayMenuStartsAndPausesAndTellsWhatIsOn)
{
    Open();
    // The tray items are found by object name inside the menu.
    auto* pause = window->TrayMenu().findChild<QAction*>(QStringLiteral("trayPause"));
    auto* start = window->TrayMenu().findChild<QAction*>(QStringLiteral("trayStart"));
    ASSERT_NE(pause, nullptr);
    ASSERT_NE(start, nullptr);
    pause->trigger();
    EXPECT_TRUE(s->ctx.bStopMachines);
    EXPECT_TRUE(window->ToolbarButton(QStringLiteral("pause"))->isChecked());
    // The check marks are refreshed when the menu is about to open, so the test emits aboutToShow
    // itself before it reads them.
    emit window->TrayMenu().aboutToShow();
    EXPECT_TRUE(pause->isChecked());
    EXPECT_FALSE(start->isChecked());
    start->trigger();
    EXPECT_FALSE(s->ctx.bStopMachines);
    EXPECT_TRUE(window->ToolbarButton(QStringLiteral("start"))->isChecked());
    emit window->TrayMenu().aboutToShow();
    EXPECT_TRUE(start->isChecked());
    EXPECT_FALSE(pause->isChecked());
}

TEST_F(WindowFixture, TrayBringsAMinimisedWindowBack)
{
    Open();
    auto* showHide = window->TrayMenu().findChild<QAction*>(QStringLiteral("trayShowHide"));
    ASSERT_NE(showHide, nullptr);
    // As every AUTO start leaves it.
    window->showMinimized();
    ASSERT_TRUE(WaitUntil([&] { return window->isMinimized(); }));
    // The show/hide item's text is set on aboutToShow: "Show" while the window is minimised or
    // hidden, "Hide" while it is open.
    emit window->TrayMenu().aboutToShow();
    EXPECT_EQ(showHide->text(), QStringLiteral("Show"));
    showHide->trigger();
    EXPECT_TRUE(WaitUntil([&] { return window->isVisible() && !window->isMinimized(); }));
    emit window->TrayMenu().aboutToShow();
    EXPECT_EQ(showHide->text(), QStringLiteral("Hide"));
    // ToggleFromTray hides an open window and brings a hidden one back, not minimised.
    window->ToggleFromTray();
    EXPECT_FALSE(window->isVisible());
    window->ToggleFromTray();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
}

TEST_F(WindowFixture, ShortcutsOpenTheWindowsAndQuitAsks)
{
    Open();
    int options = 0;
    int logViewer = 0;
    window->showOptions = [&] { ++options; };
    window->showLogViewer = [&] { ++logViewer; };
    window->confirmClose = [this] {
        ++questions;
        return false;
    };
    window->show();
    window->activateWindow();
    // Keyboard shortcuts reach only an active window, so the test waits for activation before it
    // sends the keys.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Ctrl+, opens the settings hook, Ctrl+L the log viewer, and Ctrl+Q asks through confirmClose.
    // A no answer leaves the window open and the process running.
    QTest::keyClick(window.get(), Qt::Key_Comma, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_L, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(options, 1);
    EXPECT_EQ(logViewer, 1);
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(terminations, 0);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(WindowFixture, StartWithTheSessionWritesAndRemovesTheAutostartEntry)
{
    TempDir dir;
    // Points XDG_CONFIG_HOME at the temporary folder, so the autostart entry is written there and
    // not into the user's own configuration.
    zendpost_test::EnvVar xdg("XDG_CONFIG_HOME", dir.path().string());
    Open();
    auto* autostart = window->TrayMenu().findChild<QAction*>(QStringLiteral("trayAutostart"));
    ASSERT_NE(autostart, nullptr);
    EXPECT_TRUE(autostart->isCheckable());
    const std::filesystem::path entry = dir.path() / "autostart" / "zendpost.desktop";

    emit window->TrayMenu().aboutToShow();
    EXPECT_FALSE(autostart->isChecked());
    autostart->trigger();
    ASSERT_TRUE(std::filesystem::exists(entry));
    std::ifstream in(entry);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The entry starts this executable with the HIDDEN argument.
    EXPECT_NE(text.find(QCoreApplication::applicationFilePath().toStdString() + " HIDDEN"), std::string::npos) << text;
    emit window->TrayMenu().aboutToShow();
    EXPECT_TRUE(autostart->isChecked());

    // Triggering the item again deletes the entry.
    autostart->trigger();
    EXPECT_FALSE(std::filesystem::exists(entry));
    emit window->TrayMenu().aboutToShow();
    EXPECT_FALSE(autostart->isChecked());

    // Switched on elsewhere (another instance, the desktop's settings): the menu shows it.
    std::filesystem::create_directories(entry.parent_path());
    // The check mark follows the file on disk each time the menu opens, not the last trigger.
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nExec=zendpost HIDDEN\n";
    emit window->TrayMenu().aboutToShow();
    EXPECT_TRUE(autostart->isChecked());
}

TEST_F(WindowFixture, QuitFromTheTrayAsksAlsoWhenHidden)
{
    Open();
    // Refuses the first question and accepts the second.
    window->confirmClose = [this] {
        ++questions;
        return questions > 1;
    };
    // Unlike closing a hidden window, quitting from the tray always calls confirmClose.
    window->hide();
    auto* quit = window->TrayMenu().findChild<QAction*>(QStringLiteral("trayQuit"));
    ASSERT_NE(quit, nullptr);
    quit->trigger();
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(terminations, 0);
    quit->trigger();
    ASSERT_TRUE(WaitUntil([&] { return terminations == 1; }));
    EXPECT_EQ(questions, 2);
}

TEST_F(WindowFixture, ToolbarAndTrayOpenTheRealWindowsModally)
{
    TempDir dir;
    const std::string procFile = zendpost::Process().strProcFile;
    // Points the process file at the temporary folder while the real dialogs open; the old value
    // is put back at the end of the test.
    zendpost::Process().strProcFile = dir.file("Zendpost_Proc.dat");
    Open();
    window->show();
    {
        ModalCloser closer;
        window->ToolbarButton(QStringLiteral("logging"))->trigger();
        window->ToolbarButton(QStringLiteral("properties"))->trigger();
        // The real dialogs open modally, each named by its object name, and the closer answers
        // them in the order they opened.
        EXPECT_EQ(closer.seen, (QStringList{"frmLog", "frmOptions"}));
    }
    {
        // A new closer, since frmOptions has already been answered once by the first.
        ModalCloser closer;
        window->TrayMenu().findChild<QAction*>(QStringLiteral("traySettings"))->trigger();
        window->TrayMenu().findChild<QAction*>(QStringLiteral("trayLog"))->trigger();
        EXPECT_EQ(closer.seen, (QStringList{"frmOptions", "frmLog"}));
    }
    zendpost::Process().strProcFile = procFile;
}

TEST_F(WindowFixture, MissingCommandFolderShowsInTheStatusLineAndTheTrayTip)
{
    Open();
    auto* panel = Child<QLabel>("panel3");
    ASSERT_NE(panel, nullptr);
    // With no text, panel3 stays hidden and the tray tip is the plain state line.
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(window->TrayX1().toolTip(), QStringLiteral("Zendpost: nothing to do"));

    s->ctx.SetStatusPanel(3, "Command folder not found: c:\\veldar32\\scheduler\\zendpost\\");
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(panel->text(), QStringLiteral("Command folder not found: c:\\veldar32\\scheduler\\zendpost\\"));
    // A panel3 text is added as its own line to the tip of both tray icons.
    for (const QSystemTrayIcon* tray : {&window->TrayX1(), &window->TrayX2()})
        EXPECT_EQ(tray->toolTip(),
                  QStringLiteral("Zendpost: nothing to do\nCommand folder not found: c:\\veldar32\\scheduler\\zendpost\\"));

    // Clearing the text hides the panel again and removes the line from the tip.
    s->ctx.SetStatusPanel(3, "");
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(window->TrayX1().toolTip(), QStringLiteral("Zendpost: nothing to do"));
}

TEST_F(WindowFixture, SettingsOpenWithALineAboveThemWhenAsked)
{
    Open();
    window->show();
    QString shown;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal->objectName() != QStringLiteral("frmOptions")) return;
        // Records the note's text only while the note is visible, so a hidden note gives an empty
        // string and fails the check.
        if (auto* note = modal->findChild<QLabel*>(QStringLiteral("lblNote"))) shown = note->isVisible() ? note->text() : QString();
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    timer.start();
    // Returns only after the Escape has closed the modal settings dialog.
    window->OpenOptionsWithNote("Fill in the mail server.");
    EXPECT_EQ(shown, QStringLiteral("Fill in the mail server."));
}

// A first start on a screen of its own (xvfb-run, QT_QPA_PLATFORM=xcb): the window with the
// missing command folder in its status line, and the settings with their first line. Runs
// when ZENDPOST_SCREENSHOT_DIR names a folder.
TEST_F(WindowFixture, FirstStartScreenshots)
{
    const char* target = std::getenv("ZENDPOST_SCREENSHOT_DIR");
    if (!target || !*target) GTEST_SKIP() << "ZENDPOST_SCREENSHOT_DIR not set";
    const QString folder = QString::fromLocal8Bit(target);
    Open();
    window->move(20, 20);
    window->resize(440, 360);
    window->show();
    zendpost::LogLine("Program started (version 5.1.6)", zendpost::lvlserious, true);
    zendpost::LogLine("Settings file created: /home/anna/VELDAR32/ZENDPOST/QLX_MAIL.Ini", zendpost::lvlserious, true);
    s->ctx.SetStatusPanel(3, "Command folder not found: c:\\veldar32\\scheduler\\zendpost\\");
    Spin(std::chrono::milliseconds(400));
    // Grabs the whole screen instead of the window, so the window frame shows in the picture. The
    // crop of 500x440 holds the 440x360 window placed at (20, 20).
    auto screen = [] { return QGuiApplication::primaryScreen()->grabWindow(0); };
    EXPECT_TRUE(screen().copy(0, 0, 500, 440).save(folder + QStringLiteral("/first-start-missing-folder.png")));

    QTimer timer;
    timer.setInterval(300);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        // Stops at the first visible modal dialog, so only one picture of the settings is taken.
        timer.stop();
        // Widens the dialog's frame by 4 pixels on each side so its edge is included in the
        // picture.
        const QRect frame = modal->frameGeometry().adjusted(-4, -4, 4, 4);
        EXPECT_TRUE(screen().copy(frame).save(folder + QStringLiteral("/first-start-settings.png")));
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    timer.start();
    // Blocks in the dialog's own loop until the timer sends Escape.
    window->OpenOptionsWithNote(zendpost::FirstStartNote());
}

TEST_F(WindowFixture, FailureLinesAreMarkedAndEveryLineCarriesItsText)
{
    Open();
    // The long text shows that a failure line keeps all of its text, and its tool tip repeats it
    // whole.
    const std::string longText(400, 'x');
    zendpost::LogMessage("Connection refused " + longText, "NetMachine_Dostate", 7, 0, "ZENDPOST",
                         zendpost::lvlCritical, false);
    auto* activity = Child<QListWidget>("lstLogMain");
    const QListWidgetItem* failure = activity->item(activity->count() - 1);
    EXPECT_TRUE(failure->text().contains(QStringLiteral("Critical Error 7: Connection refused")));
    // Every item's tool tip equals its text. Only failure lines carry an icon.
    EXPECT_EQ(failure->toolTip(), failure->text());
    EXPECT_FALSE(failure->icon().isNull());

    zendpost::LogLine("connected to 127.0.0.1", zendpost::lvlserious, false);
    const QListWidgetItem* ordinary = activity->item(activity->count() - 1);
    EXPECT_EQ(ordinary->toolTip(), ordinary->text());
    EXPECT_TRUE(ordinary->icon().isNull());

    // "Critical Error N:" and "Error N: … in:" right after the time prefix count as failures,
    // negative numbers included. "Error" without a number, a numbered error later in the line, or
    // an empty line do not.
    const std::pair<const char*, bool> lines[] = {
        {"16:22:08 - Critical Error 0: Overflow in: frmOptions(0)", true},
        {"16:22:08 - Error 53: File not found in: NetMachine_Dostate(0)", true},
        {"16:22:08 - Error -2147: x in: y(0)", true},
        {"16:22:08 - Error while opening port", false},
        {"16:22:08 - Message sent: Error 5: report", false},
        {"", false},
    };
    for (const auto& [line, failed] : lines) EXPECT_EQ(MainWindow::IsFailureLine(QString::fromLatin1(line)), failed) << line;
}

TEST_F(WindowFixture, UnmovedWindowKeepsItsStoredPlacementOverManyStarts)
{
    TempDir dir;
    const std::string ini = dir.file("QLX_MAIL.Ini");
    zendpost::Process().strIniFile = ini;
    veldar::h_IniFile file;
    // 1000 twips is 66.67 pixels, which the window shows rounded to 67. 5003 does not divide by 15
    // either.
    for (const char* key : {"MainLeft", "MainTop"}) file.WriteIniEntry("1000", "View", key, ini);
    file.WriteIniEntry("5000", "View", "MainWidth", ini);
    file.WriteIniEntry("5003", "View", "MainHeight", ini);
    // Three starts without moving the window. 67 × 15 = 1005 would change the file, so the
    // unchanged values show that an unmoved window does not write its rounded placement back.
    for (int start = 0; start < 3; ++start) {
        Open();
        EXPECT_EQ(window->pos(), QPoint(67, 67));
        s->ctx.Unload_ShutDown();
        ASSERT_TRUE(WaitUntil([&] { return terminations == start + 1; }));
        // Destroys this start's window and context before the next Open.
        TearDown();
    }
    EXPECT_EQ(file.GetIniEntry("View", "MainLeft", ini), "1000");
    EXPECT_EQ(file.GetIniEntry("View", "MainTop", ini), "1000");
    EXPECT_EQ(file.GetIniEntry("View", "MainWidth", ini), "5000");
    EXPECT_EQ(file.GetIniEntry("View", "MainHeight", ini), "5003");
}

} // namespace
