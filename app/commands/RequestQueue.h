#pragma once
// The requests on their way from the command folder to their result files, as both machines
// share them: the command machine takes a request, the network machine decides its items and
// completes it. The journal that keeps them on disk lives here, as long as the last machine
// that holds the queue.
//
// A request is on disk from its take until its result file is in place: the result file is
// written before the journal lets the request go, so a crash between the two answers it
// again, never not at all.

#include <cstdint>
#include <filesystem>
#include <memory>

namespace zendpost {

class EngineContext;
class RequestJournal;

class RequestQueue {
public:
    RequestQueue();
    ~RequestQueue();
    RequestQueue(const RequestQueue&) = delete;
    RequestQueue& operator=(const RequestQueue&) = delete;

    // The request journal in the working folder, opened on first use (none without one).
    RequestJournal& Journal();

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
