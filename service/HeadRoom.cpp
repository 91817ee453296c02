/*
 * Counts the bytes each caller holds and their total under one lock. Take adds bytes only when
 * SharedBound, given the bound, the total and the caller's own count, lets them in. Give takes
 * bytes back. Held reads the total or one caller's count.
 */
#include "HeadRoom.h"

#include <algorithm>

#include "SharedBound.h"

namespace service {

HeadRoom::HeadRoom(size_t bound)
    : bound(bound)
{
}

bool HeadRoom::Take(std::string const& caller, size_t bytes)
{
    ZEP::MutexLock hold(lock);
    auto const of = bytesOf.find(caller);
    size_t const own = of == bytesOf.end() ? 0 : of->second;
    if (!SharedBound(bound, all).Lets(own, bytes))
        return false;
    bytesOf[caller] += bytes;
    all += bytes;
    return true;
}

void HeadRoom::Give(std::string const& caller, size_t bytes)
{
    if (bytes == 0)
        return;
    ZEP::MutexLock hold(lock);
    auto const of = bytesOf.find(caller);
    if (of == bytesOf.end())
        return;
    // Give never takes off more than the caller holds: giving 10 when 4 are held takes 4 off both
    // counts. An entry that reaches zero is erased, so bytesOf keeps only callers that hold bytes.
    size_t const given = std::min(of->second, bytes);
    all -= given;
    if ((of->second -= given) == 0)
        bytesOf.erase(of);
}

size_t HeadRoom::Held(std::string const* caller) const
{
    ZEP::MutexLock hold(lock);
    if (!caller)
        return all;
    auto const of = bytesOf.find(*caller);
    return of == bytesOf.end() ? 0 : of->second;
}

} // namespace service
