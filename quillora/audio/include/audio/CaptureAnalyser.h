// The link between the microphone and the file sink that tells speech from silence, packet by
// packet: it holds the newest silent packets back as a lead-in while it waits for speech, calls
// its opening-silence callback when nobody speaks in time and its trailing-silence callback when
// speech has been followed by silence, and drops everything after that. It works on 60 ms
// packets of 16-bit mono sound at 16000 Hz, three 20 ms sub-frames each.
#pragma once

#include "audio/AudioPreprocessingManager.h"

#include <zepgen/ErrorInfo.h>
#include <zepgen/SafeItem.h>
#include <zeputil/ChainLink.h>
#include <zeputil/LeadInRing.h>
#include <zeputil/SilenceSpan.h>

#include <cstdint>
#include <typeindex>

namespace platform::voice {
struct VoiceDetector;
}

namespace ZEP {

using SilenceCallback = void (*)(void*);

class CaptureAnalyser : public InternalPushLink {
public:
    static constexpr int subFrameSamples = 320;
    static constexpr int packetFrames = 3 * subFrameSamples;

    CaptureAnalyser();
    ~CaptureAnalyser() override;

    // An error unless the packets are packetFrames frames of 16-bit mono at 16000 Hz.
    static SafeItem<ErrorInfo> CheckFormat(std::type_index sampleType, double rate, int frames, int channels);

    // Prepares a take. A format other than the one it works on is refused: the error is
    // returned and every packet of the take is dropped unread.
    SafeItem<ErrorInfo> Initialise(std::type_index sampleType, double rate, int channels);
    void ResetCaptureAnalysisSettings();
    void SetFlagOpeningSilence(unsigned ms, SilenceCallback callback, void* argument, bool leadIn);
    void SetFlagTrailingSilence(unsigned ms, SilenceCallback callback, void* argument);

    // Stops the task, then frees the lead-in ring.
    void StopLinkedProcessing() override;

    // For tests: called with argument on the chain's task before each step, so that a test can
    // hold the chain behind the microphone as a computer too busy to take its sound would; null
    // for none.
    static void SetStepHook(void (*hook)(void*), void* argument);

    int State() const { return state; }
    double NoiseFloor() const { return noiseFloor; }
    // Samples passed on from the lead-in when speech began.
    uint64_t LeadInSamples() const { return leadInSamples; }
    AudioPreprocessingManager& Preprocessing() { return preprocessing; }

protected:
    void Process() override;

private:
    // Whether the packet holds speech; denoises it in place when the denoiser is on.
    bool Analyse(short* packet);
    bool AnalyseWaiting(RotatingFixedBuffers& prev);
    void PassLeadIn(RotatingFixedBuffers& own);

    int state = 0;
    int noiseFactor = 3;
    std::type_index sampleType = typeid(float);
    bool leadIn = false;
    LeadInRing leadInRing;
    unsigned openingMs = 0;
    SilenceCallback openingCallback = nullptr;
    void* openingArgument = nullptr;
    unsigned trailingMs = 0;
    SilenceCallback trailingCallback = nullptr;
    void* trailingArgument = nullptr;
    bool calibrating = true;
    double noiseFloor = 0.0;
    SilenceSpan silence;
    // Milliseconds of sound in one packet of the preceding ring.
    double packetMs = 0.0;
    int calibrationPackets = 0;
    uint32_t packetsSeen = 0;
    uint64_t leadInSamples = 0;
    bool refused = false;
    // The packet left waiting in the preceding ring was analysed already, with this verdict.
    bool waitingAnalysed = false;
    bool waitingSpeech = false;
    platform::voice::VoiceDetector* detector;
    AudioPreprocessingManager preprocessing;
};

} // namespace ZEP
