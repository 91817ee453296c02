// The program's device work for the user-interface thread, over the base both audio engines share.
#pragma once

#include <zeputil/AudioMainThreadOperationMessage.h>

#include <zepgen/String.h>
#include <zepgen/Sync.h>

#include <memory>

namespace ZEP {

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
