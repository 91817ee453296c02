// The threads that serve whole requests. Tasks waiting for a worker are taken by caller in turn,
// each caller's in the order given, so that one caller's many tasks never keep another caller's
// one waiting behind them. A task goes to the worker that became idle last, whose stack and heap
// are still warm. A thread is started only when a task finds none idle, so that a start or a stop
// never waits for threads that serve nothing, and a worker idle for `idleTime` ends itself, so
// that the pool shrinks back after a burst.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zepgen/Sync.h"

namespace service {

class Workers {
public:
    Workers(size_t most, std::chrono::milliseconds idleTime);
    ~Workers();
    Workers(Workers const&) = delete;
    Workers& operator=(Workers const&) = delete;

    // A task of `caller` (tasks of no caller named share one turn).
    void Add(std::function<void()> task, std::string const& caller = {});
    // The tasks begun are finished; those not begun are dropped. Every thread is joined.
    void Finish();

private:
    struct Idle {
        std::condition_variable wake;
        std::function<void()> task;
    };

    void Work();
    // With the lock: the next task waiting, of the caller whose turn it is.
    std::function<void()> Next() ZEP_REQUIRES(lock);

    size_t const most;
    std::chrono::milliseconds const idleTime;
    ZEP::Mutex lock;
    struct Waiting {
        std::string caller;
        std::deque<std::function<void()>> tasks;
    };
    // The callers with tasks waiting, the one whose turn it is first.
    std::deque<Waiting> waiting ZEP_GUARDED_BY(lock);
    std::vector<Idle*> idle ZEP_GUARDED_BY(lock); // the last to become idle at the back
    // The places of the workers that ended, for the next to start; kept until the pool ends.
    std::vector<std::unique_ptr<Idle>> spare ZEP_GUARDED_BY(lock);
    bool ending ZEP_GUARDED_BY(lock) = false;
    std::vector<std::thread> threads ZEP_GUARDED_BY(lock); // until ending
    // The last worker that ended itself, joined by the next one that does, or by Finish.
    std::thread ended;
};

} // namespace service
