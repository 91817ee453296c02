// A request to the recording loop: walk a scene, one step of its lines (SceneLines, kept by the
// hub under its lock) each time it is set.
#pragma once

#include <zepgen/Sync.h>

namespace ZEP {

class PlayFinalEvent : public Event {
public:
    PlayFinalEvent()
        : Event(true)
    {
    }
};

} // namespace ZEP
