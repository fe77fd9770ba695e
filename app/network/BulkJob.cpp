#include "network/BulkJob.h"

#include <chrono>

namespace zendpost {

BulkJob::BulkJob(std::function<void()> done) : done_(std::move(done))
{
    worker_.SetIdleHandler([this] {
        QMetaObject::invokeMethod(&context_, [this] { if (done_) done_(); }, Qt::QueuedConnection);
    });
}

BulkJob::~BulkJob()
{
    worker_.SetIdleHandler({});
    worker_.Stop();
}

void BulkJob::Start(const std::string& key, std::function<std::string()> work)
{
    Forget();
    key_ = key;
    const std::uint64_t job = ++current_;
    worker_.Post([this, job, work = std::move(work)] {
        std::string result;
        std::exception_ptr error;
        try {
            result = work();
        } catch (...) {
            error = std::current_exception();
        }
        if (current_.load() != job) return;
        result_ = std::move(result);
        error_ = error;
    });
}

std::string BulkJob::Take()
{
    worker_.WaitIdle(std::chrono::hours(24));
    key_.reset();
    std::string result = std::move(result_);
    result_.clear();
    if (std::exception_ptr error = std::exchange(error_, nullptr)) std::rethrow_exception(error);
    return result;
}

void BulkJob::Forget()
{
    if (!key_) return;
    key_.reset();
    // The step it belonged to is gone.
    ++current_;
    worker_.Discard();
    worker_.Cancel();
}

} // namespace zendpost
