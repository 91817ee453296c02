/*
 * Counts the bytes that request bodies hold against a total, keeping a reserve that only small
 * bodies may use and a share for a caller's first body. Take waits until the bytes fit and Give
 * releases them; both work under one lock.
 */
#include "service/BodyBudget.h"

#include <algorithm>

namespace service {

// Clamping the reserve to total and firstBody to what is left means total - reserve - firstBody
// never wraps.
BodyBudget::BodyBudget(size_t total, size_t reserve, size_t firstBody)
    : total(total)
    , reserve(std::min(reserve, total))
    , firstBody(std::min(firstBody, total - this->reserve))
{
}

size_t BodyBudget::Limit(size_t bytes, size_t callerHeld) const
{
    if (bytes <= kSmallBody)
        return total;
    // With total 100, reserve 10 and firstBody 20, a large body of 15 from a caller holding 0 has
    // limit 90; if the caller already holds 10, 25 exceeds 20 and the limit is 70.
    return total - reserve - (callerHeld + bytes > firstBody ? firstBody : 0);
}

bool BodyBudget::Fits(size_t bytes, size_t callerHeld) const
{
    size_t const limit = Limit(bytes, callerHeld);
    // held is compared with limit - bytes, not held + bytes with limit, so a large held cannot
    // overflow.
    return bytes <= limit && held <= limit - bytes;
}

bool BodyBudget::Take(size_t bytes, std::chrono::steady_clock::time_point deadline,
                      std::function<bool()> const& stopping, size_t callerHeld)
{
    if (bytes == 0)
        return true;
    ZEP::MutexLock hold(lock);
    // A body larger than its limit could never fit, so it is refused at once instead of waiting
    // until the deadline.
    if (bytes > Limit(bytes, callerHeld))
        return false;
    // Woken by every give, and every 100 ms to see whether the server stops.
    while (!Fits(bytes, callerHeld)) {
        auto const now = std::chrono::steady_clock::now();
        if (now >= deadline || stopping())
            return false;
        freed.wait_until(hold.Native(), std::min(deadline, now + std::chrono::milliseconds(100)));
    }
    held += bytes;
    return true;
}

void BodyBudget::Give(size_t bytes)
{
    if (bytes == 0)
        return;
    {
        ZEP::MutexLock hold(lock);
        // The min keeps held from wrapping below zero when more is given back than is held.
        held -= std::min(bytes, held);
    }
    freed.notify_all();
}

size_t BodyBudget::Held() const
{
    ZEP::MutexLock hold(lock);
    return held;
}

} // namespace service
