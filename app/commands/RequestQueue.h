#pragma once
// The requests on their way from the command folder to their result files, as both machines
// share them: the command machine takes a request, the network machine decides its items and
// completes it. The journal that keeps them on disk lives here, as long as the last machine
// that holds the queue.
//
// A request is on disk from its take until its result file is in place: the result file is
// written before the journal lets the request go, so a crash between the two answers it
// again, never not at all.

#include "commands/RequestJournal.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace zendpost {

class EngineContext;

class RequestQueue {
public:
    RequestQueue();
    ~RequestQueue();
    RequestQueue(const RequestQueue&) = delete;
    RequestQueue& operator=(const RequestQueue&) = delete;

    // The request journal in the working folder, opened on first use (none without one).
    RequestJournal& Journal();

    // Takes the command file `file`, read as `content`: its bytes into the journal first, then
    // the rename to `claimed`, which is the claim itself (of agents racing for one file one
    // rename succeeds, and a file gone meanwhile is not carried out from what was read of it).
    // `beforeRename` runs between the two. A refused rename takes the journal entry back and
    // gives its errno in `error`; `id` is the request's journal id (0 without journal).
    struct Taken {
        std::int64_t id = 0;
        int error = 0;
    };
    Taken Take(const std::filesystem::path& file, const std::string& content, const std::filesystem::path& claimed,
               const std::function<void(const std::filesystem::path&)>& beforeRename = {});

    // The items of the request whose header is in `headerSlot`, by their slots in the list.
    // The first from `itemSlot` on that was not decided before an interruption (a decided item
    // keeps its outcome and is not run again); 0 when none is left.
    std::int32_t FirstUndecided(std::int32_t headerSlot, std::int32_t itemSlot);
    // An attempt at the item failed and another follows: `failed` attempts are used up.
    void AttemptFailed(std::int32_t headerSlot, std::int32_t itemSlot, std::int32_t failed);
    // The item at `outcome.position` is decided.
    void ItemDone(std::int32_t headerSlot, const RequestJournal::Outcome& outcome);
    // ItemDone for later, callable from any thread: a transfer makes the call the moment the
    // server has the item, so that a crash after it does not carry the item out again.
    std::function<void()> ItemDoneLater(std::int32_t headerSlot, RequestJournal::Outcome outcome);

    // How a request in the list ends.
    enum class Ending {
        Answered,      // its items carried out
        Deadline,      // past its deadline before any item ran
        TooManyErrors, // the network machine's errors ran out
    };
    // The one way a request leaves the list: the result file of the request whose header is
    // in `headerSlot` is written, the request closed in the journal and a failed item told to
    // the window; then the list is emptied and the command machine woken to read the next.
    // Without a header there (an error path) only the list is emptied.
    void Complete(std::int32_t headerSlot, Ending ending, EngineContext& frmMain);

private:
    std::unique_ptr<RequestJournal> journal_;
};

} // namespace zendpost
