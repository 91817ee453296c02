#include "zepgen/SafeItem.h"

#include <cstring>
#include <mutex>

namespace ZEP {

namespace {
std::recursive_mutex& NativeHandleLock()
{
    // Never destroyed, so handles released during exit still find it.
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

// Built when zepgen is loaded.
[[maybe_unused]] std::recursive_mutex& handleLockAtLoad = NativeHandleLock();
} // namespace

HandleLock& HandleLock::Get()
{
    // Empty: made without allocating and never torn down; the lock itself is the native one.
    static HandleLock lock;
    return lock;
}

void HandleLock::Enter() { NativeHandleLock().lock(); }

void HandleLock::Leave() { NativeHandleLock().unlock(); }

SafeBuffer& SafeBuffer::operator=(SafeBuffer const& other)
{
    Share(other);
    return *this;
}

SafeBuffer::~SafeBuffer()
{
    // Runs here so that the last owner frees the bytes through this class's DeleteItem.
    Release();
}

void SafeBuffer::DeleteItem(SafeBufInfo* info)
{
    if (!info)
        return;
    delete[] info->bytes;
    delete info;
}

size_t SafeBuffer::Size() const { return item ? item->size : 0; }

void SafeBuffer::Resize(size_t n)
{
    if (item)
        item->size = n;
}

void SafeBuffer::Assign(unsigned char* bytes, size_t n) { SetItem(new SafeBufInfo{bytes, n}); }

void SafeBuffer::Detach()
{
    Release();
    detail::HandleLockHolder hold;
    item = nullptr;
    count = new RefCountControl;
    released = false;
}

SafeBuffer::operator bool() const { return item && item->bytes; }

unsigned char* SafeBuffer::Data() { return item ? item->bytes : nullptr; }

unsigned char const* SafeBuffer::Data() const { return item ? item->bytes : nullptr; }

unsigned char SafeBuffer::At(size_t i) const { return item && item->bytes ? item->bytes[i] : 0; }

unsigned char* SafeBuffer::Relinquish()
{
    if (!item)
        return nullptr;
    detail::HandleLockHolder hold;
    unsigned char* block = item->bytes;
    // The record stays shared and is freed by its last handle; only the block leaves.
    item->bytes = nullptr;
    return block;
}

void SafeBuffer::Append(SafeBuffer const& other)
{
    size_t mine = Data() ? Size() : 0;
    size_t theirs = other.Data() ? other.Size() : 0;
    auto* block = new unsigned char[mine + theirs];
    if (mine)
        std::memcpy(block, Data(), mine);
    if (theirs)
        std::memcpy(block + mine, other.Data(), theirs);
    Assign(block, mine + theirs);
}

} // namespace ZEP
