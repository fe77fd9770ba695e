#include "commands/RequestQueue.h"

#include "engine/ProcessValues.h"
#include "commands/RequestJournal.h"

namespace zendpost {

RequestQueue::RequestQueue() = default;

RequestQueue::~RequestQueue() = default;

RequestJournal& RequestQueue::Journal()
{
    if (!journal_) {
        const std::string& dataDir = Process().strDataDir;
        journal_ = std::make_unique<RequestJournal>(dataDir.empty() ? std::filesystem::path()
                                                                    : std::filesystem::path(dataDir) / "Zendpost_Journal.db");
    }
    return *journal_;
}

} // namespace zendpost
