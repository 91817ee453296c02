/*
 * Builds a table of frequencies that rise geometrically from low toward high, one per packet, so
 * that the table lasts about half the cycle (cycle × 500 ms). CheckRange refuses bad input first.
 * A bisection on the step ratio then rebuilds the table until its length is within one packet of
 * that span.
 */
#include "zepaudio/CycledFrequencyArray.h"

#include <zepgen/Money.h>

#include <cmath>

namespace ZEP::zepaudio {

namespace {

// Returns null for usable input, otherwise a new error. The negated comparisons also refuse NaN.
[[nodiscard]] ErrorInfo* CheckRange(double packetMs, double low, double high, int cycle)
{
    if (!(packetMs > 0.0) || !std::isfinite(packetMs))
        return MakeError(u"A frequency sweep needs a packet length above 0 ms");
    if (!(low > 0.0) || !std::isfinite(high) || !(low < high))
        return MakeError(u"A frequency sweep needs a low frequency above 0 Hz and below the high one");
    if (cycle < 0)
        return MakeError(u"A frequency sweep cannot have a negative cycle:", cycle);
    // The same count the sweep estimates: cycle 2 with 60 ms packets gives 1000 / 60 ≈ 16.7 steps
    // against the limit.
    if (cycle * 500.0 / packetMs > maxCycledFrequencySteps)
        return MakeError(u"A frequency sweep of so many steps is refused; cycle in seconds", cycle);
    return nullptr;
}

} // namespace

SVArray<double, double> MakeCycledFrequencyArray(double packetMs, double low, double high, int cycle,
                                                 ErrorInfo** error)
{
    SVArray<double, double> table;
    // With no error out-parameter the refusal is deleted here, and the table comes back empty
    // either way.
    if (ErrorInfo* refused = CheckRange(packetMs, low, high, cycle)) {
        if (error)
            *error = refused;
        else
            delete refused;
        return table;
    }
    int const sweepMs = cycle * 500;
    double const steps = std::trunc(sweepMs / packetMs);
    double const linear = (high - low) / steps;
    // The upper ratio makes the first step as wide as an even linear step and the lower one makes
    // the last step that wide, so the wanted ratio lies between them.
    double upper = (low + linear) / low;
    double lower = high / (high - linear);
    // The halving stops long before the ratios stop changing in double precision.
    for (int round = 0; round < 200; ++round) {
        double const ratio = (upper + lower) * 0.5;
        table.Truncate(0);
        for (double f = low; f < high && table.Size() <= maxCycledFrequencySteps; f *= ratio)
            table.Add(f);
        double const length = double(table.Size()) * packetMs;
        if (packetMs >= std::fabs(length - sweepMs))
            break;
        // Too many packets means the ratio is too small, so that ratio becomes the new lower
        // bound.
        if (compare(length, double(sweepMs)) >= 0)
            lower = ratio;
        else
            upper = ratio;
    }
    return table;
}

} // namespace ZEP::zepaudio
