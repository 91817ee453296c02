/*
 * Prepares the speaker phone by posting a message to the app and waiting for it.
 * RunSpeakerPhoneInit sends a SpeakerPhoneInitMessage carrying a shared event, and
 * HandleAudioMessage sets that event when the message arrives.
 */
#include "audio/AudioMessages.h"

#include <framework/ProxyApp.h>

namespace ZEP {

bool HandleAudioMessage(AppMessage* message)
{
    if (auto* speakerPhone = dynamic_cast<SpeakerPhoneInitMessage*>(message)) {
        if (speakerPhone->done)
            speakerPhone->done->Set();
    }
    return false;
}

SafeItem<ErrorInfo> RunSpeakerPhoneInit(ProxyApp& app, int timeoutMs)
{
    auto done = std::make_shared<Event>(true);
    {
        CritSectionLock hold(&app.messageSection);
        // A quitting app or one without imp sends nothing and reports no error.
        if (app.quitting || !app.imp)
            return SafeItem<ErrorInfo>();
        app.SendAppMessage(new SpeakerPhoneInitMessage(done));
    }
    SVArray<Event*, Event*> events;
    events.Add(done.get());
    events.Add(&app.quitEvent);
    // Only a negative wait result is an error; the quit event firing first is returned as no
    // error.
    if (WaitOnEvents(events, timeoutMs) < 0)
        return SafeItem<ErrorInfo>(MakeError(u"The speaker phone was not prepared in time"));
    return SafeItem<ErrorInfo>();
}

} // namespace ZEP
