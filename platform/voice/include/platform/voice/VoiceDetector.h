// A voice-activity detector: tells for each short frame of 16-bit mono sound whether it holds
// speech. Frames are 10, 20 or 30 ms long at 8000, 16000, 32000 or 48000 Hz.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::voice {

struct VoiceDetector;

// A new detector in its initial state (mode 0, 16000 Hz); null when it cannot be made.
VoiceDetector* NewVoiceDetector();
// Back to the initial state. 0, or -1 for a null detector.
int ResetVoiceDetector(VoiceDetector* detector);
// The rate of the frames to come. 0, or -1 for a rate the detector does not handle.
int SetVoiceDetectorRate(VoiceDetector* detector, int rate);
// Aggressiveness 0 (least) to 3 (most). 0, or -1 for any other mode.
int SetVoiceDetectorMode(VoiceDetector* detector, int mode);
// 1 voiced, 0 not voiced, -1 error (null detector or samples, or a frame length the rate
// does not allow).
int ProcessVoiceFrame(VoiceDetector* detector, int16_t const* samples, size_t count);
void FreeVoiceDetector(VoiceDetector* detector);

} // namespace platform::voice
