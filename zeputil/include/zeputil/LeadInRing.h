// The newest packets a capture link holds back while it waits for speech, passed on oldest first
// when speech begins. Holding and passing move buffers between rings without copying.
#pragma once

#include <zeputil/RotatingFixedBuffers.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ZEP {

class LeadInRing {
public:
    // Makes a ring of about half a second of the source's packets of frames frames at rate: at
    // least 2 buffers and, where the source has 4 or more, at most half as many as it.
    void Make(RotatingFixedBuffers const& source, double rate, size_t frames);
    void Free();
    // Forgets the held packets once holding is over; the ring stays.
    void Forget() { held = 0; }
    bool Made() const { return ring != nullptr; }
    uint64_t Held() const { return held; }

    // Moves the packet being read from source into the ring, dropping the one held before it.
    void Hold(RotatingFixedBuffers& source);

    // Passes the held packets (no more than the ring keeps) on into to, oldest first, and
    // returns how many went; fade(packet, count) sees each one before it goes, count being how
    // many are passed at most. Stops when to is full.
    template <class Fade> uint64_t PassOn(RotatingFixedBuffers& to, Fade&& fade);
    uint64_t PassOn(RotatingFixedBuffers& to)
    {
        return PassOn(to, [](unsigned char*, uint64_t) {});
    }

private:
    std::unique_ptr<RotatingFixedBuffers> ring;
    uint64_t held = 0;
};

template <class Fade> uint64_t LeadInRing::PassOn(RotatingFixedBuffers& to, Fade&& fade)
{
    if (!ring || !held)
        return 0;
    uint64_t const n = uint64_t(ring->BufferCount());
    uint64_t const count = held < n ? held : n;
    unsigned char** slots = ring->InternalBuffers();
    uint64_t const newest = (held - 1) % n;
    uint64_t passed = 0;
    for (uint64_t k = 0; k < count; ++k) {
        unsigned char** slot = &slots[(newest + n - (count - 1 - k)) % n];
        fade(*slot, count);
        if (!to.BeginWrite())
            break;
        to.WriteSwap(slot);
        to.EndWrite();
        ++passed;
    }
    return passed;
}

} // namespace ZEP
