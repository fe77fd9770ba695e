#pragma once
// `zendpost status`: what the agent has to do and what it did, from the command folder and the
// request journal, read without disturbing the agent.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace zendpost {

struct CliPlaces;

struct RequestStatus {
    std::string file;
    std::string description; // OMSCHRIJVING
    int items_done = 0;
    int items_total = 0;
    int attempts_left = 0;     // of the item now (or next) at work; 0 once answered
    std::string deadline;      // LIMIET as yyyy-mm-ddThh:mm:ss; empty: none
    // Answered requests only.
    std::string answered_at;   // yyyy-mm-ddThh:mm:ss, local time
    std::string closed_as;     // "answered", "deadline", "refused", ...
    struct Result {
        std::string name;
        std::optional<int> resultaat; // none: the journal holds no outcome for the item
        std::optional<std::string> melding;
    };
    std::vector<Result> results;
};

struct StatusReport {
    std::optional<long> agentPid;
    std::vector<RequestStatus> waiting;
    std::vector<RequestStatus> in_progress;
    std::vector<RequestStatus> answered; // the last 20, newest first
};

// nullopt with the reason when the journal cannot be read.
std::optional<StatusReport> CollectStatus(const CliPlaces& places, std::string& why);

void PrintStatusJson(const StatusReport& report, std::ostream& out);
void PrintStatusText(const StatusReport& report, std::ostream& out);

} // namespace zendpost
