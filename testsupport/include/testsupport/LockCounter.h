// Counts the locks a thread takes while it points at a counter, whoever's they are: every pthread
// mutex, read-write lock and spin lock it acquires (tried or waited for) and every semaphore count
// it takes, with those that found the lock held or no count there and so had to wait. The pthread
// functions are replaced for the whole test program, so that locks taken inside libraries are seen
// too. Include this header in one source file of a program only. Under ThreadSanitizer, which
// replaces these functions itself, nothing is counted (kLocksCounted is false).
#pragma once

#include <atomic>

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>

#include "platform/sanitizers/Sanitizers.h"

namespace testsupport {

struct LockTally {
    std::atomic<long> taken{0};
    std::atomic<long> waited{0};
};

#ifdef QUILLORA_THREAD_SANITIZER
inline constexpr bool kLocksCounted = false;
#else
inline constexpr bool kLocksCounted = true;
#endif

inline thread_local LockTally* lockTally = nullptr;

// Counts into tally every lock this thread takes while the object lives.
class CountLocks {
public:
    explicit CountLocks(LockTally& tally)
        : previous(lockTally)
    {
        lockTally = &tally;
    }
    ~CountLocks() { lockTally = previous; }
    CountLocks(CountLocks const&) = delete;
    CountLocks& operator=(CountLocks const&) = delete;

private:
    LockTally* previous;
};

namespace detail {

// The next definition of name after this program's: the C library's.
template <typename Fn> Fn Real(std::atomic<void*>& slot, char const* name) noexcept
{
    void* fn = slot.load(std::memory_order_acquire);
    if (!fn) {
        fn = dlsym(RTLD_NEXT, name);
        slot.store(fn, std::memory_order_release);
    }
    return reinterpret_cast<Fn>(fn);
}

// On a counting thread: one lock taken, tried first so that a wait shows; busy is the value a
// try returns when it would have had to wait.
template <typename Try, typename Take> int Counted(Try const& attempt, Take const& take, int busy) noexcept
{
    LockTally* tally = lockTally;
    if (!tally)
        return take();
    tally->taken.fetch_add(1, std::memory_order_relaxed);
    int const tried = attempt();
    if (tried != busy)
        return tried;
    tally->waited.fetch_add(1, std::memory_order_relaxed);
    return take();
}

// The same for calls that report failure in errno, as the semaphores do.
template <typename Try, typename Take> int CountedErrno(Try const& attempt, Take const& take) noexcept
{
    LockTally* tally = lockTally;
    if (!tally)
        return take();
    tally->taken.fetch_add(1, std::memory_order_relaxed);
    int const saved = errno;
    if (attempt() == 0)
        return 0;
    if (errno != EAGAIN)
        return -1;
    errno = saved;
    tally->waited.fetch_add(1, std::memory_order_relaxed);
    return take();
}

inline void CountTry() noexcept
{
    if (LockTally* tally = lockTally)
        tally->taken.fetch_add(1, std::memory_order_relaxed);
}

#define TESTSUPPORT_REAL(type, name)                                                                         \
    ([]() noexcept {                                                                                         \
        static std::atomic<void*> slot{nullptr};                                                             \
        return ::testsupport::detail::Real<type>(slot, #name);                                               \
    }())

using MutexFn = int (*)(pthread_mutex_t*);
using MutexTimedFn = int (*)(pthread_mutex_t*, timespec const*);
using MutexClockFn = int (*)(pthread_mutex_t*, clockid_t, timespec const*);
using RwFn = int (*)(pthread_rwlock_t*);
using RwTimedFn = int (*)(pthread_rwlock_t*, timespec const*);
using RwClockFn = int (*)(pthread_rwlock_t*, clockid_t, timespec const*);
using SpinFn = int (*)(pthread_spinlock_t*);
using SemFn = int (*)(sem_t*);
using SemTimedFn = int (*)(sem_t*, timespec const*);
using SemClockFn = int (*)(sem_t*, clockid_t, timespec const*);

} // namespace detail
} // namespace testsupport

#ifndef QUILLORA_THREAD_SANITIZER

extern "C" {

int pthread_mutex_trylock(pthread_mutex_t* m) noexcept
{
    testsupport::detail::CountTry();
    return TESTSUPPORT_REAL(testsupport::detail::MutexFn, pthread_mutex_trylock)(m);
}

int pthread_mutex_lock(pthread_mutex_t* m) noexcept
{
    using namespace testsupport::detail;
    return Counted([&] { return TESTSUPPORT_REAL(MutexFn, pthread_mutex_trylock)(m); },
                   [&] { return TESTSUPPORT_REAL(MutexFn, pthread_mutex_lock)(m); }, EBUSY);
}

int pthread_mutex_timedlock(pthread_mutex_t* m, timespec const* until) noexcept
{
    using namespace testsupport::detail;
    return Counted([&] { return TESTSUPPORT_REAL(MutexFn, pthread_mutex_trylock)(m); },
                   [&] { return TESTSUPPORT_REAL(MutexTimedFn, pthread_mutex_timedlock)(m, until); }, EBUSY);
}

int pthread_mutex_clocklock(pthread_mutex_t* m, clockid_t clock, timespec const* until) noexcept
{
    using namespace testsupport::detail;
    return Counted([&] { return TESTSUPPORT_REAL(MutexFn, pthread_mutex_trylock)(m); },
                   [&] { return TESTSUPPORT_REAL(MutexClockFn, pthread_mutex_clocklock)(m, clock, until); },
                   EBUSY);
}

int pthread_rwlock_tryrdlock(pthread_rwlock_t* l) noexcept
{
    testsupport::detail::CountTry();
    return TESTSUPPORT_REAL(testsupport::detail::RwFn, pthread_rwlock_tryrdlock)(l);
}

int pthread_rwlock_trywrlock(pthread_rwlock_t* l) noexcept
{
    testsupport::detail::CountTry();
    return TESTSUPPORT_REAL(testsupport::detail::RwFn, pthread_rwlock_trywrlock)(l);
}

int pthread_rwlock_rdlock(pthread_rwlock_t* l) noexcept
{
    using namespace testsupport::detail;
    return Counted([&] { return TESTSUPPORT_REAL(RwFn, pthread_rwlock_tryrdlock)(l); },
                   [&] { return TESTSUPPORT_REAL(RwFn, pthread_rwlock_rdlock)(l); }, EBUSY);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* l) noexcept
{
    using namespace testsupport::detail;
    return Counted([&] { return TESTSUPPORT_REAL(RwFn, pthread_rwlock_trywrlock)(l); },
                   [&] { return TESTSUPPORT_REAL(RwFn, pthread_rwlock_wrlock)(l); }, EBUSY);
}

int pthread_rwlock_timedrdlock(pthread_rwlock_t* l, timespec const* until) noexcept
{
    using namespace testsupport::detail;
    return Counted([&] { return TESTSUPPORT_REAL(RwFn, pthread_rwlock_tryrdlock)(l); },
                   [&] { return TESTSUPPORT_REAL(RwTimedFn, pthread_rwlock_timedrdlock)(l, until); }, EBUSY);
}

int pthread_rwlock_timedwrlock(pthread_rwlock_t* l, timespec const* until) noexcept
{
    using namespace testsupport::detail;
    return Counted([&] { return TESTSUPPORT_REAL(RwFn, pthread_rwlock_trywrlock)(l); },
                   [&] { return TESTSUPPORT_REAL(RwTimedFn, pthread_rwlock_timedwrlock)(l, until); }, EBUSY);
}

int pthread_rwlock_clockrdlock(pthread_rwlock_t* l, clockid_t clock, timespec const* until) noexcept
{
    using namespace testsupport::detail;
    return Counted([&] { return TESTSUPPORT_REAL(RwFn, pthread_rwlock_tryrdlock)(l); },
                   [&] { return TESTSUPPORT_REAL(RwClockFn, pthread_rwlock_clockrdlock)(l, clock, until); },
                   EBUSY);
}

int pthread_rwlock_clockwrlock(pthread_rwlock_t* l, clockid_t clock, timespec const* until) noexcept
{
    using namespace testsupport::detail;
    return Counted([&] { return TESTSUPPORT_REAL(RwFn, pthread_rwlock_trywrlock)(l); },
                   [&] { return TESTSUPPORT_REAL(RwClockFn, pthread_rwlock_clockwrlock)(l, clock, until); },
                   EBUSY);
}

int pthread_spin_trylock(pthread_spinlock_t* l) noexcept
{
    testsupport::detail::CountTry();
    return TESTSUPPORT_REAL(testsupport::detail::SpinFn, pthread_spin_trylock)(l);
}

int pthread_spin_lock(pthread_spinlock_t* l) noexcept
{
    using namespace testsupport::detail;
    return Counted([&] { return TESTSUPPORT_REAL(SpinFn, pthread_spin_trylock)(l); },
                   [&] { return TESTSUPPORT_REAL(SpinFn, pthread_spin_lock)(l); }, EBUSY);
}

int sem_trywait(sem_t* s) noexcept
{
    testsupport::detail::CountTry();
    return TESTSUPPORT_REAL(testsupport::detail::SemFn, sem_trywait)(s);
}

int sem_wait(sem_t* s)
{
    using namespace testsupport::detail;
    return CountedErrno([&] { return TESTSUPPORT_REAL(SemFn, sem_trywait)(s); },
                        [&] { return TESTSUPPORT_REAL(SemFn, sem_wait)(s); });
}

int sem_timedwait(sem_t* s, timespec const* until)
{
    using namespace testsupport::detail;
    return CountedErrno([&] { return TESTSUPPORT_REAL(SemFn, sem_trywait)(s); },
                        [&] { return TESTSUPPORT_REAL(SemTimedFn, sem_timedwait)(s, until); });
}

int sem_clockwait(sem_t* s, clockid_t clock, timespec const* until)
{
    using namespace testsupport::detail;
    return CountedErrno([&] { return TESTSUPPORT_REAL(SemFn, sem_trywait)(s); },
                        [&] { return TESTSUPPORT_REAL(SemClockFn, sem_clockwait)(s, clock, until); });
}
}

#endif

#undef TESTSUPPORT_REAL
