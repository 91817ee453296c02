// The library's link between the microphone and the file sink that tells speech from silence by
// the peak level of each packet against thresholds in percent of full scale: it holds the newest
// silent packets back as a lead-in while it waits for speech and fades them in when speech
// begins, calls its opening-silence callback when nobody speaks in time and its trailing-silence
// callback when speech has been followed by silence, and drops everything after that.
#pragma once

#include <zeputil/ChainLink.h>
#include <zeputil/LeadInRing.h>
#include <zeputil/SilenceSpan.h>

#include <cstddef>
#include <cstdint>
#include <typeindex>

namespace ZEP::zepaudio {

using SilenceCallback = void (*)(void*);

class CaptureAnalyser : public InternalPushLink {
public:
    CaptureAnalyser();
    ~CaptureAnalyser() override;

    // Peak level in percent of full scale: 16-bit samples ÷ 327.68, float × 100, others 0.
    static double PacketLevel(unsigned char const* packet, size_t bytes, std::type_index sampleType);

    // Prepares a take: sizes the own ring like the preceding link's and, with the lead-in on, a
    // lead-in ring of about half a second.
    void Initialise(std::type_index sampleType, double rate, int channels);
    void ResetCaptureAnalysisSettings();
    void SetFlagOpeningSilence(double percent, int ms, SilenceCallback callback, void* argument, bool leadIn);
    void SetFlagTrailingSilence(double percent, int ms, SilenceCallback callback, void* argument);

    // Stops the task, then frees the lead-in ring.
    void StopLinkedProcessing() override;

    int State() const { return state; }

protected:
    void Process() override;

private:
    // Fades the lead-in in as it passes it on.
    void PassLeadIn(RotatingFixedBuffers& own);

    int state = 0;
    std::type_index sampleType = typeid(float);
    bool leadIn = false;
    LeadInRing leadInRing;
    double openingPercent = 0.0;
    unsigned openingMs = 0;
    SilenceCallback openingCallback = nullptr;
    void* openingArgument = nullptr;
    double trailingPercent = 0.0;
    unsigned trailingMs = 0;
    SilenceCallback trailingCallback = nullptr;
    void* trailingArgument = nullptr;
    SilenceSpan silence;
    // Milliseconds of sound in one packet of the preceding ring.
    double packetMs = 0.0;
};

} // namespace ZEP::zepaudio
