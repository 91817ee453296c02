// Gaps in a device's sound: noticed on the device's thread, which only counts in atomics, and
// told from another thread, which takes the length of each gap that ended.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include <zepgen/String.h>

namespace ZEP {

class SoundGaps {
public:
    // On the device's thread, once per buffer: whether sound came through, then the microseconds of
    // it that are missing. Sound ends the gap under way; what is missing begins or lengthens one.
    void Add(bool sound, uint32_t missingUs) noexcept;
    // Before a run, on the starting thread, the device not running.
    void Reset() noexcept;
    // On another thread: the lengths (microseconds) of the gaps ended since the last call, and with
    // closing, once the device has stopped, of the gap under way too.
    std::vector<uint32_t> TakeEnded(bool closing);
    // TakeEnded's gaps logged one by one as "<what> <milliseconds> ms: <why>"; their milliseconds.
    uint64_t LogEnded(bool closing, String const& what, char16_t const* why);
    // Microseconds missing since Reset, the gap under way included.
    uint64_t MissingUs() const noexcept { return missing.load(std::memory_order_relaxed); }

private:
    void Keep(uint32_t length) noexcept;

    static constexpr uint32_t kSlots = 64;
    std::array<std::atomic<uint32_t>, kSlots> ended{};
    std::atomic<uint32_t> written{0};
    std::atomic<uint32_t> read{0};
    std::atomic<uint32_t> current{0}; // the gap under way
    std::atomic<uint64_t> missing{0};
    std::atomic<uint64_t> overflowUs{0}; // gaps that found the slots full, told as one
};

} // namespace ZEP
