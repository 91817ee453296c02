/*
 * Owns an audio back end and turns each start or stop of input or output hardware into a back-end
 * call that signals an event, waiting a bounded time for it.
 */
#include "audio/InOutDeviceManager.h"

#include "audio/AudioManagerImp.h"

namespace ZEP {

InOutDeviceManager::InOutDeviceManager(AudioManagerImpInterface* backEnd)
    : backEnd(backEnd)
{
}

InOutDeviceManager::~InOutDeviceManager() { delete backEnd; }

void InOutDeviceManager::ReplaceBackEnd(AudioManagerImpInterface* fresh)
{
    // Replacing with the same pointer keeps it, since deleting first would leave the manager
    // holding a freed object.
    if (fresh == backEnd)
        return;
    delete backEnd;
    backEnd = fresh;
}

// Hands the back end the event and the result to fill, then waits up to requestWaitMs; with no
// back end or no answer in time it returns its own error instead.
template <typename Call> SafeItem<ErrorInfo> InOutDeviceManager::Request(Call const& call)
{
    SafeItem<ErrorInfo> result;
    if (!backEnd)
        return SafeItem<ErrorInfo>(MakeError(u"No audio device back end"));
    Event done(true);
    call(&done, result);
    if (!WaitForAudioEvent(done, requestWaitMs))
        return SafeItem<ErrorInfo>(MakeError(u"The audio devices did not answer in time"));
    return result;
}

SafeItem<ErrorInfo> InOutDeviceManager::StartInputHardware(String device, int channels)
{
    return Request([&](Event* done, SafeItem<ErrorInfo>& result) {
        // An input-only start passes an empty output device and zero output channels.
        backEnd->StartAudioHardware(done, result, device, channels, String(), 0);
    });
}

SafeItem<ErrorInfo> InOutDeviceManager::StopInputHardware()
{
    return Request([&](Event* done, SafeItem<ErrorInfo>& result) {
        backEnd->StopAudioHardware(done, result, true, false);
    });
}

SafeItem<ErrorInfo> InOutDeviceManager::StartOutputHardware(String outputDevice, int outputChannels,
                                                            String captureDevice, int captureChannels)
{
    return Request([&](Event* done, SafeItem<ErrorInfo>& result) {
        backEnd->StartAudioHardware(done, result, captureDevice, captureChannels, outputDevice,
                                    outputChannels);
    });
}

SafeItem<ErrorInfo> InOutDeviceManager::StopOutputHardware(bool withCapture)
{
    return Request([&](Event* done, SafeItem<ErrorInfo>& result) {
        backEnd->StopAudioHardware(done, result, withCapture, true);
    });
}

} // namespace ZEP
