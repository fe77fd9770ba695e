// Times one database rebuild: database_rebuild <start folder> <settings file>. Prints the
// seconds it took on the clock and of CPU time ("1.234 1.100").
#include "h_CreateDatabase.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: database_rebuild <start folder> <settings file>\n";
        return 2;
    }
    veldar::h_CreateDatabase builder;
    int messages = 0;
    builder.Melding = [&](const std::string& text, const std::string& caption) {
        std::cerr << caption << ": " << text << "\n";
        ++messages;
    };
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    builder.Maak_Database(argv[1], argv[2], "datastru.xlsx", "META", "app.db");
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    std::printf("%.3f %.3f\n", took.count(), cpu);
    return messages == 0 ? 0 : 1;
}
