// Counts the heap calls a thread makes while it points at a counter: its allocations (malloc,
// calloc, realloc, reallocarray, posix_memalign, aligned_alloc, memalign, valloc, pvalloc, and so
// every operator new) with the bytes they ask for, and its frees. The C allocation functions are
// replaced for the whole test program, so that the calls made inside libraries are seen too;
// under the sanitizers, whose allocators replace them already, their allocation hooks count
// instead. Include this header in one source file of a program only.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>

#include "platform/sanitizers/Sanitizers.h"

#ifdef QUILLORA_SANITIZED_HEAP
// The sanitizers' runtimes have it; GCC's headers do not declare it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*allocated)(void const volatile*, size_t),
                                                         void (*freed)(void const volatile*));
#endif

namespace testsupport {

inline thread_local std::atomic<long>* allocationCounter = nullptr;
inline thread_local std::atomic<long>* allocatedBytesCounter = nullptr;
inline thread_local std::atomic<long>* freeCounter = nullptr;

namespace detail {

// Points one of this thread's counters at counter while the object lives.
class CountInto {
public:
    CountInto(std::atomic<long>*& slot, std::atomic<long>& counter)
        : slot(slot)
        , previous(slot)
    {
        slot = &counter;
    }
    ~CountInto() { slot = previous; }
    CountInto(CountInto const&) = delete;
    CountInto& operator=(CountInto const&) = delete;

private:
    std::atomic<long>*& slot;
    std::atomic<long>* previous;
};

inline void NoteAllocation(size_t size) noexcept
{
    if (std::atomic<long>* counter = allocationCounter)
        counter->fetch_add(1, std::memory_order_relaxed);
    if (std::atomic<long>* counter = allocatedBytesCounter)
        counter->fetch_add(static_cast<long>(size), std::memory_order_relaxed);
}

inline void NoteFree(void const* p) noexcept
{
    if (std::atomic<long>* counter = freeCounter; counter && p)
        counter->fetch_add(1, std::memory_order_relaxed);
}

} // namespace detail

// Counts into counter every allocation this thread makes while the object lives.
class CountAllocations : public detail::CountInto {
public:
    explicit CountAllocations(std::atomic<long>& counter)
        : CountInto(allocationCounter, counter)
    {
    }
};

// Adds to counter the bytes of every allocation this thread makes while the object lives.
class CountAllocatedBytes : public detail::CountInto {
public:
    explicit CountAllocatedBytes(std::atomic<long>& counter)
        : CountInto(allocatedBytesCounter, counter)
    {
    }
};

// Counts into counter every block this thread frees while the object lives.
class CountFrees : public detail::CountInto {
public:
    explicit CountFrees(std::atomic<long>& counter)
        : CountInto(freeCounter, counter)
    {
    }
};

} // namespace testsupport

#ifdef QUILLORA_SANITIZED_HEAP

namespace testsupport::detail {
inline void AllocationHook(void const volatile* p, size_t size)
{
    if (p)
        NoteAllocation(size);
}
inline void FreeHook(void const volatile* p) { NoteFree(const_cast<void const*>(p)); }
[[maybe_unused]] static int const heapHooksInstalled =
    __sanitizer_install_malloc_and_free_hooks(&AllocationHook, &FreeHook);
} // namespace testsupport::detail

#else

// glibc's own allocator under its exported names: the replacements below count, then call it.
extern "C" {
void* __libc_malloc(size_t size) noexcept;
void* __libc_calloc(size_t count, size_t size) noexcept;
void* __libc_realloc(void* p, size_t size) noexcept;
void __libc_free(void* p) noexcept;
void* __libc_memalign(size_t alignment, size_t size) noexcept;
void* __libc_valloc(size_t size) noexcept;
void* __libc_pvalloc(size_t size) noexcept;

void* malloc(size_t size) noexcept
{
    testsupport::detail::NoteAllocation(size);
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept
{
    testsupport::detail::NoteAllocation(count * size);
    return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size) noexcept
{
    testsupport::detail::NoteAllocation(size);
    return __libc_realloc(p, size);
}

void* reallocarray(void* p, size_t count, size_t size) noexcept
{
    if (size && count > SIZE_MAX / size) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(p, count * size);
}

void free(void* p) noexcept
{
    testsupport::detail::NoteFree(p);
    __libc_free(p);
}

void* memalign(size_t alignment, size_t size) noexcept
{
    testsupport::detail::NoteAllocation(size);
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept
{
    testsupport::detail::NoteAllocation(size);
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) noexcept
{
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    testsupport::detail::NoteAllocation(size);
    void* p = __libc_memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

void* valloc(size_t size) noexcept
{
    testsupport::detail::NoteAllocation(size);
    return __libc_valloc(size);
}

void* pvalloc(size_t size) noexcept
{
    testsupport::detail::NoteAllocation(size);
    return __libc_pvalloc(size);
}
}

#endif
