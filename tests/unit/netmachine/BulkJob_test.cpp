#include "network/BulkJob.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace std::chrono_literals;

// A forgotten job is not waited for: Forget returns while its work still runs, and neither its
// result nor its error reaches the job started after it.
TEST(BulkJob, ForgetCancelsWithoutWaitingAndDropsWhatTheJobStillReturns)
{
    const struct {
        const char* what;
        bool oldThrows;
    } cases[] = {{"old job returns", false}, {"old job throws", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zendpost::BulkJob job([] {});
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        auto started = std::make_shared<std::promise<void>>();
        std::future<void> running = started->get_future();
        const bool oldThrows = c.oldThrows;
        job.Start("item 1", [released, started, oldThrows]() -> std::string {
            started->set_value();
            released.wait();
            if (oldThrows) throw std::runtime_error("old step");
            return "old";
        });

        running.wait();
        const auto before = std::chrono::steady_clock::now();
        job.Forget();
        EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
        EXPECT_FALSE(job.StartedFor("item 1"));
        EXPECT_TRUE(job.Running());

        job.Start("item 2", [] { return std::string("new"); });
        release.set_value();
        EXPECT_EQ(job.Take(), "new");
        EXPECT_FALSE(job.Running());
    }
}

// A job queued behind the running one is dropped by Forget and never runs.
TEST(BulkJob, ForgetDropsAQueuedJob)
{
    zendpost::BulkJob job([] {});
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool ranQueued = false;
    job.Start("first", [released] {
        released.wait();
        return std::string("first");
    });
    // Start forgets the first job; the second waits behind it on the worker.
    job.Start("second", [&ranQueued] {
        ranQueued = true;
        return std::string("second");
    });
    job.Forget();
    release.set_value();
    job.Start("third", [] { return std::string("third"); });
    EXPECT_EQ(job.Take(), "third");
    EXPECT_FALSE(ranQueued);
}

} // namespace
