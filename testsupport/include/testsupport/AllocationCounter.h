// Counts the allocations a thread makes (and the bytes they ask for) while it points at a counter. Including
// this header replaces every form of operator new and delete of the test program, so that all of them meet
// the same malloc and free: include it in one source file of a program only.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace testsupport {

inline thread_local std::atomic<long>* allocationCounter = nullptr;
inline thread_local std::atomic<long>* allocatedBytesCounter = nullptr;

// Counts into counter every allocation this thread makes while the object lives.
class CountAllocations {
public:
    explicit CountAllocations(std::atomic<long>& counter)
        : previous(allocationCounter)
    {
        allocationCounter = &counter;
    }
    ~CountAllocations() { allocationCounter = previous; }
    CountAllocations(CountAllocations const&) = delete;
    CountAllocations& operator=(CountAllocations const&) = delete;

private:
    std::atomic<long>* previous;
};

// Adds to counter the bytes of every allocation this thread makes while the object lives.
class CountAllocatedBytes {
public:
    explicit CountAllocatedBytes(std::atomic<long>& counter)
        : previous(allocatedBytesCounter)
    {
        allocatedBytesCounter = &counter;
    }
    ~CountAllocatedBytes() { allocatedBytesCounter = previous; }
    CountAllocatedBytes(CountAllocatedBytes const&) = delete;
    CountAllocatedBytes& operator=(CountAllocatedBytes const&) = delete;

private:
    std::atomic<long>* previous;
};

namespace detail {

inline void* Allocate(size_t size, size_t alignment = 0) noexcept
{
    if (allocationCounter)
        allocationCounter->fetch_add(1, std::memory_order_relaxed);
    if (allocatedBytesCounter)
        allocatedBytesCounter->fetch_add(static_cast<long>(size), std::memory_order_relaxed);
    if (!alignment)
        return std::malloc(size ? size : 1);
    size_t const rounded = (std::max<size_t>(size, 1) + alignment - 1) / alignment * alignment;
    return std::aligned_alloc(alignment, rounded);
}

inline void* AllocateOrThrow(size_t size, size_t alignment = 0)
{
    if (void* p = Allocate(size, alignment))
        return p;
    throw std::bad_alloc();
}

} // namespace detail
} // namespace testsupport

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(size_t size) { return testsupport::detail::AllocateOrThrow(size); }
void* operator new[](size_t size) { return testsupport::detail::AllocateOrThrow(size); }
void* operator new(size_t size, std::nothrow_t const&) noexcept
{
    return testsupport::detail::Allocate(size);
}
void* operator new[](size_t size, std::nothrow_t const&) noexcept
{
    return testsupport::detail::Allocate(size);
}
void* operator new(size_t size, std::align_val_t a)
{
    return testsupport::detail::AllocateOrThrow(size, size_t(a));
}
void* operator new[](size_t size, std::align_val_t a)
{
    return testsupport::detail::AllocateOrThrow(size, size_t(a));
}
void* operator new(size_t size, std::align_val_t a, std::nothrow_t const&) noexcept
{
    return testsupport::detail::Allocate(size, size_t(a));
}
void* operator new[](size_t size, std::align_val_t a, std::nothrow_t const&) noexcept
{
    return testsupport::detail::Allocate(size, size_t(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::nothrow_t const&) noexcept { std::free(p); }
void operator delete[](void* p, std::nothrow_t const&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, std::nothrow_t const&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, std::nothrow_t const&) noexcept { std::free(p); }
