// Counts the fsync and fdatasync calls a thread makes while it points at a counter. Both
// functions are replaced for the whole test program, making the system call themselves, so that
// the calls made inside the project's libraries are seen too. Include this header in one source
// file of a program only.
#pragma once

#include <atomic>

#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

inline thread_local std::atomic<long>* syncCounter = nullptr;

// Counts into counter every sync this thread makes while the object lives.
class CountSyncs {
public:
    explicit CountSyncs(std::atomic<long>& counter)
        : previous(syncCounter)
    {
        syncCounter = &counter;
    }
    ~CountSyncs() { syncCounter = previous; }
    CountSyncs(CountSyncs const&) = delete;
    CountSyncs& operator=(CountSyncs const&) = delete;

private:
    std::atomic<long>* previous;
};

} // namespace testsupport

extern "C" int fsync(int fd)
{
    if (std::atomic<long>* counter = testsupport::syncCounter)
        counter->fetch_add(1, std::memory_order_relaxed);
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd)
{
    if (std::atomic<long>* counter = testsupport::syncCounter)
        counter->fetch_add(1, std::memory_order_relaxed);
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}
