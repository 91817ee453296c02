// A high-pass FIRFilter.
#pragma once

#include "FIRFilter.h"

namespace ZEP::zepaudio {

class HiPassFilter : public FIRFilter {
public:
    HiPassFilter(double rate, double cutOff, double q);
    // Another cut-off, the state cleared; the cut-off is held inside (0, rate / 2].
    void Retune(double rate, double cutOff, double q);
};

} // namespace ZEP::zepaudio
