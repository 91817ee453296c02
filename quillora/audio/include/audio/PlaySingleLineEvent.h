// A request to the recording loop: play one wave file, then end the run. The requester writes
// the path under the hub's lock and then sets the event; the loop reads it under the same lock.
#pragma once

#include <zepgen/String.h>
#include <zepgen/Sync.h>

namespace ZEP {

class PlaySingleLineEvent : public Event {
public:
    explicit PlaySingleLineEvent(CritSection* lock)
        : Event(true)
        , lock(lock)
    {
    }

    // Stores the path under the lock and sets the event.
    void Request(String file);
    // The path, read under the lock.
    String Line();

    String line ZEP_GUARDED_BY(lock);
    CritSection* const lock;
};

} // namespace ZEP
