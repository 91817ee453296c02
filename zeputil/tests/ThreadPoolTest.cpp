#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "zeputil/ThreadPool.h"

using ZEP::ErrorInfo;
using ZEP::Event;
using ZEP::EventSignalled;
using ZEP::ThreadPool;

namespace {

constexpr int kPatience = 30000; // ms; only a broken build waits this long

struct OneEvent {
    Event* event;
    size_t Size() const { return 1; }
    Event* operator[](size_t) const { return event; }
};

bool WaitFor(Event* e, int ms = kPatience) { return ZEP::WaitOnEvents(OneEvent{e}, ms) == 0; }

// What a test task does: reports that it started and where, optionally waits for a release
// (or for its stop event), and records what it saw.
struct Job {
    Event started{true};
    Event release{true};
    bool waitForRelease = false;
    bool waitForStop = false;
    std::atomic<int> runs{0};
    std::atomic<bool> sawStop{false};
    std::atomic<bool> doneWasSetWhileRunning{false};
    Event* done = nullptr;
    std::atomic<std::thread::id> ranOn;

    static void Run(void* arg, Event* stop)
    {
        auto* job = static_cast<Job*>(arg);
        job->ranOn = std::this_thread::get_id();
        if (job->done && EventSignalled(*job->done))
            job->doneWasSetWhileRunning = true;
        ++job->runs;
        job->started.Set();
        if (job->waitForStop)
            WaitFor(stop);
        if (job->waitForRelease)
            WaitFor(&job->release);
        job->sawStop = EventSignalled(*stop);
    }
};

// Every pool thread deletes itself through the process's thread deleter; tearing it down
// waits until every thread a test started has ended.
class Pool : public testing::Test {
protected:
    void SetUp() override { deleter = new ZEP::ThreadDeleter; }
    void TearDown() override
    {
        deleter->BlockingStopRunning();
        delete deleter;
    }

    // Closes the pool and waits until every pool thread has ended, so that no thread still
    // touches the test's events when they go.
    void Finish(ThreadPool& pool)
    {
        pool.AppCanExit();
        deleter->BlockingStopRunning();
    }

    // Runs the job and expects it to be handed over.
    void Run(ThreadPool& pool, Job& job, Event* done)
    {
        job.done = done;
        std::unique_ptr<ErrorInfo> error(pool.RunTask(u"test task", &Job::Run, &job, done));
        ASSERT_EQ(error, nullptr);
    }

    ZEP::ThreadDeleter* deleter = nullptr;
};

TEST_F(Pool, AnIdleThreadIsReused)
{
    ThreadPool pool("pool", 10);
    EXPECT_STREQ(pool.PoolName(), "pool");
    Job first, second;
    Event done(true);
    Run(pool, first, &done);
    ASSERT_TRUE(WaitFor(&done));
    EXPECT_EQ(pool.ThreadCount(), 1u);

    // The done event is left signalled by the first task; the second must not see it as done.
    second.waitForRelease = true;
    Run(pool, second, &done);
    EXPECT_FALSE(EventSignalled(done)) << "reset by the hand-over, before RunTask returns";
    ASSERT_TRUE(WaitFor(&second.started));
    EXPECT_FALSE(EventSignalled(done));
    second.release.Set();
    ASSERT_TRUE(WaitFor(&done));
    EXPECT_FALSE(second.doneWasSetWhileRunning.load());
    EXPECT_EQ(pool.ThreadCount(), 1u);
    EXPECT_EQ(first.ranOn.load(), second.ranOn.load());
    EXPECT_EQ(first.runs + second.runs, 2);
    Finish(pool);
}

TEST_F(Pool, SurplusIdleThreadIsRetiredByTheNextTask)
{
    ThreadPool pool("pool", 1);
    Job a, b, c;
    Event doneA(true), doneB(true), doneC(true);
    a.waitForRelease = b.waitForRelease = true;
    Run(pool, a, &doneA);
    ASSERT_TRUE(WaitFor(&a.started));
    Run(pool, b, &doneB);
    ASSERT_TRUE(WaitFor(&b.started));
    EXPECT_EQ(pool.ThreadCount(), 2u) << "overlapping tasks each get a thread";
    EXPECT_NE(a.ranOn.load(), b.ranOn.load());

    a.release.Set();
    b.release.Set();
    ASSERT_TRUE(WaitFor(&doneA));
    ASSERT_TRUE(WaitFor(&doneB));
    Run(pool, c, &doneC);
    EXPECT_EQ(pool.ThreadCount(), 1u) << "the idle second thread is retired";
    ASSERT_TRUE(WaitFor(&doneC));
    EXPECT_EQ(c.ranOn.load(), a.ranOn.load()) << "the first thread in the list takes the task";

    // Growing the maximum keeps idle threads.
    pool.AdjustMaxPoolSize(5);
    Job d, e;
    Event doneD(true), doneE(true);
    d.waitForRelease = true;
    Run(pool, d, &doneD);
    ASSERT_TRUE(WaitFor(&d.started));
    Run(pool, e, &doneE);
    d.release.Set();
    ASSERT_TRUE(WaitFor(&doneD));
    ASSERT_TRUE(WaitFor(&doneE));
    EXPECT_EQ(pool.ThreadCount(), 2u);
    Finish(pool);
}

TEST_F(Pool, ClosingStopsRunningTasksAndRefusesNewOnes)
{
    ThreadPool pool("pool", 10);
    Job running;
    Event doneRunning(true);
    running.waitForStop = true;
    Run(pool, running, &doneRunning);
    ASSERT_TRUE(WaitFor(&running.started));

    EXPECT_TRUE(pool.AppCanExit());
    EXPECT_EQ(pool.ThreadCount(), 0u);
    ASSERT_TRUE(WaitFor(&doneRunning)) << "the running task sees its stop and its done event is set";
    EXPECT_TRUE(running.sawStop.load());

    Job refused;
    Event doneRefused(true);
    bool wasRefused = false;
    EXPECT_EQ(pool.RunTask(u"late", &Job::Run, &refused, &doneRefused, &wasRefused), nullptr);
    EXPECT_TRUE(wasRefused);
    EXPECT_TRUE(EventSignalled(doneRefused)) << "nobody may wait for a task that will never run";
    EXPECT_EQ(pool.RunTask(u"late", &Job::Run, &refused, nullptr), nullptr);
    EXPECT_EQ(pool.ThreadCount(), 0u);
    EXPECT_EQ(refused.runs.load(), 0);
    Finish(pool);
}

TEST_F(Pool, OpenPoolDoesNotReportRefusal)
{
    ThreadPool pool("pool", 10);
    Job job;
    Event done(true);
    bool wasRefused = true;
    ASSERT_EQ(pool.RunTask(u"t", &Job::Run, &job, &done, &wasRefused), nullptr);
    EXPECT_FALSE(wasRefused);
    ASSERT_TRUE(WaitFor(&done));
    Finish(pool);
}

// The start function of the next test holds each new thread before its first wait.
Event* startGate = nullptr;
std::atomic<int> threadStarts{0};
void HoldAtStart()
{
    ++threadStarts;
    WaitFor(startGate);
}

TEST_F(Pool, TaskHandedOverJustBeforeTheStopStillRunsAndIsDone)
{
    Event gate(true);
    startGate = &gate;
    threadStarts = 0;
    ThreadPool pool("pool", 10);
    pool.SetThreadsStartFunc(&HoldAtStart);
    Job job;
    Event done(true);
    Run(pool, job, &done);
    pool.AppCanExit(); // the new thread has the task but has not looked at it yet
    gate.Set();
    ASSERT_TRUE(WaitFor(&done));
    EXPECT_EQ(job.runs.load(), 1);
    EXPECT_TRUE(job.sawStop.load());
    EXPECT_EQ(threadStarts.load(), 1);
    Finish(pool);
}

TEST_F(Pool, NoThreadCanStartWithoutADeleter)
{
    deleter->BlockingStopRunning();
    delete deleter;
    ThreadPool pool("pool", 10);
    Job job;
    Event done(false);
    std::unique_ptr<ErrorInfo> error(pool.RunTask(u"t", &Job::Run, &job, &done));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(ZEP::String(*error), u"Couldn't create thread");
    EXPECT_EQ(pool.ThreadCount(), 0u);
    EXPECT_FALSE(EventSignalled(done));
    EXPECT_EQ(job.runs.load(), 0);
    deleter = new ZEP::ThreadDeleter;
}

TEST_F(Pool, DestroyedPoolGivesUpOnABusyThreadThatThenEndsSafely)
{
    auto* pool = new ThreadPool("pool", 10);
    Job stubborn;
    Event done(true);
    stubborn.waitForRelease = true; // ignores its stop event
    Run(*pool, stubborn, &done);
    ASSERT_TRUE(WaitFor(&stubborn.started));

    auto start = std::chrono::steady_clock::now();
    delete pool;
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(10000));
    EXPECT_LT(waited, std::chrono::milliseconds(60000));
    EXPECT_FALSE(EventSignalled(done));

    // The task ends after its pool is gone: the thread finishes, signals and ends by itself.
    stubborn.release.Set();
    ASSERT_TRUE(WaitFor(&done));
    EXPECT_TRUE(stubborn.sawStop.load());
    deleter->BlockingStopRunning();
}

TEST_F(Pool, ClosedPoolIsDestroyedAtOnceWhileItsTaskRuns)
{
    auto* pool = new ThreadPool("pool", 10);
    Job job;
    Event done(true);
    job.waitForRelease = true;
    Run(*pool, job, &done);
    ASSERT_TRUE(WaitFor(&job.started));
    pool->AppCanExit();
    delete pool; // nothing registered: no wait
    job.release.Set();
    ASSERT_TRUE(WaitFor(&done));
    deleter->BlockingStopRunning();
}

TEST_F(Pool, ManyTasksFromSeveralCallers)
{
    ThreadPool pool("pool", 4);
    constexpr int kEach = 300;
    std::atomic<int> ran{0};
    ZEP::CountingSemaphore allDone(nullptr, 3 * kEach);
    struct Ctx {
        std::atomic<int>* ran;
        ZEP::CountingSemaphore* allDone;
    } ctx{&ran, &allDone};
    auto task = [](void* arg, Event*) {
        auto* c = static_cast<Ctx*>(arg);
        ++*c->ran;
        c->allDone->Set();
    };
    std::thread callers[3];
    for (auto& caller : callers)
        caller = std::thread([&] {
            for (int i = 0; i < kEach; ++i) {
                std::unique_ptr<ErrorInfo> error(pool.RunTask(u"many", task, &ctx, nullptr));
                EXPECT_EQ(error, nullptr);
            }
        });
    for (auto& caller : callers)
        caller.join();
    ASSERT_TRUE(WaitFor(&allDone));
    EXPECT_EQ(ran.load(), 3 * kEach);
    Finish(pool);
}

} // namespace
