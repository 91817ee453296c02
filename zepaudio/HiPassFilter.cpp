/*
 * Builds JUCE high-pass coefficients from a held cut-off and tunes the filter with them.
 */
#include "HiPassFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace ZEP::zepaudio {

HiPassFilter::HiPassFilter(double rate, double cutOff, double q) { Retune(rate, cutOff, q); }

void HiPassFilter::Retune(double rate, double cutOff, double q)
{
    Tune(juce::IIRCoefficients::makeHighPass(rate, HeldCutOff(rate, cutOff), q));
}

} // namespace ZEP::zepaudio
