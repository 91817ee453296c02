// The pool of workers after a burst: the threads it started for many requests at once end once
// idle, so that the process holds and a stop joins only what it needs.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// Tasks waiting for a busy worker are taken by caller in turn, each caller's in the order given:
// against a plain model over random sequences, the k-th task of every caller goes before the
// (k+1)-th of any, callers in the order their first task came.
TEST(WorkersTest, WaitingTasksAreTakenByCallerInTurn)
{
    std::vector<std::string> const callers{"loopback user 0", "loopback user 60000", "Zoë Ñúñez", "",
                                           "203.0.113.9"};
    std::mt19937 random(72);
    // One worker, kept busy while each sequence is given.
    service::Workers workers(1, std::chrono::seconds(60));
    for (int round = 0; round < 2000; ++round) {
        std::mutex lock;
        std::vector<std::pair<std::string, int>> ran;
        std::map<std::string, int> given;
        std::vector<std::pair<std::string, int>> added;
        std::map<std::string, int> firstCame;
        Held busy;
        int const tasks = 1 + static_cast<int>(random() % 24);
        workers.Add(busy.Task(), "the busy one");
        ASSERT_TRUE(busy.Started(1));
        for (int i = 0; i < tasks; ++i) {
            std::string const& caller = callers[random() % (1 + random() % callers.size())];
            int const index = given[caller]++;
            firstCame.emplace(caller, i);
            added.emplace_back(caller, index);
            workers.Add(
                [&, caller, index] {
                    std::lock_guard<std::mutex> hold(lock);
                    ran.emplace_back(caller, index);
                },
                caller);
        }
        busy.LetGo();
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] {
                std::lock_guard<std::mutex> hold(lock);
                return static_cast<int>(ran.size()) == tasks;
            },
            std::chrono::seconds(30)));
        auto model = added;
        std::stable_sort(model.begin(), model.end(), [&](auto const& a, auto const& b) {
            return std::make_pair(a.second, firstCame[a.first]) <
                std::make_pair(b.second, firstCame[b.first]);
        });
        ASSERT_EQ(ran, model) << "round " << round;
    }
}

// A worker that has answered lingers on its connection while another worker is idle or may start:
// it is told what comes there, and leaves it at once for a task of another that finds no worker,
// and for the stop.
TEST(WorkersTest, ALingeringWorkerTakesWhatComesAndLeavesForAnotherTaskOrTheStop)
{
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    constexpr auto kLong = std::chrono::seconds(120);
    std::atomic<int> lingered{-1}; // of the last linger: 1 when told the connection is readable
    auto lingerTask = [&](service::Workers& workers) {
        return [&] { lingered = workers.Linger(ends[0], kLong) ? 1 : 0; };
    };
    auto lingeredAs = [&](int outcome) {
        return testsupport::WaitUntil([&] { return lingered.load() == outcome; }, std::chrono::seconds(30));
    };
    // A task lingering, given again while a worker just through with its task is not yet idle.
    auto startLinger = [&](service::Workers& workers) {
        lingered = 0;
        return testsupport::WaitUntil(
            [&] {
                if (workers.Lingering() == 1)
                    return true;
                if (lingered.exchange(-1) == 0)
                    workers.Add(lingerTask(workers), "Zoë");
                return false;
            },
            std::chrono::seconds(30));
    };
    {
        // The last worker that may take a task does not linger.
        service::Workers alone(1, std::chrono::seconds(60));
        alone.Add(lingerTask(alone), "Zoë");
        EXPECT_TRUE(lingeredAs(0));
    }
    {
        service::Workers workers(2, std::chrono::seconds(60));
        // Outside a worker, none lingers.
        EXPECT_FALSE(workers.Linger(ends[0], kLong));
        // Both workers started, and idle.
        Held started;
        workers.Add(started.Task(), "Zoë");
        workers.Add(started.Task(), "Ann");
        ASSERT_TRUE(started.Started(2));
        started.LetGo();
        ASSERT_TRUE(testsupport::WaitUntil([&] { return started.Done() == 2; }, std::chrono::seconds(30)));

        ASSERT_TRUE(startLinger(workers));
        char const byte = 'x';
        ASSERT_EQ(::write(ends[1], &byte, 1), 1);
        EXPECT_TRUE(lingeredAs(1));
        char read = 0;
        ASSERT_EQ(::read(ends[0], &read, 1), 1);

        // Another caller's tasks take the idle worker, then the lingering one.
        ASSERT_TRUE(startLinger(workers));
        Held busy;
        workers.Add(busy.Task(), "Ann");
        ASSERT_TRUE(busy.Started(1));
        EXPECT_FALSE(workers.Wanted());
        std::atomic<bool> ran{false};
        workers.Add([&] { ran = true; }, "Ann");
        EXPECT_TRUE(lingeredAs(0));
        EXPECT_TRUE(testsupport::WaitUntil([&] { return ran.load(); }, std::chrono::seconds(30)));

        // While a task waits for a worker, the next request goes to the pool.
        Held other;
        workers.Add(other.Task(), "Bob");
        ASSERT_TRUE(other.Started(1));
        workers.Add([] {}, "Bob");
        EXPECT_TRUE(workers.Wanted());
        other.LetGo();
        busy.LetGo();
        EXPECT_TRUE(testsupport::WaitUntil([&] { return !workers.Wanted(); }, std::chrono::seconds(30)));

        // The stop.
        ASSERT_TRUE(startLinger(workers));
        std::atomic<bool> finished{false};
        std::thread stop([&] {
            workers.Finish();
            finished = true;
        });
        EXPECT_TRUE(testsupport::WaitUntil([&] { return finished.load(); }, std::chrono::seconds(30)));
        stop.join();
        EXPECT_EQ(lingered.load(), 0);
        EXPECT_TRUE(workers.Wanted());
    }
    ::close(ends[0]);
    ::close(ends[1]);
}

} // namespace
