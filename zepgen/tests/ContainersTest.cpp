/*
 * Tests of VArray, SVArray, NonSortableVArray and Map, each checked against a plain model (a
 * sorted std::vector, a std::deque or a std::multimap) or against counters of live instances,
 * assignments and allocations. Strings and Texts turn literals into an array and back, so that
 * whole contents compare and print as std::vector. Copies share one body until one of them is
 * written, and tests check both sides after each write. Random tests use fixed seeds so that a
 * failing run repeats, and the last test copies and writes shared bodies from eight threads at
 * once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "testsupport/AllocationCounter.h"
#include "zepgen/Containers.h"

using ZEP::String;

namespace {

// Uses Add, not AddWithSort, so the array keeps exactly the order the test gives.
ZEP::VArray<String> Strings(std::vector<char16_t const*> const& texts)
{
    ZEP::VArray<String> a;
    for (auto* t : texts)
        a.Add(t);
    return a;
}

// Copies each element out as std::u16string so that EXPECT_EQ can compare and print the whole
// array at once.
std::vector<std::u16string> Texts(ZEP::VArray<String> const& a)
{
    std::vector<std::u16string> out;
    for (size_t i = 0; i < a.Size(); ++i)
        out.emplace_back(a[i].c_str());
    return out;
}

// Counts live instances, so that leaks and double destruction show.
struct Tracked {
    // Both constructors add one and the destructor takes one away, while assignment leaves the
    // count alone; at the end of a scope it must be back where it began, and a double destruction
    // would drive it below that.
    static inline std::atomic<int> live{0};
    int value;
    Tracked(int v = 0)
        : value(v)
    {
        ++live;
    }
    Tracked(Tracked const& o)
        : value(o.value)
    {
        ++live;
    }
    Tracked& operator=(Tracked const&) = default;
    ~Tracked() { --live; }
    bool operator<(Tracked const& o) const { return value < o.value; }
    bool operator==(Tracked const& o) const { return value == o.value; }
};

// Among equal elements the index depends on the bisection: {b} plus b gives 0, {a,b,b} gives 2 and
// {b,b,c} gives 2. So each case fixes its exact index, and the test also checks that the new
// element stands there and that the size grew by one.
TEST(VArray, AddWithSortPlacement)
{
    struct Case {
        std::vector<char16_t const*> before;
        char16_t const* added;
        size_t index;
    };
    std::vector<Case> const cases = {
        {{u"b"}, u"b", 0},
        {{u"a", u"b", u"b"}, u"b", 2},
        {{u"b", u"b", u"c"}, u"b", 2},
        {{u"a", u"c"}, u"b", 1},
        {{u"c"}, u"a", 0},
        {{u"a"}, u"c", 1},
        {{}, u"a", 0},
        {{u"a", u"b", u"c", u"d", u"e"}, u"b", 2},
    };
    for (auto const& c : cases) {
        auto a = Strings(c.before);
        EXPECT_EQ(a.AddWithSort(c.added), c.index) << String(c.added);
        EXPECT_EQ(a[c.index], c.added);
        EXPECT_EQ(a.Size(), c.before.size() + 1);
    }
}

// The array is sorted, as Find's bisection needs; keys between elements, past the end and on empty
// arrays of either kind give -1.
TEST(VArray, FindBisects)
{
    auto a = Strings({u"a", u"c", u"e", u"g"});
    struct Case {
        char16_t const* key;
        int index;
    };
    Case const cases[] = {{u"a", 0}, {u"c", 1}, {u"g", 3}, {u"b", -1}, {u"z", -1}, {u"", -1}};
    for (auto const& c : cases)
        EXPECT_EQ(a.Find(c.key), c.index) << String(c.key);
    EXPECT_EQ(ZEP::VArray<String>().Find(u"a"), -1);
    EXPECT_EQ(ZEP::SVArray<int>().Find(1), -1);
}

// Inserting at 10 into three elements appends, and removing at 6 or 100 changes nothing.
TEST(VArray, InsertRemoveTruncate)
{
    auto a = Strings({u"a", u"b", u"c"});
    a.Insert(u"z", 10);
    a.Insert(u"0", 0);
    a.Insert(u"m", 2);
    EXPECT_EQ(Texts(a), (std::vector<std::u16string>{u"0", u"a", u"m", u"b", u"c", u"z"}));
    a.Remove(6);
    a.Remove(100);
    EXPECT_EQ(a.Size(), 6u);
    a.Remove(2);
    EXPECT_EQ(Texts(a), (std::vector<std::u16string>{u"0", u"a", u"b", u"c", u"z"}));
    a.Truncate(5);
    EXPECT_EQ(a.Size(), 5u);
    a.Truncate(2);
    EXPECT_EQ(Texts(a), (std::vector<std::u16string>{u"0", u"a"}));
    // Truncating to 2 keeps the 80 slots, while truncating to 0 or DestroyAll frees them; the next
    // Add allocates 80 again.
    EXPECT_EQ(a.CurrMaxElements(), 80u);
    a.Truncate(0);
    EXPECT_EQ(a.Size(), 0u);
    EXPECT_EQ(a.CurrMaxElements(), 0u);
    a.Add(u"x");
    EXPECT_EQ(a.CurrMaxElements(), 80u);
    a.DestroyAll();
    EXPECT_EQ(a.Size(), 0u);
    EXPECT_EQ(a.CurrMaxElements(), 0u);
}

// An index at or past the size stops the program, on reading as on writing, whatever the
// array's room; so does a map's entry index.
TEST(VArrayDeathTest, IndexPastTheEndStops)
{
    // The threadsafe style runs each death statement in a freshly started process rather than a
    // plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ZEP::SVArray<int, int> values;
    values.Add(7);
    // The pattern is matched against the stopped process's output, so the bounds check must report
    // that text.
    EXPECT_DEATH((void)values[1], "i < body->count");
    // The array has room past index 1, yet index 5 still stops: the bound is the count of
    // elements, not the room.
    EXPECT_DEATH(values[5] = 1, "i < body->count");
    auto const names = Strings({u"a"});
    EXPECT_DEATH((void)names[1], "i < body->count");
    ZEP::Map<int, String> map;
    map.Add(u"k", 1);
    EXPECT_DEATH((void)map.ValueAt(1), "i < body->count");
}

TEST(VArray, StorageGrowsByTheIncrease)
{
    ZEP::SVArray<int> a;
    a.SetCapacityIncrease(3);
    for (int i = 0; i < 7; ++i)
        a.Add(i);
    // With an increase of 3, seven adds grow the room 3, 6, 9, so 9 slots hold the 7 values.
    EXPECT_EQ(a.CurrMaxElements(), 9u);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(a[i], i);
}

TEST(VArray, LongRunsOfAddsGrowTheStorageGeometrically)
{
    // Whatever the increase, a million adds move the slots a few dozen times, and an increase
    // larger than half the storage is still taken whole.
    for (size_t increase : {size_t(1), size_t(80), size_t(300000)}) {
        ZEP::SVArray<int> a;
        a.SetCapacityIncrease(increase);
        // SIZE_MAX makes the first growth the smallest step seen so far.
        size_t moves = 0, capacity = 0, smallestStep = SIZE_MAX;
        for (int i = 0; i < 1000000; ++i) {
            a.Add(i);
            // A change in CurrMaxElements marks a move of the slots, and its difference from the
            // last room is the step.
            if (a.CurrMaxElements() != capacity) {
                ++moves;
                smallestStep = std::min(smallestStep, a.CurrMaxElements() - capacity);
                capacity = a.CurrMaxElements();
            }
            if (moves == 200)
                break; // quadratic: no need to wait for it
        }
        EXPECT_LT(moves, 200u) << increase;
        EXPECT_GE(smallestStep, increase) << increase;
        // The last value still equals its index after every move, so moves kept the contents.
        EXPECT_EQ(a[a.Size() - 1], static_cast<int>(a.Size() - 1)) << increase;
    }
}

// A copy that writes gets its own body, whose increase is the source's raised to at least 80: 10
// becomes 80, while 200 stays 200. The source keeps its size and its room of 10.
TEST(VArray, DetachedCopyGrowsByAtLeast80)
{
    ZEP::VArray<String> a;
    a.SetCapacityIncrease(10);
    a.Add(u"x");
    EXPECT_EQ(a.CurrMaxElements(), 10u);
    ZEP::VArray<String> b(a);
    b.Add(u"y");
    EXPECT_EQ(b.CurrMaxElements(), 80u);
    EXPECT_EQ(b.CapacityIncrease(), 80u);
    EXPECT_EQ(a.Size(), 1u);
    EXPECT_EQ(a.CurrMaxElements(), 10u);

    ZEP::SVArray<int> big;
    big.SetCapacityIncrease(200);
    big.Add(1);
    ZEP::SVArray<int> bigCopy = big;
    bigCopy.Add(2);
    EXPECT_EQ(bigCopy.CapacityIncrease(), 200u);
    EXPECT_EQ(big.Size(), 1u);
    EXPECT_EQ(bigCopy[1], 2);
}

// Writing through b or c detaches it, so a keeps its values; SetCapacityIncrease does not detach,
// so d changes a's increase too.
TEST(VArray, CopiesAreIndependentInValue)
{
    auto a = Strings({u"a", u"b"});
    ZEP::VArray<String> b(a);
    b[0] = u"changed";
    EXPECT_EQ(a[0], u"a");
    EXPECT_EQ(b[0], u"changed");

    ZEP::VArray<String> c;
    c = a;
    c.Remove(0);
    EXPECT_EQ(a.Size(), 2u);
    EXPECT_EQ(c.Size(), 1u);

    // The capacity increase is set on the shared body.
    ZEP::VArray<String> d(a);
    d.SetCapacityIncrease(7);
    EXPECT_EQ(a.CapacityIncrease(), 7u);
}

TEST(VArray, AppendAndEquality)
{
    auto a = Strings({u"a", u"b"});
    // Appending the array to itself gives a, b, a, b, with the source read correctly while the
    // target grows.
    a += a;
    EXPECT_EQ(Texts(a), (std::vector<std::u16string>{u"a", u"b", u"a", u"b"}));
    auto b = Strings({u"a", u"b", u"a", u"b"});
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    b[3] = u"c";
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a != Strings({u"a"}));
    // shared holds a's body, so the later append must detach a and leave shared at four.
    ZEP::VArray<String> shared(a);
    a += Strings({u"z"});
    EXPECT_EQ(shared.Size(), 4u);
    EXPECT_EQ(a.Size(), 5u);
}

TEST(VArray, ShellSortAscends)
{
    std::mt19937 rng(7);
    // Sizes 0 to 3 cover the edge cases, 10 and 257 longer runs.
    for (int n : {0, 1, 2, 3, 10, 257}) {
        ZEP::SVArray<int> values;
        ZEP::VArray<String> texts;
        std::vector<int> expected;
        for (int i = 0; i < n; ++i) {
            int v = static_cast<int>(rng() % 50);
            values.Add(v);
            String s;
            // Padding to three digits with leading zeros makes text order match number order, so 7
            // as "007" sorts before 12 as "012".
            s << ZEP::width(3) << ZEP::leadzero << v;
            texts.Add(s);
            expected.push_back(v);
        }
        std::sort(expected.begin(), expected.end());
        values.Sort();
        texts.Sort();
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(values[i], expected[i]);
            int read = -1;
            // Reads the number back from the sorted text to compare it with the sorted model.
            texts[i] >> read;
            EXPECT_EQ(read, expected[i]);
        }
    }
}

TEST(VArray, ElementsAreCopiedAndDestroyedExactlyOnce)
{
    {
        // AddWithSort of 100 down to 1 leaves a ascending, with 1 in front.
        ZEP::VArray<Tracked> a;
        for (int i = 0; i < 100; ++i)
            a.AddWithSort(Tracked(100 - i));
        ZEP::VArray<Tracked> b(a);
        b.Remove(0);
        b.Truncate(50);
        ZEP::VArray<Tracked> c;
        c = b;
        c.Sort();
        c += a;
        EXPECT_EQ(a[0].value, 1);
        // a holds 100, b 50 after the removal and truncation, and c 50 copied from b plus a's 100,
        // so 300 are live.
        EXPECT_EQ(Tracked::live, 100 + 50 + 150);
        ZEP::NonSortableVArray<Tracked> d;
        d.Add(Tracked(1));
        d.Insert(Tracked(2), 0);
        // DestroyAll destroys d's two elements, so the count is back to 300.
        d.DestroyAll();
        EXPECT_EQ(Tracked::live, 300);
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(VArray, ReservedElementsShareOneBlock)
{
    auto values = [](ZEP::NonSortableVArray<Tracked> const& a) {
        std::vector<int> out;
        for (size_t i = 0; i < a.Size(); ++i)
            out.push_back(a[i].value);
        return out;
    };
    {
        ZEP::NonSortableVArray<Tracked> a;
        a.SetCapacityIncrease(1);
        a.Add(Tracked(-1));
        // Only the Reserve and the four Adds run while allocations are counted.
        std::atomic<long> allocations{0};
        {
            testsupport::CountAllocations count(allocations);
            a.Reserve(4);
            for (int i = 0; i < 4; ++i)
                a.Add(Tracked(i));
        }
        EXPECT_EQ(allocations.load(), 2); // the slots and the block
        // Five slots: the one element added before plus the four reserved.
        EXPECT_EQ(a.CurrMaxElements(), 5u);
        // Past the block, removed from it and from outside it, copied and detached.
        a.Add(Tracked(4));
        a.Remove(1);
        a.Remove(0);
        a.Insert(Tracked(9), 0);
        ZEP::NonSortableVArray<Tracked> b(a);
        b.Remove(4);
        // a goes -1,0,1,2,3,4, then loses 0 and -1 and gets 9 in front; b is a copy that drops its
        // last element.
        EXPECT_EQ(values(a), (std::vector<int>{9, 1, 2, 3, 4}));
        EXPECT_EQ(values(b), (std::vector<int>{9, 1, 2, 3}));
        // a's five plus b's four.
        EXPECT_EQ(Tracked::live, 9);
        a.Truncate(2);
        // a keeps two, b still holds four.
        EXPECT_EQ(Tracked::live, 6);
        a.Truncate(0);
        a.Reserve(2);
        a.Add(Tracked(7));
        EXPECT_EQ(values(a), (std::vector<int>{7}));
        a.DestroyAll();
        a.Reserve(1);
        a.Add(Tracked(8));
        // b's four plus the single element 8; the 7 went with DestroyAll.
        EXPECT_EQ(Tracked::live, 5);
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(SVArray, PointerElementsAreNeverDeleted)
{
    // held lives on the stack, so any delete of a stored pointer would fail here, and live stays
    // at 1.
    Tracked held(5);
    {
        ZEP::SVArray<Tracked*> a;
        a.Add(&held);
        a.Add(&held);
        ZEP::SVArray<Tracked*> b(a);
        b.Remove(0);
        a.DestroyAll();
    }
    EXPECT_EQ(held.value, 5);
    EXPECT_EQ(Tracked::live, 1);
}

// A value whose assignments are counted: the slots an insertion moves.
struct Moved {
    static inline long moves = 0;
    int value = 0;
    Moved() = default;
    explicit Moved(int v)
        : value(v)
    {
    }
    Moved(Moved const& other) = default;
    // Only assignment is counted, as the number of slots moved by insertions.
    Moved& operator=(Moved const& other)
    {
        ++moves;
        value = other.value;
        return *this;
    }
};

// Shifting every slot on each front insertion would cost about 20000²/2, some 200 million
// assignments; the bound allows fewer than ten per value for each pattern.
TEST(SVArray, InsertionsAtEitherEndMoveFewSlots)
{
    constexpr int kCount = 20000;
    struct Case {
        char const* what;
        std::function<size_t(int, size_t)> index; // where the i-th value goes, among held
    } const cases[] = {
        {"at the front", [](int, size_t) { return size_t(0); }},
        {"at the back", [](int, size_t held) { return held; }},
        {"at both ends in turn", [](int, size_t held) { return held % 2 ? held : 0; }},
        {"second from the front", [](int, size_t held) { return std::min<size_t>(held, 1); }},
        {"at the back, then at the front", [](int i, size_t held) { return i < kCount / 2 ? held : 0; }},
        {"at the front, then at the back", [](int i, size_t held) { return i < kCount / 2 ? 0 : held; }},
        {"at the back, then at both ends in turn",
         [](int i, size_t held) { return i < kCount / 2 || i % 2 ? held : 0; }},
        {"in runs of growing length at either end",
         [](int i, size_t held) { return (static_cast<int>(std::sqrt(i)) % 2) ? held : 0; }},
    };
    for (Case const& c : cases) {
        ZEP::SVArray<Moved> a;
        std::deque<int> expected;
        Moved::moves = 0;
        for (int i = 0; i < kCount; ++i) {
            size_t const at = c.index(i, a.Size());
            // Every third placement at the back goes through Add instead of Insert at Size, so
            // both paths are tested.
            if (at == a.Size() && i % 3 == 0)
                a.Add(Moved(i));
            else
                a.Insert(Moved(i), at);
            expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(at), i);
        }
        EXPECT_LT(Moved::moves, 10L * kCount) << c.what;
        ASSERT_EQ(a.Size(), expected.size()) << c.what;
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(a[i].value, expected[i]) << c.what << " " << i;
        // Copies, removals and a truncation after front insertions keep the order.
        ZEP::SVArray<Moved> b(a);
        b.Remove(0);
        b.Insert(Moved(-1), 0);
        EXPECT_EQ(b[0].value, -1) << c.what;
        EXPECT_EQ(a[0].value, expected[0]) << c.what;
        b.Truncate(0);
        b.Insert(Moved(7), 0);
        EXPECT_EQ(b[0].value, 7) << c.what;
    }
}

TEST(Map, KeysInAnyOrderStandSorted)
{
    std::vector<int> ascending(3000);
    // Keys 0 to 999, each three times, given in ascending, descending and shuffled order.
    for (size_t i = 0; i < ascending.size(); ++i)
        ascending[i] = static_cast<int>(i / 3); // each key three times
    std::vector<int> descending(ascending.rbegin(), ascending.rend());
    std::vector<int> shuffled = ascending;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    for (std::vector<int> const* keys : {&ascending, &descending, &shuffled}) {
        ZEP::Map<int, int> m("orders");
        std::vector<std::pair<int, int>> expected;
        for (size_t i = 0; i < keys->size(); ++i) {
            m.Add((*keys)[i], static_cast<int>(i));
            expected.emplace_back((*keys)[i], static_cast<int>(i));
        }
        std::sort(expected.begin(), expected.end());
        std::vector<std::pair<int, int>> held;
        for (size_t i = 0; i < m.Size(); ++i) {
            if (i > 0) {
                ASSERT_LE(m.KeyAt(i - 1), m.KeyAt(i)) << i;
            }
            held.emplace_back(m.KeyAt(i), m.ValueAt(i));
        }
        // Equal keys may stand in any order, so both sides are sorted as pairs before comparing;
        // the map's own order is checked only on keys.
        std::sort(held.begin(), held.end());
        EXPECT_EQ(held, expected);
        // Find(500) may return any of the three entries with that key, so only the key at the
        // found index is checked.
        EXPECT_EQ(m.KeyAt(static_cast<size_t>(m.Find(500))), 500);
    }
}

TEST(Map, KeyedEntriesInOrder)
{
    ZEP::Map<int, String> m("test map");
    EXPECT_STREQ(m.DebugName(), "test map");
    // Add returns the index the entry took: m at 0, then c at 0 pushing m to 1, then x at 2.
    EXPECT_EQ(m.Add(u"m", 1), 0u);
    EXPECT_EQ(m.Add(u"c", 2), 0u);
    EXPECT_EQ(m.Add(u"x", 3), 2u);
    EXPECT_EQ(m.Add(u"c", 4), 1u); // behind the equal key
    EXPECT_EQ(m.Add(u"x", 5), 3u); // the last key is equal: just before it
    ASSERT_EQ(m.Size(), 5u);
    EXPECT_EQ(m.CurrMaxElements(), 61u);
    std::vector<std::u16string> keys;
    for (size_t i = 0; i < m.Size(); ++i)
        keys.emplace_back(m.KeyAt(i).c_str());
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"c", u"c", u"m", u"x", u"x"}));
    // The second x went at 3, in front of the first, so 5 comes before 3.
    EXPECT_EQ(m.ValueAt(3), 5);
    EXPECT_EQ(m.ValueAt(4), 3);
    EXPECT_EQ(m[u"m"], 1);
    // operator[] gives a writable value: m sits at index 2 after the adds.
    m[u"m"] = 10;
    EXPECT_EQ(m.ValueAt(2), 10);
    // Removing index 0 drops the c with value 2, so the other c, with 4, moves to 0.
    m.RemoveAt(0);
    EXPECT_EQ(m.Size(), 4u);
    EXPECT_EQ(m.ValueAt(0), 4);
    m.RemoveAll();
    EXPECT_EQ(m.Size(), 0u);
    EXPECT_EQ(m.Find(u"x"), -1);
}

// A missing key throws a heap ErrorInfo pointer from both the non-const and the const operator[].
TEST(Map, MissingKeyThrowsErrorObject)
{
    ZEP::Map<int, String> m("test map");
    m.Add(u"one", 1);
    EXPECT_EQ(m.Find(u"two"), -1);
    for (int pass = 0; pass < 2; ++pass) {
        try {
            if (pass == 0)
                m[u"two"];
            else
                static_cast<ZEP::Map<int, String> const&>(m)[u"two"];
            ADD_FAILURE() << "no throw";
        } catch (ZEP::ErrorInfo* e) {
            // The catch owns the thrown object and deletes it here.
            std::unique_ptr<ZEP::ErrorInfo> owned(e);
            EXPECT_EQ(String(*e), u"Unable to find keyed item in map");
        }
    }
}

TEST(Map, CopiesDetachOnWrite)
{
    ZEP::Map<int, String> a("a");
    a.Add(u"k", 1);
    ZEP::Map<int, String> b(a);
    // Writing through b's operator[] detaches it, so a keeps 1 and its single entry.
    b[u"k"] = 2;
    b.Add(u"j", 3);
    EXPECT_EQ(a[u"k"], 1);
    EXPECT_EQ(a.Size(), 1u);
    EXPECT_EQ(b[u"k"], 2);
    EXPECT_EQ(b.Size(), 2u);
}

// Thousands of random runs of every change against a plain model.
TEST(SVArray, RandomChangesMatchADeque)
{
    // Each of 3000 runs applies up to 199 random changes to a and the deque together, checking the
    // size after each.
    std::mt19937 random(20261217);
    for (int run = 0; run < 3000; ++run) {
        ZEP::SVArray<int> a;
        std::deque<int> model;
        ZEP::SVArray<int> copy;
        std::deque<int> copyModel;
        int const steps = static_cast<int>(random() % 200);
        for (int step = 0; step < steps; ++step) {
            int const value = static_cast<int>(random() % 1000);
            size_t const held = model.size();
            // Add and front Insert each take 2 in 10 of the steps; a removal hits the front one
            // time in four.
            switch (random() % 10) {
            case 0:
            case 1:
                a.Add(value);
                model.push_back(value);
                break;
            case 2:
            case 3:
                a.Insert(value, 0);
                model.push_front(value);
                break;
            case 4: {
                size_t const at = held ? random() % (held + 1) : 0;
                a.Insert(value, at);
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), value);
                break;
            }
            case 5:
                if (held) {
                    size_t const at = random() % 4 == 0 ? 0 : random() % held;
                    a.Remove(at);
                    model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
                }
                break;
            case 6:
                if (random() % 8 == 0) {
                    size_t const n = held ? random() % held : 0;
                    a.Truncate(n);
                    // min keeps the model's size right when the array is empty and n is 0.
                    model.resize(std::min(n, held));
                }
                break;
            case 7:
                // The copy is then left alone while a keeps changing, and it must still match its
                // model at the end.
                copy = a;
                copyModel = model;
                break;
            case 8:
                a.Reserve(random() % 50);
                break;
            default:
                if (held) {
                    size_t const at = random() % held;
                    a[at] = value;
                    model[at] = value;
                }
                break;
            }
            ASSERT_EQ(a.Size(), model.size()) << run << " " << step;
        }
        for (size_t i = 0; i < model.size(); ++i)
            ASSERT_EQ(a[i], model[i]) << run << " " << i;
        ASSERT_EQ(copy.Size(), copyModel.size()) << run;
        for (size_t i = 0; i < copyModel.size(); ++i)
            ASSERT_EQ(copy[i], copyModel[i]) << run << " " << i;
    }
}

TEST(Map, RandomAddsAndRemovalsMatchAMultimap)
{
    // Each run adds keys in ascending, descending or scattered runs, and sometimes removes a
    // random entry, against a multimap.
    std::mt19937 random(1217);
    for (int run = 0; run < 2000; ++run) {
        ZEP::Map<int, int> m("random");
        std::multimap<int, int> model;
        int const steps = static_cast<int>(random() % 300);
        // Runs of ascending, descending and scattered keys.
        int key = static_cast<int>(random() % 100);
        int const pattern = static_cast<int>(random() % 3);
        for (int step = 0; step < steps; ++step) {
            // Ascending steps by 0 to 2, descending likewise, or scattered over -100 to 99.
            key = pattern == 0 ? key + static_cast<int>(random() % 3)
                : pattern == 1 ? key - static_cast<int>(random() % 3)
                               : static_cast<int>(random() % 200) - 100;
            // One step in six removes an entry at a random index when the map has any.
            if (random() % 6 == 0 && m.Size()) {
                size_t const at = random() % m.Size();
                auto it = model.lower_bound(m.KeyAt(at));
                ASSERT_NE(it, model.end());
                // Equal keys may stand in any order: the model drops one of that key and value.
                int const k = m.KeyAt(at), v = m.ValueAt(at);
                while (it != model.end() && it->first == k && it->second != v)
                    ++it;
                ASSERT_TRUE(it != model.end() && it->first == k) << run;
                model.erase(it);
                m.RemoveAt(at);
            } else {
                m.Add(key, step);
                model.emplace(key, step);
            }
        }
        ASSERT_EQ(m.Size(), model.size()) << run;
        std::vector<std::pair<int, int>> held, expected(model.begin(), model.end());
        for (size_t i = 0; i < m.Size(); ++i) {
            if (i) {
                ASSERT_LE(m.KeyAt(i - 1), m.KeyAt(i)) << run;
            }
            held.emplace_back(m.KeyAt(i), m.ValueAt(i));
        }
        std::sort(held.begin(), held.end());
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(held, expected) << run;
        // Probes every 7 from -110 to 110, inside and outside the key range; Find must succeed
        // exactly when the model holds the key.
        for (int probe = -110; probe <= 110; probe += 7) {
            int const found = m.Find(probe);
            bool const present = model.count(probe) > 0;
            ASSERT_EQ(found >= 0, present) << run << " " << probe;
            if (present) {
                ASSERT_EQ(m.KeyAt(static_cast<size_t>(found)), probe) << run;
            }
        }
    }
}

TEST(GlobalBlock, IsRecursive)
{
    // Two blocks need two unblocks; if one were left, the other thread's Block would never return
    // and join would hang.
    ZEP::BlockOnCritSection();
    ZEP::BlockOnCritSection();
    ZEP::UnblockOnCritSection();
    ZEP::UnblockOnCritSection();
    // Another thread can take it once this thread has released it fully.
    std::thread([] {
        ZEP::BlockOnCritSection();
        ZEP::UnblockOnCritSection();
    }).join();
}

TEST(VArray, ThreadsCopyAndWriteSharedBodies)
{
    // Eight threads copy the same source and write their copies, so body sharing is tested across
    // threads.
    auto const source = Strings({u"a", u"b", u"c"});
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    std::vector<size_t> sizes(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&source, &sizes, t] {
            ZEP::VArray<String> mine;
            for (int round = 0; round < 1000; ++round) {
                ZEP::VArray<String> copy(source);
                ZEP::VArray<String> again;
                again = copy;
                copy.Add(u"d");
                again[0] = u"z";
                mine = copy;
            }
            // Each thread writes only its own slot, read after the joins.
            sizes[t] = mine.Size();
        });
    }
    for (auto& th : threads)
        th.join();
    // The source must come through every copy and write unchanged, and each thread's last copy
    // holds four.
    EXPECT_EQ(Texts(source), (std::vector<std::u16string>{u"a", u"b", u"c"}));
    for (size_t s : sizes)
        EXPECT_EQ(s, 4u);
}

} // namespace
