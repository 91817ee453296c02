// Growth of the course model's element arrays, so that a long item or choice is read in
// linear time.
#pragma once

#include <cstddef>

namespace ZEP {

// Before an element is added: a full array grows by half its size (at least its first step)
// rather than by the fixed step, so that filling it copies each slot a bounded number of times.
template <typename Array> void GrowByHalf(Array& array)
{
    size_t const half = array.Size() / 2;
    if (array.Size() == array.CurrMaxElements() && half > array.CapacityIncrease())
        array.SetCapacityIncrease(half);
}

} // namespace ZEP
