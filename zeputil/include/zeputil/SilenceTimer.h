// Times a stretch of silence on the millisecond clock: the first ask starts it, Stop ends it.
#pragma once

#include <zeputil/SystemHelpers.h>

#include <cstdint>

namespace ZEP {

class SilenceTimer {
public:
    // Milliseconds of the silence being timed, which starts now when none is.
    unsigned SilentFor()
    {
        uint32_t const now = GetMillisecsCount();
        if (!timing) {
            timing = true;
            start = now;
        }
        return now - start;
    }
    void Stop() { timing = false; }

private:
    bool timing = false; // the clock can read 0, so a flag tells whether start holds
    uint32_t start = 0;
};

} // namespace ZEP
