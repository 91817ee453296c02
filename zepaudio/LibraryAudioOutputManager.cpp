#include "zepaudio/LibraryAudioOutputManager.h"

#include "zepaudio/JUCEAudioManagerImp.h"
#include "zepaudio/LibraryAudioCaptureManager.h"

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

AudioOutputManager::AudioOutputManager()
    : backEnd(JUCEAudioManagerImp::GetInstance())
{
    backEnd->outputManager = this;
}

AudioOutputManager::~AudioOutputManager()
{
    operations.ReleaseWaits();
    DetachBackEnd();
}

void AudioOutputManager::DetachBackEnd()
{
    if (!backEnd)
        return;
    // The audio thread must not reach a manager that is going.
    if (backEnd->outputManager == this && backEnd->IsRunning())
        backEnd->StopAudioHardware(true, true);
    if (backEnd->outputManager == this)
        backEnd->outputManager = nullptr;
    JUCEAudioManagerImp* const old = backEnd;
    backEnd = nullptr;
    old->Release();
}

void AudioOutputManager::DeviceStarting(std::type_index sampleType, double rate, int frames, int channels,
                                        AudioBuffersFormat format)
{
    deviceFormat = AudioChainFormat::OfDevice(sampleType, rate, frames, channels, format);
    // Each queued piece is one device buffer; two channels are kept as a left and a right block.
    AudioBuffersFormat const pieceFormat = format == StereoTwoBuffers ? StereoBlocks : format;
    int const pieces = RingBufferCount(deviceFormat.durationMs);
    converter.SetPacketDelivery(PacketDelivery::Swap, static_cast<size_t>(pieces));
    converter.InitSampling(chainFormat.sampleType, sampleType, chainFormat.buffersFormat, chainFormat.rate,
                           chainFormat.frames, pieceFormat, rate, deviceFormat.durationMs, false);
    converter.ResetSampling(false);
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

int AudioOutputManager::WriteOutgoingData(unsigned char* first, unsigned char* second, std::type_index,
                                          int frames, int channels, int& offset)
{
    RotatingFixedBuffers& queue = GetBuffers();
    size_t const pieceFrames = channels > 0 ? queue.FixedBufferSize() / (sizeof(float) * channels) : 0;
    size_t const wanted = static_cast<size_t>(std::max(frames, 0));
    auto* left = reinterpret_cast<float*>(first);
    auto* right = reinterpret_cast<float*>(second);
    size_t written = 0;
    while (written < wanted && pieceFrames > 0) {
        if (!queue.TestRead()) {
            if (!RefillQueue())
                break;
            continue;
        }
        size_t const at = static_cast<size_t>(offset);
        size_t const take = std::min(pieceFrames - at, wanted - written);
        auto const* piece = reinterpret_cast<float const*>(queue.ForPeekRead());
        std::memcpy(left + written, piece + at, take * sizeof(float));
        if (right && channels > 1)
            std::memcpy(right + written, piece + pieceFrames + at, take * sizeof(float));
        written += take;
        offset = static_cast<int>(at + take);
        if (static_cast<size_t>(offset) >= pieceFrames) {
            queue.EndRead();
            offset = 0;
        }
    }
    if (written < wanted) {
        std::memset(left + written, 0, (wanted - written) * sizeof(float));
        if (right)
            std::memset(right + written, 0, (wanted - written) * sizeof(float));
        if (tailDelivered && doneEvent && !EventSignalled(*doneEvent))
            doneEvent->Set();
    }
    return static_cast<int>(written);
}

int AudioOutputManager::GetSpkrFixedBufferSize() { return static_cast<int>(GetBuffers().FixedBufferSize()); }

SafeItem<ErrorInfo> AudioOutputManager::InitAudioOutputDevice(String device)
{
    return operations.Run(
        AudioOperationKind::Init, [&](Event* done) { PostInitAudioOutputDevice(device, done); },
        [&] { return DoInitAudioOutputDevice(device); });
}

void AudioOutputManager::ExitAudioOutputDevice()
{
    operations.Run(
        AudioOperationKind::Exit, [&](Event* done) { PostExitAudioOutputDevice(done); },
        [&] { return DoExitAudioOutputDevice(); });
}

SafeItem<ErrorInfo> AudioOutputManager::StartAudioOutputHardware()
{
    return operations.Run(
        AudioOperationKind::Start, [&](Event* done) { PostStartAudioOutputHardware(done); },
        [&] { return DoStartAudioOutputHardware(); });
}

SafeItem<ErrorInfo> AudioOutputManager::StopAudioOutputHardware()
{
    return operations.Run(
        AudioOperationKind::Stop, [&](Event* done) { PostStopAudioOutputHardware(done); },
        [&] { return DoStopAudioOutputHardware(); });
}

SafeItem<ErrorInfo> AudioOutputManager::StartAudioInputAndOutputHardware()
{
    return operations.Run(
        AudioOperationKind::StartBoth, [&](Event* done) { PostStartAudioInputAndOutputHardware(done); },
        [&] { return DoStartAudioInputAndOutputHardware(); });
}

SafeItem<ErrorInfo> AudioOutputManager::StopAudioInputAndOutputHardware()
{
    return operations.Run(
        AudioOperationKind::StopBoth, [&](Event* done) { PostStopAudioInputAndOutputHardware(done); },
        [&] { return DoStopAudioInputAndOutputHardware(); });
}

SafeItem<ErrorInfo> AudioOutputManager::DoInitAudioOutputDevice(String device)
{
    return backEnd ? backEnd->InitDevices(String(), device) : BackEndTakenDown();
}

SafeItem<ErrorInfo> AudioOutputManager::DoExitAudioOutputDevice()
{
    if (backEnd)
        backEnd->CloseOutputDevice();
    return SafeItem<ErrorInfo>();
}

SafeItem<ErrorInfo> AudioOutputManager::PrepareAndStart(bool input)
{
    if (!backEnd)
        return BackEndTakenDown();
    if (doneEvent)
        doneEvent->Reset();
    GetBuffers().ClearFlags();
    StartLinkedProcessing();
    // The microphone's chain too: the device's first call may come before its manager's start.
    if (input && backEnd->captureManager)
        backEnd->captureManager->StartLinkedProcessing();
    SafeItem<ErrorInfo> result = backEnd->StartAudioHardware(input, true);
    // A device that refused to start leaves no chain task running behind it.
    if (result.GetItem()) {
        StopLinkedProcessing();
        if (input && backEnd->captureManager)
            backEnd->captureManager->StopLinkedProcessing();
    }
    return result;
}

SafeItem<ErrorInfo> AudioOutputManager::DoStartAudioOutputHardware() { return PrepareAndStart(false); }

SafeItem<ErrorInfo> AudioOutputManager::DoStopAudioOutputHardware()
{
    return backEnd ? backEnd->StopAudioHardware(false, true) : SafeItem<ErrorInfo>();
}

SafeItem<ErrorInfo> AudioOutputManager::DoStartAudioInputAndOutputHardware() { return PrepareAndStart(true); }

SafeItem<ErrorInfo> AudioOutputManager::DoStopAudioInputAndOutputHardware()
{
    return backEnd ? backEnd->StopAudioHardware(true, true) : SafeItem<ErrorInfo>();
}

void AudioOutputManager::SetInitAudioOutputDeviceCompletedEvent(SafeItem<ErrorInfo> result)
{
    operations.Complete(AudioOperationKind::Init, result);
}

void AudioOutputManager::SetExitAudioOutputDeviceCompletedEvent(SafeItem<ErrorInfo> result)
{
    operations.Complete(AudioOperationKind::Exit, result);
}

void AudioOutputManager::SetStartAudioOutputHardwareCompletedEvent(SafeItem<ErrorInfo> result)
{
    operations.Complete(AudioOperationKind::Start, result);
}

void AudioOutputManager::SetStopAudioOutputHardwareCompletedEvent(SafeItem<ErrorInfo> result)
{
    operations.Complete(AudioOperationKind::Stop, result);
}

void AudioOutputManager::SetStartAudioInputAndOutputHardwareCompletedEvent(SafeItem<ErrorInfo> result)
{
    operations.Complete(AudioOperationKind::StartBoth, result);
}

void AudioOutputManager::SetStopAudioInputAndOutputHardwareCompletedEvent(SafeItem<ErrorInfo> result)
{
    operations.Complete(AudioOperationKind::StopBoth, result);
}

SafeItem<ErrorInfo> AudioOutputManager::SetEnforcedOutputParameters(AudioBuffersFormat format,
                                                                    std::type_index sampleType, double rate,
                                                                    double packetMs)
{
    chainFormat.Enforce(format, sampleType, rate, packetMs);
    // Without a back end the format is given to the next one when the devices are opened again.
    return backEnd ? backEnd->SetPlaybackFormat(sampleType, rate, packetMs, chainFormat.channels)
                   : SafeItem<ErrorInfo>();
}

int AudioOutputManager::SetOutputVolume(int newVolume) { return volume.exchange(newVolume); }

VArray<String, String> AudioOutputManager::GetSpeakers()
{
    return backEnd ? backEnd->GetDeviceNames(false) : VArray<String, String>();
}

void AudioOutputManager::InitDeviceManager(Event* done)
{
    if (backEnd)
        backEnd->InitDeviceManager(done);
    else if (done)
        done->Set();
}

void AudioOutputManager::ReinstateOnResume()
{
    // A back end still held is kept with its one reference; a new one replaces a taken-down one.
    JUCEAudioManagerImp* const fresh = JUCEAudioManagerImp::GetInstance();
    if (fresh == backEnd) {
        fresh->Release();
    } else {
        DetachBackEnd();
        backEnd = fresh;
    }
    backEnd->outputManager = this;
    volume = 100;
}

} // namespace ZEP
