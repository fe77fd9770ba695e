#pragma once
// Keeps the display lines the log writer hands out, per list.

#include "log/LogMessages.h"

#include <string>
#include <vector>

class MemoryLogSink : public zendpost::LogSink {
public:
    void logActie(const std::string& strMelding) override { actie.push_back(strMelding); }
    void logDetail(const std::string& strMelding) override { detail.push_back(strMelding); }

    std::vector<std::string> actie;
    std::vector<std::string> detail;
};
