#pragma once
// The request journal as another process sees it: opened read-only, in one read transaction,
// beside the agent that writes it (WAL lets a reader look without holding the writer up).
// Nothing here writes, creates or repairs the journal.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zendpost {

struct JournalSnapshot {
    struct Outcome {
        std::int16_t resultaat = 0;
        std::string melding;
        std::int16_t result_pog = 0;
    };
    struct Request {
        std::int64_t id = 0;
        std::string file;    // the command file as it was taken (".ini")
        std::string content; // its bytes
        double claimed = 0;  // seconds since the epoch
        std::optional<double> closed;
        std::string how;     // how it was closed: "answered", "deadline", "refused", ...
        std::map<std::int32_t, Outcome> decided;       // by item position (from 1)
        std::map<std::int32_t, std::int32_t> failed;   // attempts failed so far, by position
    };
    std::vector<Request> open;     // oldest first
    std::vector<Request> answered; // last closed first
};

// What the journal `file` holds: every open request and the last `lastClosed` closed ones.
// A journal that does not exist yet holds nothing; nullopt with the reason in `why` when it
// cannot be read.
std::optional<JournalSnapshot> ReadJournal(const std::filesystem::path& file, int lastClosed, std::string& why);

} // namespace zendpost
