// Time to read the settings: GetIniEntries on a complete settings file, against looking up
// the same keys one GetIniEntry at a time (what it did before it read the file once).
//
//   build/bin/bench_settings_read [reads]      (default 2000)

#include "settings/Zendpost_Props.h"

#include "h_IniFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

template <class F>
double ReadsPerSecond(int reads, F&& read)
{
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reads; ++i) read();
    return reads / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv)
{
    const int reads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const fs::path dir = fs::temp_directory_path() / ("zendpost-settings-bench." + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string file = (dir / "QLX_MAIL.Ini").string();

    // Every key present, as after a save; nothing is written while reading.
    {
        zendpost::Zendpost_Props props;
        props.strIniFileName = file;
        props.WriteIniEntries();
        props.strIniFileName.clear();
    }
    veldar::h_IniFile ini;
    std::vector<std::pair<std::string, std::string>> keys;
    for (const char* section : {"instellingen", "Modem", "SMS"}) {
        std::vector<std::string> names;
        ini.Get_IniSection(names, section, file);
        for (auto& name : names) keys.emplace_back(section, std::move(name));
    }

    zendpost::Zendpost_Props props;
    props.strIniFileName = file;
    const double once = ReadsPerSecond(reads, [&] { props.GetIniEntries(); });
    const double perKey = ReadsPerSecond(reads, [&] {
        for (const auto& [section, key] : keys) ini.GetIniEntry(section, key, file, std::string());
    });
    props.strIniFileName.clear();

    std::printf("settings read (%zu keys): %.0f reads/s; one file read per key %.0f reads/s; ratio %.1f\n",
                keys.size(), once, perKey, once / perKey);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
