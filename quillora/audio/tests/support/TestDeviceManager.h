// A device manager for the engine's tests: the back end it is given, and a speakerphone set-up
// that always succeeds.
#pragma once

#include "audio/InOutDeviceManager.h"

namespace audiotest {

class TestDeviceManager : public ZEP::InOutDeviceManager {
public:
    using ZEP::InOutDeviceManager::InOutDeviceManager;
    ZEP::SafeItem<ZEP::ErrorInfo> InitSpeakerPhone() override { return ZEP::SafeItem<ZEP::ErrorInfo>(); }
};

} // namespace audiotest
