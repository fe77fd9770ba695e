// How long the log viewer takes to open on a large record file: writes LINES records (default
// 100,000) in the processed-messages format, then opens the window several times and prints
// the time from construction until the window is shown with its rows. Not part of ctest.

#include "log/LogMessages.h"
#include "settings/frmLog.h"

#include "DateTime.h"

#include <QApplication>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const long lines = std::getenv("LINES") ? std::atol(std::getenv("LINES")) : 100000;
    const auto file = std::filesystem::temp_directory_path() /
                      ("zendpost-bench-proc-" + std::to_string(::getpid()) + ".dat");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        zendpost::ProcessedMessage record;
        record.processed = veldar::DateTime::now();
        record.dateHeader = "Fri, 05 Jan 2024 10:00:00 +0100";
        record.sender = "Veldar Verkoop <verkoop@veldar.nl>";
        record.recipients = "inkoop@klant.nl;administratie@klant.nl";
        for (long i = 0; i < lines; ++i) {
            record.messageId = "<" + std::to_string(i) + ".zendpost@veldar.nl>";
            record.action = i % 3 == 0 ? "Processed" : "Sent (ORDERS" + std::to_string(i % 97) + ")";
            record.subject = "Orders week " + std::to_string(i % 53) + " of customer " + std::to_string(i);
            out << zendpost::FormatProcessedMessage(record) << "\r\n";
        }
    }
    std::printf("record file: %ld lines, %.1f MiB\n", lines,
                static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0));

    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        zendpost::frmLog viewer(file.string());
        viewer.show();
        QApplication::processEvents();
        const auto shown = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(shown - start).count();
        best = std::min(best, seconds);
        std::printf("run %d: %d rows, open and show %.3f s\n", run + 1, viewer.ListView1().model()->rowCount(),
                    seconds);
    }
    std::filesystem::remove(file);
    std::printf("best: %.3f s (%s one second)\n", best, best < 1.0 ? "under" : "NOT under");
    return best < 1.0 ? 0 : 1;
}
