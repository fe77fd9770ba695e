// How late the event loop's ticks come while the SMTP client logs on with a slow password
// command and, meanwhile, the settings dialog opens with a dial-up listing as slow as the
// network manager's may be. Prints the worst lateness of a 10 ms timer against the 50 ms
// target; exits non-zero above it. Not part of ctest.
//
//   bench_dialog_stall                 (command 3 s, listing 7 s)
//   PASS_SECONDS=5 LIST_SECONDS=2 bench_dialog_stall

#include "network/MailLogOn.h"
#include "network/transfer/SmtpClient.h"
#include "platform/StallProbe.h"
#include "settings/Zendpost_Props.h"
#include "settings/frmOptions.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv)
{
    using namespace std::chrono;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int passSeconds = std::getenv("PASS_SECONDS") ? std::atoi(std::getenv("PASS_SECONDS")) : 3;
    const int listSeconds = std::getenv("LIST_SECONDS") ? std::atoi(std::getenv("LIST_SECONDS")) : 7;
    const auto probeFile =
        std::filesystem::temp_directory_path() / ("zendpost-bench-dialog-" + std::to_string(::getpid()) + ".txt");
    zendpost::StallProbe probe(probeFile.string(), 10ms, 1ms);

    // The log-on goes to a port nobody listens on: what counts is the command before it.
    zendpost::SmtpClient smtp;
    zendpost::ApplyPasswordCommand(smtp, "sh -c \"sleep " + std::to_string(passSeconds) + "; echo secret\"");
    const auto start = steady_clock::now();
    smtp.LogOn("127.0.0.1", 9, "bench", "");

    // The dialog opens while the command runs, as someone at the screen might open it.
    zendpost::Zendpost_Props props;
    props.strVerbinding = "Work VPN";
    zendpost::frmOptionsSources sources;
    sources.dialUpEntries = [listSeconds] {
        std::this_thread::sleep_for(seconds(listSeconds));
        return std::vector<std::string>{"KPN", "Work VPN"};
    };
    QTest::qWait(200);
    const auto opening = steady_clock::now();
    zendpost::frmOptions dialog(props, sources);
    dialog.show();
    const auto shown = steady_clock::now();
    QTest::qWaitFor([&] { return dialog.DialUpEntriesListed() && !smtp.Busy(); }, (passSeconds + listSeconds + 10) * 1000);
    const auto end = steady_clock::now();
    dialog.close();

    const long worst = static_cast<long>(probe.Worst().count());
    std::printf("dialog shown after %ld ms, list filled and log-on ended after %ld ms (run %ld ms)\n",
                static_cast<long>(duration_cast<milliseconds>(shown - opening).count()),
                static_cast<long>(duration_cast<milliseconds>(end - opening).count()),
                static_cast<long>(duration_cast<milliseconds>(end - start).count()));
    std::printf("log-on: %s\n", smtp.LastResult().text.c_str());
    std::printf("worst event-loop stall %ld ms (target < 50 ms) [%s]\n", worst, worst < 50 ? "ok" : "OVER");
    std::error_code ec;
    std::filesystem::remove(probeFile, ec);
    return worst < 50 ? 0 : 1;
}
