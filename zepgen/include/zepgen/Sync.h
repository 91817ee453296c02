// Locks, events, counting semaphores and waiting on several events.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <semaphore.h>

#include "platform/locks/ThreadSafety.h"
#include "zepgen/Containers.h"

namespace ZEP {

// What a thread's locks cost it: acquisitions of the locks below, and those that had to wait
// because another thread held the lock.
struct LockCounts {
    std::atomic<long> taken{0};
    std::atomic<long> waited{0};
};

// Counts into counts every Mutex, CritSection, event and semaphore lock this thread takes while
// the object lives (a device thread shows that it never waits).
class WatchLocks {
public:
    explicit WatchLocks(LockCounts& counts);
    ~WatchLocks();
    WatchLocks(WatchLocks const&) = delete;
    WatchLocks& operator=(WatchLocks const&) = delete;

private:
    LockCounts* previous;
};

// A plain lock for short sections, counted on a thread that watches its locks.
class ZEP_CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(Mutex const&) = delete;
    Mutex& operator=(Mutex const&) = delete;

    void lock() ZEP_ACQUIRE();
    bool try_lock() ZEP_TRY_ACQUIRE(true) { return native.try_lock(); }
    void unlock() ZEP_RELEASE() { native.unlock(); }
    // For a condition variable's wait.
    std::mutex& Native() { return native; }

private:
    std::mutex native;
};

// Holds a Mutex for the lifetime of the object, or from Lock to Unlock; a condition variable
// waits on Native().
class ZEP_SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& lock) ZEP_ACQUIRE(lock)
        : mutex(lock)
        , held(Take(lock), std::adopt_lock)
    {
    }
    // Not yet held: Lock takes it.
    MutexLock(Mutex& lock, std::defer_lock_t) ZEP_EXCLUDES(lock)
        : mutex(lock)
        , held(lock.Native(), std::defer_lock)
    {
    }
    ~MutexLock() ZEP_RELEASE() {}
    MutexLock(MutexLock const&) = delete;
    MutexLock& operator=(MutexLock const&) = delete;

    void Lock() ZEP_ACQUIRE()
    {
        if (held.owns_lock())
            held.lock(); // refused as by std::unique_lock
        mutex.lock();
        held = std::unique_lock<std::mutex>(mutex.Native(), std::adopt_lock);
    }
    void Unlock() ZEP_RELEASE() { held.unlock(); }
    std::unique_lock<std::mutex>& Native() { return held; }

private:
    static std::mutex& Take(Mutex& lock) ZEP_NO_THREAD_SAFETY_ANALYSIS
    {
        lock.lock();
        return lock.Native();
    }

    Mutex& mutex;
    std::unique_lock<std::mutex> held;
};

// A plain lock whose taker may give up after a wait, counted as Mutex is.
class ZEP_CAPABILITY("mutex") TimedMutex {
public:
    TimedMutex() = default;
    TimedMutex(TimedMutex const&) = delete;
    TimedMutex& operator=(TimedMutex const&) = delete;

    void lock() ZEP_ACQUIRE();
    // Takes the lock unless another thread holds it for longer than wait; true when taken.
    bool TryLockFor(std::chrono::milliseconds wait) ZEP_TRY_ACQUIRE(true);
    void unlock() ZEP_RELEASE() { native.unlock(); }

private:
    std::mutex native;
};

// Holds a TimedMutex for the lifetime of the object: taken here, or already taken by a
// TryLockFor that returned true.
class ZEP_SCOPED_CAPABILITY TimedMutexLock {
public:
    explicit TimedMutexLock(TimedMutex& lock) ZEP_ACQUIRE(lock)
        : mutex(lock)
    {
        mutex.lock();
    }
    TimedMutexLock(TimedMutex& lock, std::adopt_lock_t) ZEP_REQUIRES(lock)
        : mutex(lock)
    {
    }
    ~TimedMutexLock() ZEP_RELEASE() { mutex.unlock(); }
    TimedMutexLock(TimedMutexLock const&) = delete;
    TimedMutexLock& operator=(TimedMutexLock const&) = delete;

private:
    TimedMutex& mutex;
};

// A recursive lock: the thread that holds it may enter again, and leaves as often as it entered.
class ZEP_CAPABILITY("mutex") CritSection {
public:
    explicit CritSection(char const* name = nullptr);
    ~CritSection();
    CritSection(CritSection const&) = delete;
    CritSection& operator=(CritSection const&) = delete;

    void Enter() ZEP_ACQUIRE();
    void Leave() ZEP_RELEASE();

private:
    std::recursive_mutex* section;
};

// Holds a CritSection for the lifetime of the object.
class ZEP_SCOPED_CAPABILITY CritSectionLock {
public:
    explicit CritSectionLock(CritSection* section) ZEP_ACQUIRE(section);
    ~CritSectionLock() ZEP_RELEASE();
    CritSectionLock(CritSectionLock const&) = delete;
    CritSectionLock& operator=(CritSectionLock const&) = delete;

private:
    CritSection* section;
};

class EventImp;

// A manual-reset or auto-reset event. An auto-reset event is cleared only by the wait or test that reports
// it.
class Event {
public:
    explicit Event(bool manualReset = true);
    virtual ~Event();
    Event(Event const&) = delete;
    Event& operator=(Event const&) = delete;

    virtual void Set();
    virtual void Reset();

    EventImp* GetImp() const { return imp; }
    bool Created() const { return true; }

private:
    EventImp* imp;
};

namespace detail {
int WaitOnEventList(void const* list, size_t count, Event* (*at)(void const* list, size_t i), int ms);
}

// Waits until the first of the events is signalled or ms milliseconds have passed
// (ms is read as unsigned 32-bit: -1 waits about 49.7 days; 0 only tests).
// Returns the index of the first signalled event, or -1. An auto-reset event reported here is cleared.
int WaitOnEvents(SVArray<Event*, Event*> const& events, int ms);

// The same over any array of Event pointers with Size() and operator[].
template <class EventArray> int WaitOnEvents(EventArray const& events, int ms)
{
    return detail::WaitOnEventList(
        &events, static_cast<size_t>(events.Size()),
        [](void const* list, size_t i) -> Event* { return (*static_cast<EventArray const*>(list))[i]; }, ms);
}

// Reads the event's state; a signalled auto-reset event is cleared by the reading.
bool EventSignalled(Event& event);
// Reads the event's state without a lock and without clearing it: a device thread may ask.
bool EventIsSet(Event const& event);

// An event driven by a count (counting mode) or by a number of Sets per signal (countdown mode).
class CountingSemaphore : public Event {
public:
    explicit CountingSemaphore(char const* name = nullptr, int countdown = 0);

    void Set() override;
    void Reset() override;
    void ForceReset();
    void SetCountdownMode(int n);

    char const* Name() const { return name; }

private:
    // Every semaphore's counts and event change under this one lock.
    static CritSection& CountsLock();
    void ResetCounted() ZEP_REQUIRES(CountsLock());

    char const* name;
    int count ZEP_GUARDED_BY(CountsLock());
    int countdownLength ZEP_GUARDED_BY(CountsLock());
    int countdownLeft ZEP_GUARDED_BY(CountsLock());
};

// A counting semaphore whose Post takes no lock and never waits, so that a device thread may
// wake a worker through it.
class WakeSemaphore {
public:
    WakeSemaphore();
    ~WakeSemaphore();
    WakeSemaphore(WakeSemaphore const&) = delete;
    WakeSemaphore& operator=(WakeSemaphore const&) = delete;

    void Post();
    // Takes one count, waiting up to ms milliseconds for it; false when none came.
    bool Wait(int ms);
    // Takes every count there is.
    void Drain();

private:
    // Each post adds one here (release) and each count taken reads it (acquire): the order the
    // semaphore gives, in a form the thread checker sees, as it does not follow sem_clockwait.
    std::atomic<unsigned> posts{0};
    sem_t semaphore;
};

} // namespace ZEP
