#include "audio/AudioCaptureManager.h"

#include "audio/InOutDeviceManager.h"

namespace ZEP {

AudioCaptureManager::AudioCaptureManager(InOutDeviceManager* deviceManager)
    : deviceManager(deviceManager)
{
}

void AudioCaptureManager::DeviceStarting(std::type_index sampleType, double rate, int frames, int channels,
                                         AudioBuffersFormat format)
{
    PrepareRun(sampleType, rate, frames, channels, format);
}

bool AudioCaptureManager::AcceptIncomingData(unsigned char const* first, unsigned char const* second,
                                             std::type_index, int frames, int, int&)
{
    Deliver(first, second, frames);
    return true;
}

SafeItem<ErrorInfo> AudioCaptureManager::StartAudioInputHardware()
{
    return StartWithChain(
        [&] { return deviceManager->StartInputHardware(deviceName, chainFormat.channels); });
}

SafeItem<ErrorInfo> AudioCaptureManager::StopAudioInputHardware()
{
    SafeItem<ErrorInfo> result = deviceManager->StopInputHardware();
    if (finishChainOnStop)
        FinishLinkedProcessing();
    else
        StopLinkedProcessing();
    return result;
}

int AudioCaptureManager::GetMicFixedBufferSize() { return static_cast<int>(GetBuffers().FixedBufferSize()); }

} // namespace ZEP
