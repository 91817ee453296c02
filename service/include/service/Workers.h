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

    // Within a task, once its reply is sent: waits at most `longest` for `fd` to be readable, so that
    // the worker may serve the connection's next request itself. False, at once, when a task waits
    // for a worker or the pool ends or no other worker is idle or may start, or once one does (a task given
    // to the pool takes a lingering worker when it finds none idle and no more may start), or when `longest`
    // passed.
    bool Linger(int fd, std::chrono::milliseconds longest);
    // Whether a task waits for a worker, or the pool ends: the next request of a connection is then
    // given to the pool rather than served by the worker that has just answered it.
    bool Wanted() const;
    // The workers lingering now.
    size_t Lingering() const;

private:
    struct Idle {
        Idle();
        ~Idle();
        Idle(Idle const&) = delete;
        Idle& operator=(Idle const&) = delete;
        std::condition_variable wake;
        std::function<void()> task;
        // Told when a task wants it while it lingers; -1 when none could be made (it then never
        // lingers).
        int alarm = -1;
    };

    void Work();
    // With the lock: the next task waiting, of the caller whose turn it is.
    std::function<void()> Next() ZEP_REQUIRES(lock);

    size_t const most;
    std::chrono::milliseconds const idleTime;
    mutable ZEP::Mutex lock;
    struct Waiting {
        std::string caller;
        std::deque<std::function<void()>> tasks;
    };
    // The callers with tasks waiting, the one whose turn it is first.
    std::deque<Waiting> waiting ZEP_GUARDED_BY(lock);
    std::vector<Idle*> idle ZEP_GUARDED_BY(lock); // the last to become idle at the back
    std::vector<Idle*> lingering ZEP_GUARDED_BY(lock); // in Linger, not yet told
    // The places of the workers not running, one for each that may start; kept until the pool ends.
    std::vector<std::unique_ptr<Idle>> spare ZEP_GUARDED_BY(lock);
    bool ending ZEP_GUARDED_BY(lock) = false;
    std::vector<std::thread> threads ZEP_GUARDED_BY(lock); // until ending
    // The last worker that ended itself, joined by the next one that does, or by Finish.
    std::thread ended;
};

} // namespace service
