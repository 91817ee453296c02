#include "audio/AudioCaptureManager.h"

#include "audio/InOutDeviceManager.h"

#include <cstring>

namespace ZEP {

AudioCaptureManager::AudioCaptureManager(InOutDeviceManager* deviceManager)
    : deviceManager(deviceManager)
{
}

void AudioCaptureManager::DeviceStarting(std::type_index sampleType, double rate, int frames, int channels,
                                         AudioBuffersFormat format)
{
    deviceFormat = AudioChainFormat::OfDevice(sampleType, rate, frames, channels, format);

    GetBuffers().SetProperties(RingBufferCount(chainFormat.durationMs), chainFormat.PacketBytes());
    // Packets change places with the ring's buffers: the device's thread allocates nothing.
    converter.SetPacketDelivery(PacketDelivery::Swap, static_cast<size_t>(GetBuffers().BufferCount()));
    converter.InitSampling(sampleType, chainFormat.sampleType, format, rate, static_cast<size_t>(frames),
                           chainFormat.buffersFormat, chainFormat.rate, chainFormat.durationMs, false);
    chainFormat.Announce(startingCallback);
}

bool AudioCaptureManager::AcceptIncomingData(unsigned char const* first, unsigned char const* second,
                                             std::type_index, int frames, int, int&)
{
    AudioStreamConverterOutput output(static_cast<ExternalPushLink*>(this));
    converter.DoSampleConversion(static_cast<size_t>(frames), first, second, output);
    return true;
}

void AudioCaptureManager::EndWrite()
{
    if (muted.load())
        std::memset(GetBuffers().ForOverWrite(), 0, chainFormat.PacketBytes());
    ExternalPushLink::EndWrite();
}

SafeItem<ErrorInfo> AudioCaptureManager::StartAudioInputHardware()
{
    StartLinkedProcessing();
    SafeItem<ErrorInfo> result = deviceManager->StartInputHardware(deviceName, chainFormat.channels);
    // A device that refused to start leaves no chain task running behind it.
    if (result.GetItem())
        StopLinkedProcessing();
    return result;
}

SafeItem<ErrorInfo> AudioCaptureManager::StopAudioInputHardware()
{
    SafeItem<ErrorInfo> result = deviceManager->StopInputHardware();
    StopLinkedProcessing();
    return result;
}

int AudioCaptureManager::GetMicFixedBufferSize() { return static_cast<int>(GetBuffers().FixedBufferSize()); }

} // namespace ZEP
