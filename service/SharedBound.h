// A bound of the whole service and what all callers hold of it: a caller may take more within it,
// or past it as its first, so that callers at their bounds never keep one holding nothing waiting.
#pragma once

#include <cstddef>

namespace service {

class SharedBound {
public:
    SharedBound(size_t bound, size_t heldByAll)
        : bound(bound)
        , heldByAll(heldByAll)
    {
    }

    // Whether a caller holding `callerHolds` may take `more`.
    bool Lets(size_t callerHolds, size_t more) const { return callerHolds == 0 || heldByAll + more <= bound; }

private:
    size_t const bound;
    size_t const heldByAll;
};

} // namespace service
