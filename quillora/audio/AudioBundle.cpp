/*
 * Starts or stops audio, with the output side taking precedence and being handed the capture side;
 * capture alone runs only without output, and with neither an empty result reports no error.
 */
#include "audio/AudioBundle.h"

#include "audio/AudioCaptureManager.h"
#include "audio/AudioOutputManager.h"

namespace ZEP {

SafeItem<ErrorInfo> AudioBundle::StartAudio()
{
    if (output)
        return output->StartAudioOutputHardware(capture);
    if (capture)
        return capture->StartAudioInputHardware();
    return SafeItem<ErrorInfo>();
}

SafeItem<ErrorInfo> AudioBundle::StopAudio()
{
    if (output)
        return output->StopAudioOutputHardware(capture);
    if (capture)
        return capture->StopAudioInputHardware();
    return SafeItem<ErrorInfo>();
}

} // namespace ZEP
