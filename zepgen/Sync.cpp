#include "zepgen/Sync.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <vector>

namespace ZEP {

// ---------------------------------------------------------------- CritSection

CritSection::CritSection(char const*)
    : section(new std::recursive_mutex)
{
}

CritSection::~CritSection() { delete section; }

void CritSection::Enter() { section->lock(); }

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

    void Set();

    std::mutex lock;
    std::condition_variable condition;
    bool signalled = false;
    bool manualReset;
    std::vector<EventImp*> listeners;
};

void EventImp::Set()
{
    std::lock_guard<std::mutex> hold(lock);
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
    std::lock_guard<std::mutex> hold(imp->lock);
    imp->signalled = false;
}

bool EventSignalled(Event& event)
{
    EventImp* imp = event.GetImp();
    std::lock_guard<std::mutex> hold(imp->lock);
    bool was = imp->signalled;
    if (was && !imp->manualReset)
        imp->signalled = false;
    return was;
}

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
        std::lock_guard<std::mutex> hold(listener.lock);
        listener.signalled = false;
    }

    for (size_t i = 0; i < n; ++i) {
        EventImp* imp = at(list, i)->GetImp();
        std::lock_guard<std::mutex> hold(imp->lock);
        imp->listeners.push_back(&listener);
        if (imp->signalled)
            for (EventImp* l : imp->listeners)
                l->Set();
    }

    Clock::time_point const deadline = DeadlineAfter(static_cast<uint32_t>(ms));
    {
        std::unique_lock<std::mutex> hold(listener.lock);
        while (!listener.signalled) {
            Clock::time_point now = Clock::now();
            if (now >= deadline)
                break;
            listener.condition.wait_for(hold, RemainingRoundedUp(deadline, now));
        }
    }

    int found = -1;
    for (size_t i = 0; i < n && found < 0; ++i)
        if (EventSignalled(*at(list, i)))
            found = static_cast<int>(i);

    for (size_t i = 0; i < n; ++i) {
        EventImp* imp = at(list, i)->GetImp();
        std::lock_guard<std::mutex> hold(imp->lock);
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

// Every semaphore changes its counts and its event under this one lock.
std::recursive_mutex& SemaphoreLock()
{
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

// Made when the library is loaded, so that the first users need not race to make it.
[[maybe_unused]] std::recursive_mutex& semaphoreLockAtLoad = SemaphoreLock();

} // namespace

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
    std::lock_guard<std::recursive_mutex> hold(SemaphoreLock());
    if (countdownLength < 1) {
        if (count++ == 0)
            Event::Set();
    } else if (--countdownLeft == 0) {
        Event::Set();
    }
}

void CountingSemaphore::Reset()
{
    std::lock_guard<std::recursive_mutex> hold(SemaphoreLock());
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
    std::lock_guard<std::recursive_mutex> hold(SemaphoreLock());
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
    std::lock_guard<std::recursive_mutex> hold(SemaphoreLock());
    countdownLength = n;
    countdownLeft = n;
    Reset();
}

} // namespace ZEP
