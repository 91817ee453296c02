/*
 * Wraps the WebRTC voice-activity detector behind the handle functions of the header. The
 * VoiceDetector struct owns one library instance and the rate passed with every frame, because the
 * library takes the rate on each call rather than storing it. NewVoiceDetector creates and
 * initialises the instance. The setters check their arguments before touching it, and
 * ProcessVoiceFrame folds the library's result into -1, 0 or 1.
 */
#include "platform/voice/VoiceDetector.h"

#include <new>

// The detector's functions are exported by libwebrtc-audio-processing, which installs no
// header for them.
extern "C" {
struct WebRtcVadInst;
WebRtcVadInst* WebRtcVad_Create(void);
void WebRtcVad_Free(WebRtcVadInst* handle);
int WebRtcVad_Init(WebRtcVadInst* handle);
int WebRtcVad_set_mode(WebRtcVadInst* handle, int mode);
int WebRtcVad_Process(WebRtcVadInst* handle, int fs, int16_t const* audio_frame, size_t frame_length);
}

namespace platform::voice {

struct VoiceDetector {
    WebRtcVadInst* vad = nullptr;
    int rate = 16000;
};

VoiceDetector* NewVoiceDetector()
{
    VoiceDetector* detector = new (std::nothrow) VoiceDetector;
    if (!detector)
        return nullptr;
    detector->vad = WebRtcVad_Create();
    // If creation or initialisation fails, whatever was made is freed, so callers only ever see
    // null.
    if (!detector->vad || WebRtcVad_Init(detector->vad) != 0) {
        FreeVoiceDetector(detector);
        return nullptr;
    }
    return detector;
}

int ResetVoiceDetector(VoiceDetector* detector)
{
    if (!detector || WebRtcVad_Init(detector->vad) != 0)
        return -1;
    // Reset restores the rate as well, since the library instance does not hold it.
    detector->rate = 16000;
    return 0;
}

int SetVoiceDetectorRate(VoiceDetector* detector, int rate)
{
    if (!detector || (rate != 8000 && rate != 16000 && rate != 32000 && rate != 48000))
        return -1;
    detector->rate = rate;
    return 0;
}

int SetVoiceDetectorMode(VoiceDetector* detector, int mode)
{
    if (!detector || mode < 0 || mode > 3)
        return -1;
    return WebRtcVad_set_mode(detector->vad, mode) == 0 ? 0 : -1;
}

int ProcessVoiceFrame(VoiceDetector* detector, int16_t const* samples, size_t count)
{
    if (!detector || !samples)
        return -1;
    int const result = WebRtcVad_Process(detector->vad, detector->rate, samples, count);
    // Any positive result counts as voiced and any negative one as an error, whatever its exact
    // value.
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

void FreeVoiceDetector(VoiceDetector* detector)
{
    if (!detector)
        return;
    if (detector->vad)
        WebRtcVad_Free(detector->vad);
    delete detector;
}

} // namespace platform::voice
