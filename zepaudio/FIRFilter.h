// A second-order IIR section over JUCE's filter, kept out of the library's public headers. The
// filter keeps its state from one call to the next until it is tuned again.
#pragma once

#include <memory>

namespace juce {
class IIRCoefficients;
}

namespace ZEP::zepaudio {

class FIRFilterImp;

class FIRFilter {
public:
    FIRFilter();
    virtual ~FIRFilter();
    FIRFilter(FIRFilter const&) = delete;
    FIRFilter& operator=(FIRFilter const&) = delete;

    // Filters the samples in place.
    virtual void ProcessSamples(float* samples, int count);

protected:
    // New coefficients and a cleared state, as a filter built anew; allocates nothing.
    void Tune(juce::IIRCoefficients const& coefficients);

private:
    std::unique_ptr<FIRFilterImp> imp;
};

// A cut-off inside (0, rate / 2], as JUCE's coefficient functions demand.
double HeldCutOff(double rate, double cutOff);

} // namespace ZEP::zepaudio
