/*
 * Exercises the reference-counted handle SafeItem through the Probe subclass, and the shared byte
 * buffer SafeBuffer. The checks cover counts, when the held Item is deleted, relinquishing,
 * replacement and which changes every sharer of a buffer sees. Item counts its destructions in one
 * static counter, and the Handles fixture zeroes it before each of its tests. Bytes and Contents
 * convert between brace lists and buffers, so each case can be written and compared as a plain
 * list of numbers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "zepgen/SafeItem.h"

namespace {

// The block comes from new[], matching the delete[] the tests apply to a block taken back with
// Relinquish.
ZEP::SafeBuffer Bytes(std::initializer_list<unsigned char> bytes)
{
    ZEP::SafeBuffer b;
    auto* block = new unsigned char[bytes.size()];
    std::copy(bytes.begin(), bytes.end(), block);
    b.Assign(block, bytes.size());
    return b;
}

// Each byte is widened to int so that EXPECT_EQ against a vector<int> prints numbers on failure.
std::vector<int> Contents(ZEP::SafeBuffer const& b)
{
    std::vector<int> out;
    for (size_t i = 0; i < b.Size(); ++i)
        out.push_back(b[i]);
    return out;
}

struct Item {
    // Atomic because in the thread test the last handle may be released on any thread.
    static inline std::atomic<int> deleted{0};
    int value = 0;
    virtual ~Item() { ++deleted; }
};

// Reaches the protected parts of a handle, and releases again in its own destructor.
struct Probe : ZEP::SafeItem<Item> {
    using ZEP::SafeItem<Item>::SafeItem;
    ~Probe() override { Release(); }
    // Relinquishes the item; the caller then owns the item and its count.
    ZEP::RefCountControl* GiveUp()
    {
        // The count is changed while a HandleLockHolder is alive, as in the Counting test.
        ZEP::detail::HandleLockHolder hold;
        count->Relinquish();
        return count;
    }
    // Exposes the protected SetItem so tests can move one handle to a new item.
    void Replace(Item* fresh) { SetItem(fresh); }
};

class Handles : public ::testing::Test {
protected:
    // Resets the shared counter so each test's expected deletions start from zero.
    void SetUp() override { Item::deleted = 0; }
};

TEST(RefCountControl, Counting)
{
    // A fresh control starts at 1, and DecRef returns the count after the step; the test expects a
    // third call to give -1, and RefCount to read 0 afterwards.
    ZEP::detail::HandleLockHolder hold;
    ZEP::RefCountControl c;
    EXPECT_EQ(c.RefCount(), 1);
    c.IncRef();
    EXPECT_EQ(c.DecRef(), 1);
    EXPECT_EQ(c.DecRef(), 0);
    EXPECT_EQ(c.DecRef(), -1);
    EXPECT_EQ(c.RefCount(), 0);
}

TEST_F(Handles, LastHandleDeletesTheItemOnce)
{
    {
        Probe first(new Item);
        {
            Probe second(first);
            Probe third;
            third = second;
            // first, the copy second and the assigned third all share one control, so the count is
            // 3.
            EXPECT_EQ(first.RefCount(), 3);
            EXPECT_EQ(third.GetItem(), first.GetItem());
        }
        // The destructor chain released each handle once.
        EXPECT_EQ(Item::deleted, 0);
        EXPECT_EQ(first.RefCount(), 1);
        // Self-assignment through a reference must keep the count at 1 and must not delete the
        // item.
        auto const& same = first;
        first = same;
        EXPECT_EQ(first.RefCount(), 1);
    }
    EXPECT_EQ(Item::deleted, 1);
}

TEST_F(Handles, AssignmentDropsTheOldItem)
{
    Probe a(new Item);
    Probe b(new Item);
    // a was the only owner of its first item, so assigning b's handle deletes it, while b's item
    // lives on, now held twice.
    a = b;
    EXPECT_EQ(Item::deleted, 1);
    EXPECT_EQ(a.GetItem(), b.GetItem());
}

TEST_F(Handles, RelinquishedItemIsNeverDeleted)
{
    auto* item = new Item;
    ZEP::RefCountControl* control = nullptr;
    {
        Probe a(item);
        Probe b(a);
        // Neither a nor b nor later copies delete the item or the control, so the test deletes
        // both itself.
        control = a.GiveUp();
        // Copies made after giving up must not bring the count back.
        Probe c(b);
        Probe d;
        d = c;
    }
    EXPECT_EQ(Item::deleted, 0);
    delete item;
    delete control;
}

TEST_F(Handles, NewItemLeavesOtherOwnersTheOld)
{
    Probe a(new Item);
    Probe b(a);
    Item* old = a.GetItem();
    // b moves to a new item with a count of its own, and a keeps the old item with its count back
    // at 1.
    b.Replace(new Item);
    EXPECT_EQ(Item::deleted, 0);
    EXPECT_EQ(a.GetItem(), old);
    EXPECT_EQ(a.RefCount(), 1);
    EXPECT_EQ(b.RefCount(), 1);
    // Replacing with the item it already holds deletes nothing.
    b.Replace(b.GetItem());
    EXPECT_EQ(Item::deleted, 0);
    b.Replace(new Item); // sole owner: the old one goes
    EXPECT_EQ(Item::deleted, 1);
}

TEST_F(Handles, ThreadsCopyAndDropHandlesOfOneItem)
{
    {
        // Eight threads each make 2000 rounds of two handles; once they are joined, the count must
        // be back to 1.
        Probe const shared(new Item);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&shared] {
                for (int i = 0; i < 2000; ++i) {
                    Probe copy(shared);
                    Probe other;
                    other = copy;
                }
            });
        }
        for (auto& th : threads)
            th.join();
        EXPECT_EQ(shared.RefCount(), 1);
        EXPECT_EQ(Item::deleted, 0);
    }
    EXPECT_EQ(Item::deleted, 1);
}

TEST(SafeBuffer, Empty)
{
    ZEP::SafeBuffer b;
    EXPECT_EQ(b.Size(), 0u);
    EXPECT_EQ(b.Data(), nullptr);
    EXPECT_FALSE(b);
    // Indexing an empty buffer yields 0 instead of reading memory, and Resize on it leaves the
    // size at 0.
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b.Relinquish(), nullptr);
    b.Resize(4);
    EXPECT_EQ(b.Size(), 0u);
}

TEST(SafeBuffer, BytesAreSharedButNewContentIsNot)
{
    ZEP::SafeBuffer first = Bytes({1, 2, 3});
    ZEP::SafeBuffer copy(first);
    EXPECT_TRUE(copy);
    EXPECT_EQ(copy.Data(), first.Data());
    copy.Data()[0] = 9; // a write through Data is seen by every sharer
    EXPECT_EQ(first[0], 9);
    // Resize acts on the shared content, so first's size also drops to 2.
    copy.Resize(2);
    EXPECT_EQ(first.Size(), 2u);

    auto* fresh = new unsigned char[1]{7};
    // Assign gives copy a new block and leaves first holding the old bytes, now {9, 2}.
    copy.Assign(fresh, 1);
    EXPECT_EQ(Contents(copy), std::vector<int>{7});
    EXPECT_EQ(Contents(first), (std::vector<int>{9, 2}));
}

TEST(SafeBuffer, AppendOnSharedBufferDetaches)
{
    ZEP::SafeBuffer first = Bytes({1, 2, 3});
    ZEP::SafeBuffer other = first;
    // first gets new five-byte content while other keeps the three original bytes.
    first.Append(Bytes({4, 5}));
    EXPECT_EQ(Contents(first), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Contents(other), (std::vector<int>{1, 2, 3}));
    // Appending a buffer to itself doubles 5 bytes to 10, and the last byte is 5.
    first.Append(first);
    EXPECT_EQ(first.Size(), 10u);
    EXPECT_EQ(first[9], 5);
    ZEP::SafeBuffer empty;
    empty.Append(ZEP::SafeBuffer());
    EXPECT_EQ(empty.Size(), 0u);
}

TEST(SafeBuffer, DetachLeavesOtherOwnersTheContent)
{
    ZEP::SafeBuffer first = Bytes({1, 2});
    ZEP::SafeBuffer second(first);
    // Detach empties only this handle; first keeps its bytes.
    second.Detach();
    EXPECT_FALSE(second);
    EXPECT_EQ(second.Size(), 0u);
    EXPECT_EQ(Contents(first), (std::vector<int>{1, 2}));
    first.Detach();
    EXPECT_FALSE(first);
}

TEST(SafeBuffer, RelinquishHandsTheBlockToTheCaller)
{
    unsigned char* block = nullptr;
    {
        ZEP::SafeBuffer a = Bytes({4, 5, 6});
        ZEP::SafeBuffer b(a);
        // Relinquish empties every sharer, so b's Data turns null, and the caller must delete[]
        // the block.
        block = a.Relinquish();
        EXPECT_EQ(b.Data(), nullptr);
        EXPECT_FALSE(b);
        ZEP::SafeBuffer c(b);
    }
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[2], 6);
    delete[] block;
}

} // namespace
