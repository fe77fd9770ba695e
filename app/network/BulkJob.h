#pragma once
// One piece of bulk work of a transfer procedure (zipping, copying) run on a worker thread,
// so that the event loop's thread stays free. The step that starts it stays in its state and
// looks again when the machine is woken by the job's end; the job's error comes back to that
// step, on the machine's thread, as if the step had raised it itself. The work must not log
// or touch anything the machines share: it returns its result as text.

#include "network/transfer/TransferWorker.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace zendpost {

class BulkJob {
public:
    // `done` runs on the event loop's thread when a job has ended.
    explicit BulkJob(std::function<void()> done);
    ~BulkJob();

    BulkJob(const BulkJob&) = delete;
    BulkJob& operator=(const BulkJob&) = delete;

    // Starts `work` for the step known by `key` (which item, which attempt).
    void Start(const std::string& key, std::function<std::string()> work);
    // The job of this key has been started and has not been taken yet.
    bool StartedFor(const std::string& key) const { return key_ && *key_ == key; }
    bool Running() const { return worker_.Busy(); }
    // The ended job's result; rethrows its error. The job is forgotten either way.
    std::string Take();
    // Cancels a job of an earlier step (a machine reset while it ran) without waiting for it:
    // what is queued is dropped, and what it still returns is thrown away. Running() stays
    // true until the work in hand has ended; a step that must not overlap it looks again then.
    void Forget();

private:
    TransferWorker worker_;
    QObject context_; // lives on the event loop's thread
    std::function<void()> done_;
    std::optional<std::string> key_;
    std::string result_;
    std::exception_ptr error_;
    // The job whose result counts; a forgotten one's is dropped.
    std::atomic<std::uint64_t> current_{0};
};

} // namespace zendpost
