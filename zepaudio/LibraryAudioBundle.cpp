/*
 * Starts and stops a bundle's capture and output managers, together or alone, and returns the
 * first error met.
 */
#include "zepaudio/LibraryAudioBundle.h"

#include "zepaudio/LibraryAudioCaptureManager.h"
#include "zepaudio/LibraryAudioOutputManager.h"

namespace ZEP::zepaudio {

SafeItem<ErrorInfo> AudioBundle::StartAudio()
{
    SafeItem<ErrorInfo> result;
    // With both managers, output starts first and capture second, and capture starts only if
    // output succeeded.
    if (capture && output) {
        result = output->StartAudioInputAndOutputHardware();
        if (!result.GetItem())
            result = capture->StartAudioInputAndOutputHardware();
    } else if (output) {
        result = output->StartAudioOutputHardware();
    } else if (capture) {
        result = capture->StartAudioInputHardware();
    }
    return result;
}

SafeItem<ErrorInfo> AudioBundle::StopAudio()
{
    SafeItem<ErrorInfo> result;
    // Stopping reverses that order: capture first, then output only if capture stopped without
    // error. With neither manager both methods return an empty result.
    if (capture && output) {
        result = capture->StopAudioInputAndOutputHardware();
        if (!result.GetItem())
            result = output->StopAudioInputAndOutputHardware();
    } else if (capture) {
        result = capture->StopAudioInputHardware();
    } else if (output) {
        result = output->StopAudioOutputHardware();
    }
    return result;
}

} // namespace ZEP::zepaudio
