/*
 * Connects one capture manager or one output manager to the shared JUCE audio back end, which the
 * constructor takes from GetInstance. A client is registered when the back end's captureManager or
 * outputManager points at its manager. DetachBackEnd stops running hardware, clears that
 * registration and releases the instance; TakeBackEndAgain takes the instance back and registers
 * again. The device calls forward to the back end while one is held, and otherwise return
 * BackEndTakenDown or an empty result, so they can still be called after detaching.
 */
#include "zepaudio/AudioBackEndClient.h"

#include "zepaudio/JUCEAudioManagerImp.h"

namespace ZEP::zepaudio {

AudioBackEndClient::AudioBackEndClient(AudioCaptureManager* capture)
    : backEnd(JUCEAudioManagerImp::GetInstance())
    , asCapture(capture)
    , asOutput(nullptr)
{
}

AudioBackEndClient::AudioBackEndClient(AudioOutputManager* output)
    : backEnd(JUCEAudioManagerImp::GetInstance())
    , asCapture(nullptr)
    , asOutput(output)
{
}

bool AudioBackEndClient::Registered() const
{
    // Each constructor sets only one of asCapture and asOutput, so a capture client compares only
    // the capture slot.
    return asCapture ? backEnd->captureManager == asCapture : backEnd->outputManager == asOutput;
}

void AudioBackEndClient::SetRegistered(bool registered)
{
    if (asCapture)
        backEnd->captureManager = registered ? asCapture : nullptr;
    else
        backEnd->outputManager = registered ? asOutput : nullptr;
}

void AudioBackEndClient::DetachBackEnd()
{
    if (!backEnd)
        return;
    // The audio thread must not reach a manager that is going.
    if (Registered()) {
        // Both input and output hardware are stopped, not only this client's side.
        if (backEnd->IsRunning())
            backEnd->StopAudioHardware(true, true);
        SetRegistered(false);
    }
    JUCEAudioManagerImp* const old = backEnd;
    // backEnd is cleared before Release so the forwarding methods below see no back end from this
    // point.
    backEnd = nullptr;
    old->Release();
}

void AudioBackEndClient::TakeBackEndAgain()
{
    JUCEAudioManagerImp* const fresh = JUCEAudioManagerImp::GetInstance();
    // GetInstance took a new reference; if it is the instance already held, that extra reference
    // is dropped so only one is kept.
    if (fresh == backEnd) {
        fresh->Release();
    } else {
        // A different instance: the old one is unregistered and released first, then the fresh one
        // is kept.
        DetachBackEnd();
        backEnd = fresh;
    }
    SetRegistered(true);
}

void AudioBackEndClient::InitDeviceManager(Event* done)
{
    if (backEnd)
        backEnd->InitDeviceManager(done);
    else if (done)
        done->Set();
}

SafeItem<ErrorInfo> AudioBackEndClient::InitDevices(String input, String output)
{
    return backEnd ? backEnd->InitDevices(input, output) : BackEndTakenDown();
}

SafeItem<ErrorInfo> AudioBackEndClient::StartDevices(bool input, bool output)
{
    return backEnd ? backEnd->StartAudioHardware(input, output) : BackEndTakenDown();
}

SafeItem<ErrorInfo> AudioBackEndClient::StopDevices(bool input, bool output)
{
    // Stopping with no back end reports success (an empty item), unlike init and start, which
    // report BackEndTakenDown.
    return backEnd ? backEnd->StopAudioHardware(input, output) : SafeItem<ErrorInfo>();
}

VArray<String, String> AudioBackEndClient::DeviceNames(bool input)
{
    return backEnd ? backEnd->GetDeviceNames(input) : VArray<String, String>();
}

void AudioBackEndClient::SetStartAudioInputAndOutputHardwareCompletedEvent(SafeItem<ErrorInfo> result)
{
    operations.Complete(AudioOperationKind::StartBoth, result);
}

void AudioBackEndClient::SetStopAudioInputAndOutputHardwareCompletedEvent(SafeItem<ErrorInfo> result)
{
    operations.Complete(AudioOperationKind::StopBoth, result);
}

} // namespace ZEP::zepaudio
