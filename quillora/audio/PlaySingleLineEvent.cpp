/*
 * Stores the latest requested file under a lock and signals; Line returns it.
 */
#include "audio/PlaySingleLineEvent.h"

namespace ZEP {

void PlaySingleLineEvent::Request(String file)
{
    {
        CritSectionLock hold(lock);
        line = file;
    }
    Set();
}

String PlaySingleLineEvent::Line()
{
    CritSectionLock hold(lock);
    return line;
}

} // namespace ZEP
