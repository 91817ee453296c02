// Packets of the ring tests: each one filled with a single byte value.
#pragma once

#include <zeputil/RotatingFixedBuffers.h>

#include <gtest/gtest.h>

#include <cstring>

namespace zeputiltest {

inline void WriteOne(ZEP::RotatingFixedBuffers& ring, unsigned char value)
{
    unsigned char** slot = ring.BeginWrite();
    ASSERT_NE(slot, nullptr);
    std::memset(*slot, value, ring.FixedBufferSize());
    ring.EndWrite();
}

} // namespace zeputiltest
