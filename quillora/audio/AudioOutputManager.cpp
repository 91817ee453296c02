#include "audio/AudioOutputManager.h"

#include "audio/AudioCaptureManager.h"
#include "audio/InOutDeviceManager.h"

#include <zeputil/ErrorLog.h>

#include <algorithm>
#include <cstring>

namespace ZEP {

namespace {

template <typename Sample> void Scale(unsigned char* packet, size_t count, int volume)
{
    auto* samples = reinterpret_cast<Sample*>(packet);
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<Sample>(static_cast<double>(samples[i]) * volume / 100.0);
}

} // namespace

AudioOutputManager::AudioOutputManager(InOutDeviceManager* deviceManager)
    : deviceManager(deviceManager)
{
}

void AudioOutputManager::DeviceStarting(std::type_index sampleType, double rate, int frames, int channels,
                                        AudioBuffersFormat format)
{
    deviceFormat = AudioChainFormat::OfDevice(sampleType, rate, frames, channels, format);

    // Pieces change places with the queue's buffers: the device's thread allocates nothing.
    int const pieces = RingBufferCount(deviceFormat.durationMs);
    converter.SetPacketDelivery(PacketDelivery::Swap, static_cast<size_t>(pieces));
    converter.InitSampling(chainFormat.sampleType, sampleType, chainFormat.buffersFormat, chainFormat.rate,
                           chainFormat.frames, format, rate, deviceFormat.durationMs, false);
    // Each converted piece holds one device buffer (PacketFrames may round it down by one).
    size_t const pieceBytes =
        converter.PacketFrames() * static_cast<size_t>(channels) * ChainSampleSize(sampleType);
    GetBuffers().SetProperties(pieces, pieceBytes);
    tailDelivered = false;
    chainFormat.Announce(startingCallback);
}

void AudioOutputManager::ApplyVolume(unsigned char* packet)
{
    int const gain = volume.load();
    if (gain == 100)
        return;
    size_t const count = static_cast<size_t>(chainFormat.frames) * static_cast<size_t>(chainFormat.channels);
    if (chainFormat.sampleType == typeid(float))
        Scale<float>(packet, count, gain);
    else if (chainFormat.sampleType == typeid(short))
        Scale<short>(packet, count, gain);
    else if (chainFormat.sampleType == typeid(int))
        Scale<int>(packet, count, gain);
}

unsigned char** AudioOutputManager::BeginRead()
{
    unsigned char** packet = ExternalPullLink::BeginRead();
    if (packet)
        ApplyVolume(*packet);
    return packet;
}

bool AudioOutputManager::PullPacket() noexcept
{
    ChainLink* source = GetPreceeding();
    unsigned char** packet = nullptr;
    try {
        packet = source ? BeginRead() : nullptr;
    } catch (...) {
        // The chain could not be asked for a packet: the device gets silence, the log the reason.
        try {
            ErrorInfo* error = MakeError(u"Playback could not take a packet from its chain");
            LogAndResetError(error);
        } catch (...) {
        }
        return false;
    }
    if (!packet)
        return false;
    size_t const frameBytes =
        ChainSampleSize(chainFormat.sampleType) * static_cast<size_t>(chainFormat.channels);
    size_t const frames = frameBytes ? source->GetBuffers().FixedBufferSize() / frameBytes : 0;
    AudioStreamConverterOutput queue(GetBuffers());
    converter.DoSampleConversion(frames, *packet, nullptr, queue);
    EndRead();
    return true;
}

bool AudioOutputManager::RefillQueue() noexcept
{
    RotatingFixedBuffers& queue = GetBuffers();
    AudioStreamConverterOutput out(queue);
    converter.DeliverWaiting(out);
    if (queue.TestRead())
        return true;
    // Read before pulling: once the source has ended, its ring holds the last of the playback.
    bool const ended = sourceEndEvent && EventSignalled(*sourceEndEvent);
    if (PullPacket())
        return true;
    if (!ended || tailDelivered)
        return false;
    tailDelivered = true;
    converter.FinishStream(out);
    return queue.TestRead();
}

int AudioOutputManager::WriteOutgoingData(unsigned char* first, unsigned char*, std::type_index, int frames,
                                          int channels, int& offset)
{
    RotatingFixedBuffers& queue = GetBuffers();
    size_t const frameBytes = sizeof(float) * static_cast<size_t>(channels);
    size_t const pieceBytes = queue.FixedBufferSize();
    size_t const wanted = static_cast<size_t>(std::max(frames, 0)) * frameBytes;
    size_t written = 0;
    while (written < wanted && frameBytes > 0) {
        if (!queue.TestRead()) {
            if (!RefillQueue())
                break;
            continue;
        }
        size_t const at = static_cast<size_t>(offset);
        size_t const take = std::min(pieceBytes - at, wanted - written);
        std::memcpy(first + written, queue.ForPeekRead() + at, take);
        written += take;
        offset = static_cast<int>(at + take);
        if (static_cast<size_t>(offset) >= pieceBytes) {
            queue.EndRead();
            offset = 0;
        }
    }
    int const played = frameBytes ? static_cast<int>(written / frameBytes) : 0;
    if (written < wanted) {
        std::memset(first + written, 0, wanted - written);
        if (tailDelivered && doneEvent && !EventSignalled(*doneEvent))
            doneEvent->Set();
    }
    return played;
}

SafeItem<ErrorInfo> AudioOutputManager::StartAudioOutputHardware(AudioCaptureManagerInterface* capture)
{
    if (doneEvent)
        doneEvent->Reset();
    GetBuffers().ClearFlags();
    StartLinkedProcessing();
    if (auto* link = dynamic_cast<ChainLink*>(capture))
        link->StartLinkedProcessing();
    SafeItem<ErrorInfo> result = deviceManager->StartOutputHardware(
        deviceName, chainFormat.channels, capture ? capture->GetDeviceName() : String(),
        capture ? capture->EnforcedChannelCount() : 0);
    // A device that refused to start leaves no chain task running behind it.
    if (result.GetItem()) {
        StopLinkedProcessing();
        if (auto* link = dynamic_cast<ChainLink*>(capture))
            link->StopLinkedProcessing();
    }
    return result;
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
