// Counts per key over a rolling window (RollingCount), for the bounds kept per caller: no key
// shares its count with another, so no caller can use up what is another's. At most `maxKeys`
// keys are held; counts that have run out go first.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "service/RollingCount.h"
#include "zepgen/Sync.h"

namespace service {

class RollingCounts {
public:
    using Clock = std::chrono::steady_clock;

    explicit RollingCounts(std::chrono::milliseconds window, size_t maxKeys = 65536,
                           std::function<Clock::time_point()> now = &Clock::now);

    // The count within one window, rounded up.
    int Value(std::string const& key);
    void Add(std::string const& key, int count = 1);
    // Adds one when the count is below the limit; false (nothing added) when it is not.
    bool Take(std::string const& key, int limit);

private:
    int ValueAt(std::string const& key, Clock::time_point at) ZEP_REQUIRES(lock);
    void MakeRoom(Clock::time_point at) ZEP_REQUIRES(lock);

    std::chrono::milliseconds const window;
    size_t const maxKeys;
    std::function<Clock::time_point()> const now;
    ZEP::Mutex lock;
    std::unordered_map<std::string, RollingCount> counts ZEP_GUARDED_BY(lock);
};

// Bounds of the account requests, each per caller, so that no caller uses up another's.
struct CallerBounds {
    RollingCounts registrations{std::chrono::hours(1)}; // per caller
    RollingCounts addressCodes{std::chrono::hours(1)}; // per address and caller
    RollingCounts wrongChecks{std::chrono::hours(1)}; // per address, caller and code
};

} // namespace service
