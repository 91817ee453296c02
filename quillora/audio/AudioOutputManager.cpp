#include "audio/AudioOutputManager.h"

#include "audio/AudioCaptureManager.h"
#include "audio/InOutDeviceManager.h"

#include <zeputil/ErrorLog.h>

namespace ZEP {

AudioOutputManager::AudioOutputManager(InOutDeviceManager* deviceManager)
    : OutputChainTail(100)
    , deviceManager(deviceManager)
{
}

void AudioOutputManager::DeviceStarting(std::type_index sampleType, double rate, int frames, int channels,
                                        AudioBuffersFormat format)
{
    if (SafeItem<ErrorInfo> refused = PrepareRun(sampleType, rate, frames, channels, format);
        refused.GetItem())
        LogIfFailed(refused.GetItem()->CopyError());
    underruns.Reset();
    soundStarted = false;
}

int AudioOutputManager::WriteOutgoingData(unsigned char* first, unsigned char*, std::type_index, int frames,
                                          int channels, int& offset)
{
    // The device layer counts the played part of a piece in bytes.
    int const frameBytes = static_cast<int>(sizeof(float)) * channels;
    int at = frameBytes > 0 ? offset / frameBytes : 0;
    int const played = FillDevice(reinterpret_cast<float*>(first), nullptr, frames, channels, at, false);
    offset = at * frameBytes;
    // Silence before the run's first sound is the chain starting, after its source ended the end.
    soundStarted = soundStarted || played > 0;
    double const rate = deviceFormat.rate > 0.0 ? deviceFormat.rate : 48000.0;
    uint32_t const missingUs = soundStarted && !tailDelivered && frames > played
        ? static_cast<uint32_t>((frames - played) * 1e6 / rate)
        : 0;
    underruns.Add(played > 0, missingUs);
    return played;
}

uint64_t AudioOutputManager::LogUnderruns(bool closing)
{
    return underruns.LogEnded(closing, String(u"The speakers ") + deviceName + u" ran out of sound for",
                              u"silence was played");
}

SafeItem<ErrorInfo> AudioOutputManager::StartAudioOutputHardware(AudioCaptureManagerInterface* capture)
{
    return StartWithChains(dynamic_cast<ChainLink*>(capture), [&] {
        return deviceManager->StartOutputHardware(deviceName, chainFormat.channels,
                                                  capture ? capture->GetDeviceName() : String(),
                                                  capture ? capture->EnforcedChannelCount() : 0);
    });
}

// The device stops first: while it runs, its pulls would ask the chain for a new task while the
// old one is being stopped.
SafeItem<ErrorInfo> AudioOutputManager::StopAudioOutputHardware(AudioCaptureManagerInterface* capture)
{
    SafeItem<ErrorInfo> result = deviceManager->StopOutputHardware(capture != nullptr);
    StopLinkedProcessing();
    return result;
}

int AudioOutputManager::GetSpkrFixedBufferSize() { return static_cast<int>(GetBuffers().FixedBufferSize()); }

} // namespace ZEP
