#include "cli/Cli.h"
#include "engine/AppInfo.h"
#include "core/StartUp.h"
#include "core/StartWindows.h"
#include "engine/Taal.h"
#include "platform/QuitOnSignal.h"
#include "platform/StallProbe.h"

#include "RunError.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QString>
#include <QSystemTrayIcon>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

namespace {

void PrintHelp(std::ostream& out)
{
    out << "usage: zendpost [/DEBUG | AUTO | FORCEAUTO | HIDDEN]\n"
           "\n"
           "  (none)     splash, main window shown normally\n"
           "  AUTO       no splash, minimized; close once the queue runs empty\n"
           "  FORCEAUTO  as AUTO; when Zendpost already runs, tell it to close once done\n"
           "  HIDDEN     no splash, window hidden\n"
           "  /DEBUG     never end the process hard\n"
           "\n";
    zendpost::PrintSubcommandUsage(out);
    out << "(zendpost COMMAND --help tells more)\n"
           "\n"
           "Environment: ZENDPOST_ROOT (drive root, default $HOME), ZENDPOST_HEADLESS=1 (no\n"
           "windows), ZENDPOST_RUNTIME_DIR (folder of the instance lock and auto-run event).\n"
           "\n"
           "The settings, files and command-file format are described in the manual: man zendpost\n";
}

// The arguments as the one string the program was given.
std::string JoinArguments(int argc, char** argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}

std::string RunErrorText(std::int32_t number, const std::string& description)
{
    std::string text = "Run-time error '" + std::to_string(number);
    if (number < 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, " (%08X)", static_cast<unsigned>(number));
        text += hex;
    }
    return text + "':\n\n" + description;
}

// Start-up has no error handler of its own: the error ends the program with a report.
int ReportRunError(const std::string& text, bool headless)
{
    std::cerr << "zendpost: " << text << '\n';
    if (!headless) QMessageBox::critical(nullptr, QStringLiteral("Zendpost"), QString::fromStdString(text));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // The subcommands for scripts run and end here: no agent, no lock, no window.
    if (argc >= 2 && zendpost::IsSubcommand(argv[1]))
        return zendpost::RunSubcommand(std::vector<std::string>(argv + 1, argv + argc), std::cin, std::cout, std::cerr);

    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << "zendpost " << zendpost::AppVersion() << '\n';
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintHelp(std::cout);
            return 0;
        }
    }
    // A mistyped option must not start the agent; the command-line words never begin with "-".
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') {
            std::cerr << "zendpost: unknown option '" << argv[i] << "'\n";
            PrintHelp(std::cerr);
            return 2;
        }
    }

    // Taken before Qt sees argv: Qt removes the options it knows.
    const std::string strCommandLine = JoinArguments(argc, argv);
    const bool headless = zendpost::HeadlessSession();
    std::unique_ptr<QCoreApplication> app;
    if (headless) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        app = std::make_unique<QApplication>(argc, argv);
        // Ties windows and tray icon to the installed desktop entry and its icon.
        QGuiApplication::setDesktopFileName(QStringLiteral("zendpost"));
    }
    zendpost::InstallTranslations(*app);
    zendpost::QuitOnSignal quitOnSignal;
    // Benchmarks only: how late the event loop serves a short timer (off unless asked for).
    const std::unique_ptr<zendpost::StallProbe> stallProbe = zendpost::StallProbe::FromEnvironment();

    try {
        const zendpost::StartUpResult result = zendpost::Main(strCommandLine);
        switch (result.action) {
        case zendpost::StartUpAction::Quit:
            return result.exitCode;
        case zendpost::StartUpAction::OpenWindows:
            zendpost::StartWindows(result.strCommandLine, headless,
                                   !headless && QSystemTrayIcon::isSystemTrayAvailable(), result.settings);
            break;
        case zendpost::StartUpAction::StayAlive:
        case zendpost::StartUpAction::AlreadyStarted:
            // A debug second instance lives on with nothing to do, until it is ended from outside.
            break;
        }
    } catch (const veldar::RunError& e) {
        return ReportRunError(RunErrorText(e.number(), e.description()), headless);
    } catch (const std::exception& e) {
        return ReportRunError(RunErrorText(0, e.what()), headless);
    }
    // Ended by a signal during start-up (the splash's loop took it): the main loop ends at
    // once, the ordinary way, so that everything made so far goes before the application.
    if (quitOnSignal.received())
        QMetaObject::invokeMethod(app.get(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    return app->exec();
}
