// Whether a caller holding `own` may take `bytes` more of a bound of the whole service of which
// `all` is held: within it, or as its first, so that callers at their bounds never keep one
// holding nothing waiting.
#pragma once

#include <cstddef>

namespace service {

inline bool WithinRoom(size_t all, size_t own, size_t bytes, size_t bound)
{
    return own == 0 || all + bytes <= bound;
}

} // namespace service
