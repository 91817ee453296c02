#include <testsupport/AllocationCounter.h>
#include <testsupport/ThreadDeleterEnvironment.h>
#include <testsupport/WaitUntil.h>
#include <zeputil/ChainLink.h>
#include <zeputil/ThreadPool.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "testsupport/ThreadGate.h"

using namespace ZEP;

namespace {

constexpr auto kPatience = std::chrono::seconds(30);

// What the links of a test saw, in order, and on which threads.
struct Recorder {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> values;
    std::vector<std::thread::id> threads;
    std::vector<std::string> stops;

    void Add(int v)
    {
        std::lock_guard<std::mutex> hold(m);
        values.push_back(v);
        threads.push_back(std::this_thread::get_id());
        cv.notify_all();
    }
    bool WaitFor(size_t n)
    {
        std::unique_lock<std::mutex> hold(m);
        return cv.wait_for(hold, kPatience, [&] { return values.size() >= n; });
    }
    std::vector<int> Values()
    {
        std::lock_guard<std::mutex> hold(m);
        return values;
    }
};

int ReadInt(unsigned char const* p)
{
    int v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void WriteInt(unsigned char* p, int v) { std::memcpy(p, &v, sizeof v); }

class Entry : public ExternalPushLink {
public:
    Entry() { GetBuffers().SetProperties(8, sizeof(int)); }
    void Write(int v)
    {
        unsigned char** slot = BeginWrite();
        ASSERT_NE(slot, nullptr);
        WriteInt(*slot, v);
        EndWrite();
    }

protected:
    void Process() override {}
};

// Takes each input value, records it and, unless it is the sink, passes value + add on.
class Adder : public InternalPushLink {
public:
    Adder(Recorder& rec_, int add_, char const* name_ = "adder")
        : rec(rec_)
        , add(add_)
        , name(name_)
    {
        GetBuffers().SetProperties(8, sizeof(int));
    }
    void StopLinkedProcessing() override
    {
        {
            std::lock_guard<std::mutex> hold(rec.m);
            rec.stops.push_back(name);
        }
        InternalPushLink::StopLinkedProcessing();
    }

protected:
    void Process() override
    {
        RotatingFixedBuffers& in = GetPreceeding()->GetBuffers();
        if (!in.TestRead() || !GetBuffers().TestWrite())
            return;
        int const v = ReadInt(*in.BeginRead());
        in.EndRead();
        rec.Add(v);
        WriteInt(*GetBuffers().BeginWrite(), v + add);
        GetBuffers().EndWrite();
        if (!GetFollowing()) {
            GetBuffers().BeginRead();
            GetBuffers().EndRead();
        }
    }

private:
    Recorder& rec;
    int add;
    char const* name;
};

// A source read from its sink end: each step produces the next number.
class Counter : public InternalPullLink {
public:
    Counter() { GetBuffers().SetProperties(4, sizeof(int)); }

protected:
    void Process() override
    {
        if (unsigned char** slot = GetBuffers().BeginWrite()) {
            WriteInt(*slot, next++);
            GetBuffers().EndWrite();
        }
    }

private:
    int next = 100;
};

class Exit : public ExternalPullLink {
protected:
    void Process() override {}
};

class ChainTest : public ::testing::Test {
protected:
    void SetUp() override { ChainLink::SetThreadPoolToUse(&pool); }
    void TearDown() override
    {
        ChainLink::SetThreadPoolToUse(nullptr);
        pool.AppCanExit();
    }

    ThreadPool pool{"chain test pool", 10};
    Recorder rec;
};

TEST_F(ChainTest, EntryPushesEachBufferThroughOnePoolTask)
{
    Entry entry;
    Adder link(rec, 1);
    entry.LinkToFollowing(&link);
    for (int v : {10, 20, 30})
        entry.Write(v);
    ASSERT_TRUE(rec.WaitFor(3));
    EXPECT_EQ(rec.Values(), (std::vector<int>{10, 20, 30}));
    EXPECT_NE(rec.threads[0], std::this_thread::get_id());
    EXPECT_EQ(rec.threads[1], rec.threads[0]);
    EXPECT_EQ(rec.threads[2], rec.threads[0]);
    EXPECT_TRUE(link.TaskRequested());
    entry.StopLinkedProcessing();
    EXPECT_FALSE(link.TaskRequested());
}

// Drains its source's ring into the recorder while open; takes nothing while shut.
class Gate : public InternalPushLink {
public:
    explicit Gate(Recorder& rec_)
        : rec(rec_)
    {
        GetBuffers().SetProperties(8, sizeof(int));
    }
    std::atomic<bool> open{false};

protected:
    void Process() override
    {
        RotatingFixedBuffers& in = GetPreceeding()->GetBuffers();
        while (open.load() && in.TestRead()) {
            rec.Add(ReadInt(in.ForPeekRead()));
            in.EndRead();
        }
    }

private:
    Recorder& rec;
};

// An adder that counts its steps, those that could take nothing too.
class CountingAdder : public Adder {
public:
    using Adder::Adder;
    std::atomic<int> steps{0};

protected:
    void Process() override
    {
        Adder::Process();
        ++steps;
    }
};

// A link that stopped for want of room while its source filled up: no new packet comes to ask
// it on, so the room its follower makes later asks it, and everything written gets through.
TEST_F(ChainTest, ALinkHeldByAFullRingGoesOnWhenItsFollowerMakesRoom)
{
    Entry entry;
    Recorder passed;
    CountingAdder link(passed, 0);
    Recorder out;
    Gate gate(out);
    entry.LinkToFollowing(&link);
    link.LinkToFollowing(&gate);
    entry.StartLinkedProcessing();
    // The link's ring fills (7 of its 8 slots), then the entry's behind it.
    for (int v = 1; v <= 7; ++v)
        entry.Write(v);
    ASSERT_TRUE(passed.WaitFor(7));
    for (int v = 8; v <= 14; ++v)
        entry.Write(v);
    EXPECT_FALSE(entry.TestWrite()) << "the entry's ring is full";
    // Each write asked for one step: the link has had them all, and is held.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return link.steps.load() == 14; }, kPatience));
    EXPECT_EQ(passed.Values().size(), 7u);
    gate.open = true;
    gate.PushProcess();
    EXPECT_TRUE(out.WaitFor(14)) << out.Values().size() << " of 14 got through";
    std::vector<int> expected;
    for (int v = 1; v <= 14; ++v)
        expected.push_back(v);
    EXPECT_EQ(out.Values(), expected);
    entry.StopLinkedProcessing();
}

TEST_F(ChainTest, CoupledLinkRunsOnTheWritersThread)
{
    Entry entry;
    Adder first(rec, 1, "first");
    Adder second(rec, 1, "second");
    entry.LinkToFollowing(&first);
    first.LinkToFollowing(&second);
    first.CoupleToPredecessor();
    second.CoupleToPredecessor();
    entry.Write(5);
    // Both steps ran before EndWrite returned.
    EXPECT_EQ(rec.Values(), (std::vector<int>{5, 6}));
    EXPECT_EQ(rec.threads[0], std::this_thread::get_id());
    EXPECT_EQ(rec.threads[1], std::this_thread::get_id());
    EXPECT_FALSE(first.TaskRequested());
    EXPECT_FALSE(second.TaskRequested());
    entry.StopLinkedProcessing();
}

TEST_F(ChainTest, ExitPullsFromItsSource)
{
    Counter source;
    Exit exit;
    exit.LinkToPreceeding(&source);
    CountingSemaphore produced("produced");
    source.GetBuffers().SetEndWriteNotifyRequired(&produced);
    // Nothing is ready at first, but the read asks for one production. The pool may
    // produce before the first read looks, so that read may already find it.
    unsigned char** slot = exit.BeginRead();
    SVArray<Event*, Event*> wait;
    wait.Add(&produced);
    ASSERT_EQ(WaitOnEvents(wait, 30000), 0);
    if (!slot)
        slot = exit.BeginRead();
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(ReadInt(*slot), 100);
    exit.EndRead();
    exit.StopLinkedProcessing();
    EXPECT_FALSE(source.TaskRequested());
}

TEST_F(ChainTest, StopTravelsDownstreamAndANewPushStartsAgain)
{
    Entry entry;
    Adder first(rec, 1, "first");
    Adder second(rec, 100, "second");
    entry.LinkToFollowing(&first);
    first.LinkToFollowing(&second);
    entry.Write(1);
    ASSERT_TRUE(rec.WaitFor(2));
    entry.StopLinkedProcessing();
    EXPECT_EQ(rec.stops, (std::vector<std::string>{"first", "second"}));
    EXPECT_FALSE(first.TaskRequested());
    EXPECT_FALSE(second.TaskRequested());
    // A second stop only forwards.
    entry.StopLinkedProcessing();
    EXPECT_EQ(rec.stops.size(), 4u);

    entry.Write(7);
    ASSERT_TRUE(rec.WaitFor(4));
    EXPECT_EQ(rec.Values(), (std::vector<int>{1, 2, 7, 8}));
    entry.StopLinkedProcessing();
}

// A push that asks for a new task while another thread stops the running one: each task waits
// on its own events, so the two never share a wait list (the race shows under ThreadSanitizer).
TEST_F(ChainTest, ATaskAskedForWhileTheLastOneStopsRunsApartFromIt)
{
    Entry entry;
    Adder sink(rec, 0, "sink");
    entry.LinkToFollowing(&sink);
    std::atomic<bool> writing{true};
    std::thread stopper([&] {
        while (writing)
            sink.StopLinkedProcessing();
    });
    int written = 0;
    for (auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
         written < 300 && std::chrono::steady_clock::now() < end;) {
        if (entry.GetBuffers().TestWrite())
            entry.Write(written++);
        else
            std::this_thread::yield();
    }
    writing = false;
    stopper.join();
    entry.StopLinkedProcessing();
    EXPECT_GT(written, 0);
    EXPECT_FALSE(sink.TaskRequested());
}

using testsupport::SetGate;
using testsupport::WaitAtGate;

TEST(ChainStop, StopBeforeTheTaskStartedReturnsAtOnceAndTheTaskLeavesTheLinkAlone)
{
    Recorder rec;
    SetGate(false);
    {
        ThreadPool held("held pool", 4);
        held.SetThreadsStartFunc(&WaitAtGate);
        ChainLink::SetThreadPoolToUse(&held);
        {
            auto entry = std::make_unique<Entry>();
            auto link = std::make_unique<Adder>(rec, 1);
            entry->LinkToFollowing(link.get());
            entry->Write(3);
            EXPECT_TRUE(link->TaskRequested());
            entry->StopLinkedProcessing();
            EXPECT_FALSE(link->TaskRequested());
            // The links go away before their task ever starts.
        }
        SetGate(true);
        ChainLink::SetThreadPoolToUse(nullptr);
        held.AppCanExit();
    }
    EXPECT_TRUE(rec.Values().empty());
}

TEST(ChainStop, RefusedTaskIsAskedForAgainAndLosesNoStep)
{
    Recorder rec;
    ThreadPool closed("closed pool", 2);
    closed.AppCanExit();
    ThreadPool open("open pool", 2);
    Entry entry;
    Adder link(rec, 1);
    entry.LinkToFollowing(&link);

    ChainLink::SetThreadPoolToUse(&closed);
    entry.Write(1);
    entry.Write(2);
    EXPECT_FALSE(link.TaskRequested());

    // The next buffer asks again, and the steps of the refused ones still run.
    ChainLink::SetThreadPoolToUse(&open);
    entry.Write(3);
    ASSERT_TRUE(rec.WaitFor(3));
    EXPECT_EQ(rec.Values(), (std::vector<int>{1, 2, 3}));
    entry.StopLinkedProcessing();

    // A stop after a refusal has no task to wait for.
    ChainLink::SetThreadPoolToUse(&closed);
    entry.Write(4);
    entry.StopLinkedProcessing();
    EXPECT_FALSE(link.TaskRequested());
    ChainLink::SetThreadPoolToUse(nullptr);
    open.AppCanExit();
}

TEST(ChainStop, ATaskEndedByItsClosingPoolIsAskedForAnew)
{
    Recorder rec;
    Entry entry;
    Adder link(rec, 1);
    entry.LinkToFollowing(&link);
    {
        ThreadPool closing("closing pool", 2);
        ChainLink::SetThreadPoolToUse(&closing);
        entry.StartLinkedProcessing();
        entry.Write(1);
        ASSERT_TRUE(rec.WaitFor(1));
        closing.AppCanExit();
        EXPECT_TRUE(testsupport::WaitUntil([&] { return !link.TaskRequested(); }, kPatience));
    }
    ThreadPool open("open pool", 2);
    ChainLink::SetThreadPoolToUse(&open);
    entry.Write(2);
    ASSERT_TRUE(rec.WaitFor(2));
    EXPECT_EQ(rec.Values(), (std::vector<int>{1, 2}));
    entry.StopLinkedProcessing();
    ChainLink::SetThreadPoolToUse(nullptr);
    open.AppCanExit();
}

TEST(ChainStop, WithoutAPoolTheStepWaitsForOne)
{
    Recorder rec;
    ChainLink::SetThreadPoolToUse(nullptr);
    Entry entry;
    Adder link(rec, 1);
    entry.LinkToFollowing(&link);
    entry.Write(4);
    EXPECT_FALSE(link.TaskRequested());
    ThreadPool pool("late pool", 2);
    ChainLink::SetThreadPoolToUse(&pool);
    entry.Write(5);
    ASSERT_TRUE(rec.WaitFor(2));
    EXPECT_EQ(rec.Values(), (std::vector<int>{4, 5}));
    entry.StopLinkedProcessing();
    ChainLink::SetThreadPoolToUse(nullptr);
    pool.AppCanExit();
}

// A push link followed directly by a pull link sends the stop back to where it came from.
TEST_F(ChainTest, StopThatComesBackAroundEnds)
{
    Entry entry;
    Adder push(rec, 1, "push");
    Counter pull;
    entry.LinkToFollowing(&push);
    push.LinkToFollowing(&pull);
    Exit exit;
    exit.LinkToPreceeding(&pull);
    CountingSemaphore produced("produced");
    pull.GetBuffers().SetEndWriteNotifyRequired(&produced);
    SVArray<Event*, Event*> wait;
    wait.Add(&produced);
    entry.Write(1);
    ASSERT_TRUE(rec.WaitFor(1));
    exit.BeginRead();
    ASSERT_EQ(WaitOnEvents(wait, 30000), 0);
    EXPECT_TRUE(push.TaskRequested());
    EXPECT_TRUE(pull.TaskRequested());
    entry.StopLinkedProcessing();
    exit.StopLinkedProcessing();
    EXPECT_FALSE(push.TaskRequested());
    EXPECT_FALSE(pull.TaskRequested());
}

// A chain started from either end has its tasks before any step; its steps then only post to
// them, allocating nothing and taking no lock on the writer's or the reader's thread.
TEST_F(ChainTest, AStartedChainsStepsAllocateNothingAndTakeNoLock)
{
    for (bool fromExit : {false, true}) {
        Entry entry;
        Adder push(rec, 1, "push");
        Counter pull;
        entry.LinkToFollowing(&push);
        push.LinkToFollowing(&pull);
        Exit exit;
        exit.LinkToPreceeding(&pull);
        if (fromExit)
            exit.StartLinkedProcessing();
        else
            entry.StartLinkedProcessing();
        EXPECT_TRUE(push.TaskRequested());
        EXPECT_TRUE(pull.TaskRequested());

        size_t const before = rec.Values().size();
        std::atomic<long> allocations{0};
        LockCounts locks;
        {
            testsupport::CountAllocations counting(allocations);
            WatchLocks watching(locks);
            for (int v : {1, 2, 3})
                entry.Write(v);
            exit.TestRead();
        }
        EXPECT_TRUE(rec.WaitFor(before + 3));
        EXPECT_EQ(allocations.load(), 0);
        EXPECT_EQ(locks.taken.load(), 0);
        entry.StopLinkedProcessing();
        exit.StopLinkedProcessing();
        EXPECT_FALSE(push.TaskRequested());
        EXPECT_FALSE(pull.TaskRequested());
    }
}

class Crossover : public CrossoverLink {
public:
    explicit Crossover(Recorder& rec_)
        : rec(rec_)
    {
        GetBuffers().SetProperties(4, sizeof(int));
    }

protected:
    void Process() override
    {
        RotatingFixedBuffers& in = GetPreceeding()->GetBuffers();
        if (!in.TestRead() || !GetBuffers().TestWrite())
            return;
        int const v = ReadInt(*in.BeginRead());
        in.EndRead();
        WriteInt(*GetBuffers().BeginWrite(), -v);
        GetBuffers().EndWrite();
        rec.Add(v);
    }

private:
    Recorder& rec;
};

TEST_F(ChainTest, CrossoverTurnsPushIntoPullAndStopsFromEitherEnd)
{
    for (bool fromExit : {false, true}) {
        Entry entry;
        Crossover cross(rec);
        Exit exit;
        entry.LinkToFollowing(&cross);
        cross.LinkToFollowing(&exit);
        size_t const before = rec.Values().size();
        entry.Write(9);
        ASSERT_TRUE(rec.WaitFor(before + 1));
        // The exit's pull asks nothing of the crossover: the value is already there.
        unsigned char** slot = exit.BeginRead();
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(ReadInt(*slot), -9);
        exit.EndRead();
        if (fromExit)
            exit.StopLinkedProcessing();
        else
            entry.StopLinkedProcessing();
        EXPECT_FALSE(cross.InternalPushLink::TaskRequested());
    }
}

// Sums the outputs of its parallel links into its own ring.
class Summer : public ParallelPushLinkArray {
public:
    explicit Summer(std::vector<Adder*>& links_)
        : links(links_)
    {
        GetBuffers().SetProperties(4, sizeof(int));
    }
    std::atomic<int> released{0};

protected:
    void OnParallelLinksDone() override
    {
        int sum = 0;
        for (Adder* link : links) {
            RotatingFixedBuffers& out = link->GetBuffers();
            sum += ReadInt(*out.BeginRead());
            out.EndRead();
        }
        WriteInt(*GetBuffers().BeginWrite(), sum);
    }
    void OnSharedInputReleased() override { ++released; }

private:
    std::vector<Adder*>& links;
};

TEST_F(ChainTest, ParallelArrayReleasesTheSharedInputOnceAllLinksAreDone)
{
    Entry entry;
    std::vector<Adder*> parallel;
    Summer array(parallel);
    Adder plusOne(rec, 1, "plus one");
    Adder plusTen(rec, 10, "plus ten");
    // The parallel links keep their output for the array: give them a following link that never reads.
    Exit parkOne, parkTen;
    plusOne.LinkToFollowing(&parkOne);
    plusTen.LinkToFollowing(&parkTen);
    entry.LinkToFollowing(&array);
    parallel = {&plusOne, &plusTen};
    array.AddParallelLink(&plusOne);
    array.AddParallelLink(&plusTen);
    CountingSemaphore summed("summed");
    array.GetBuffers().SetEndWriteNotifyRequired(&summed);
    SVArray<Event*, Event*> wait;
    wait.Add(&summed);

    for (int v : {5, 40}) {
        entry.Write(v);
        ASSERT_EQ(WaitOnEvents(wait, 30000), 0);
        summed.Reset();
        unsigned char** result = array.GetBuffers().BeginRead();
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(ReadInt(*result), 2 * v + 11);
        array.GetBuffers().EndRead();
        EXPECT_FALSE(entry.GetBuffers().TestRead()) << "input released";
    }
    EXPECT_EQ(array.released.load(), 2);
    entry.StopLinkedProcessing();
    plusOne.StopLinkedProcessing();
    plusTen.StopLinkedProcessing();
    array.RemoveParallelLinks();
}

} // namespace
