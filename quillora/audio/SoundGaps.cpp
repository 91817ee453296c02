/*
 * Records gaps in sound as microsecond lengths: Add builds the current gap and keeps it in a fixed
 * ring once sound returns, while TakeEnded and LogEnded drain the ring from the other side.
 */
#include "audio/SoundGaps.h"

#include <zeputil/ErrorLog.h>

#include <limits>

namespace ZEP {

void SoundGaps::Keep(uint32_t length) noexcept
{
    uint32_t const at = written.load(std::memory_order_relaxed);
    // Unsigned subtraction counts unread entries even after the counters wrap; when the ring is
    // full the length is added to overflowUs instead.
    if (at - read.load(std::memory_order_acquire) >= kSlots) {
        overflowUs.fetch_add(length, std::memory_order_relaxed);
        return;
    }
    ended[at % kSlots].store(length, std::memory_order_relaxed);
    // The release store publishes the slot before the reader may load it.
    written.store(at + 1, std::memory_order_release);
}

void SoundGaps::Add(bool sound, uint32_t missingUs) noexcept
{
    uint32_t gap = current.load(std::memory_order_relaxed);
    if (sound && gap > 0) {
        Keep(gap);
        gap = 0;
    }
    if (missingUs > 0) {
        // The gap saturates at the largest uint32_t instead of wrapping.
        gap = gap > std::numeric_limits<uint32_t>::max() - missingUs ? std::numeric_limits<uint32_t>::max()
                                                                     : gap + missingUs;
        missing.fetch_add(missingUs, std::memory_order_relaxed);
    }
    current.store(gap, std::memory_order_relaxed);
}

void SoundGaps::Reset() noexcept
{
    // Unread entries are discarded by moving read up to written.
    read.store(written.load(std::memory_order_acquire), std::memory_order_release);
    current.store(0, std::memory_order_relaxed);
    missing.store(0, std::memory_order_relaxed);
    overflowUs.store(0, std::memory_order_relaxed);
}

std::vector<uint32_t> SoundGaps::TakeEnded(bool closing)
{
    std::vector<uint32_t> lengths;
    uint32_t const end = written.load(std::memory_order_acquire);
    for (uint32_t at = read.load(std::memory_order_relaxed); at != end; ++at)
        lengths.push_back(ended[at % kSlots].load(std::memory_order_relaxed));
    read.store(end, std::memory_order_release);
    // Overflowed lengths come back as one entry, capped at the uint32_t maximum.
    if (uint64_t const lost = overflowUs.exchange(0, std::memory_order_relaxed))
        lengths.push_back(lost > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                                      : static_cast<uint32_t>(lost));
    // Closing also takes the gap still open.
    if (closing)
        if (uint32_t const gap = current.exchange(0, std::memory_order_relaxed))
            lengths.push_back(gap);
    return lengths;
}

uint64_t SoundGaps::LogEnded(bool closing, String const& what, char16_t const* why)
{
    uint64_t totalUs = 0;
    for (uint32_t gapUs : TakeEnded(closing)) {
        totalUs += gapUs;
        String text = what;
        // Rounded to the nearest millisecond: 1499 us logs 1 ms and 1500 us logs 2 ms; the return
        // rounds the total the same way.
        text << u" " << static_cast<int>((gapUs + 500) / 1000) << u" ms: " << why;
        ErrorInfo* error = MakeError(text);
        LogAndResetError(error);
    }
    return (totalUs + 500) / 1000;
}

} // namespace ZEP
