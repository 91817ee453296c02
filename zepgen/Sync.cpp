#include "zepgen/Sync.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

namespace ZEP {

// ---------------------------------------------------------------- Counted locks

namespace {

thread_local LockCounts* watchedLocks = nullptr;

// Takes the lock; on a watched thread counts the acquisition, and the wait when another thread
// holds it.
template <class Lock> void TakeCounted(Lock& lock)
{
    LockCounts* counts = watchedLocks;
    if (!counts) {
        lock.lock();
        return;
    }
    counts->taken.fetch_add(1, std::memory_order_relaxed);
    if (lock.try_lock())
        return;
    counts->waited.fetch_add(1, std::memory_order_relaxed);
    lock.lock();
}

} // namespace

WatchLocks::WatchLocks(LockCounts& counts)
    : previous(watchedLocks)
{
    watchedLocks = &counts;
}

WatchLocks::~WatchLocks() { watchedLocks = previous; }

void Mutex::lock() { TakeCounted(native); }

void TimedMutex::lock() { TakeCounted(native); }

bool TimedMutex::TryLockFor(std::chrono::milliseconds wait)
{
    LockCounts* counts = watchedLocks;
    if (counts)
        counts->taken.fetch_add(1, std::memory_order_relaxed);
    if (native.try_lock())
        return true;
    if (counts)
        counts->waited.fetch_add(1, std::memory_order_relaxed);
    // Tried again until the wait ends, not by a timed lock: the thread sanitizer's runtime does
    // not see a lock taken by the C library's clock-based wait and calls its unlock a fault.
    auto const until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (native.try_lock())
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- CritSection

CritSection::CritSection(char const*)
    : section(new std::recursive_mutex)
{
}

CritSection::~CritSection() { delete section; }

void CritSection::Enter() { TakeCounted(*section); }

void CritSection::Leave() { section->unlock(); }

CritSectionLock::CritSectionLock(CritSection* s)
    : section(s)
{
    section->Enter();
}

CritSectionLock::~CritSectionLock() { section->Leave(); }

// ---------------------------------------------------------------- Event

class EventImp {
public:
    explicit EventImp(bool manual)
        : manualReset(manual)
    {
    }
    virtual ~EventImp() = default;

    void Set() ZEP_EXCLUDES(lock);

    Mutex lock;
    std::condition_variable condition;
    // Written under the lock; read without it only by EventIsSet.
    std::atomic<bool> signalled{false};
    bool manualReset;
    std::vector<EventImp*> listeners ZEP_GUARDED_BY(lock);
};

void EventImp::Set()
{
    MutexLock hold(lock);
    signalled = true;
    condition.notify_all();
    for (EventImp* listener : listeners)
        listener->Set();
}

Event::Event(bool manualReset)
    : imp(new EventImp(manualReset))
{
}

Event::~Event() { delete imp; }

void Event::Set() { imp->Set(); }

void Event::Reset()
{
    MutexLock hold(imp->lock);
    imp->signalled = false;
}

bool EventSignalled(Event& event)
{
    EventImp* imp = event.GetImp();
    MutexLock hold(imp->lock);
    bool was = imp->signalled;
    if (was && !imp->manualReset)
        imp->signalled = false;
    return was;
}

bool EventIsSet(Event const& event) { return event.GetImp()->signalled.load(std::memory_order_acquire); }

namespace {

using Clock = std::chrono::steady_clock;

// One wait never asks the platform for more than a day.
constexpr std::chrono::milliseconds kLongestSingleWait(86400000);

Clock::time_point DeadlineAfter(uint32_t ms)
{
    Clock::time_point now = Clock::now();
    auto room = Clock::time_point::max() - now;
    auto wanted = std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(ms));
    return wanted >= room ? Clock::time_point::max() : now + wanted;
}

std::chrono::milliseconds RemainingRoundedUp(Clock::time_point deadline, Clock::time_point now)
{
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    return std::min(left, kLongestSingleWait);
}

} // namespace

int detail::WaitOnEventList(void const* list, size_t n, Event* (*at)(void const*, size_t), int ms)
{
    // One listener a thread, made on its first wait and reused, so that a running wait allocates
    // nothing (the events' listener lists keep their room once grown). It is never on the stack:
    // a later lock at the same stack address would be taken for this one.
    static thread_local EventImp listener(true);
    {
        MutexLock hold(listener.lock);
        listener.signalled = false;
    }

    for (size_t i = 0; i < n; ++i) {
        EventImp* imp = at(list, i)->GetImp();
        MutexLock hold(imp->lock);
        imp->listeners.push_back(&listener);
        if (imp->signalled)
            for (EventImp* l : imp->listeners)
                l->Set();
    }

    Clock::time_point const deadline = DeadlineAfter(static_cast<uint32_t>(ms));
    {
        MutexLock hold(listener.lock);
        while (!listener.signalled) {
            Clock::time_point now = Clock::now();
            if (now >= deadline)
                break;
            listener.condition.wait_for(hold.Native(), RemainingRoundedUp(deadline, now));
        }
    }

    int found = -1;
    for (size_t i = 0; i < n && found < 0; ++i)
        if (EventSignalled(*at(list, i)))
            found = static_cast<int>(i);

    for (size_t i = 0; i < n; ++i) {
        EventImp* imp = at(list, i)->GetImp();
        MutexLock hold(imp->lock);
        auto& ls = imp->listeners;
        auto at = std::find(ls.begin(), ls.end(), &listener);
        if (at != ls.end())
            ls.erase(at);
    }
    return found;
}

int WaitOnEvents(SVArray<Event*, Event*> const& events, int ms)
{
    return detail::WaitOnEventList(
        &events, events.Size(),
        [](void const* list, size_t i) -> Event* {
            return (*static_cast<SVArray<Event*, Event*> const*>(list))[i];
        },
        ms);
}

// ---------------------------------------------------------------- CountingSemaphore

namespace {

// Made when the library is loaded, so that the first users need not race to make it.
[[maybe_unused]] CritSection& semaphoreLockAtLoad = *new CritSection;

} // namespace

CritSection& CountingSemaphore::CountsLock() { return semaphoreLockAtLoad; }

CountingSemaphore::CountingSemaphore(char const* n, int countdown)
    : Event(true)
    , name(n ? n : "Unnamed")
    , count(0)
    , countdownLength(countdown)
    , countdownLeft(countdown)
{
}

void CountingSemaphore::Set()
{
    CritSectionLock hold(&CountsLock());
    if (countdownLength < 1) {
        if (count++ == 0)
            Event::Set();
    } else if (--countdownLeft == 0) {
        Event::Set();
    }
}

void CountingSemaphore::Reset()
{
    CritSectionLock hold(&CountsLock());
    ResetCounted();
}

void CountingSemaphore::ResetCounted()
{
    if (countdownLength < 1) {
        if (count-- == 1)
            Event::Reset();
    } else if (countdownLeft < 1) {
        countdownLeft += countdownLength;
        Event::Reset();
    }
}

void CountingSemaphore::ForceReset()
{
    CritSectionLock hold(&CountsLock());
    if (countdownLength < 1) {
        if (count > 0) {
            Event::Reset();
            count = 0;
        }
    } else {
        countdownLeft = countdownLength;
        Event::Reset();
    }
}

void CountingSemaphore::SetCountdownMode(int n)
{
    CritSectionLock hold(&CountsLock());
    countdownLength = n;
    countdownLeft = n;
    ResetCounted();
}

// ---------------------------------------------------------------- WakeSemaphore

// sem_post is async-signal-safe: an atomic add and, with a waiter, a wake-up call, never a lock.
WakeSemaphore::WakeSemaphore() { sem_init(&semaphore, 0, 0); }

WakeSemaphore::~WakeSemaphore() { sem_destroy(&semaphore); }

void WakeSemaphore::Post()
{
    posts.fetch_add(1, std::memory_order_release);
    sem_post(&semaphore);
}

bool WakeSemaphore::Wait(int ms)
{
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    for (;;) {
        if (sem_clockwait(&semaphore, CLOCK_MONOTONIC, &deadline) == 0) {
            posts.load(std::memory_order_acquire);
            return true;
        }
        if (errno != EINTR)
            return false;
    }
}

void WakeSemaphore::Drain()
{
    while (sem_trywait(&semaphore) == 0)
        posts.load(std::memory_order_acquire);
}

} // namespace ZEP
