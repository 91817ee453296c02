/*
 * Runs speaker-phone set-up through a ProxyApp application, waiting up to requestWaitMs; any other
 * application gets success with nothing done.
 */
#include "audio/QuilloraAudioDeviceManager.h"

#include "audio/AudioMessages.h"

#include <framework/ProxyApp.h>

ZEP::SafeItem<ZEP::ErrorInfo> QuilloraAudioDeviceManager::InitSpeakerPhone()
{
    auto* app = dynamic_cast<ZEP::ProxyApp*>(ZEP::GetApplication());
    if (!app)
        return ZEP::SafeItem<ZEP::ErrorInfo>();
    return ZEP::RunSpeakerPhoneInit(*app, requestWaitMs);
}
