// The plain lock of the platform's layers, marked for clang's thread safety analysis; the layers
// above use zepgen's Mutex, which also counts what a thread's locks cost it.
#pragma once

#include <mutex>

#include "platform/locks/ThreadSafety.h"

namespace platform::locks {

class ZEP_CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(Mutex const&) = delete;
    Mutex& operator=(Mutex const&) = delete;

    void lock() ZEP_ACQUIRE() { native.lock(); }
    void unlock() ZEP_RELEASE() { native.unlock(); }
    // For a condition variable's wait.
    std::mutex& Native() { return native; }

private:
    std::mutex native;
};

// Holds a Mutex for the lifetime of the object, or from Lock to Unlock; a condition variable
// waits on Native().
class ZEP_SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& lock) ZEP_ACQUIRE(lock)
        : held(lock.Native())
    {
    }
    ~MutexLock() ZEP_RELEASE() {}
    MutexLock(MutexLock const&) = delete;
    MutexLock& operator=(MutexLock const&) = delete;

    void Lock() ZEP_ACQUIRE() { held.lock(); }
    void Unlock() ZEP_RELEASE() { held.unlock(); }
    std::unique_lock<std::mutex>& Native() { return held; }

private:
    std::unique_lock<std::mutex> held;
};

} // namespace platform::locks
