#include "service/BodyBudget.h"

#include <algorithm>

namespace service {

BodyBudget::BodyBudget(size_t total, size_t reserve)
    : total(total)
    , reserve(std::min(reserve, total))
{
}

size_t BodyBudget::Limit(size_t bytes) const { return bytes <= kSmallBody ? total : total - reserve; }

bool BodyBudget::Fits(size_t bytes) const { return held <= Limit(bytes) - bytes; }

bool BodyBudget::Take(size_t bytes, std::chrono::steady_clock::time_point deadline,
                      std::function<bool()> const& stopping)
{
    if (bytes == 0)
        return true;
    std::unique_lock<std::mutex> hold(lock);
    if (bytes > Limit(bytes))
        return false;
    // Woken by every give, and every 100 ms to see whether the server stops.
    while (!Fits(bytes)) {
        auto const now = std::chrono::steady_clock::now();
        if (now >= deadline || stopping())
            return false;
        freed.wait_until(hold, std::min(deadline, now + std::chrono::milliseconds(100)));
    }
    held += bytes;
    return true;
}

void BodyBudget::Give(size_t bytes)
{
    if (bytes == 0)
        return;
    {
        std::lock_guard<std::mutex> hold(lock);
        held -= std::min(bytes, held);
    }
    freed.notify_all();
}

size_t BodyBudget::Held() const
{
    std::lock_guard<std::mutex> hold(lock);
    return held;
}

} // namespace service
