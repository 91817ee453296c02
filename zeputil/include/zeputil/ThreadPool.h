// A pool of worker threads that run short and long tasks without a thread per task.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "zepgen/Containers.h"
#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"
#include "zepgen/Sync.h"
#include "zepgen/Thread.h"

namespace ZEP {

// A task: called as task(arg, stop) on a pool thread; it should return soon after stop is signalled.
using PoolTaskFunc = void (*)(void* arg, Event* stop);

class PoolThread;

namespace detail {
// What a pool shares with its threads. A thread keeps it alive after its pool is gone, so a
// thread that ends late never reaches freed memory.
struct PoolCore {
    CritSection poolSection{"ThreadPool::poolSection"};
    CountingSemaphore liveThreads; // signalled while a thread of the pool is alive
};
} // namespace detail

class ThreadPool {
public:
    // The name is kept as a pointer: the text must outlive the pool.
    ThreadPool(char const* name, size_t maximum);
    // Retires every thread and waits up to about ten seconds for them to end.
    ~ThreadPool();
    ThreadPool(ThreadPool const&) = delete;
    ThreadPool& operator=(ThreadPool const&) = delete;

    // Hands the task to an idle thread or to a new one; done (may be null) is reset before this
    // returns and set when the task returns. Returns null when handed over, or the start error of a
    // new thread. A closing pool runs nothing and returns null: then *refused (when given) is
    // set to true and done is set, so that nobody waits for a task that will never run.
    [[nodiscard]] ErrorInfo* RunTask(String name, PoolTaskFunc task, void* arg, Event* done,
                                     bool* refused = nullptr);

    // Closes the pool: every thread is retired (a busy one ends after its task); later tasks are
    // refused. Always true.
    bool AppCanExit();

    void AdjustMaxPoolSize(size_t maximum);
    void AdjustPoolName(char const* name) { poolName = name; }
    char const* PoolName() const { return poolName; }
    void SetThreadsStartFunc(void (*start)());

    // Threads currently registered with the pool.
    size_t ThreadCount() const;

private:
    char const* poolName;
    std::shared_ptr<detail::PoolCore> core; // lock and live-thread count, shared with the threads
    SVArray<PoolThread*, PoolThread*> threads ZEP_GUARDED_BY(core->poolSection);
    bool closing ZEP_GUARDED_BY(core->poolSection);
    uint64_t maximum ZEP_GUARDED_BY(core->poolSection);
    void (*startFunc)() ZEP_GUARDED_BY(core->poolSection);
};

} // namespace ZEP
