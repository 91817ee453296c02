// The program's device manager: the device back end of the rehearsal audio, and the speaker
// phone's preparation on the user-interface thread.
#pragma once

#include "audio/InOutDeviceManager.h"

class QuilloraAudioDeviceManager : public ZEP::InOutDeviceManager {
public:
    using ZEP::InOutDeviceManager::InOutDeviceManager;
    ~QuilloraAudioDeviceManager() override = default;

    // Posts the preparation to the user-interface thread and waits for it, never longer than a
    // device request and never past the application's quitting.
    ZEP::SafeItem<ZEP::ErrorInfo> InitSpeakerPhone() override;
};
