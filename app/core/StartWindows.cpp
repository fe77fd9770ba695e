#include "core/StartWindows.h"

#include "engine/AppInfo.h"
#include "engine/EngineContext.h"
#include "core/FileSafety.h"
#include "core/FirstStart.h"
#include "core/MachineWiring.h"
#include "core/MainWindow.h"
#include "engine/ProcessValues.h"
#include "network/TransferClients.h"
#include "network/transfer/DialUp.h"
#include "core/Splash.h"
#include "platform/JournalStream.h"

#include "StringUtil.h"

#include <QCoreApplication>
#include <QTimer>

#include <memory>
#include <optional>

namespace zendpost {

namespace {

// The objects of the run. Released when the event loop ends, while the application object
// still exists; a shutdown by _exit never gets there, as intended.
struct RunningObjects {
    std::unique_ptr<EngineContext> context;
    std::unique_ptr<MainWindow> window;

    void release()
    {
        if (LogConfig().sink == context.get()) LogConfig().sink = nullptr;
        LogConfig().extraLogging = nullptr;
        window.reset();
        context.reset();
    }
};

RunningObjects& Running()
{
    static RunningObjects objects;
    return objects;
}

bool IsSilent(const std::string& word)
{
    return word == "HIDDEN" || word == "AUTO" || word == "FORCEAUTO";
}

} // namespace

EngineContext* RunningContext() { return Running().context.get(); }
MainWindow* RunningMainWindow() { return Running().window.get(); }

void StartWindows(const std::string& strCommandLine, bool headless, bool trayAvailable, SettingsAtStart settings)
{
    const bool firstStart = settings != SettingsAtStart::Found;
    RunningObjects& running = Running();
    if (running.context) return;
    const std::string word = veldar::ToUpper(veldar::Trim(strCommandLine));

    std::unique_ptr<Splash> splash;
    if (!headless) {
        splash = std::make_unique<Splash>();
        if (!IsSilent(word)) splash->exec();
    }

    running.context = std::make_unique<EngineContext>();
    EngineContext& context = *running.context;
    if (auto* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { Running().release(); });

    LogConfig().echoToStderr = headless;
    LogConfig().journalPriorities = headless && StderrIsJournal();
    LogConfig().sink = &context;
    LogConfig().extraLogging = [&context] { return context.OProps.bLogging; };

    if (!headless) {
        running.window = std::make_unique<MainWindow>(context);
    } else {
        // No window to close after a debug run's shutdown: its end ends the event loop.
        QObject::connect(&context, &EngineContext::shutdownFinished, &context, [] { QCoreApplication::quit(); });
    }

    context.OProps.strIniFileName = Process().strIniFile;
    context.OProps.GetIniEntries();
    std::optional<std::filesystem::path> madeFolder;
    std::string whyNoFolder;
    if (firstStart) madeFolder = CreateCommandFolder(context.OProps, whyNoFolder);
    context.bStopMachines = false;
    TransferClients& clients = CreateMachines(context);
    if (running.window) {
        running.window->dialUpEntries = [&clients] {
            if (DialUp* ras = clients.Ras1()) return ras->Entries();
            return std::vector<std::string>{};
        };
        running.window->Set_Labels();
    }

    LogMessage(std::string("Program started (version ") + AppVersion() + ")", "", 0, 0, "ZENDPOST", lvlserious,
               true);
    SetSecrets({context.OProps.strSMTP_Pass, context.OProps.strPOP3_Pass});
    CheckFileSafety(context.OProps, Process());
    if (firstStart) {
        LogLine((settings == SettingsAtStart::Copied ? "Settings file copied from the program folder: "
                                                      : "Settings file created: ") +
                    Process().strIniFile,
                lvlserious, false);
        if (madeFolder) LogLine("Command folder created: " + madeFolder->string(), lvlserious, false);
        if (!whyNoFolder.empty()) LogLine("Command folder not created: " + whyNoFolder, lvlserious, false);
    }

    if (MainWindow* window = running.window.get()) {
        // Without a tray (no StatusNotifier host, no classic tray) a hidden window could never
        // be reached: it stays visible.
        if (word == "HIDDEN" && trayAvailable) {
            window->setWindowState(Qt::WindowNoState);
            window->hide();
        } else if (word == "HIDDEN") {
            window->setWindowState(Qt::WindowNoState);
            window->show();
        } else if (word == "AUTO" || word == "FORCEAUTO") {
            window->showMinimized();
        } else {
            window->setWindowState(Qt::WindowNoState);
            window->show();
        }
    }
    splash.reset();

    // Someone at the screen sees at once what is left to set up; an unattended start never
    // waits on a dialog. Queued: the start-up itself never waits on it either.
    if (settings == SettingsAtStart::Created && running.window && !IsSilent(word)) {
        QTimer::singleShot(0, running.window.get(), [window = running.window.get()] {
            window->OpenOptionsWithNote(FirstStartNote());
        });
    }
}

} // namespace zendpost
