/*
 * Dispatches audio operation messages that must run on the main thread to the capture manager or
 * output manager they carry. Only messages deriving from AudioMainThreadOperationMessage are
 * considered. The concrete type picks a Do… call, and its result is passed to the matching
 * Set…CompletedEvent. The function returns true for a message it handled and false otherwise, so
 * another handler can take it.
 */
#include "zepaudio/AudioOperationMessages.h"

#include "zepaudio/LibraryAudioCaptureManager.h"
#include "zepaudio/LibraryAudioOutputManager.h"

namespace ZEP::zepaudio {

bool HandleAudioMessage(AppMessage const& message)
{
    if (!dynamic_cast<AudioMainThreadOperationMessage const*>(&message))
        return false;
    if (auto const* m = dynamic_cast<AudioDeviceInitMessage const*>(&message)) {
        // Device-manager setup prefers the capture manager, then the output manager. With neither,
        // done is still set so that nothing waiting on it stays blocked.
        if (m->capture)
            m->capture->InitDeviceManager(m->done);
        else if (m->output)
            m->output->InitDeviceManager(m->done);
        else if (m->done)
            m->done->Set();
    } else if (auto const* m = dynamic_cast<AudioInputInitMessage const*>(&message)) {
        m->capture->SetInitAudioInputDeviceCompletedEvent(m->capture->DoInitAudioInputDevice(m->device));
    } else if (auto const* m = dynamic_cast<AudioOutputInitMessage const*>(&message)) {
        m->output->SetInitAudioOutputDeviceCompletedEvent(m->output->DoInitAudioOutputDevice(m->device));
    } else if (auto const* m = dynamic_cast<AudioInputExitMessage const*>(&message)) {
        // Exit produces no result of its own, so its completion always reports an empty ErrorInfo.
        m->capture->DoExitAudioInputDevice();
        m->capture->SetExitAudioInputDeviceCompletedEvent(SafeItem<ErrorInfo>());
    } else if (auto const* m = dynamic_cast<AudioOutputExitMessage const*>(&message)) {
        m->output->DoExitAudioOutputDevice();
        m->output->SetExitAudioOutputDeviceCompletedEvent(SafeItem<ErrorInfo>());
    } else if (auto const* m = dynamic_cast<AudioInputStartMessage const*>(&message)) {
        m->capture->SetStartAudioInputHardwareCompletedEvent(m->capture->DoStartAudioInputHardware());
    } else if (auto const* m = dynamic_cast<AudioInputStopMessage const*>(&message)) {
        m->capture->SetStopAudioInputHardwareCompletedEvent(m->capture->DoStopAudioInputHardware());
    } else if (auto const* m = dynamic_cast<AudioOutputStartMessage const*>(&message)) {
        m->output->SetStartAudioOutputHardwareCompletedEvent(m->output->DoStartAudioOutputHardware());
    } else if (auto const* m = dynamic_cast<AudioOutputStopMessage const*>(&message)) {
        m->output->SetStopAudioOutputHardwareCompletedEvent(m->output->DoStopAudioOutputHardware());
    } else if (auto const* m = dynamic_cast<AudioInputOutputStartMessage const*>(&message)) {
        // A combined start goes through the output manager when one is set, otherwise through the
        // capture manager.
        if (m->output)
            m->output->SetStartAudioInputAndOutputHardwareCompletedEvent(
                m->output->DoStartAudioInputAndOutputHardware());
        else if (m->capture)
            m->capture->SetStartAudioInputAndOutputHardwareCompletedEvent(
                m->capture->DoStartAudioInputAndOutputHardware());
    } else if (auto const* m = dynamic_cast<AudioInputOutputStopMessage const*>(&message)) {
        // A combined stop prefers the capture manager instead.
        if (m->capture)
            m->capture->SetStopAudioInputAndOutputHardwareCompletedEvent(
                m->capture->DoStopAudioInputAndOutputHardware());
        else if (m->output)
            m->output->SetStopAudioInputAndOutputHardwareCompletedEvent(
                m->output->DoStopAudioInputAndOutputHardware());
    } else {
        // An operation message of a kind not listed above is left unhandled.
        return false;
    }
    return true;
}

} // namespace ZEP::zepaudio
