/*
 * Forwards a FIRFilter's calls to the JUCE filter it owns and holds cut-offs in range.
 */
#include "FIRFilter.h"

#include "FIRFilterImp.h"

#include <algorithm>
#include <limits>

namespace ZEP::zepaudio {

FIRFilter::FIRFilter()
    : imp(std::make_unique<FIRFilterImp>())
{
}

FIRFilter::~FIRFilter() = default;

void FIRFilter::ProcessSamples(float* samples, int count) { imp->ProcessSamples(samples, count); }

void FIRFilter::Tune(juce::IIRCoefficients const& coefficients)
{
    imp->filter.setCoefficients(coefficients);
    // Clearing the state keeps history from the old coefficients out of the new response.
    imp->filter.reset();
}

double HeldCutOff(double rate, double cutOff)
{
    double const top = rate * 0.5;
    // At 48000 Hz a cut-off of 0.5 becomes 1 and one of 30000 becomes 24000.
    return std::min(std::max(cutOff, std::min(1.0, top)), top);
}

} // namespace ZEP::zepaudio
