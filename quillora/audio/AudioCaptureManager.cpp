/*
 * Feeds microphone buffers from the device layer into the capture chain and keeps a record of lost
 * sound. DeviceStarting prepares a run and resets that record. Each buffer then passes through
 * AcceptIncomingData, which compares the converter's dropped and pending packet counts with those
 * from the previous call. DeviceLostFrames adds the frames the device itself lost, and
 * LogLostSound reports the gaps gathered.
 */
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
    // Taking the converter's count now means only packets dropped during this run are charged to
    // it.
    droppedSeen = converter.DroppedPackets();
    // SIZE_MAX stands for no loss waiting, so any pending count is below it and the buffer counts
    // as kept.
    waitingAtLoss = SIZE_MAX;
}

bool AudioCaptureManager::AcceptIncomingData(unsigned char const* first, unsigned char const* second,
                                             std::type_index, int frames, int, int&)
{
    Deliver(first, second, frames);
    size_t const dropped = converter.DroppedPackets();
    size_t const lost = dropped - droppedSeen;
    droppedSeen = dropped;
    // A loss leaves the waiting room full; it ends only once the room has space again, so that a
    // packet is kept, however unevenly the packets come (a resampled microphone gives none in
    // some buffers, two in others).
    size_t const waiting = converter.PendingPackets();
    if (lost > 0)
        waitingAtLoss = waiting;
    bool const kept = lost == 0 && waiting < waitingAtLoss;
    if (kept)
        waitingAtLoss = SIZE_MAX;
    double const packetUs = chainFormat.durationMs * 1000.0;
    // The lost time is packets times packet length: two packets of 10 ms give 2 × 10000 = 20000
    // µs.
    drops.Add(kept, static_cast<uint32_t>(static_cast<double>(lost) * packetUs));
    return true;
}

void AudioCaptureManager::DeviceLostFrames(uint64_t frames)
{
    double const rate = deviceFormat.rate;
    if (frames == 0 || !(rate > 0.0))
        return;
    // For example, 480 frames at 48000 Hz give 10000 µs; larger values are clamped to UINT32_MAX
    // rather than wrapped.
    double const us = static_cast<double>(frames) * 1e6 / rate;
    drops.Add(false, us < double(UINT32_MAX) ? static_cast<uint32_t>(us) : UINT32_MAX);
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
