// A count over a rolling window: the count of the current window, and the last full window's
// weighed by how much of it is still within one window of now.
#pragma once

#include <chrono>
#include <cstdint>

namespace service {

struct RollingCount {
    int64_t window = 0; // the window of `current`
    int previous = 0; // the count of the window before
    int current = 0;

    // The count within one window of at, the windows moved on to at's first.
    double At(std::chrono::steady_clock::time_point at, std::chrono::milliseconds length)
    {
        using Duration = std::chrono::steady_clock::duration;
        auto const since = at.time_since_epoch();
        int64_t const now = since / length;
        if (now != window) {
            previous = now == window + 1 ? current : 0;
            current = 0;
            window = now;
        }
        double const into = static_cast<double>((since % length).count()) /
            static_cast<double>(std::chrono::duration_cast<Duration>(length).count());
        return previous * (1.0 - into) + current;
    }
};

} // namespace service
