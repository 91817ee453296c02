/*
 * Low-pass filter tuned with JUCE coefficients for the given rate, the cutoff as adjusted by
 * HeldCutOff, and Q; the constructor tunes at once.
 */
#include "LoPassFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace ZEP::zepaudio {

LoPassFilter::LoPassFilter(double rate, double cutOff, double q) { Retune(rate, cutOff, q); }

void LoPassFilter::Retune(double rate, double cutOff, double q)
{
    Tune(juce::IIRCoefficients::makeLowPass(rate, HeldCutOff(rate, cutOff), q));
}

} // namespace ZEP::zepaudio
