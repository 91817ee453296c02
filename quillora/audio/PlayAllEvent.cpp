/*
 * Holds a queue of files under a lock; Request replaces it and signals, and TakeNext pops from the
 * front until it is empty.
 */
#include "audio/PlayAllEvent.h"

namespace ZEP {

void PlayAllEvent::Request(VArray<String, String> const& list)
{
    {
        CritSectionLock hold(lock);
        files = list;
    }
    Set();
}

bool PlayAllEvent::TakeNext(String& file)
{
    CritSectionLock hold(lock);
    if (files.Size() == 0)
        return false;
    file = files[0];
    files.Remove(0);
    return true;
}

} // namespace ZEP
