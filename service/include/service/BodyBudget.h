// The bytes of request bodies held at once across all connections. A large body may not take
// the last `reserve` bytes, so that a small request on every worker always fits beside them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace service {

class BodyBudget {
public:
    // Bodies up to this size are small.
    static constexpr size_t kSmallBody = 64 * 1024;

    BodyBudget(size_t total, size_t reserve);

    // Takes the bytes of one body, waiting while they do not fit until the deadline or until
    // `stopping` says so; false when they were not taken.
    bool Take(size_t bytes, std::chrono::steady_clock::time_point deadline,
              std::function<bool()> const& stopping);
    void Give(size_t bytes);
    size_t Held() const;

private:
    // The most held once a body of that size is taken.
    size_t Limit(size_t bytes) const;
    bool Fits(size_t bytes) const;

    size_t const total;
    size_t const reserve;
    mutable std::mutex lock;
    std::condition_variable freed;
    size_t held = 0;
};

} // namespace service
