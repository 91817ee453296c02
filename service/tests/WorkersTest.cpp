// The pool of workers after a burst: the threads it started for many requests at once end once
// idle, so that the process holds and a stop joins only what it needs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <testsupport/WaitUntil.h>

#include "service/Workers.h"

namespace {

using Clock = std::chrono::steady_clock;

// The threads of this process; the first call starts and joins one thread first, so that a
// runtime's own helper thread (a sanitizer's) is there before anything is counted.
size_t ThreadsOfThisProcess()
{
    static bool const started = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)started;
    size_t count = 0;
    for ([[maybe_unused]] auto const& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Tasks that hold their worker until let go, as slow requests do.
class Held {
public:
    std::function<void()> Task()
    {
        return [this] {
            std::unique_lock<std::mutex> hold(lock);
            ++started;
            changed.notify_all();
            changed.wait(hold, [this] { return open; });
            ++done;
        };
    }
    void LetGo()
    {
        std::lock_guard<std::mutex> hold(lock);
        open = true;
        changed.notify_all();
    }
    bool Started(int count)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(30), [&] { return started >= count; });
    }
    int Done()
    {
        std::lock_guard<std::mutex> hold(lock);
        return done;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    int started = 0;
    int done = 0;
    bool open = false;
};

TEST(WorkersTest, ABurstsWorkersEndOnceIdleAndTheNextTaskStillRunsAndAStopIsQuick)
{
    constexpr int kBurst = 80;
    size_t const before = ThreadsOfThisProcess();
    service::Workers workers(128, std::chrono::milliseconds(200));
    Held held;
    for (int i = 0; i < kBurst; ++i)
        workers.Add(held.Task());
    ASSERT_TRUE(held.Started(kBurst));
    EXPECT_GE(ThreadsOfThisProcess(), before + kBurst);
    held.LetGo();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return held.Done() == kBurst; }, std::chrono::seconds(30)));

    // At most the one that ended last is left to join.
    bool const shrunk = testsupport::WaitUntil([&] { return ThreadsOfThisProcess() <= before + 1; },
                                               std::chrono::seconds(30));
    EXPECT_TRUE(shrunk) << ThreadsOfThisProcess() << " threads, " << before << " before the burst";

    // A task after the shrink finds a worker.
    std::atomic<bool> ran{false};
    workers.Add([&] { ran = true; });
    EXPECT_TRUE(testsupport::WaitUntil([&] { return ran.load(); }, std::chrono::seconds(30)));

    auto const stop = Clock::now();
    workers.Finish();
    EXPECT_LT(Clock::now() - stop, std::chrono::seconds(1));
    EXPECT_LE(ThreadsOfThisProcess(), before);
}

// A worker busy past the idle time, and one woken just as its idle time ends, are not lost: every
// task given runs, and the stop joins every thread.
TEST(WorkersTest, TasksGivenAsWorkersEndAllRun)
{
    size_t const before = ThreadsOfThisProcess();
    std::atomic<int> ran{0};
    constexpr int kTasks = 400;
    {
        service::Workers workers(8, std::chrono::milliseconds(1));
        for (int i = 0; i < kTasks; ++i) {
            workers.Add([&] { ++ran; });
            if (i % 16 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(testsupport::WaitUntil([&] { return ran.load() == kTasks; }, std::chrono::seconds(30)))
            << ran.load();
    }
    EXPECT_LE(ThreadsOfThisProcess(), before);
}

} // namespace
