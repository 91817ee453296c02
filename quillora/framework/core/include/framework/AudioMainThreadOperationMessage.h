// Device work that must run on the user-interface thread, as both audio engines post it.
#pragma once

#include "framework/AppMessage.h"

#include <zepgen/String.h>
#include <zepgen/Sync.h>

#include <memory>

namespace ZEP {

class AudioMainThreadOperationMessage : public AppMessage {
public:
    explicit AudioMainThreadOperationMessage(String name)
        : AppMessage(name)
    {
    }
};

// Prepares the speaker phone; done is set when it has been carried out. The sender may stop
// waiting: the message shares the event, so setting it later is harmless.
class SpeakerPhoneInitMessage : public AudioMainThreadOperationMessage {
public:
    explicit SpeakerPhoneInitMessage(std::shared_ptr<Event> done)
        : AudioMainThreadOperationMessage(u"SpeakerPhoneInitMessage")
        , done(std::move(done))
    {
    }
    std::shared_ptr<Event> done;
};

} // namespace ZEP
