// Event ping-pong and thread-pool hand-over, each beside a bare condition-variable peer that
// hands the same turn to another thread and back.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "zepgen/Sync.h"
#include "zepgen/Thread.h"
#include "zeputil/ThreadPool.h"

namespace {

constexpr int kRounds = 100000;

// 100,000 round trips a run, medians of five runs.
void RoundTrips(benchmark::internal::Benchmark* bench)
{
    bench->Iterations(kRounds)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
}

// The baseline: two threads hand a turn back and forth under one mutex and condition variable.
void BM_CondVarPingPong(benchmark::State& state)
{
    std::mutex lock;
    std::condition_variable changed;
    int turn = 0; // 0 main, 1 partner, 2 stop
    std::thread partner([&] {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            changed.wait(hold, [&] { return turn != 0; });
            if (turn == 2)
                return;
            turn = 0;
            changed.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> hold(lock);
        turn = 1;
        changed.notify_all();
        changed.wait(hold, [&] { return turn == 0; });
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        turn = 2;
        changed.notify_all();
    }
    partner.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CondVarPingPong)->Apply(RoundTrips);

// Two auto-reset events: the partner waits on [stop, ping] and answers with pong.
void BM_EventPingPong(benchmark::State& state)
{
    ZEP::Event ping(false), pong(false), stop(true);
    ZEP::SVArray<ZEP::Event*, ZEP::Event*> partnerWaits, mainWaits;
    partnerWaits.Add(&stop);
    partnerWaits.Add(&ping);
    mainWaits.Add(&pong);
    std::thread partner([&] {
        while (ZEP::WaitOnEvents(partnerWaits, -1) != 0)
            pong.Set();
    });
    for (auto _ : state) {
        ping.Set();
        ZEP::WaitOnEvents(mainWaits, -1);
    }
    stop.Set();
    partner.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventPingPong)->Apply(RoundTrips);

// The pool's peer: one worker thread takes each task from a queue under a mutex and condition
// variable, runs it and reports it done under the same mutex.
void BM_QueueTaskRoundTrip(benchmark::State& state)
{
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::function<void()>> tasks;
    bool stop = false, done = false;
    std::thread worker([&] {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            changed.wait(hold, [&] { return stop || !tasks.empty(); });
            if (stop)
                return;
            std::function<void()> task = std::move(tasks.front());
            tasks.pop_front();
            hold.unlock();
            task();
            hold.lock();
            done = true;
            changed.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> hold(lock);
        done = false;
        tasks.emplace_back([] {});
        changed.notify_all();
        changed.wait(hold, [&] { return done; });
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        stop = true;
        changed.notify_all();
    }
    worker.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueueTaskRoundTrip)->Apply(RoundTrips);

void EmptyTask(void*, ZEP::Event*) {}

// One task at a time: hand over to the idle pool thread and wait for its done event.
void BM_PoolTaskRoundTrip(benchmark::State& state)
{
    ZEP::Event done(true);
    ZEP::SVArray<ZEP::Event*, ZEP::Event*> waits;
    waits.Add(&done);
    auto* deleter = new ZEP::ThreadDeleter;
    size_t threads = 0;
    {
        ZEP::ThreadPool pool("bench pool", 10);
        for (auto _ : state) {
            delete pool.RunTask(u"empty", &EmptyTask, nullptr, &done);
            ZEP::WaitOnEvents(waits, -1);
        }
        threads = pool.ThreadCount();
        pool.AppCanExit();
    }
    deleter->BlockingStopRunning(); // every pool thread has ended before the events go
    delete deleter;
    state.SetItemsProcessed(state.iterations());
    state.counters["threads"] = static_cast<double>(threads);
}
BENCHMARK(BM_PoolTaskRoundTrip)->Apply(RoundTrips);

struct Countdown {
    std::atomic<int> left{kRounds};
    ZEP::Event allDone{true};
};

void CountingTask(void* arg, ZEP::Event*)
{
    auto* c = static_cast<Countdown*>(arg);
    if (--c->left == 0)
        c->allDone.Set();
}

std::atomic<int> threadsStarted{0};
void CountStart() { ++threadsStarted; }

// 100,000 empty tasks handed out as fast as the caller can, then waited for together; the
// argument is the pool's maximum of idle threads.
void BM_PoolBurstOf100000(benchmark::State& state)
{
    threadsStarted = 0;
    Countdown countdown;
    ZEP::SVArray<ZEP::Event*, ZEP::Event*> waits;
    waits.Add(&countdown.allDone);
    auto* deleter = new ZEP::ThreadDeleter;
    size_t threads = 0;
    {
        ZEP::ThreadPool pool("bench pool", static_cast<size_t>(state.range(0)));
        pool.SetThreadsStartFunc(&CountStart);
        for (auto _ : state) {
            countdown.left = kRounds;
            countdown.allDone.Reset();
            for (int i = 0; i < kRounds; ++i)
                delete pool.RunTask(u"empty", &CountingTask, &countdown, nullptr);
            ZEP::WaitOnEvents(waits, -1);
        }
        threads = pool.ThreadCount();
        pool.AppCanExit();
    }
    deleter->BlockingStopRunning();
    delete deleter;
    state.SetItemsProcessed(state.iterations() * kRounds);
    state.counters["threads"] = static_cast<double>(threads);
    state.counters["started"] = threadsStarted.load();
    state.counters["s_per_task"] =
        benchmark::Counter(static_cast<double>(kRounds),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PoolBurstOf100000)
    ->Arg(10)
    ->Arg(1000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
