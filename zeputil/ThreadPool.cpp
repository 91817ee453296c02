#include "zeputil/ThreadPool.h"

namespace ZEP {

namespace {

// The two events a pool thread waits on, stop first so that a stop request wins.
struct StopAndWork {
    Event* stop;
    Event* work;
    size_t Size() const { return 2; }
    Event* operator[](size_t i) const { return i == 0 ? stop : work; }
};

} // namespace

class PoolThread : public Thread {
public:
    PoolThread(char const* name, std::shared_ptr<detail::PoolCore> c)
        : Thread(name, nullptr, true)
        , core(std::move(c))
    {
        RegisterSelfDeletes();
    }

    // Takes the task unless busy or retired.
    bool Take(String const& name, PoolTaskFunc f, void* a, Event* d) ZEP_REQUIRES(core->poolSection)
    {
        if (busy || exit)
            return false;
        busy = true;
        taskName = name;
        task = f;
        arg = a;
        done = d;
        // Reset here, on the caller's side of the hand-over, so that a done event left set by
        // an earlier task can never report this one as done before it has run.
        if (done)
            done->Reset();
        workEvent.Set();
        return true;
    }

    void Retire() ZEP_REQUIRES(core->poolSection)
    {
        exit = true;
        stopEvent.Set();
    }
    bool Idle() const ZEP_REQUIRES(core->poolSection) { return !busy && !exit; }
    // The pool's lock is this thread's (they share the core), which the analysis cannot tie
    // together: the pool calls this with its lock held.
    void SharesPoolLock() const ZEP_ASSERT_CAPABILITY(core->poolSection) {}

protected:
    [[nodiscard]] ErrorInfo* OnSignalled(bool& finished) override
    {
        int which = WaitOnEvents(StopAndWork{&stopEvent, &workEvent}, -1);
        if (which == 0) {
            // A task handed over just before the stop still runs, seeing the stop at once, so
            // that its done event is set as for any task that was running at the stop.
            if (EventSignalled(workEvent))
                RunTask(true, finished);
            finished = true;
        } else if (which == 1) {
            RunTask(false, finished);
        }
        return nullptr;
    }

    void OnStop(ErrorInfo* error) override
    {
        core->liveThreads.Reset();
        Thread::OnStop(error);
    }

private:
    void RunTask(bool stopping, bool& finished)
    {
        PoolTaskFunc f;
        void* a;
        Event* d;
        {
            CritSectionLock hold(&core->poolSection);
            f = task;
            a = arg;
            d = done;
        }
        f(a, &stopEvent);
        if (!stopping)
            stopEvent.Reset();

        {
            CritSectionLock hold(&core->poolSection);
            workEvent.Reset();
            busy = false;
            done = nullptr;
            if (exit)
                finished = true;
        }
        // Set once the thread is idle again, outside the lock, so that a caller woken by it can
        // hand over its next task at once, to this same thread.
        if (d)
            d->Set();
    }

    std::shared_ptr<detail::PoolCore> core;
    Event workEvent{true};
    Event stopEvent{true};
    Event* done ZEP_GUARDED_BY(core->poolSection) = nullptr;
    bool busy ZEP_GUARDED_BY(core->poolSection) = false;
    bool exit ZEP_GUARDED_BY(core->poolSection) = false;
    PoolTaskFunc task ZEP_GUARDED_BY(core->poolSection) = nullptr;
    String taskName ZEP_GUARDED_BY(core->poolSection);
    void* arg ZEP_GUARDED_BY(core->poolSection) = nullptr;
};

ThreadPool::ThreadPool(char const* name, size_t max)
    : poolName(name)
    , core(std::make_shared<detail::PoolCore>())
    , closing(false)
    , maximum(max)
    , startFunc(nullptr)
{
}

ThreadPool::~ThreadPool()
{
    size_t registered;
    {
        CritSectionLock hold(&core->poolSection);
        registered = threads.Size();
        for (size_t i = registered; i-- > 0;) {
            PoolThread* thread = static_cast<decltype(threads) const&>(threads)[i];
            thread->SharesPoolLock();
            thread->Retire();
            threads.Remove(i);
        }
    }
    if (registered > 0)
        for (int naps = 0; naps < 10 && EventSignalled(core->liveThreads); ++naps)
            MS_Sleep(1000);
}

ErrorInfo* ThreadPool::RunTask(String name, PoolTaskFunc task, void* arg, Event* done, bool* refused)
{
    CritSectionLock hold(&core->poolSection);
    if (refused)
        *refused = closing;
    if (closing) {
        if (done)
            done->Set();
        return nullptr;
    }

    auto const& list = threads;
    for (size_t i = 0; i < list.Size(); ++i) {
        list[i]->SharesPoolLock();
        if (!list[i]->Take(name, task, arg, done))
            continue;
        // Handed over: retire surplus idle threads.
        while (list.Size() > maximum) {
            size_t idle = 0;
            while (idle < list.Size()) {
                list[idle]->SharesPoolLock();
                if (list[idle]->Idle())
                    break;
                ++idle;
            }
            if (idle == list.Size())
                break;
            PoolThread* surplus = list[idle];
            surplus->SharesPoolLock();
            surplus->Retire();
            threads.Remove(idle);
        }
        return nullptr;
    }

    auto* thread = new PoolThread(poolName, core);
    if (startFunc)
        thread->SetThreadStartFunc(startFunc);
    core->liveThreads.Set();
    if (ErrorInfo* error = thread->StartRunning()) {
        delete thread;
        core->liveThreads.Reset();
        return error;
    }
    threads.Add(thread);
    thread->SharesPoolLock();
    thread->Take(name, task, arg, done);
    return nullptr;
}

bool ThreadPool::AppCanExit()
{
    CritSectionLock hold(&core->poolSection);
    while (threads.Size() > 0) {
        PoolThread* thread = static_cast<decltype(threads) const&>(threads)[0];
        thread->SharesPoolLock();
        thread->Retire();
        threads.Remove(0);
    }
    closing = true;
    return true;
}

void ThreadPool::AdjustMaxPoolSize(size_t max)
{
    CritSectionLock hold(&core->poolSection);
    maximum = max;
}

void ThreadPool::SetThreadsStartFunc(void (*start)())
{
    CritSectionLock hold(&core->poolSection);
    startFunc = start;
}

size_t ThreadPool::ThreadCount() const
{
    CritSectionLock hold(&core->poolSection);
    return threads.Size();
}

} // namespace ZEP
