// Holds the device back end for the application and offers the managers their start and stop
// requests, each of which returns when the back end has finished.
#pragma once

#include <zepgen/ErrorInfo.h>
#include <zepgen/SafeItem.h>
#include <zepgen/String.h>

namespace ZEP {

class AudioManagerImpInterface;

class InOutDeviceManager {
public:
    // Takes the back end over (may be null).
    explicit InOutDeviceManager(AudioManagerImpInterface* backEnd = nullptr);
    virtual ~InOutDeviceManager();
    InOutDeviceManager(InOutDeviceManager const&) = delete;
    InOutDeviceManager& operator=(InOutDeviceManager const&) = delete;

    virtual SafeItem<ErrorInfo> InitSpeakerPhone() = 0;

    // How long a request waits for the back end; far above its own waits.
    static constexpr int requestWaitMs = 30000;

    SafeItem<ErrorInfo> StartInputHardware(String device, int channels);
    SafeItem<ErrorInfo> StopInputHardware();
    SafeItem<ErrorInfo> StartOutputHardware(String outputDevice, int outputChannels, String captureDevice,
                                            int captureChannels);
    SafeItem<ErrorInfo> StopOutputHardware(bool withCapture);

    AudioManagerImpInterface* GetBackEnd() const { return backEnd; }
    // Deletes the old back end and takes the new one over.
    void ReplaceBackEnd(AudioManagerImpInterface* fresh);

private:
    template <typename Call> SafeItem<ErrorInfo> Request(Call const& call);

    AudioManagerImpInterface* backEnd;
};

} // namespace ZEP
