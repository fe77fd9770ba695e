#pragma once
// The requests on their way from the command folder to their result files, as both machines
// share them: the command machine takes a request, the network machine decides its items and
// completes it. The journal that keeps them on disk lives here, as long as the last machine
// that holds the queue.

#include <filesystem>
#include <memory>

namespace zendpost {

class RequestJournal;

class RequestQueue {
public:
    RequestQueue();
    ~RequestQueue();
    RequestQueue(const RequestQueue&) = delete;
    RequestQueue& operator=(const RequestQueue&) = delete;

    // The request journal in the working folder, opened on first use (none without one).
    RequestJournal& Journal();

private:
    std::unique_ptr<RequestJournal> journal_;
};

} // namespace zendpost
