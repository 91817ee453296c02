// The bytes of request bodies held at once across all connections. A large body may not take
// the last `reserve` bytes, so that a small request on every worker always fits beside them; nor,
// when its caller holds more than `firstBody` bytes with it, the `firstBody` bytes before those,
// so that the bodies of callers already holding much never keep a caller holding nothing from
// one body of that size.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

#include "zepgen/Sync.h"

namespace service {

class BodyBudget {
public:
    // Bodies up to this size are small.
    static constexpr size_t kSmallBody = 64 * 1024;

    BodyBudget(size_t total, size_t reserve, size_t firstBody = 0);

    // Takes the bytes of one body, of a caller holding `callerHeld` bytes before it, waiting
    // while they do not fit until the deadline or until `stopping` says so; false when they were
    // not taken.
    bool Take(size_t bytes, std::chrono::steady_clock::time_point deadline,
              std::function<bool()> const& stopping, size_t callerHeld = 0);
    void Give(size_t bytes);
    size_t Held() const;

private:
    // The most held once a body of that size is taken.
    size_t Limit(size_t bytes, size_t callerHeld) const;
    bool Fits(size_t bytes, size_t callerHeld) const ZEP_REQUIRES(lock);

    size_t const total;
    size_t const reserve;
    size_t const firstBody;
    mutable ZEP::Mutex lock;
    std::condition_variable freed;
    size_t held ZEP_GUARDED_BY(lock) = 0;
};

} // namespace service
