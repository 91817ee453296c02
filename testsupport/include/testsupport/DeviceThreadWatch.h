// What the device threads of a test did inside their calls, counted from outside the program: a
// simulated device calls WatchDeviceCall around each call it makes, which points this thread's
// heap and lock counters (AllocationCounter.h, LockCounter.h) at the counts for the length of the
// call. Include this header in one source file of a program only.
#pragma once

#include "testsupport/AllocationCounter.h"
#include "testsupport/LockCounter.h"

#include <atomic>

namespace testsupport {

struct DeviceThreadCounts {
    std::atomic<long> calls{0};
    std::atomic<long> allocations{0};
    std::atomic<long> frees{0};
    LockTally locks;
};

inline DeviceThreadCounts deviceThreadCounts;

// The simulated devices' probe: entering is true as a call begins, false as it returns.
inline void WatchDeviceCall(bool entering)
{
    if (entering) {
        deviceThreadCounts.calls.fetch_add(1, std::memory_order_relaxed);
        allocationCounter = &deviceThreadCounts.allocations;
        freeCounter = &deviceThreadCounts.frees;
        lockTally = &deviceThreadCounts.locks;
    } else {
        allocationCounter = nullptr;
        freeCounter = nullptr;
        lockTally = nullptr;
    }
}

} // namespace testsupport
