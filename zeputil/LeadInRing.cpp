/*
 * Holds a source's read buffers in a smaller ring. Make sizes the ring and Free drops it. Hold
 * retires the ring's oldest readable buffer, then moves in the source's next one.
 */
#include "zeputil/LeadInRing.h"

#include <algorithm>

namespace ZEP {

void LeadInRing::Make(RotatingFixedBuffers const& source, double rate, size_t frames)
{
    Free();
    // With rate 48000 and 1024 frames this gives 23 buffers; with zero frames it gives 2.
    int const halfSecond = frames ? static_cast<int>(rate * 0.5 / double(frames)) : 2;
    int const count = std::min(std::max(halfSecond, 2), std::max(source.BufferCount() / 2, 2));
    ring.reset(new RotatingFixedBuffers(count, source.FixedBufferSize()));
}

void LeadInRing::Free()
{
    ring.reset();
    held = 0;
}

void LeadInRing::Hold(RotatingFixedBuffers& source)
{
    if (ring->TestRead())
        ring->EndRead();
    source.MoveReadOrDrop(*ring);
    ++held;
}

} // namespace ZEP
