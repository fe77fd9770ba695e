// The text lookup with and without the Dutch translation loaded.

#include "CoreTestSupport.h"

#include "engine/EngineContext.h"
#include "core/MainWindow.h"
#include "engine/Taal.h"
#include "settings/Zendpost_Props.h"
#include "settings/frmOptions.h"
#include "network/TransferClients.h"

#include <QAction>
#include <QApplication>
#include <QLocale>
#include <QMenu>
#include <QTranslator>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace core_test;

namespace {

// Loads the translations for a locale; takes them out again afterwards.
class InLanguage {
public:
    explicit InLanguage(const QLocale& locale) : old_(QLocale())
    {
        QLocale::setDefault(locale);
        loaded = zendpost::InstallTranslations(*QCoreApplication::instance());
    }
    ~InLanguage()
    {
        for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(t);
            std::unique_ptr<QTranslator> gone(t);
        }
        QLocale::setDefault(old_);
    }
    InLanguage(const InLanguage&) = delete;
    InLanguage& operator=(const InLanguage&) = delete;

    int loaded = 0;

private:
    QLocale old_;
};

struct TextCase {
    const char* key;
    const char* english;
    const char* dutch;
};

const TextCase kTexts[] = {
    {"tlbr_start", "(re)start processing", "verwerking (her)starten"},
    {"lbl_act", "Activities", "Activiteiten"},
    {"app_ver", "Version", "Versie"},
    {"PROGRES1", "Message ", "Bericht "},
    {"tray_autostart", "Start with the session", "Starten bij aanmelden"},
    // Written to the log file as well: fixed in every language.
    {"proc_found", "File Found: ", "File Found: "},
    {"STOPSERV", "Stopping services... please wait", "Stopping services... please wait"},
    // A key without a translation gives its default.
    {"no_such_key", "plain text", "plain text"},
};

TEST(TaalText, EnglishIsTheDefaultText)
{
    InLanguage english(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(english.loaded, 0);
    for (const TextCase& c : kTexts) EXPECT_EQ(zendpost::TaalText(c.key, c.english), c.english) << c.key;
}

TEST(TaalText, DutchComesFromTheBuiltTranslation)
{
    InLanguage dutch(QLocale(QLocale::Dutch, QLocale::Netherlands));
    ASSERT_GE(dutch.loaded, 1) << "no zendpost_nl.qm beside the program";
    for (const TextCase& c : kTexts) EXPECT_EQ(zendpost::TaalText(c.key, c.english), c.dutch) << c.key;
}

struct DutchWindow : ::testing::Test {
    ProcessValuesGuard guard;
};

TEST_F(DutchWindow, TrayMenuAndToolTipsSpeakDutch)
{
    InLanguage dutch(QLocale(QLocale::Dutch, QLocale::Netherlands));
    ASSERT_GE(dutch.loaded, 1);
    zendpost::Process().bZel = false;
    SupervisedContext s;
    zendpost::MainWindow window(s.ctx);
    QStringList texts;
    for (QAction* action : window.TrayMenu().actions())
        if (!action->isSeparator()) texts << action->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
    EXPECT_EQ(texts, (QStringList{"Tonen", "Starten", "Onderbreken", QString::fromUtf8("Instellingen…"),
                                  QString::fromUtf8("Verzonden & ontvangen berichten…"), "Starten bij aanmelden",
                                  "Afsluiten"}));
    EXPECT_EQ(window.ToolbarButton(QStringLiteral("pause"))->toolTip(), QStringLiteral("verwerking onderbreken"));
    // The caption is the product's name, the same in every language.
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Veldarco - Zendpost"));
}

// Pictures of the Dutch window for a look by eye; runs when ZENDPOST_SCREENSHOT_DIR names a folder.
TEST_F(DutchWindow, Screenshots)
{
    const char* target = std::getenv("ZENDPOST_SCREENSHOT_DIR");
    if (!target || !*target) GTEST_SKIP() << "ZENDPOST_SCREENSHOT_DIR not set";
    InLanguage dutch(QLocale(QLocale::Dutch, QLocale::Netherlands));
    ASSERT_GE(dutch.loaded, 1);
    zendpost::Process().bZel = false;
    SupervisedContext s;
    zendpost::MainWindow window(s.ctx);
    s.Create();
    window.show();
    window.resize(440, 360);
    ASSERT_TRUE(WaitUntil([&] { return Count(s.ctx.ActivityLines(), "Starting: NetMachine.") == 1; }));
    zendpost::LogLine("Program started (version 5.1.6)", zendpost::lvlserious, true);
    zendpost::TransferClients(s.ctx).ReceiveProgress(4, 5, 3, 40000, 10);
    window.ToolbarButton(QStringLiteral("process"))->trigger();
    Spin(std::chrono::milliseconds(300));
    const QString folder = QString::fromLocal8Bit(target);
    EXPECT_TRUE(window.grab().save(folder + QStringLiteral("/main-window-nl.png")));
    window.TrayMenu().popup(window.mapToGlobal(QPoint(60, 60)));
    emit window.TrayMenu().aboutToShow();
    Spin(std::chrono::milliseconds(300));
    EXPECT_TRUE(window.TrayMenu().grab().save(folder + QStringLiteral("/tray-menu-nl.png")));
    window.TrayMenu().hide();

    zendpost::Zendpost_Props props;
    props.strSMTP_Host = "smtp.example.nl";
    props.bSMTP_authorize = true;
    zendpost::frmOptionsSources sources;
    sources.serialPorts = [] { return std::vector<std::string>{"COM1"}; };
    sources.dialUpEntries = [] { return std::vector<std::string>{}; };
    zendpost::frmOptions dialog(props, std::move(sources), &window);
    dialog.show();
    Spin(std::chrono::milliseconds(300));
    EXPECT_TRUE(dialog.grab().save(folder + QStringLiteral("/settings-account-nl.png")));
}

} // namespace
