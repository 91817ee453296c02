/*
 * Exercises the ZEP locking and signalling primitives from one thread and from several. Re-entrant
 * sections and timed mutexes are checked for exclusion, and WatchLocks is used to count which
 * locks the watched thread takes and how often it waits. Events, the wake semaphore and counting
 * semaphores are checked for how a wait consumes their signal: an auto-reset event is cleared by
 * the wait that reports it, while a manual one stays set. Cross-thread hand-offs use atomics and
 * testsupport::WaitUntil with long deadlines, so a slow machine only makes a test slower. Timing
 * checks assert only lower bounds or generous upper bounds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/AllocationCounter.h"
#include "testsupport/WaitUntil.h"
#include "zepgen/Sync.h"

// The recursive lock's tests enter it again and leave it apart from their entry, which the thread
// safety analysis does not follow.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wthread-safety-analysis"
#endif

using ZEP::CountingSemaphore;
using ZEP::Event;
using ZEP::EventSignalled;
using ZEP::WaitOnEvents;

namespace {

using Clock = std::chrono::steady_clock;

using EventList = ZEP::SVArray<Event*, Event*>;

// Builds the array type that WaitOnEvents takes from a brace list; an empty brace list gives an
// empty array.
EventList EventPtrs(std::initializer_list<Event*> events)
{
    EventList list;
    for (Event* e : events)
        list.Add(e);
    return list;
}

// Elapsed time in whole milliseconds, truncated.
long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// ---------------------------------------------------------------- CritSection

TEST(CritSection, SameThreadMayEnterAgain)
{
    ZEP::CritSection section("test");
    section.Enter();
    // Re-entry by the owning thread does not block. After one Leave, one entry is still held.
    section.Enter();
    section.Leave();
    // Still held by this thread: another thread cannot take it until the last Leave.
    std::atomic<bool> taken{false};
    // The other thread blocks in the lock's constructor until the owner's last Leave.
    std::thread other([&] {
        ZEP::CritSectionLock hold(&section);
        taken = true;
    });
    // The 20 ms only gives the other thread a chance to try. A lock granted too early would
    // usually show up as taken here.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(taken.load());
    section.Leave();
    other.join();
    // The join proves the other thread got the section once the final Leave was done.
    EXPECT_TRUE(taken.load());
}

TEST(CritSection, LockSerialisesThreads)
{
    ZEP::CritSection section(nullptr);
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                // The second lock re-enters on the same thread. counter is a plain long, so
                // reaching 80000 (4 threads × 20000) shows that no increment was lost.
                ZEP::CritSectionLock hold(&section);
                ZEP::CritSectionLock again(&section);
                ++counter;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 80000);
}

// ---------------------------------------------------------------- Counted locks

TEST(WatchLocks, CountsTheWatchedThreadsLocksAndTheirWaits)
{
    ZEP::Mutex mutex;
    ZEP::CritSection section;
    // The bool argument selects a manual-reset event when true.
    Event event(true);
    ZEP::LockCounts counts;
    {
        ZEP::WatchLocks watching(counts);
        {
            std::lock_guard<ZEP::Mutex> hold(mutex);
        }
        ZEP::CritSectionLock hold(&section);
        event.Set();
        EXPECT_TRUE(EventSignalled(event));
    }
    // The mutex, the section, the Set and the test each take a lock, so there are at least four;
    // GE leaves room for extra internal locks. Nothing waited because no other thread held any of
    // them.
    EXPECT_GE(counts.taken.load(), 4);
    EXPECT_EQ(counts.waited.load(), 0);

    // Another thread holds the lock: the watched thread waits once; unwatched, nothing counts.
    long const taken = counts.taken.load();
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        std::lock_guard<ZEP::Mutex> hold(mutex);
        holding = true;
        while (!release.load())
            std::this_thread::yield();
    });
    // The waiter starts only once the holder owns the mutex, so its lock has to wait.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return holding.load(); }, std::chrono::seconds(30)));
    std::thread waiter([&] {
        ZEP::WatchLocks watching(counts);
        std::lock_guard<ZEP::Mutex> hold(mutex);
    });
    // waited reaching 1 shows the waiter is blocked inside its lock; only then is the holder
    // released.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return counts.waited.load() == 1; }, std::chrono::seconds(30)));
    release = true;
    holder.join();
    waiter.join();
    // Only the waiter's thread was watched, so the holder's lock adds nothing and the waiter's
    // adds one.
    EXPECT_EQ(counts.taken.load(), taken + 1);
    {
        // The main thread's watch has ended, so this lock leaves the count unchanged.
        std::lock_guard<ZEP::Mutex> hold(mutex);
    }
    EXPECT_EQ(counts.taken.load(), taken + 1);
}

TEST(TimedMutex, GivesUpWhileAnotherThreadHoldsItAndIsCountedAsAMutex)
{
    ZEP::TimedMutex mutex;
    ZEP::LockCounts counts;
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        ZEP::TimedMutexLock hold(mutex);
        holding = true;
        while (!release.load())
            std::this_thread::yield();
    });
    ASSERT_TRUE(testsupport::WaitUntil([&] { return holding.load(); }, std::chrono::seconds(30)));
    {
        ZEP::WatchLocks watching(counts);
        // A failed timed attempt against a held mutex counts as one lock taken and one wait.
        EXPECT_FALSE(mutex.TryLockFor(std::chrono::milliseconds(1)));
    }
    EXPECT_EQ(counts.taken.load(), 1);
    EXPECT_EQ(counts.waited.load(), 1);
    release = true;
    holder.join();

    // Free: taken at once, held by the adopting lock until it ends.
    {
        ZEP::WatchLocks watching(counts);
        ASSERT_TRUE(mutex.TryLockFor(std::chrono::milliseconds(1)));
        // adopt_lock makes the lock take over the ownership won by TryLockFor without locking
        // again. It unlocks at the end of the scope.
        ZEP::TimedMutexLock hold(mutex, std::adopt_lock);
        // An attempt from another, unwatched thread fails even with a zero timeout and adds
        // nothing to the counts.
        std::thread other([&] { EXPECT_FALSE(mutex.TryLockFor(std::chrono::milliseconds(0))); });
        other.join();
    }
    // Only the successful try adds to taken. Getting a free mutex did not wait, so waited stays at
    // 1.
    EXPECT_EQ(counts.taken.load(), 2);
    EXPECT_EQ(counts.waited.load(), 1);
    // The adopting lock released the mutex, so it is free again. It is unlocked here by hand
    // because nothing adopts this lock.
    EXPECT_TRUE(mutex.TryLockFor(std::chrono::milliseconds(0)));
    mutex.unlock();
}

// ---------------------------------------------------------------- WakeSemaphore

TEST(WakeSemaphore, EachPostLetsOneWaitThroughAndPostsTakeNoLock)
{
    ZEP::WakeSemaphore wake;
    ZEP::LockCounts counts;
    std::atomic<long> allocations{0};
    {
        ZEP::WatchLocks watching(counts);
        testsupport::CountAllocations counting(allocations);
        // Both counters are active over these two posts, proving a post neither locks nor
        // allocates.
        wake.Post();
        wake.Post();
    }
    EXPECT_EQ(counts.taken.load(), 0);
    EXPECT_EQ(allocations.load(), 0);
    // Each post lets exactly one wait through, so a third wait times out. The 25 ms bound allows
    // for a coarse timer against the 30 ms asked for.
    EXPECT_TRUE(wake.Wait(0));
    EXPECT_TRUE(wake.Wait(0));
    Clock::time_point const start = Clock::now();
    EXPECT_FALSE(wake.Wait(30));
    EXPECT_GE(MsSince(start), 25);

    wake.Post();
    wake.Post();
    // Drain discards the pending posts, so a zero wait then fails.
    wake.Drain();
    EXPECT_FALSE(wake.Wait(0));

    // A post from another thread ends a long wait.
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        wake.Post();
    });
    EXPECT_TRUE(wake.Wait(60000));
    poster.join();
}

// What a thread wrote before its post is seen by the thread the post lets through; the thread
// checker must see that too, or it reports every hand-over through the semaphore.
TEST(WakeSemaphore, AWaitThroughSeesWhatWasWrittenBeforeThePost)
{
    ZEP::WakeSemaphore wake;
    // Fifty rounds, each with a fresh vector that is read without a lock. Only the ordering of the
    // post and the wait makes the writes visible.
    for (int round = 0; round < 50; ++round) {
        std::vector<int> handed;
        std::thread writer([&] {
            handed.assign(64, round);
            wake.Post();
        });
        ASSERT_TRUE(wake.Wait(60000));
        EXPECT_EQ(handed.size(), 64u);
        EXPECT_EQ(handed.back(), round);
        // The join comes after the checks, so the visibility must come from the semaphore and not
        // from the join.
        writer.join();
    }
}

// ---------------------------------------------------------------- Event and WaitOnEvents

TEST(Event, SignalledTestClearsOnlyAutoReset)
{
    Event manual(true), automatic(false);
    EXPECT_TRUE(manual.Created());
    EXPECT_FALSE(EventSignalled(manual));
    EXPECT_FALSE(EventSignalled(automatic));

    manual.Set();
    automatic.Set();
    // The event stays signalled once rather than counting Sets, so one EventSignalled clears it.
    automatic.Set(); // a second Set does not count twice
    EXPECT_TRUE(EventSignalled(manual));
    // A manual event stays signalled across tests; the auto-reset one is cleared by its first
    // test.
    EXPECT_TRUE(EventSignalled(manual));
    EXPECT_TRUE(EventSignalled(automatic));
    EXPECT_FALSE(EventSignalled(automatic));

    manual.Reset();
    EXPECT_FALSE(EventSignalled(manual));
}

TEST(Event, IsSetReadsWithoutALockAndClearsNothing)
{
    Event manual(true), automatic(false);
    EXPECT_FALSE(ZEP::EventIsSet(manual));
    manual.Set();
    automatic.Set();
    ZEP::LockCounts counts;
    {
        ZEP::WatchLocks watching(counts);
        // EventIsSet only peeks: the auto-reset event stays set across two reads, and no lock is
        // counted.
        EXPECT_TRUE(ZEP::EventIsSet(manual));
        EXPECT_TRUE(ZEP::EventIsSet(automatic));
        EXPECT_TRUE(ZEP::EventIsSet(automatic));
    }
    EXPECT_EQ(counts.taken.load(), 0);
    // A test through EventSignalled still finds it set and then clears it.
    EXPECT_TRUE(EventSignalled(automatic));
    EXPECT_FALSE(ZEP::EventIsSet(automatic));
}

struct ZeroWaitCase {
    std::string name;
    std::vector<bool> manual; // kind of each event
    std::vector<int> setBefore; // indexes Set before the waits
    std::vector<int> expectedResults; // successive WaitOnEvents(.., 0) results
};

void PrintTo(ZeroWaitCase const& c, std::ostream* os) { *os << c.name; }

class WaitOnEventsZero : public testing::TestWithParam<ZeroWaitCase> {};

TEST_P(WaitOnEventsZero, ReportsFirstSignalledInOrder)
{
    ZeroWaitCase const& c = GetParam();
    std::vector<std::unique_ptr<Event>> events;
    EventList list;
    for (bool m : c.manual) {
        // m true makes a manual-reset event.
        events.emplace_back(new Event(m));
        list.Add(events.back().get());
    }
    for (int i : c.setBefore)
        events[i]->Set();
    for (size_t k = 0; k < c.expectedResults.size(); ++k) {
        Clock::time_point start = Clock::now();
        EXPECT_EQ(WaitOnEvents(list, 0), c.expectedResults[k]) << "wait " << k;
        // A zero timeout only polls, so each call must return well under a second.
        EXPECT_LT(MsSince(start), 1000) << "a zero wait only tests";
    }
}

// With no event set the result is -1. A manual event stays set, so its index repeats. Set
// auto-reset events are reported lowest index first and each is cleared, giving 1, then 3, then
// -1. A cleared auto-reset event at index 0 lets the manual one at index 1 be reported from then
// on.
INSTANTIATE_TEST_SUITE_P(
    Cases, WaitOnEventsZero,
    testing::Values(ZeroWaitCase{"NoneSignalled", {true, true, true}, {}, {-1, -1}},
                    ZeroWaitCase{"SecondOfThreeManual", {true, true, true}, {2}, {2, 2}},
                    ZeroWaitCase{"AutoResetOneAndThree", {false, false, false, false}, {1, 3}, {1, 3, -1}},
                    ZeroWaitCase{"AutoResetReportedOnce", {false}, {0}, {0, -1}},
                    ZeroWaitCase{"AutoBeforeManual", {false, true}, {0, 1}, {0, 1, 1}}),
    [](testing::TestParamInfo<ZeroWaitCase> const& info) { return info.param.name; });

// Chain tasks wait on events between packets: once a thread has waited, its waits allocate nothing.
TEST(WaitOnEvents, RepeatedWaitsAllocateNothing)
{
    ZEP::Event first;
    ZEP::Event second;
    ZEP::SVArray<ZEP::Event*, ZEP::Event*> events;
    events.Add(&first);
    events.Add(&second);
    second.Set();
    // This first wait runs outside the counting, so any one-off setup for the thread is allocated
    // here.
    ASSERT_EQ(ZEP::WaitOnEvents(events, 0), 1);
    std::atomic<long> allocations{0};
    {
        testsupport::CountAllocations count(allocations);
        for (int i = 0; i < 100; ++i) {
            // The default-constructed event stays set across waits, as the repeated result of 1
            // shows.
            EXPECT_EQ(ZEP::WaitOnEvents(events, 0), 1);
            EXPECT_EQ(ZEP::WaitOnEvents(events, 1), 1);
        }
        second.Reset();
        // After Reset the 1 ms wait times out, still without allocating.
        EXPECT_EQ(ZEP::WaitOnEvents(events, 1), -1);
    }
    EXPECT_EQ(allocations.load(), 0);
}

TEST(WaitOnEvents, SameEventTwiceInList)
{
    Event e(false);
    e.Set();
    EventList list = EventPtrs({&e, &e});
    // The event is listed twice but was set once. The first wait reports index 0 and clears it, so
    // the second finds nothing.
    EXPECT_EQ(WaitOnEvents(list, 0), 0);
    EXPECT_EQ(WaitOnEvents(list, 0), -1);
    e.Set(); // the listeners are gone: nothing is left registered with the event
    EXPECT_EQ(WaitOnEvents(list, 0), 0);
}

TEST(WaitOnEvents, EmptyListWaitsUntilTheDeadline)
{
    Clock::time_point start = Clock::now();
    // An empty list has nothing to report, so the wait runs the full 2500 ms and returns -1.
    EXPECT_EQ(WaitOnEvents(EventPtrs({}), 2500), -1);
    EXPECT_GE(MsSince(start), 2500);
}

TEST(WaitOnEvents, UnsetEventTimesOut)
{
    Event e;
    Clock::time_point start = Clock::now();
    EXPECT_EQ(WaitOnEvents(EventPtrs({&e}), 300), -1);
    EXPECT_GE(MsSince(start), 300);
}

TEST(WaitOnEvents, SetFromAnotherThreadEndsTheWait)
{
    Event stop(true), work(false);
    std::thread setter([&] {
        // The delay makes it likely that the main thread is already blocked when the Set comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        work.Set();
    });
    // -1: no practical limit; only the Set ends it.
    EXPECT_EQ(WaitOnEvents(EventPtrs({&stop, &work}), -1), 1);
    setter.join();
    EXPECT_FALSE(EventSignalled(work)) << "the wait cleared the auto-reset event";
}

TEST(WaitOnEvents, OneAutoResetSetIsReportedToOneWaiter)
{
    Event e(false);
    // A countdown of 2 signals only after both waiters have called Set. They may not have reached
    // their own wait yet, which their 1500 ms timeout allows for.
    CountingSemaphore ready(nullptr, 2);
    std::atomic<int> reported{0};
    auto waiter = [&] {
        ready.Set();
        if (WaitOnEvents(EventPtrs({&e}), 1500) == 0)
            ++reported;
    };
    std::thread a(waiter), b(waiter);
    ASSERT_EQ(WaitOnEvents(EventPtrs({&ready}), 30000), 0);
    // One Set of an auto-reset event wakes exactly one waiter; the other times out after 1.5 s.
    e.Set();
    a.join();
    b.join();
    EXPECT_EQ(reported.load(), 1);
    EXPECT_FALSE(EventSignalled(e));
}

TEST(WaitOnEvents, ManyWaitersAndSettersAgree)
{
    // Waiters join and leave the listener lists while another thread keeps setting the events.
    // The setter starts once every waiter runs and stops them only after one has seen an event,
    // however late the waiters' threads get going.
    Event a(false), b(false), done(true);
    std::atomic<int> started{0};
    std::atomic<long> seen{0};
    std::vector<std::thread> waiters;
    for (int t = 0; t < 3; ++t)
        waiters.emplace_back([&] {
            ++started;
            while (true) {
                // Each pass builds a fresh list, and the 50 ms timeout sends the waiter round
                // again, so waiters keep joining and leaving the events.
                int r = WaitOnEvents(EventPtrs({&done, &a, &b}), 50);
                if (r == 0)
                    return;
                if (r > 0)
                    ++seen;
            }
        });
    // The results are only checked after cleanup, so the threads are joined even on failure.
    bool const allStarted = testsupport::WaitUntil([&] { return started == 3; });
    for (int i = 0; i < 3000; ++i) {
        (i % 2 ? a : b).Set();
        if (i % 100 == 0)
            std::this_thread::yield();
    }
    bool const someSeen = testsupport::WaitUntil([&] { return seen > 0; });
    // done is at index 0 and is manual, so each waiter reports it next and returns.
    done.Set();
    for (auto& t : waiters)
        t.join();
    EXPECT_TRUE(allStarted);
    EXPECT_TRUE(someSeen);
    // Sets on an already-set auto-reset event collapse, and each Set is reported at most once, so
    // seen cannot exceed 3000.
    EXPECT_LE(seen.load(), 3000);
}

// ---------------------------------------------------------------- CountingSemaphore

// Each step: S = Set, R = Reset, F = ForceReset, 0-9 = SetCountdownMode(n);
// expected: '1' signalled after the step, '0' not.
struct SemaphoreCase {
    std::string name;
    int countdown;
    std::string steps;
    std::string expected;
};

void PrintTo(SemaphoreCase const& c, std::ostream* os) { *os << c.name; }

class CountingSemaphoreSteps : public testing::TestWithParam<SemaphoreCase> {};

TEST_P(CountingSemaphoreSteps, SignalledAfterEachStep)
{
    SemaphoreCase const& c = GetParam();
    ASSERT_EQ(c.steps.size(), c.expected.size());
    // A countdown of 0 means counting mode. With no name given, the semaphore reports "Unnamed".
    CountingSemaphore sem(nullptr, c.countdown);
    EXPECT_STREQ(sem.Name(), "Unnamed");
    for (size_t i = 0; i < c.steps.size(); ++i) {
        char step = c.steps[i];
        if (step == 'S')
            sem.Set();
        else if (step == 'R')
            sem.Reset();
        else if (step == 'F')
            sem.ForceReset();
        else
            sem.SetCountdownMode(step - '0');
        // Testing does not take a unit: with the counting steps SS, both checks read signalled and
        // the count stays at 2.
        EXPECT_EQ(EventSignalled(sem), c.expected[i] == '1') << "after step " << i << " of " << c.steps;
    }
}

// Counting: Set adds one, Reset removes one, and the semaphore is signalled while the count is
// above zero. RSS goes to -1, then 0, then 1. ForceReset drops a positive count to zero, but at -1
// it does nothing. Countdown 3 signals on the third Set. A Reset before that leaves the progress
// alone, a Reset after it clears the signal, and ForceReset restarts the countdown. After
// switching to counting, the first Set does not signal.
INSTANTIATE_TEST_SUITE_P(Cases, CountingSemaphoreSteps,
                         testing::Values(SemaphoreCase{"CountingSetSetReset", 0, "SSRR", "1110"},
                                         SemaphoreCase{"CountingResetAtZeroNeedsAnExtraSet", 0, "RSS", "001"},
                                         SemaphoreCase{"CountingForceReset", 0, "SSFS", "1101"},
                                         SemaphoreCase{"CountingForceResetBelowZeroDoesNothing", 0, "RFSS",
                                                       "0001"},
                                         SemaphoreCase{"CountdownOfThree", 3, "SSRSRSSS", "00010001"},
                                         SemaphoreCase{"CountdownForceReset", 3, "SSFSSS", "000001"},
                                         SemaphoreCase{"CountdownOfOne", 1, "SRS", "101"},
                                         SemaphoreCase{"SwitchToCountdown", 0, "2SS", "001"},
                                         SemaphoreCase{"SwitchToCountingTakesOne", 3, "0SS", "001"}),
                         [](testing::TestParamInfo<SemaphoreCase> const& info) { return info.param.name; });

TEST(CountingSemaphore, KeepsItsName)
{
    CountingSemaphore sem("jobs");
    EXPECT_STREQ(sem.Name(), "jobs");
}

TEST(CountingSemaphore, ProducersAndConsumerBalance)
{
    CountingSemaphore work;
    // 1500 is 3 producers × 500 Sets. The countdown signals after the consumer's 1500th unit.
    CountingSemaphore allTaken(nullptr, 1500);
    Event stop(true);
    std::atomic<int> taken{0};
    std::thread consumer([&] {
        for (;;) {
            int r = WaitOnEvents(EventPtrs({&work, &stop}), -1);
            // The consumer takes one unit per wake with Reset. Units still pending keep work
            // signalled, so none are lost when Sets pile up.
            if (r == 0) {
                ++taken;
                work.Reset();
                allTaken.Set();
            } else if (r == 1) {
                return;
            }
        }
    });
    std::vector<std::thread> producers;
    for (int p = 0; p < 3; ++p)
        producers.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                work.Set();
        });
    for (auto& p : producers)
        p.join();
    // Every unit is taken exactly once; then the semaphore is clear.
    EXPECT_EQ(WaitOnEvents(EventPtrs({&allTaken}), 60000), 0);
    stop.Set();
    consumer.join();
    EXPECT_EQ(taken.load(), 1500);
    // Every Set was matched by a Reset, so the count is back at zero.
    EXPECT_FALSE(EventSignalled(work));
}

} // namespace
