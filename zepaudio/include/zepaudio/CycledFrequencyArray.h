// The geometric frequency steps of one rise from a low to a high frequency, about one step per
// packet of a rise lasting half the cycle; the sweeps walk them up and down again.
#pragma once

#include <zepgen/Containers.h>
#include <zepgen/ErrorInfo.h>

namespace ZEP::zepaudio {

// The most steps a table may hold.
constexpr double maxCycledFrequencySteps = 100000.0;

// f0, f0·r, f0·r², … below high, with r chosen so that the table lasts about cycle × 500 ms at
// one entry per packet. A range that cannot rise (low not above 0, low at or above high), a
// packet length not above 0, a negative cycle or a table of more than maxCycledFrequencySteps
// gives an empty table and, when error is given, the reason in it (the caller owns it).
SVArray<double, double> MakeCycledFrequencyArray(double packetMs, double low, double high, int cycle,
                                                 ErrorInfo** error = nullptr);

} // namespace ZEP::zepaudio
