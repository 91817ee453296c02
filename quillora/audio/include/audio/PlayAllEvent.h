// A request to the recording loop: play a list of wave files one after another. The list is
// shared copy-on-write; the loop takes one path off its head per playback.
#pragma once

#include <zepgen/Containers.h>
#include <zepgen/String.h>
#include <zepgen/Sync.h>

namespace ZEP {

class PlayAllEvent : public Event {
public:
    explicit PlayAllEvent(CritSection* lock)
        : Event(true)
        , lock(lock)
    {
    }

    // Makes the list the payload under the lock and sets the event.
    void Request(VArray<String, String> const& list);
    // Under the lock: the head of the list, removed from it; false when the list is empty.
    bool TakeNext(String& file);

    VArray<String, String> files ZEP_GUARDED_BY(lock);
    CritSection* const lock;
};

} // namespace ZEP
