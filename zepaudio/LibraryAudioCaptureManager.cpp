/*
 * Capture front over the shared audio back end. Each public operation hands operations.Run its
 * kind, a lambda that posts the work with a completion event and a lambda that does the work
 * directly. The matching Set…CompletedEvent method passes a posted result to operations.Complete
 * under the same kind. During a run the back end calls DeviceStarting, which goes to PrepareRun,
 * and then AcceptIncomingData with each block, which goes to Deliver.
 */
#include "zepaudio/LibraryAudioCaptureManager.h"

#include "zepaudio/JUCEAudioManagerImp.h"

namespace ZEP::zepaudio {

AudioCaptureManager::AudioCaptureManager()
    : AudioBackEndClient(this)
{
    SetRegistered(true);
}

AudioCaptureManager::~AudioCaptureManager()
{
    // Pending waits are released before the back end is detached.
    operations.ReleaseWaits();
    DetachBackEnd();
}

void AudioCaptureManager::DeviceStarting(std::type_index sampleType, double rate, int frames, int channels,
                                         AudioBuffersFormat format)
{
    PrepareRun(sampleType, rate, frames, channels, format);
}

// Sample type, channel count and position are ignored, and each block is delivered and reported as
// accepted.
bool AudioCaptureManager::AcceptIncomingData(unsigned char const* first, unsigned char const* second,
                                             std::type_index, int frames, int, int&)
{
    Deliver(first, second, frames);
    return true;
}

// The buffers' fixed size is narrowed to int.
int AudioCaptureManager::GetMicFixedBufferSize() { return static_cast<int>(GetBuffers().FixedBufferSize()); }

SafeItem<ErrorInfo> AudioCaptureManager::InitAudioInputDevice(String device)
{
    return operations.Run(
        AudioOperationKind::Init, [&](Event* done) { PostInitAudioInputDevice(device, done); },
        [&] { return DoInitAudioInputDevice(device); });
}

void AudioCaptureManager::ExitAudioInputDevice()
{
    operations.Run(
        AudioOperationKind::Exit, [&](Event* done) { PostExitAudioInputDevice(done); },
        [&] { return DoExitAudioInputDevice(); });
}

SafeItem<ErrorInfo> AudioCaptureManager::StartAudioInputHardware()
{
    return operations.Run(
        AudioOperationKind::Start, [&](Event* done) { PostStartAudioInputHardware(done); },
        [&] { return DoStartAudioInputHardware(); });
}

SafeItem<ErrorInfo> AudioCaptureManager::StopAudioInputHardware()
{
    return operations.Run(
        AudioOperationKind::Stop, [&](Event* done) { PostStopAudioInputHardware(done); },
        [&] { return DoStopAudioInputHardware(); });
}

SafeItem<ErrorInfo> AudioCaptureManager::StartAudioInputAndOutputHardware()
{
    return operations.Run(
        AudioOperationKind::StartBoth, [&](Event* done) { PostStartAudioInputAndOutputHardware(done); },
        [&] { return DoStartAudioInputAndOutputHardware(); });
}

SafeItem<ErrorInfo> AudioCaptureManager::StopAudioInputAndOutputHardware()
{
    return operations.Run(
        AudioOperationKind::StopBoth, [&](Event* done) { PostStopAudioInputAndOutputHardware(done); },
        [&] { return DoStopAudioInputAndOutputHardware(); });
}

SafeItem<ErrorInfo> AudioCaptureManager::DoInitAudioInputDevice(String device)
{
    return InitDevices(device, String());
}

SafeItem<ErrorInfo> AudioCaptureManager::DoExitAudioInputDevice()
{
    // Without a back end there is nothing to close, and no error is returned.
    if (backEnd)
        backEnd->CloseInputDevice();
    return SafeItem<ErrorInfo>();
}

SafeItem<ErrorInfo> AudioCaptureManager::DoStartAudioInputHardware()
{
    // Both starts go through StartWithChain, while the stop calls StopDevices directly.
    return StartWithChain([&] { return StartDevices(true, false); });
}

SafeItem<ErrorInfo> AudioCaptureManager::DoStopAudioInputHardware() { return StopDevices(true, false); }

SafeItem<ErrorInfo> AudioCaptureManager::DoStartAudioInputAndOutputHardware()
{
    return StartWithChain([&] { return StartDevices(true, true); });
}

// Each completion passes its result to the operation of the same kind as the Run that posted it.
void AudioCaptureManager::SetInitAudioInputDeviceCompletedEvent(SafeItem<ErrorInfo> result)
{
    operations.Complete(AudioOperationKind::Init, result);
}

void AudioCaptureManager::SetExitAudioInputDeviceCompletedEvent(SafeItem<ErrorInfo> result)
{
    operations.Complete(AudioOperationKind::Exit, result);
}

void AudioCaptureManager::SetStartAudioInputHardwareCompletedEvent(SafeItem<ErrorInfo> result)
{
    operations.Complete(AudioOperationKind::Start, result);
}

void AudioCaptureManager::SetStopAudioInputHardwareCompletedEvent(SafeItem<ErrorInfo> result)
{
    operations.Complete(AudioOperationKind::Stop, result);
}

SafeItem<ErrorInfo> AudioCaptureManager::SetEnforcedCaptureParameters(AudioBuffersFormat format,
                                                                      std::type_index sampleType, double rate,
                                                                      double packetMs)
{
    chainFormat.Enforce(format, sampleType, rate, packetMs);
    // Without a back end the format is given to the next one when the devices are opened again.
    return backEnd ? backEnd->SetCaptureFormat(sampleType, rate, packetMs, chainFormat.channels)
                   : SafeItem<ErrorInfo>();
}

bool AudioCaptureManager::PreemptiveMicrophonePermissionGranted(bool& asked)
{
    // Without a back end, permission is reported as not granted and as not asked.
    if (!backEnd) {
        asked = false;
        return false;
    }
    return backEnd->PreemptiveMicrophonePermissionGranted(asked);
}

void AudioCaptureManager::ReinstateOnResume()
{
    // On resume the back end is taken back before the mute is lifted.
    TakeBackEndAgain();
    muted = false;
}

} // namespace ZEP::zepaudio
