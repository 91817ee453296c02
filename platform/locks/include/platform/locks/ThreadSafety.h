// Marks for clang's thread safety analysis (-Wthread-safety): which lock guards a member, which
// locks a function needs held or takes. Other compilers see nothing. The names carry a prefix as
// RELEASE and the like are defined by system headers.
#pragma once

#if defined(__clang__)
#define ZEP_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define ZEP_THREAD_ATTRIBUTE(x)
#endif

// A class whose objects are locks.
#define ZEP_CAPABILITY(name) ZEP_THREAD_ATTRIBUTE(capability(name))
// A class whose objects hold a lock while they live.
#define ZEP_SCOPED_CAPABILITY ZEP_THREAD_ATTRIBUTE(scoped_lockable)
// A member read and written only with the lock held.
#define ZEP_GUARDED_BY(lock) ZEP_THREAD_ATTRIBUTE(guarded_by(lock))
// A pointer whose target is read and written only with the lock held.
#define ZEP_PT_GUARDED_BY(lock) ZEP_THREAD_ATTRIBUTE(pt_guarded_by(lock))
// A function called with the locks held.
#define ZEP_REQUIRES(...) ZEP_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
// A function called without the locks held (it takes them).
#define ZEP_EXCLUDES(...) ZEP_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
// A function that takes the locks (none named: the object itself) and returns holding them.
#define ZEP_ACQUIRE(...) ZEP_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
// A function that lets the locks go.
#define ZEP_RELEASE(...) ZEP_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
// A function that takes the locks when it returns result.
#define ZEP_TRY_ACQUIRE(...) ZEP_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
// A function after which the analysis takes the lock as held: for a lock it cannot tie to the
// one the caller took.
#define ZEP_ASSERT_CAPABILITY(lock) ZEP_THREAD_ATTRIBUTE(assert_capability(lock))
// A function that returns the lock named.
#define ZEP_RETURN_CAPABILITY(lock) ZEP_THREAD_ATTRIBUTE(lock_returned(lock))
// A function the analysis skips: its locking is beyond what it follows.
#define ZEP_NO_THREAD_SAFETY_ANALYSIS ZEP_THREAD_ATTRIBUTE(no_thread_safety_analysis)
