// Application messages carried through JUCE's message queue.
#pragma once

#include <atomic>

#include <juce_events/juce_events.h>

#include "framework/AppMessage.h"

namespace ZEP {

// The wrapper posted to JUCE's queue. The listener takes the payload and deletes it after
// dispatch; a wrapper that is never delivered (no listener, or the queue is shutting down)
// deletes its payload itself.
class JuceMessage : public juce::Message {
public:
    explicit JuceMessage(AppMessage* payload)
        : payload(payload)
    {
    }
    ~JuceMessage() override { delete payload.exchange(nullptr); }

    AppMessage* TakePayload() const { return payload.exchange(nullptr); }

private:
    mutable std::atomic<AppMessage*> payload;
};

// Receives every JuceMessage on the message thread and hands its payload to the application's
// dispatch. The GUI application makes one with the main window; the newest one alive is the
// recipient of posted messages.
class JUCEMessageListener : public juce::MessageListener {
public:
    JUCEMessageListener();
    ~JUCEMessageListener() override;

    void handleMessage(juce::Message const& message) override;

    // The listener that receives posted messages, or null.
    static JUCEMessageListener* Current();
};

} // namespace ZEP
