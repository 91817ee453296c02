/*
 * Connects the output side of the audio chain to the device back end. The constructor registers
 * the manager in the back end, and the destructor releases waiting operations before letting the
 * back end go. Each public device operation goes through operations.Run. On the message thread
 * that runs the matching Do step at once; on any other thread it posts the Post call and waits
 * until the Set...CompletedEvent methods hand over the result. DeviceStarting and
 * WriteOutgoingData are the device's calls into the chain: one prepares the run, the other fills
 * the device buffers from the chain.
 */
#include "zepaudio/LibraryAudioOutputManager.h"

#include "zepaudio/JUCEAudioManagerImp.h"
#include "zepaudio/LibraryAudioCaptureManager.h"

namespace ZEP::zepaudio {

AudioOutputManager::AudioOutputManager()
    : OutputChainTail(0)
    , AudioBackEndClient(this)
{
    // Registration is done here in the body, once both bases are fully built, so the back end
    // never sees a half-made manager.
    SetRegistered(true);
}

AudioOutputManager::~AudioOutputManager()
{
    // Waiting and later operations are released first, so that blocked callers return "shutting
    // down" rather than wait on a back end that is being let go.
    operations.ReleaseWaits();
    DetachBackEnd();
}

void AudioOutputManager::DeviceStarting(std::type_index sampleType, double rate, int frames, int channels,
                                        AudioBuffersFormat format)
{
    PrepareRun(sampleType, rate, frames, channels, format);
}

// The sample type argument is ignored, and both device buffers are read as float samples.
int AudioOutputManager::WriteOutgoingData(unsigned char* first, unsigned char* second, std::type_index,
                                          int frames, int channels, int& offset)
{
    return FillDevice(reinterpret_cast<float*>(first), reinterpret_cast<float*>(second), frames, channels,
                      offset, true);
}

// Gives the byte size of one packet in this link's own ring, narrowed to int.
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
    // Only the output device is named; the input side gets a default-constructed String.
    return InitDevices(String(), device);
}

SafeItem<ErrorInfo> AudioOutputManager::DoExitAudioOutputDevice()
{
    // With the back end taken down nothing is closed, and an empty result (no error) comes back,
    // as a close should.
    if (backEnd)
        backEnd->CloseOutputDevice();
    return SafeItem<ErrorInfo>();
}

SafeItem<ErrorInfo> AudioOutputManager::PrepareAndStart(bool input)
{
    // Starting needs a back end; while taken down it answers with the shared taken-down error.
    if (!backEnd)
        return BackEndTakenDown();
    // The back end's capture manager joins the chains only when input is started too; otherwise
    // output runs alone.
    ChainLink* const capture = input ? backEnd->captureManager : nullptr;
    return StartWithChains(capture, [&] { return StartDevices(input, true); });
}

// Output-only start: no capture chain, and StartDevices(false, true).
SafeItem<ErrorInfo> AudioOutputManager::DoStartAudioOutputHardware() { return PrepareAndStart(false); }

// Stops only the output device; a stop without a back end does nothing.
SafeItem<ErrorInfo> AudioOutputManager::DoStopAudioOutputHardware() { return StopDevices(false, true); }

SafeItem<ErrorInfo> AudioOutputManager::DoStartAudioInputAndOutputHardware() { return PrepareAndStart(true); }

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

SafeItem<ErrorInfo> AudioOutputManager::SetEnforcedOutputParameters(AudioBuffersFormat format,
                                                                    std::type_index sampleType, double rate,
                                                                    double packetMs)
{
    // The format is recorded first, so it is kept even when no back end is there to apply it now.
    // The channel count sent on comes from chainFormat after this call.
    chainFormat.Enforce(format, sampleType, rate, packetMs);
    // Without a back end the format is given to the next one when the devices are opened again.
    return backEnd ? backEnd->SetPlaybackFormat(sampleType, rate, packetMs, chainFormat.channels)
                   : SafeItem<ErrorInfo>();
}

void AudioOutputManager::ReinstateOnResume()
{
    // The manager is registered again in the back end it takes, and the volume is then reset to
    // 100.
    TakeBackEndAgain();
    volume = 100;
}

} // namespace ZEP::zepaudio
