// Locks, events, counting semaphores and waiting on several events.
#pragma once

#include <cstddef>
#include <mutex>

#include "zepgen/Containers.h"

namespace ZEP {

// A recursive lock: the thread that holds it may enter again, and leaves as often as it entered.
class CritSection {
public:
    explicit CritSection(char const* name = nullptr);
    ~CritSection();
    CritSection(CritSection const&) = delete;
    CritSection& operator=(CritSection const&) = delete;

    void Enter();
    void Leave();

private:
    std::recursive_mutex* section;
};

// Holds a CritSection for the lifetime of the object.
class CritSectionLock {
public:
    explicit CritSectionLock(CritSection* section);
    ~CritSectionLock();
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
    char const* name;
    int count;
    int countdownLength;
    int countdownLeft;
};

} // namespace ZEP
