/*
 * Runs each Thread on a std::thread whose body calls OnSignalled over and over until it reports
 * finished or returns an error, then calls OnStop. ThreadImp keeps the platform handle, the start
 * hook and the reaper under the gate mutex; StartRunning holds gate until it has recorded the
 * thread, so Body only goes on after that. A self-deleting thread is registered with the current
 * ThreadDeleter before it starts. When it stops it moves to the finished list, and the deleter's
 * own thread signals it, joins it and deletes it. The deleter's thread starts with the first
 * registration, ends when both lists are empty, and is joined and started again by the next
 * registration.
 */
#include "zepgen/Thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <thread>

namespace ZEP {

// ---------------------------------------------------------------- ThreadImp

class ThreadImp {
public:
    explicit ThreadImp(Thread* t)
        : owner(t)
    {
    }
    virtual ~ThreadImp();

    static void Body(Thread* thread);

    int priority = 1;
    // Held while the thread is being started or its handle changes.
    mutable Mutex gate;
    Mutex joining; // held through a join: a second joiner waits for the first, then finds none
    std::thread* platform ZEP_GUARDED_BY(gate) = nullptr;
    Thread* owner;
    void (*body)(Thread*) = &ThreadImp::Body;
    void (*startHook)() ZEP_GUARDED_BY(gate) = nullptr;

    // The deleter a self-deleting thread is registered with.
    ThreadDeleter* reaper ZEP_GUARDED_BY(gate) = nullptr;
};

ThreadImp::~ThreadImp()
{
    // A thread object destroyed without a join lets its thread go on by itself.
    if (platform) {
        if (platform->joinable())
            platform->detach();
        delete platform;
    }
}

void ThreadImp::Body(Thread* thread)
{
    ThreadImp* imp = thread->imp;
    void (*hook)();
    {
        // Waits until StartRunning has finished recording the thread.
        MutexLock hold(imp->gate);
        hook = imp->startHook;
    }
    if (hook)
        hook();
    bool finished = false;
    ErrorInfo* error = nullptr;
    // OnSignalled is called until it sets finished or returns an error; OnStop gets that error, or
    // null.
    while (!finished && !error)
        error = thread->OnSignalled(finished);
    thread->OnStop(error);
}

// ---------------------------------------------------------------- Thread

Thread::Thread(char const*, Event* stop, bool notOwned)
    : stopEvent(stop)
    , stopEventNotOwned(notOwned)
    , selfDeleting(false)
    , stopNotification(nullptr)
    , imp(new ThreadImp(this))
{
}

// The stop event is deleted only when it is owned; deleting imp detaches a thread that was never
// joined.
Thread::~Thread()
{
    if (!stopEventNotOwned)
        delete stopEvent;
    delete imp;
}

void Thread::SetThreadStartFunc(void (*hook)())
{
    MutexLock hold(imp->gate);
    imp->startHook = hook;
}

void Thread::RegisterStopNotificationEvent(Event* event) { stopNotification = event; }

bool Thread::Running() const
{
    MutexLock hold(imp->gate);
    return imp->platform != nullptr;
}

// While a handle exists a second call returns success and starts nothing. A self-deleting thread
// with no current deleter fails before anything changes. The stop event is reset before every
// start.
ErrorInfo* Thread::StartRunning()
{
    MutexLock hold(imp->gate);
    if (imp->platform)
        return nullptr;

    ThreadDeleter* reaper = nullptr;
    if (selfDeleting) {
        reaper = ThreadDeleter::GetCurrent();
        if (!reaper)
            return MakeError(String(u"Couldn't create thread"));
    }
    if (stopEvent)
        stopEvent->Reset();

    // Registered before the thread exists, so that it cannot end unregistered and never be reaped.
    if (reaper)
        if (ErrorInfo* error = reaper->AddSelfDeleter(this))
            return error;
    try {
        imp->platform = new std::thread(imp->body, this);
    } catch (std::system_error const&) {
        // On a failed start the registration is undone, so the deleter is not left waiting for a
        // thread that never ran.
        if (reaper)
            reaper->RemoveSelfDeleter(this);
        return MakeError(String(u"Couldn't create thread"));
    }
    // The reaper is set while gate is still held, so OnStop, which reads it under gate on the new
    // thread, always sees it.
    imp->reaper = reaper;
    return nullptr;
}

// The handle is read and cleared under gate, but the join runs outside gate, so Running and
// StartRunning are not blocked for the whole wait. joining lets only the first of several joiners
// join and delete the handle; after that Running is false and StartRunning may start the thread
// again.
void Thread::Join()
{
    MutexLock one(imp->joining);
    std::thread* platform;
    {
        MutexLock hold(imp->gate);
        platform = imp->platform;
    }
    if (!platform)
        return;
    platform->join();
    {
        MutexLock hold(imp->gate);
        imp->platform = nullptr;
    }
    delete platform;
}

// Only signals the stop event and returns at once; BlockingStopRunning also joins.
void Thread::StopRunning()
{
    if (Running() && stopEvent)
        stopEvent->Set();
}

void Thread::BlockingStopRunning()
{
    if (Running()) {
        if (stopEvent)
            stopEvent->Set();
        Join();
    }
    // Also for a thread that never ran: whoever waits for its stop must not wait for ever.
    if (stopNotification)
        stopNotification->Set();
}

void Thread::AwaitStoppedRunning() { Join(); }

// Runs on the thread itself as it ends. The deleter joins this thread before deleting the object,
// so the object outlives this call.
void Thread::OnStop(ErrorInfo* error)
{
    delete error;
    ThreadDeleter* reaper;
    {
        MutexLock hold(imp->gate);
        reaper = imp->reaper;
    }
    if (selfDeleting && reaper)
        reaper->ActivateSelfDeleter(this);
}

void Thread::LowerPriority()
{
    // The priority stays within 0 to 4, starting at 1; here it is only recorded.
    if (imp->priority > 0)
        --imp->priority;
}

void Thread::RaisePriority()
{
    if (imp->priority < 4)
        ++imp->priority;
}

int Thread::PriorityLevel() const { return imp->priority; }

// ---------------------------------------------------------------- ThreadDeleter

namespace {
// The most recently constructed deleter; a deleter's destructor clears this only if it still
// points to that deleter.
std::atomic<ThreadDeleter*> currentDeleter{nullptr};

// Removes the first occurrence and returns false when the thread is absent, so unregistered or
// already-moved threads are ignored.
bool Take(std::vector<Thread*>& list, Thread* thread)
{
    auto at = std::find(list.begin(), list.end(), thread);
    if (at == list.end())
        return false;
    list.erase(at);
    return true;
}

// The one-event list of the reaper's wait.
struct OneEvent {
    Event* event;
    size_t Size() const { return 1; }
    Event* operator[](size_t) const { return event; }
};
} // namespace

// A null stop event marked as not owned means the Thread destructor deletes nothing; the reaper
// runs at the lowest priority.
ThreadDeleter::ThreadDeleter()
    : Thread(nullptr, nullptr, true)
    , listSection("ThreadDeleter")
    , finishedCount()
    , reaperEnding(false)
{
    imp->priority = 0;
    currentDeleter.store(this);
}

ThreadDeleter::~ThreadDeleter()
{
    // Polls every 250 ms until both lists are empty, so a deleter destroyed with threads still
    // registered waits for all of them to be reaped.
    for (;;) {
        {
            CritSectionLock hold(&listSection);
            if (NothingLeft())
                break;
        }
        MS_Sleep(250);
    }
    Join();
    ThreadDeleter* self = this;
    currentDeleter.compare_exchange_strong(self, nullptr);
}

ThreadDeleter* ThreadDeleter::GetCurrent() { return currentDeleter.load(); }

bool ThreadDeleter::NothingLeft() { return registered.empty() && finished.empty(); }

ErrorInfo* ThreadDeleter::AddSelfDeleter(Thread* thread)
{
    CritSectionLock hold(&listSection);
    // The first registration starts the reaper thread. When reaperEnding is set, its thread may
    // still hold a handle, and StartRunning would then return without starting anything.
    if (registered.empty()) {
        if (reaperEnding) {
            // Its run has ended or is about to: join it so that it can start anew.
            Join();
            reaperEnding = false;
        }
        if (ErrorInfo* error = StartRunning())
            return error;
    }
    registered.push_back(thread);
    return nullptr;
}

// Moves a registered thread to the finished list and wakes the reaper; a thread that is not
// registered is ignored.
void ThreadDeleter::ActivateSelfDeleter(Thread* thread)
{
    CritSectionLock hold(&listSection);
    if (!Take(registered, thread))
        return;
    finished.push_back(thread);
    finishedCount.Set();
}

void ThreadDeleter::RemoveSelfDeleter(Thread* thread)
{
    CritSectionLock hold(&listSection);
    if (!Take(registered, thread))
        return;
    if (NothingLeft())
        finishedCount.Set(); // wakes the reaper so that it sees there is nothing left and ends
}

ErrorInfo* ThreadDeleter::OnSignalled(bool& done)
{
    // Waits with no time limit; any result other than 0 returns without work, and Body calls
    // again.
    if (WaitOnEvents(OneEvent{&finishedCount}, -1) != 0)
        return nullptr;

    Thread* reaped = nullptr;
    {
        CritSectionLock hold(&listSection);
        if (!finished.empty()) {
            reaped = finished.front();
            finished.erase(finished.begin());
        }
        finishedCount.Reset();
        // Both lists being empty ends the reaper's loop, and reaperEnding tells AddSelfDeleter to
        // join it before starting it again.
        if (NothingLeft()) {
            done = true;
            reaperEnding = true;
        }
    }
    // The thread is signalled and joined before it is deleted, and its stop notification is set
    // after the join, so anyone waiting on it sees a thread that has ended.
    if (reaped) {
        if (reaped->stopEvent)
            reaped->stopEvent->Set();
        reaped->Join();
        if (reaped->stopNotification)
            reaped->stopNotification->Set();
        delete reaped;
    }
    return nullptr;
}

// ---------------------------------------------------------------- MS_Sleep

void MS_Sleep(unsigned int ms)
{
    using Clock = std::chrono::steady_clock;
    if (ms == 0)
        return;
    Clock::time_point now = Clock::now();
    auto wanted = std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(ms));
    // The deadline is capped at the clock's maximum so that a large ms cannot overflow time_point.
    Clock::time_point deadline =
        wanted >= Clock::time_point::max() - now ? Clock::time_point::max() : now + wanted;
    // sleep_for may wake early, so sleeping repeats until the deadline. Each sleep is capped at
    // one day and rounded up to whole milliseconds, so the last one does not fall short.
    while ((now = Clock::now()) < deadline) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(86400000)));
    }
}

} // namespace ZEP
