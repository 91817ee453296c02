// Worker threads, the reaper of self-deleting threads, and sleeping.
#pragma once

#include "zepgen/ErrorInfo.h"
#include "zepgen/Sync.h"

#include <vector>

namespace ZEP {

class ThreadImp;

// The base of every worker thread: the thread runs OnSignalled again and again until it reports
// an error or sets finished, then hands the outcome to OnStop.
class Thread {
protected:
    // The name is not kept. A stop event that is not marked as not owned is deleted with the thread.
    Thread(char const* name, Event* stopEvent, bool stopEventNotOwned);

public:
    virtual ~Thread();
    Thread(Thread const&) = delete;
    Thread& operator=(Thread const&) = delete;

    // Starts the thread; a running thread is left alone. Returns "Couldn't create thread" on failure.
    [[nodiscard]] virtual ErrorInfo* StartRunning();

    void SetThreadStartFunc(void (*hook)());
    void RegisterStopNotificationEvent(Event* event);
    Event* GetRequestStopEvent() { return stopEvent; }

    // True from a successful start until the thread is joined.
    bool Running() const;

    // Asks a started thread to end; does not wait.
    void StopRunning();
    // Asks a started thread to end, joins it, then sets the stop notification.
    void BlockingStopRunning();
    // Waits for a started thread to end and joins it.
    void AwaitStoppedRunning();

    void LowerPriority();
    void RaisePriority();
    int PriorityLevel() const;

protected:
    virtual void OnStop(ErrorInfo* error);
    [[nodiscard]] virtual ErrorInfo* OnSignalled(bool& finished) = 0;

    void RegisterSelfDeletes() { selfDeleting = true; }
    void NullStopEventPtr() { stopEvent = nullptr; }
    bool SelfDeleting() const { return selfDeleting; }

private:
    friend class ThreadImp;
    friend class ThreadDeleter;

    void Join();

    Event* stopEvent;
    bool stopEventNotOwned;
    bool selfDeleting;
    Event* stopNotification;
    ThreadImp* imp;
};

// Joins and deletes self-deleting threads whose work has ended. One serves the process.
class ThreadDeleter : public Thread {
public:
    ThreadDeleter();
    // Waits until every registered self-deleting thread has been reaped.
    ~ThreadDeleter() override;

    static ThreadDeleter* GetCurrent();

    // Registers the thread, first starting the reaper if it is idle; nothing when it cannot start.
    [[nodiscard]] ErrorInfo* AddSelfDeleter(Thread* thread);
    void ActivateSelfDeleter(Thread* thread);

    // Takes back the registration of a thread that could not be started.
    void RemoveSelfDeleter(Thread* thread);

protected:
    [[nodiscard]] ErrorInfo* OnSignalled(bool& finished) override;

private:
    using ThreadList = std::vector<Thread*>;

    bool NothingLeft() ZEP_REQUIRES(listSection);

    CritSection listSection;
    CountingSemaphore finishedCount;
    ThreadList registered ZEP_GUARDED_BY(listSection);
    ThreadList finished ZEP_GUARDED_BY(listSection);
    bool reaperEnding ZEP_GUARDED_BY(listSection);
};

// Returns after at least ms milliseconds.
void MS_Sleep(unsigned int ms);

} // namespace ZEP
