// Shared handles: every handle of an item points to the item and one shared count;
// the last handle deletes the item. All counts change under the handle lock.
#pragma once

#include <cstddef>
#include <type_traits>

#include "platform/locks/ThreadSafety.h"

namespace ZEP {

// The process-wide recursive handle lock. It is not counted by WatchLocks.
class ZEP_CAPABILITY("mutex") HandleLock {
public:
    // The one lock; never destroyed, so that handles released during exit still find it.
    static HandleLock& Get();
    void Enter() ZEP_ACQUIRE();
    void Leave() ZEP_RELEASE();

private:
    HandleLock() = default;
};

class RefCountControl {
public:
    RefCountControl()
        : count(1)
    {
    }
    int RefCount() const ZEP_REQUIRES(HandleLock::Get()) { return count; }
    void IncRef() ZEP_REQUIRES(HandleLock::Get()) { ++count; }
    // The new count; a count already at 0 stays 0 and gives -1.
    int DecRef() ZEP_REQUIRES(HandleLock::Get())
    {
        if (count <= 0)
            return -1;
        return --count;
    }
    // No handle deletes the item any more.
    void Relinquish() ZEP_REQUIRES(HandleLock::Get()) { count = 0; }

    // The handle lock, taken and let go.
    static void EnterCritSection() ZEP_ACQUIRE(HandleLock::Get()) { HandleLock::Get().Enter(); }
    static void LeaveCritSection() ZEP_RELEASE(HandleLock::Get()) { HandleLock::Get().Leave(); }

private:
    int count ZEP_GUARDED_BY(HandleLock::Get());
};

namespace detail {
// Holds the handle lock for the lifetime of the object.
struct ZEP_SCOPED_CAPABILITY HandleLockHolder {
    HandleLockHolder() ZEP_ACQUIRE(HandleLock::Get()) { RefCountControl::EnterCritSection(); }
    ~HandleLockHolder() ZEP_RELEASE() { RefCountControl::LeaveCritSection(); }
    HandleLockHolder(HandleLockHolder const&) = delete;
    HandleLockHolder& operator=(HandleLockHolder const&) = delete;
};
} // namespace detail

template <typename T> class Refcounted {
public:
    Refcounted()
        : item(nullptr)
        , count(new RefCountControl)
        , released(false)
    {
    }
    Refcounted(T* owned)
        : item(owned)
        , count(new RefCountControl)
        , released(false)
    {
    }
    Refcounted(Refcounted const& other)
        : item(nullptr)
        , count(nullptr)
        , released(false)
    {
        Share(other);
    }
    Refcounted& operator=(Refcounted const& other)
    {
        Share(other);
        return *this;
    }
    virtual ~Refcounted() { Release(); }

    virtual T* GetItem() const { return item; }
    virtual void DeleteItem(T* doomed) { delete doomed; }

    // Number of handles sharing the item (0 once relinquished).
    int RefCount() const
    {
        detail::HandleLockHolder hold;
        return count ? count->RefCount() : 0;
    }

protected:
    // Gives up this handle's share once; the share that reaches 0 deletes the item.
    void Release()
    {
        Doomed doomed;
        {
            detail::HandleLockHolder hold;
            if (released)
                return;
            released = true;
            doomed = Drop();
        }
        Finish(doomed);
    }

    void Share(Refcounted const& other)
    {
        Doomed doomed;
        {
            detail::HandleLockHolder hold;
            if (count == other.count)
                return;
            if (!released)
                doomed = Drop();
            item = other.item;
            count = other.count;
            released = other.released;
            // A relinquished item (count 0) stays unowned: a copy must not revive its count.
            if (count && count->RefCount() > 0)
                count->IncRef();
        }
        Finish(doomed);
    }

    // Holds a new item; other owners keep the old one, a sole owner deletes it.
    void SetItem(T* fresh)
    {
        T* doomed = nullptr;
        {
            detail::HandleLockHolder hold;
            if (fresh == item)
                return;
            if (!released && count && count->RefCount() == 1) {
                doomed = item;
            } else {
                if (!released && count && count->RefCount() > 0)
                    count->DecRef();
                count = new RefCountControl;
            }
            item = fresh;
            released = false;
        }
        if (doomed)
            DeleteItem(doomed);
    }

    T* item;
    RefCountControl* count;
    bool released;

private:
    struct Doomed {
        T* item = nullptr;
        RefCountControl* count = nullptr;
    };

    // Count - 1 when above 0; reaching 0 gives up the item and the count.
    Doomed Drop() ZEP_REQUIRES(HandleLock::Get())
    {
        Doomed doomed;
        if (count && count->RefCount() > 0 && count->DecRef() == 0) {
            doomed.item = item;
            doomed.count = count;
        }
        return doomed;
    }

    void Finish(Doomed const& doomed)
    {
        if (!doomed.count)
            return;
        delete doomed.count;
        if (doomed.item)
            DeleteItem(doomed.item);
    }
};

template <typename T> class SafeItem : public Refcounted<T> {
public:
    SafeItem() = default;
    SafeItem(T* owned)
        : Refcounted<T>(owned)
    {
    }
    SafeItem(SafeItem const&) = default;
    SafeItem& operator=(SafeItem const&) = default;
    ~SafeItem() override { this->Release(); }
};

struct SafeBufInfo {
    unsigned char* bytes;
    size_t size;
};

// A shared block of bytes (allocated with new[]). The bytes are shared, not copied on
// write; Assign and Append give this buffer new content and leave other owners the old.
class SafeBuffer : public SafeItem<SafeBufInfo> {
public:
    SafeBuffer() = default;
    SafeBuffer(SafeBuffer const& other)
        : SafeItem<SafeBufInfo>(other)
    {
    }
    SafeBuffer& operator=(SafeBuffer const& other);
    ~SafeBuffer() override;

    size_t Size() const;
    void Resize(size_t n);
    void Assign(unsigned char* bytes, size_t n);
    void Detach();

    explicit operator bool() const;
    unsigned char* Data();
    unsigned char const* Data() const;
    operator unsigned char*() { return Data(); }
    operator unsigned char const*() const { return Data(); }

    // A template so that buf[0] is not ambiguous with the pointer conversion.
    template <typename I, typename = std::enable_if_t<std::is_integral_v<I>>>
    unsigned char operator[](I i) const
    {
        return At(static_cast<size_t>(i));
    }

    // Hands the block to the caller, who then frees it with delete[]; no handle frees it.
    unsigned char* Relinquish();
    void Append(SafeBuffer const& other);

    void DeleteItem(SafeBufInfo* info) override;

private:
    unsigned char At(size_t i) const;
};

} // namespace ZEP
