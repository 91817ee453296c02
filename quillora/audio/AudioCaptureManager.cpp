#include "audio/AudioCaptureManager.h"

#include "audio/InOutDeviceManager.h"

#include <zeputil/ErrorLog.h>

namespace ZEP {

AudioCaptureManager::AudioCaptureManager(InOutDeviceManager* deviceManager)
    : deviceManager(deviceManager)
{
}

void AudioCaptureManager::DeviceStarting(std::type_index sampleType, double rate, int frames, int channels,
                                         AudioBuffersFormat format)
{
    if (SafeItem<ErrorInfo> refused = PrepareRun(sampleType, rate, frames, channels, format);
        refused.GetItem())
        LogIfFailed(refused.GetItem()->CopyError());
    drops.Reset();
    droppedSeen = converter.DroppedPackets();
    usSinceDrop = 0.0;
}

bool AudioCaptureManager::AcceptIncomingData(unsigned char const* first, unsigned char const* second,
                                             std::type_index, int frames, int, int&)
{
    Deliver(first, second, frames);
    size_t const dropped = converter.DroppedPackets();
    size_t const lost = dropped - droppedSeen;
    droppedSeen = dropped;
    // Buffers between two lost packets hold no whole packet: a loss ends once two packets' time
    // has gone by without one.
    double const packetUs = chainFormat.durationMs * 1000.0;
    usSinceDrop =
        lost > 0 ? 0.0 : usSinceDrop + frames * 1e6 / (deviceFormat.rate > 0.0 ? deviceFormat.rate : 1.0);
    drops.Add(usSinceDrop > 2.0 * packetUs, static_cast<uint32_t>(static_cast<double>(lost) * packetUs));
    return true;
}

uint64_t AudioCaptureManager::LogLostSound(bool closing)
{
    return drops.LogEnded(closing, String(u"The sound of the microphone ") + deviceName + u" was lost for",
                          u"the recording fell too far behind it");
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
