/*
 * Drives ZEP::Thread through a subclass whose unit of work is a function given by each test. The
 * tests show that the work is called again until it sets finished or returns an error, and that
 * OnStop then receives that error. TestThread counts rounds and stops and sets workEnded in
 * OnStop, so tests can see the work end apart from the join. Self-deleting threads need a live
 * ThreadDeleter, which joins them, sets their notification events and deletes them. Waits are
 * bounded by kPatience, so a hang fails slowly instead of blocking for ever.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "zepgen/Thread.h"

using ZEP::CountingSemaphore;
using ZEP::ErrorInfo;
using ZEP::Event;
using ZEP::EventSignalled;
using ZEP::String;
using ZEP::Thread;
using ZEP::ThreadDeleter;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPatience = 30000; // ms; only a broken build waits this long

// Gives WaitOnEvents a one-event list without building an array.
struct OneEvent {
    Event* event;
    size_t Size() const { return 1; }
    Event* operator[](size_t) const { return event; }
};

// True only if the event was reported before the timeout.
bool WaitFor(Event& e, int ms = kPatience) { return ZEP::WaitOnEvents(OneEvent{&e}, ms) == 0; }

// A thread whose unit of work is given by the test.
class TestThread : public Thread {
public:
    using Work = std::function<ErrorInfo*(TestThread&, bool&)>;

    explicit TestThread(Work w, bool selfDeleting = false, std::atomic<int>* destroyed = nullptr)
        : Thread("test", new Event(true), false)
        , work(std::move(w))
        , destroyedCount(destroyed)
    {
        // Self-deletion is registered before any start. destroyedCount lets tests observe
        // deletions of objects they never delete themselves.
        if (selfDeleting)
            RegisterSelfDeletes();
    }
    ~TestThread() override
    {
        if (destroyedCount)
            ++*destroyedCount;
    }

    // Work that waits for the stop event and then finishes.
    static ErrorInfo* UntilStopped(TestThread& t, bool& finished)
    {
        ++t.rounds;
        // The work finishes only when the stop event is reported; until then it waits without
        // limit.
        finished = ZEP::WaitOnEvents(OneEvent{t.GetRequestStopEvent()}, -1) == 0;
        return nullptr;
    }
    // Work that finishes at once.
    static ErrorInfo* AtOnce(TestThread& t, bool& finished)
    {
        ++t.rounds;
        finished = true;
        return nullptr;
    }

    std::atomic<int> rounds{0};
    std::atomic<int> stops{0};
    String stopText;
    Event workEnded{true};

protected:
    ErrorInfo* OnSignalled(bool& finished) override { return work(*this, finished); }
    void OnStop(ErrorInfo* error) override
    {
        ++stops;
        if (error)
            stopText = *error;
        // workEnded is set before the base OnStop, so a test can see the work end while the thread
        // is not yet joined.
        workEnded.Set();
        Thread::OnStop(error);
    }

private:
    Work work;
    std::atomic<int>* destroyedCount;
};

TEST(Thread, StartRunStopAndRestart)
{
    TestThread t(TestThread::UntilStopped);
    EXPECT_FALSE(t.Running());
    ASSERT_EQ(t.StartRunning(), nullptr);
    EXPECT_TRUE(t.Running());
    // A start while running returns no error and changes nothing: rounds is still 1 after the
    // stop.
    EXPECT_EQ(t.StartRunning(), nullptr) << "a running thread is left alone";

    Event notified(true);
    t.RegisterStopNotificationEvent(&notified);
    // The stop request, the join and the registered notification all complete before this returns.
    t.BlockingStopRunning();
    EXPECT_FALSE(t.Running());
    EXPECT_TRUE(EventSignalled(notified));
    EXPECT_EQ(t.rounds.load(), 1);
    EXPECT_EQ(t.stops.load(), 1);

    // A joined thread starts again, with its stop event reset by the start.
    notified.Reset();
    t.workEnded.Reset();
    ASSERT_EQ(t.StartRunning(), nullptr);
    // The second run waits on a fresh stop request, so its work must not end within 50 ms.
    EXPECT_FALSE(WaitFor(t.workEnded, 50)) << "the stop request of the first run must not end the second";
    t.StopRunning();
    t.AwaitStoppedRunning();
    EXPECT_FALSE(t.Running());
    EXPECT_EQ(t.stops.load(), 2);
    EXPECT_FALSE(EventSignalled(notified)) << "only BlockingStopRunning and the reaper notify";
}

TEST(Thread, RunningUntilJoinedEvenAfterTheWorkEnded)
{
    TestThread t(TestThread::AtOnce);
    ASSERT_EQ(t.StartRunning(), nullptr);
    ASSERT_TRUE(WaitFor(t.workEnded));
    // Running stays true after OnStop until the thread is joined.
    EXPECT_TRUE(t.Running());
    t.AwaitStoppedRunning();
    EXPECT_FALSE(t.Running());
}

// Several waiters join one thread at once (a deleter's end beside a new thread's registration):
// each returns once the thread has ended, and none finds it already joined by another.
TEST(Thread, ManyJoinAtOnceAndAllReturnWhenItEnds)
{
    for (int round = 0; round < 200; ++round) {
        TestThread t(TestThread::UntilStopped);
        ASSERT_EQ(t.StartRunning(), nullptr);
        std::atomic<int> joined{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 4; ++i)
            waiters.emplace_back([&t, &joined] {
                t.AwaitStoppedRunning();
                ++joined;
            });
        // Most waiters are already inside their join when the stop comes; 200 rounds give the race
        // many chances.
        std::this_thread::sleep_for(std::chrono::milliseconds(2)); // most waiters are in their join
        t.StopRunning();
        for (std::thread& waiter : waiters)
            waiter.join();
        EXPECT_EQ(joined.load(), 4);
        EXPECT_FALSE(t.Running());
    }
}

TEST(Thread, StopOfANeverStartedThreadWaitsForNothing)
{
    TestThread t(TestThread::UntilStopped);
    Event notified(true);
    t.RegisterStopNotificationEvent(&notified);
    t.StopRunning();
    t.AwaitStoppedRunning();
    // Stopping a thread that never ran sets no stop request, yet BlockingStopRunning still sets
    // the notification.
    EXPECT_FALSE(EventSignalled(*t.GetRequestStopEvent()));
    t.BlockingStopRunning();
    EXPECT_FALSE(EventSignalled(*t.GetRequestStopEvent())) << "no stop request for a thread that never ran";
    EXPECT_TRUE(EventSignalled(notified)) << "a waiter for its stop must not wait for ever";
    EXPECT_EQ(t.rounds.load(), 0);
}

TEST(Thread, ErrorFromTheWorkEndsTheLoopAndReachesOnStop)
{
    // An error return ends the loop after one round, and its text reaches OnStop.
    TestThread t([](TestThread& self, bool&) -> ErrorInfo* {
        ++self.rounds;
        return ZEP::MakeError(u"broken");
    });
    ASSERT_EQ(t.StartRunning(), nullptr);
    t.AwaitStoppedRunning();
    EXPECT_EQ(t.rounds.load(), 1);
    EXPECT_EQ(t.stopText, u"broken");
}

TEST(Thread, WorkRunsUntilFinished)
{
    TestThread t([](TestThread& self, bool& finished) -> ErrorInfo* {
        finished = ++self.rounds == 5;
        return nullptr;
    });
    ASSERT_EQ(t.StartRunning(), nullptr);
    t.AwaitStoppedRunning();
    EXPECT_EQ(t.rounds.load(), 5);
    EXPECT_EQ(t.stops.load(), 1);
}

std::atomic<std::thread::id> hookThread;
std::atomic<int> hookRoundsSeen{-1};
// The start hook captures nothing, so it reports through these globals.
TestThread* hookOwner = nullptr;

TEST(Thread, StartHookRunsOnTheNewThreadBeforeTheWork)
{
    std::atomic<std::thread::id> workThread;
    TestThread t([&](TestThread& self, bool& finished) -> ErrorInfo* {
        workThread = std::this_thread::get_id();
        return TestThread::AtOnce(self, finished);
    });
    hookOwner = &t;
    t.SetThreadStartFunc([] {
        hookThread = std::this_thread::get_id();
        hookRoundsSeen = hookOwner->rounds.load();
    });
    ASSERT_EQ(t.StartRunning(), nullptr);
    t.AwaitStoppedRunning();
    EXPECT_EQ(hookThread.load(), workThread.load());
    EXPECT_NE(hookThread.load(), std::this_thread::get_id());
    // rounds was still 0 when the hook ran, so the hook came before the first round of work.
    EXPECT_EQ(hookRoundsSeen.load(), 0);
}

TEST(Thread, PriorityStaysWithinZeroToFour)
{
    TestThread t(TestThread::AtOnce);
    EXPECT_EQ(t.PriorityLevel(), 1);
    // The level starts at 1. Raising stops at 4 and lowering stops at 0, so the repeated steps
    // leave it unchanged.
    std::vector<std::pair<void (Thread::*)(), int>> steps = {
        {&Thread::RaisePriority, 2}, {&Thread::RaisePriority, 3}, {&Thread::RaisePriority, 4},
        {&Thread::RaisePriority, 4}, {&Thread::LowerPriority, 3}, {&Thread::LowerPriority, 2},
        {&Thread::LowerPriority, 1}, {&Thread::LowerPriority, 0}, {&Thread::LowerPriority, 0}};
    for (auto const& step : steps) {
        (t.*step.first)();
        EXPECT_EQ(t.PriorityLevel(), step.second);
    }
}

TEST(MS_Sleep, SleepsAtLeastTheTimeGiven)
{
    Clock::time_point start = Clock::now();
    ZEP::MS_Sleep(0);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
    start = Clock::now();
    ZEP::MS_Sleep(30);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
}

// ---------------------------------------------------------------- self-deleting threads

TEST(ThreadDeleter, SelfDeletingThreadNeedsADeleter)
{
    ASSERT_EQ(ThreadDeleter::GetCurrent(), nullptr);
    std::atomic<int> destroyed{0};
    auto* t = new TestThread(TestThread::AtOnce, true, &destroyed);
    // With no current deleter, starting a self-deleting thread fails. The thread never runs, so
    // the caller must delete it.
    std::unique_ptr<ErrorInfo> error(t->StartRunning());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(String(*error), u"Couldn't create thread");
    EXPECT_FALSE(t->Running());
    delete t;
}

class SelfDeleting : public testing::Test {
protected:
    void SetUp() override
    {
        // Constructing a ThreadDeleter makes it the current one, at priority 0.
        deleter = new ThreadDeleter;
        EXPECT_EQ(ThreadDeleter::GetCurrent(), deleter);
        EXPECT_EQ(deleter->PriorityLevel(), 0);
    }
    void TearDown() override
    {
        deleter->BlockingStopRunning();
        // Destroying the deleter clears the current one.
        delete deleter;
        EXPECT_EQ(ThreadDeleter::GetCurrent(), nullptr);
    }

    // Starts n self-deleting threads whose work ends at once, all notifying one countdown.
    void StartQuickThreads(int n, CountingSemaphore& reaped)
    {
        for (int i = 0; i < n; ++i) {
            auto* t = new TestThread(TestThread::AtOnce, true, &destroyed);
            // Each reaped thread sets the shared semaphore once.
            t->RegisterStopNotificationEvent(&reaped);
            std::unique_ptr<ErrorInfo> error(t->StartRunning());
            // A self-deleting thread is owned by the deleter once started, so the pointer is
            // dropped here.
            ASSERT_EQ(error, nullptr);
        }
    }

    ThreadDeleter* deleter = nullptr;
    std::atomic<int> destroyed{0};
};

TEST_F(SelfDeleting, ReaperJoinsDeletesAndNotifies)
{
    Event reaped(true);
    auto* t = new TestThread(TestThread::UntilStopped, true, &destroyed);
    t->RegisterStopNotificationEvent(&reaped);
    ASSERT_EQ(t->StartRunning(), nullptr);
    EXPECT_FALSE(EventSignalled(reaped));
    t->StopRunning();
    // The reaper sets the notification after the join.
    ASSERT_TRUE(WaitFor(reaped));
    // The notification comes after the join; the object is deleted right after it.
    deleter->BlockingStopRunning();
    EXPECT_EQ(destroyed.load(), 1);
}

TEST_F(SelfDeleting, ReaperStartsAnewAfterItsRunEnded)
{
    // Each round's notification is still being set as the next round starts: keep them all.
    CountingSemaphore reaped[3] = {CountingSemaphore(nullptr, 1), CountingSemaphore(nullptr, 1),
                                   CountingSemaphore(nullptr, 1)};
    for (int round = 0; round < 3; ++round) {
        StartQuickThreads(1, reaped[round]);
        ASSERT_TRUE(WaitFor(reaped[round])) << "round " << round;
    }
    deleter->BlockingStopRunning();
    EXPECT_EQ(destroyed.load(), 3);
}

TEST_F(SelfDeleting, ManyThreadsThatEndAtOnceAreAllReaped)
{
    // Threads may end before StartRunning has returned; each must still be reaped.
    CountingSemaphore reaped(nullptr, 200);
    StartQuickThreads(200, reaped);
    // The countdown of 200 signals only once every thread has been reaped.
    ASSERT_TRUE(WaitFor(reaped));
    deleter->BlockingStopRunning();
    EXPECT_EQ(destroyed.load(), 200);
}

TEST_F(SelfDeleting, DeleterDestructionWaitsForEveryThread)
{
    Event release(true);
    for (int i = 0; i < 5; ++i) {
        auto* t = new TestThread(
            [&release](TestThread&, bool& finished) -> ErrorInfo* {
                finished = WaitFor(release);
                return nullptr;
            },
            true, &destroyed);
        ASSERT_EQ(t->StartRunning(), nullptr);
    }
    std::thread releaser([&] {
        ZEP::MS_Sleep(100);
        release.Set();
    });
    // Five threads are still blocked on release here. The stop returns only after the releaser
    // lets them end and each is reaped.
    deleter->BlockingStopRunning();
    delete deleter;
    // A fresh deleter, so that TearDown has one to stop and delete.
    deleter = new ThreadDeleter; // for TearDown
    releaser.join();
    EXPECT_EQ(destroyed.load(), 5);
}

} // namespace
