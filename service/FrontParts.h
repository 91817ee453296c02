// What the connections of the front share: its settings, the bounds of each caller and of the
// whole service, and where their requests go.
#pragma once

#include "BodyShares.h"
#include "ConnectionRoom.h"
#include "HeadRoom.h"
#include "RequestTurns.h"
#include "Router.h"
#include "service/HttpFront.h"
#include "service/Workers.h"

namespace service {

struct FrontParts {
    FrontParts(Service& service, FrontSettings settings)
        : settings(std::move(settings))
        , room(this->settings)
        , shares(this->settings)
        , turns(this->settings)
        , heads(this->settings.headBytes)
        , router(service, this->settings)
    {
    }

    // Of all callers, or of one; from any thread.
    FrontHeld Held(std::string const* caller) const
    {
        FrontHeld held;
        held.connections = room.Held(caller);
        held.bodyBytes = shares.Held(caller);
        held.headBytes = heads.Held(caller);
        turns.Held(caller, held);
        return held;
    }

    FrontSettings const settings;
    ConnectionRoom room;
    BodyShares shares;
    RequestTurns turns;
    HeadRoom heads;
    Router router;
    // Made once the front serves.
    std::unique_ptr<Workers> workers;
};

} // namespace service
