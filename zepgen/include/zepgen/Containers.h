// Copy-on-write arrays and maps: a small object pointing to a body shared by reference
// count and duplicated before a write. Body counts are atomic; the global block stays for
// code that wants a process-wide recursive lock.
#pragma once

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"

namespace ZEP {

// The global block: a process-wide recursive lock.
void BlockOnCritSection();
void UnblockOnCritSection();

template <typename V, typename K> class Map;

template <typename A, typename B> struct pair {
    A first;
    B second;
};

namespace detail {

// Elements held as heap copies behind pointer slots, each on its own or in a block made by
// Reserve.
template <typename T> struct PointerSlots {
    using Slot = T*;
    static constexpr bool kBlocks = true;
    static Slot Make(T const& element) { return new T(element); }
    static Slot MakeAt(void* place, T const& element) { return new (place) T(element); }
    static void Destroy(Slot& slot)
    {
        delete slot;
        slot = nullptr;
    }
    static void DestroyInPlace(Slot& slot)
    {
        slot->~T();
        slot = nullptr;
    }
    static T& Get(Slot& slot) { return *slot; }
    static T const& Get(Slot const& slot) { return *slot; }
};

// Elements held by value in their slots; nothing they point to is deleted.
template <typename T> struct ValueSlots {
    using Slot = T;
    static constexpr bool kBlocks = false;
    static Slot Make(T const& element) { return element; }
    static void Destroy(Slot& slot) { slot = T(); }
    static T& Get(Slot& slot) { return slot; }
    static T const& Get(Slot const& slot) { return slot; }
};

template <typename Slot> struct ArrayBody {
    size_t count = 0;
    size_t capacity = 0;
    size_t capacityIncrease;
    std::atomic<int> refCount{1};
    Slot* storage = nullptr; // the first element's slot; capacity slots from there
    size_t front = 0; // free slots before storage, in the same allocation
    // Room for elements made by Reserve: blockUsed of blockSize taken, freed with the storage.
    void* block = nullptr;
    size_t blockUsed = 0;
    size_t blockSize = 0;

    explicit ArrayBody(size_t increase)
        : capacityIncrease(increase ? increase : 1)
    {
    }

    void Share() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // True when this was the last reference (a sole owner needs no atomic step: no other
    // container can reach the body to share it).
    bool Release()
    {
        return refCount.load(std::memory_order_acquire) == 1 ||
            refCount.fetch_sub(1, std::memory_order_acq_rel) == 1;
    }
    bool Shared() const { return refCount.load(std::memory_order_acquire) >= 2; }
    void FreeStorage()
    {
        delete[](storage ? storage - front : nullptr);
        storage = nullptr;
        front = 0;
        capacity = 0;
    }
};

// The shared machinery of every container: body, sharing, detach and slot moves.
template <typename T, typename Slots> class CowArray {
public:
    using Slot = typename Slots::Slot;
    using Body = ArrayBody<Slot>;

    explicit CowArray(size_t increase = 80)
        : body(new Body(increase))
    {
    }

    CowArray(CowArray const& other)
        : body(other.body)
    {
        body->Share();
    }

    CowArray& operator=(CowArray const& other)
    {
        if (this == &other || body == other.body)
            return *this;
        other.body->Share();
        Body* dropped = body;
        body = other.body;
        if (dropped->Release())
            Free(dropped);
        return *this;
    }

    ~CowArray()
    {
        if (body->Release())
            Free(body);
    }

    size_t Size() const { return body->count; }

    // i must be below Size().
    T const& operator[](size_t i) const
    {
        assert(i < body->count);
        return Slots::Get(body->storage[i]);
    }
    T& operator[](size_t i)
    {
        assert(i < body->count);
        Detach();
        return Slots::Get(body->storage[i]);
    }

    // Inline while the body is this container's own and has a free slot at the end.
    void Add(T const& element)
    {
        Body* const own = body;
        size_t const count = own->count;
        if (count < own->capacity && !own->Shared()) {
            own->storage[count] = MakeSlot(element);
            own->count = count + 1;
            return;
        }
        AddGrowing(element);
    }

    void Insert(T const& element, size_t index)
    {
        Detach();
        InsertSlot(MakeSlot(element), index);
    }

    // Room for n more elements: their slots in one step and, where elements lie behind pointers,
    // the next n elements added in one block (one a body, freed with the body, DestroyAll or
    // Truncate(0); a removed element's room in it is not taken again).
    void Reserve(size_t n)
    {
        Detach();
        if (body->capacity - body->count < n)
            Regrow(body->count + n, body->front);
        if constexpr (Slots::kBlocks) {
            if (n > 0 && !body->block) {
                static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
                body->block = ::operator new(n * sizeof(T));
                body->blockUsed = 0;
                body->blockSize = n;
            }
        }
    }

    void Remove(size_t index)
    {
        if (index >= body->count)
            return;
        Detach();
        DestroySlot(body, body->storage[index]);
        for (size_t i = index; i + 1 < body->count; ++i)
            body->storage[i] = body->storage[i + 1];
        --body->count;
        body->storage[body->count] = Slot();
    }

    void Truncate(size_t n)
    {
        if (n >= body->count)
            return;
        Detach();
        for (size_t i = n; i < body->count; ++i)
            DestroySlot(body, body->storage[i]);
        body->count = n;
        if (n == 0) {
            body->FreeStorage();
            FreeBlock(body);
        }
    }

    void DestroyAll()
    {
        Detach();
        for (size_t i = 0; i < body->count; ++i)
            DestroySlot(body, body->storage[i]);
        body->FreeStorage();
        body->count = 0;
        FreeBlock(body);
    }

    void SetCapacityIncrease(size_t n) { body->capacityIncrease = n ? n : 1; }
    size_t CapacityIncrease() const { return body->capacityIncrease; }
    size_t CurrMaxElements() const { return body->capacity; }

    // A body of its own when the body is shared (count 2 or more).
    void Detach()
    {
        if (!body->Shared())
            return;
        Body* old = body;
        body = new Body(old->capacityIncrease > 80 ? old->capacityIncrease : 80);
        for (size_t i = 0; i < old->count; ++i)
            InsertSlot(Slots::Make(Slots::Get(old->storage[i])), body->count);
        // The other sharers may have let go meanwhile: the last one out frees the body.
        if (old->Release())
            Free(old);
    }

protected:
    template <typename, typename> friend class ZEP::Map;

    void AppendAll(CowArray const& other)
    {
        Detach();
        // The other may be this container: take its count first.
        size_t n = other.body->count;
        for (size_t i = 0; i < n; ++i)
            InsertSlot(Slots::Make(Slots::Get(other.body->storage[i])), body->count);
    }

    bool SameElements(CowArray const& other) const
    {
        if (body->count != other.body->count)
            return false;
        for (size_t i = 0; i < body->count; ++i) {
            if (!(Slots::Get(body->storage[i]) == Slots::Get(other.body->storage[i])))
                return false;
        }
        return true;
    }

    // Sorted place of a new element: newBelow(i) is "new < element i",
    // elementBelow(i) is "element i < new".
    template <typename NewBelow, typename ElementBelow>
    size_t SortedIndex(NewBelow newBelow, ElementBelow elementBelow) const
    {
        size_t n = body->count;
        if (n == 0 || newBelow(0))
            return 0;
        if (elementBelow(n - 1))
            return n;
        size_t lo = 0;
        size_t hi = n - 1;
        do {
            size_t mid = (lo + hi) / 2;
            if (newBelow(mid))
                hi = mid;
            else
                lo = mid;
        } while (hi - lo >= 2);
        return hi;
    }

    // Bisection; equal(i) / below(i) compare element i with the key.
    template <typename Equal, typename Below> int Bisect(Equal equal, Below below) const
    {
        if (body->count == 0)
            return -1;
        long lo = 0;
        long hi = static_cast<long>(body->count) - 1;
        while (lo <= hi) {
            long mid = (lo + hi) / 2;
            if (equal(static_cast<size_t>(mid)))
                return static_cast<int>(mid);
            if (below(static_cast<size_t>(mid)))
                lo = mid + 1;
            else
                hi = mid - 1;
        }
        return -1;
    }

    template <typename LessSlots> void ShellSort(LessSlots less)
    {
        Detach();
        size_t n = body->count;
        for (size_t gap = n / 2; gap > 0; gap /= 2) {
            for (size_t i = gap; i < n; ++i) {
                for (size_t j = i; j >= gap && less(body->storage[j], body->storage[j - gap]); j -= gap) {
                    Slot held = body->storage[j];
                    body->storage[j] = body->storage[j - gap];
                    body->storage[j - gap] = held;
                }
            }
        }
    }

    // An insertion moves the slots on its nearer side: into the room in front, or into the room at
    // the end. A side without room gets room in proportion to the elements held, the other side
    // keeping its own, so that insertions at either end, in any order, cost constant time; a short
    // array with room at the end only moves its few slots there instead.
    void InsertSlot(Slot slot, size_t index)
    {
        constexpr size_t kShortMove = 32;
        size_t const count = body->count;
        if (index >= count && count < body->capacity) {
            body->storage[count] = slot;
            body->count = count + 1;
            return;
        }
        if (index > count)
            index = count;
        bool const roomAtEndOnly = !body->front && count < body->capacity;
        if (index < count - index && !(roomAtEndOnly && count < kShortMove)) {
            if (!body->front)
                Regrow(body->capacity, GrownCapacity(count, count + 1, body->capacityIncrease) - count);
            --body->storage;
            --body->front;
            ++body->capacity;
            for (size_t i = 0; i < index; ++i)
                body->storage[i] = body->storage[i + 1];
        } else {
            if (count == body->capacity)
                Regrow(GrownCapacity(body->capacity, count + 1, body->capacityIncrease), body->front);
            for (size_t i = count; i > index; --i)
                body->storage[i] = body->storage[i - 1];
        }
        body->storage[index] = slot;
        ++body->count;
    }

    Body* body;

private:
    // Add when the body is shared or full, out of the line of the appends.
    [[gnu::noinline]] void AddGrowing(T const& element) { Insert(element, body->count); }

    // New storage of capacity slots with front free slots before them.
    void Regrow(size_t capacity, size_t front)
    {
        Slot* const storage = new Slot[front + capacity] + front;
        std::copy(body->storage, body->storage + body->count, storage);
        body->FreeStorage();
        body->storage = storage;
        body->front = front;
        body->capacity = capacity;
    }

    // A copy of element for a slot: in the reserved block while it has room.
    Slot MakeSlot(T const& element)
    {
        if constexpr (Slots::kBlocks) {
            if (body->blockUsed < body->blockSize)
                return Slots::MakeAt(static_cast<T*>(body->block) + body->blockUsed++, element);
        }
        return Slots::Make(element);
    }

    static void DestroySlot(Body* owner, Slot& slot)
    {
        if constexpr (Slots::kBlocks) {
            auto const first = reinterpret_cast<uintptr_t>(owner->block);
            auto const at = reinterpret_cast<uintptr_t>(slot);
            if (first && at >= first && at < first + owner->blockSize * sizeof(T)) {
                Slots::DestroyInPlace(slot);
                return;
            }
        }
        Slots::Destroy(slot);
    }

    static void FreeBlock(Body* owner)
    {
        ::operator delete(owner->block);
        owner->block = nullptr;
        owner->blockUsed = 0;
        owner->blockSize = 0;
    }

    static void Free(Body* dropped)
    {
        if (!dropped)
            return;
        // Values with nothing to destroy go with their storage.
        if constexpr (Slots::kBlocks || !std::is_trivially_destructible_v<Slot>) {
            for (size_t i = 0; i < dropped->count; ++i)
                DestroySlot(dropped, dropped->storage[i]);
        }
        dropped->FreeStorage();
        FreeBlock(dropped);
        delete dropped;
    }
};

} // namespace detail

// A growable array owning heap copies of its elements; K is the type Find looks up
// (T needs == and < against K, and < against T for sorting).
template <typename T, typename K = T> class VArray : public detail::CowArray<T, detail::PointerSlots<T>> {
    using Base = detail::CowArray<T, detail::PointerSlots<T>>;

public:
    VArray()
        : Base(80)
    {
    }

    size_t AddWithSort(T const& element)
    {
        this->Detach();
        auto* copy = new T(element);
        T* const* slots = this->body->storage;
        size_t index = this->SortedIndex([&](size_t i) { return *copy < *slots[i]; },
                                         [&](size_t i) { return *slots[i] < *copy; });
        this->InsertSlot(copy, index);
        return index;
    }

    void Sort()
    {
        this->ShellSort([](T* a, T* b) { return *a < *b; });
    }

    int Find(K const& key) const
    {
        auto* const* slots = this->body->storage;
        return this->Bisect([&](size_t i) { return *slots[i] == key; },
                            [&](size_t i) { return *slots[i] < key; });
    }

    VArray& operator+=(VArray const& other)
    {
        this->AppendAll(other);
        return *this;
    }
    bool operator==(VArray const& other) const { return this->SameElements(other); }
    bool operator!=(VArray const& other) const { return !this->SameElements(other); }
};

// An array of plain values (numbers, pointers) stored in the slots themselves;
// what a pointer element points to is never deleted.
template <typename T, typename K = T> class SVArray : public detail::CowArray<T, detail::ValueSlots<T>> {
    using Base = detail::CowArray<T, detail::ValueSlots<T>>;

public:
    SVArray()
        : Base(80)
    {
    }

    size_t AddWithSort(T const& element)
    {
        this->Detach();
        T value = element;
        T const* slots = this->body->storage;
        size_t index = this->SortedIndex([&](size_t i) { return value < slots[i]; },
                                         [&](size_t i) { return slots[i] < value; });
        this->InsertSlot(value, index);
        return index;
    }

    void Sort()
    {
        this->ShellSort([](T const& a, T const& b) { return a < b; });
    }

    int Find(K const& key) const
    {
        T const* slots = this->body->storage;
        return this->Bisect([&](size_t i) { return slots[i] == key; },
                            [&](size_t i) { return slots[i] < key; });
    }

    SVArray& operator+=(SVArray const& other)
    {
        this->AppendAll(other);
        return *this;
    }
    bool operator==(SVArray const& other) const { return this->SameElements(other); }
    bool operator!=(SVArray const& other) const { return !this->SameElements(other); }
};

// A VArray without ordering: T needs no < or ==, except for the equality operators.
template <typename T> class NonSortableVArray : public detail::CowArray<T, detail::PointerSlots<T>> {
    using Base = detail::CowArray<T, detail::PointerSlots<T>>;

public:
    NonSortableVArray()
        : Base(80)
    {
    }

    NonSortableVArray& operator+=(NonSortableVArray const& other)
    {
        this->AppendAll(other);
        return *this;
    }
    bool operator==(NonSortableVArray const& other) const { return this->SameElements(other); }
    bool operator!=(NonSortableVArray const& other) const { return !this->SameElements(other); }
};

// A VArray kept in an order of its own (play order, the user's order): no bisecting Find, no
// sorting; IndexOf looks an element up from the front.
template <typename T> class OrderedVArray : public VArray<T, T> {
public:
    OrderedVArray() = default;
    OrderedVArray(VArray<T, T> const& other)
        : VArray<T, T>(other)
    {
    }

    int Find(T const&) const = delete;
    size_t AddWithSort(T const&) = delete;
    void Sort() = delete;

    // The index of the first element equal to key; -1 when none is.
    int IndexOf(T const& key) const
    {
        for (size_t i = 0; i < this->Size(); ++i)
            if ((*this)[i] == key)
                return static_cast<int>(i);
        return -1;
    }
};

// Entries (key, value) in ascending key order; a pointer value is never deleted.
template <typename V, typename K> class Map {
    using Entry = pair<K, V>;
    using Array = detail::CowArray<Entry, detail::PointerSlots<Entry>>;

public:
    explicit Map(char const* debugName = "")
        : entries(61)
        , name(debugName)
    {
    }

    char const* DebugName() const { return name; }

    // Inserts at the key's sorted place; a key already present gets a second entry.
    size_t Add(K const& key, V const& value)
    {
        entries.Detach();
        auto* entry = new Entry{key, value};
        Entry* const* slots = entries.body->storage;
        size_t index = entries.SortedIndex([&](size_t i) { return entry->first < slots[i]->first; },
                                           [&](size_t i) { return slots[i]->first < entry->first; });
        entries.InsertSlot(entry, index);
        return index;
    }

    int Find(K const& key) const
    {
        Entry* const* slots = entries.body->storage;
        return entries.Bisect([&](size_t i) { return slots[i]->first == key; },
                              [&](size_t i) { return slots[i]->first < key; });
    }

    // Throws a new ErrorInfo (owned by the catcher) when no entry has the key.
    V& operator[](K const& key)
    {
        int index = Find(key);
        if (index < 0)
            throw MakeError(u"Unable to find keyed item in map");
        return entries[static_cast<size_t>(index)].second;
    }
    V const& operator[](K const& key) const
    {
        int index = Find(key);
        if (index < 0)
            throw MakeError(u"Unable to find keyed item in map");
        return entries[static_cast<size_t>(index)].second;
    }

    void RemoveAt(size_t index) { entries.Remove(index); }
    void RemoveAll() { entries.DestroyAll(); }

    size_t Size() const { return entries.Size(); }
    K const& KeyAt(size_t index) const { return entries[index].first; }
    V const& ValueAt(size_t index) const { return entries[index].second; }
    V& ValueAt(size_t index) { return entries[index].second; }

    void SetCapacityIncrease(size_t n) { entries.SetCapacityIncrease(n); }
    size_t CapacityIncrease() const { return entries.CapacityIncrease(); }
    size_t CurrMaxElements() const { return entries.CurrMaxElements(); }

private:
    Array entries;
    char const* name;
};

// The String array is built once, in zepgen.
extern template class VArray<String, String>;

} // namespace ZEP
