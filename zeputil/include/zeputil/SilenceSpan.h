// The length of a stretch of silence, counted in the sound judged rather than on a clock, so a
// chain that falls behind and then catches up judges the same sound alike.
#pragma once

namespace ZEP {

class SilenceSpan {
public:
    // Counts one more silent packet of this many milliseconds; the milliseconds of silence
    // before it, as each packet is stamped with its start.
    double Add(double ms)
    {
        double const before = silent;
        silent += ms;
        return before;
    }
    void Stop() { silent = 0.0; }

private:
    double silent = 0.0;
};

} // namespace ZEP
