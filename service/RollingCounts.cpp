/*
 * Keeps a count per key over a rolling window, with every public call under one lock. Add raises a
 * key's count, Take raises it by one only while its value stays under a limit, and Value reads it.
 * A key not yet held first calls MakeRoom, which drops keys whose value fell to zero or below and
 * clears the whole table if it is still full.
 */
#include "service/RollingCounts.h"

#include <cmath>

namespace service {

RollingCounts::RollingCounts(std::chrono::milliseconds length, size_t keys,
                             std::function<Clock::time_point()> clock)
    : window(length)
    , maxKeys(keys)
    , now(std::move(clock))
{
}

int RollingCounts::ValueAt(std::string const& key, Clock::time_point at)
{
    auto found = counts.find(key);
    // The entry's value at that moment, rounded up, so 2.1 reads as 3; a key never counted reads
    // 0.
    return found == counts.end() ? 0 : static_cast<int>(std::ceil(found->second.At(at, window)));
}

void RollingCounts::MakeRoom(Clock::time_point at)
{
    if (counts.size() < maxKeys)
        return;
    for (auto it = counts.begin(); it != counts.end();)
        it = it->second.At(at, window) <= 0 ? counts.erase(it) : std::next(it);
    // Still full: the table starts again rather than grow without bound.
    if (counts.size() >= maxKeys)
        counts.clear();
}

int RollingCounts::Value(std::string const& key)
{
    ZEP::MutexLock guard(lock);
    return ValueAt(key, now());
}

void RollingCounts::Add(std::string const& key, int count)
{
    ZEP::MutexLock guard(lock);
    Clock::time_point const at = now();
    if (counts.find(key) == counts.end())
        MakeRoom(at);
    RollingCount& held = counts[key];
    held.At(at, window);
    held.current += count;
}

bool RollingCounts::Take(std::string const& key, int limit)
{
    ZEP::MutexLock guard(lock);
    Clock::time_point const at = now();
    // At the limit nothing is counted: with limit 3, a value of 3 is refused and a value of 2
    // becomes 3.
    if (ValueAt(key, at) >= limit)
        return false;
    if (counts.find(key) == counts.end())
        MakeRoom(at);
    RollingCount& held = counts[key];
    held.At(at, window);
    ++held.current;
    return true;
}

} // namespace service
