// Time to write the result file of a request with many items: the request is read from a
// command file of N items into a list of its own, every item given an outcome, and
// SchrijfResult timed over a few runs. Prints the best and the median against 1 s.
//
//   build/bin/bench_result_writer [items]      (default 1000)

#include "commands/CommandFile.h"
#include "commands/ResultFile.h"
#include "commands/LinkedList.h"
#include "commands/OpdrachtRecords.h"
#include "settings/Zendpost_Props.h"

#include <algorithm>
#include <any>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

using namespace zendpost;
namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    const int items = argc > 1 ? std::atoi(argv[1]) : 1000;
    const fs::path dir = fs::temp_directory_path() / ("zendpost-result-bench." + std::to_string(::getpid()));
    fs::create_directories(dir);

    Zendpost_Props props;
    props.strLocatie_Stuurfiles = dir.string() + "/";
    std::vector<std::string> lines = {"[OPDRACHT]", "OMSCHRIJVING=Bench", "ID=BENCH", "VAN=BENCH", "AAN=ZENDPOST2",
                                      "TERUGMELDING=" + (dir / "ANSWER.INI").string(), "POGINGEN=1", "[ITEMS]"};
    for (int i = 1; i <= items; ++i) lines.push_back("ITEM" + std::to_string(i) + "=I" + std::to_string(i));
    for (int i = 1; i <= items; ++i) {
        lines.push_back("[I" + std::to_string(i) + "]");
        lines.push_back("OPDRACHT=SEND_FTP");
        lines.push_back("SERVERNAME=ftp.example.org");
        lines.push_back("LOKAAL_PAD=.\\OUT\\");
        lines.push_back("BESTANDEN=invoice" + std::to_string(i) + ".xml");
    }

    LinkedList list;
    const auto header = LeesOpdrachtHeader(lines, props);
    if (!header) {
        std::fprintf(stderr, "result_writer: the bench request has no header\n");
        return 2;
    }
    const auto headerItem = list.Add({}, false, "bench", std::any(*header), 1);
    std::int32_t n = 0;
    for (const std::string& name : LeesOpdrachtItems(lines)) {
        auto item = LeesOpdrachtItem(lines, name, (dir / "BENCH.ACT").string(), header->pogingen, props);
        if (!item) continue;
        item->melding = "No Errors";
        item->resultaat = AllErrors::AllClear;
        item->result_pog = 1;
        list.Add(headerItem, true, "", std::any(*item), ++n);
    }

    std::vector<double> runs;
    for (int run = 0; run < 5; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!SchrijfResult(list, headerItem.NodeIndex(), props)) {
            std::fprintf(stderr, "result_writer: SchrijfResult failed\n");
            return 1;
        }
        runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(runs.begin(), runs.end());
    const double median = runs[runs.size() / 2];
    std::error_code ec;
    const auto size = fs::file_size(dir / "ANSWER.INI", ec);
    std::printf("result file of %d items (%llu bytes): best %.1f ms, median %.1f ms; target 1000 ms, ratio %.3f\n", n,
                static_cast<unsigned long long>(size), runs.front() * 1000, median * 1000, median / 1.0);
    fs::remove_all(dir, ec);
    return median < 1.0 ? 0 : 1;
}
