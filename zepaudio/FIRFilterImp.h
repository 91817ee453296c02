// The JUCE filter behind a FIRFilter.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace ZEP::zepaudio {

class FIRFilterImp {
public:
    virtual ~FIRFilterImp() = default;
    virtual void ProcessSamples(float* samples, int count) { filter.processSamples(samples, count); }

    juce::IIRFilter filter; // inactive until tuned
};

} // namespace ZEP::zepaudio
