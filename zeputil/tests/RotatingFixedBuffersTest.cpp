/*
 * Checks RotatingFixedBuffers, a ring of fixed-size byte buffers that one side fills and the other
 * reads in the same order. A write is BeginWrite, filling the slot, then EndWrite or
 * PartialEndWrite with a size. A read is BeginRead or BeginPartialRead, then EndRead, and a null
 * slot means there is no room or nothing to read. Buffers can be swapped with the caller's or
 * moved to another ring instead of copied, and optional semaphores are signalled on reads and
 * writes. The last test runs a producer and a consumer on separate threads.
 */
#include <zeputil/RotatingFixedBuffers.h>

#include "support/RingPackets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

using ZEP::CountingSemaphore;
using ZEP::RotatingFixedBuffers;
using zeputiltest::WriteOne;

namespace {

TEST(RotatingFixedBuffers, HoldsOneFewerThanItsSlots)
{
    // A ring of n slots takes n - 1 packets, so a ring of 1 is full while empty and has nothing to
    // read.
    for (int slots : {1, 2, 4, 7}) {
        RotatingFixedBuffers ring(slots, 16);
        for (int i = 0; i < slots - 1; ++i)
            WriteOne(ring, static_cast<unsigned char>(i));
        EXPECT_FALSE(ring.TestWrite()) << slots;
        EXPECT_EQ(ring.BeginWrite(), nullptr) << slots;
        if (slots == 1) {
            EXPECT_FALSE(ring.TestRead());
            continue;
        }
        // Reading frees one slot, in write order.
        unsigned char** first = ring.BeginRead();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ((*first)[0], 0);
        ring.EndRead();
        EXPECT_NE(ring.BeginWrite(), nullptr) << slots;
    }
}

TEST(RotatingFixedBuffers, EmptyRingHasNothingToRead)
{
    // A default-constructed ring has no slots, so neither side gets one.
    RotatingFixedBuffers unsized;
    EXPECT_EQ(unsized.BeginRead(), nullptr);
    EXPECT_EQ(unsized.BeginWrite(), nullptr);
    RotatingFixedBuffers ring(3, 8);
    size_t size = 99;
    // On an empty ring the partial read returns null and sets the size to 0 rather than leaving
    // the 99.
    EXPECT_EQ(ring.BeginPartialRead(size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(RotatingFixedBuffers, PartialSizesTravelWithTheirSlot)
{
    RotatingFixedBuffers ring(2, 256);
    ring.BeginWrite();
    // The size given to PartialEndWrite is what BeginPartialRead reports for that slot.
    ring.PartialEndWrite(100);
    size_t size = 0;
    ASSERT_NE(ring.BeginPartialRead(size), nullptr);
    EXPECT_EQ(size, 100u);
    ring.EndRead();
    // Slot 1, then slot 0 again: a full write into the slot that was partial reads back as 0.
    for (int i = 0; i < 2; ++i) {
        ring.BeginWrite();
        ring.EndWrite();
        size = 7;
        ASSERT_NE(ring.BeginPartialRead(size), nullptr);
        EXPECT_EQ(size, 0u);
        ring.EndRead();
    }
}

TEST(RotatingFixedBuffers, SwapsAndReplacesMoveBuffersWithoutCopying)
{
    RotatingFixedBuffers ring(3, 4);
    unsigned char* mine = new unsigned char[4]{1, 2, 3, 4};
    unsigned char* const original = mine;
    unsigned char** slot = ring.BeginWrite();
    unsigned char* const slotBuffer = *slot;
    // WriteSwap trades the caller's buffer for the slot's, so the ring now holds the filled buffer
    // and mine holds the slot's old one.
    ring.WriteSwap(&mine);
    EXPECT_EQ(mine, slotBuffer);
    ring.EndWrite();

    unsigned char* replacement = new unsigned char[4]{9, 9, 9, 9};
    ring.BeginWrite();
    // The replacement goes into the slot with a size of 2.
    ring.PartialWriteReplace(replacement, 2);
    ring.EndWrite();

    unsigned char* empty = mine;
    ring.BeginRead();
    // The first read hands back the caller's original buffer with its bytes, and the ring takes
    // empty in its place.
    ring.ReadSwap(&empty);
    EXPECT_EQ(empty, original);
    EXPECT_EQ(empty[3], 4);
    ring.EndRead();

    size_t size = 0;
    unsigned char* took = empty;
    ring.BeginPartialRead(size);
    size_t mySize = 0;
    // PartialReadSwap hands over the replacement with its size, so the caller now holds it and
    // deletes it.
    ring.PartialReadSwap(&took, &mySize);
    EXPECT_EQ(took, replacement);
    EXPECT_EQ(mySize, 2u);
    ring.EndRead();
    delete[] took;
}

TEST(RotatingFixedBuffers, MoveReadIntoHandsThePacketOverOrLeavesBothAlone)
{
    RotatingFixedBuffers from(3, 8), to(2, 8);
    // With nothing to read, the move fails and changes neither ring.
    EXPECT_FALSE(from.MoveReadInto(to)); // nothing to read
    WriteOne(from, 1);
    WriteOne(from, 2);
    unsigned char* const first = from.ForPeekRead();
    // The 2-slot target takes one packet.
    ASSERT_TRUE(from.MoveReadInto(to));
    EXPECT_EQ(to.ForPeekRead(), first); // moved, not copied
    // to is full now: the second packet stays where it is.
    EXPECT_FALSE(from.MoveReadInto(to));
    ASSERT_TRUE(from.TestRead());
    EXPECT_EQ(from.ForPeekRead()[0], 2);
    // MoveReadOrDrop drops it instead.
    from.MoveReadOrDrop(to);
    EXPECT_FALSE(from.TestRead());
    EXPECT_EQ(to.ForPeekRead()[0], 1);
}

TEST(RotatingFixedBuffers, EndReadNotifyLeavesTheAdvanceToForceEndRead)
{
    RotatingFixedBuffers ring(4, 8);
    CountingSemaphore readers(nullptr, 2);
    ring.SetEndReadNotifyRequired(&readers);
    WriteOne(ring, 5);
    WriteOne(ring, 6);
    unsigned char** slot = ring.BeginRead();
    // With a read notifier set, EndRead does not advance, so the next BeginRead returns the same
    // slot and the packet stays readable.
    ring.EndRead();
    EXPECT_TRUE(ring.TestRead());
    EXPECT_EQ(ring.BeginRead(), slot);
    // The semaphore made with 2 is still unsignalled after one EndRead and signalled after the
    // second.
    EXPECT_FALSE(ZEP::EventSignalled(readers));
    ring.EndRead();
    EXPECT_TRUE(ZEP::EventSignalled(readers));
    // ForceEndRead does the advance, so the next read is the packet holding 6.
    ring.ForceEndRead();
    unsigned char** next = ring.BeginRead();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ((*next)[0], 6);
}

TEST(RotatingFixedBuffers, EndWriteNotifyCountsEachWrite)
{
    RotatingFixedBuffers ring(4, 8);
    CountingSemaphore written("written");
    ring.SetEndWriteNotifyRequired(&written);
    WriteOne(ring, 1);
    WriteOne(ring, 2);
    // The two writes count two: after one Reset the semaphore is still signalled, after a second
    // it is not.
    written.Reset();
    EXPECT_TRUE(ZEP::EventSignalled(written));
    written.Reset();
    EXPECT_FALSE(ZEP::EventSignalled(written));
    // Removing the notifier stops later writes from signalling.
    ring.SetEndWriteNotifyRequired(nullptr);
    WriteOne(ring, 3);
    EXPECT_FALSE(ZEP::EventSignalled(written));
}

TEST(RotatingFixedBuffers, ClearFlagsEmptiesWithoutFreeing)
{
    RotatingFixedBuffers ring(3, 8);
    unsigned char* before[3];
    // Copies the three buffer pointers to show below that ClearFlags keeps the same buffers.
    std::memcpy(before, ring.InternalBuffers(), sizeof before);
    ring.BeginWrite();
    ring.PartialEndWrite(5);
    WriteOne(ring, 1);
    ring.BeginRead();
    ring.EndRead();
    // ClearFlags leaves nothing to read and room to write, while the buffers stay the ones
    // allocated at construction.
    ring.ClearFlags();
    EXPECT_FALSE(ring.TestRead());
    EXPECT_TRUE(ring.TestWrite());
    size_t size = 1;
    ring.ForPartialPeekRead(size);
    EXPECT_EQ(size, 0u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ring.InternalBuffers()[i], before[i]);
    ring.SetTraceName(u"mic");
    EXPECT_TRUE(ring.GetTraceName() == u"mic");

    // SetProperties resizes the ring to 5 buffers of 32 bytes and leaves it empty.
    ring.SetProperties(5, 32);
    EXPECT_EQ(ring.BufferCount(), 5);
    EXPECT_EQ(ring.FixedBufferSize(), 32u);
    EXPECT_FALSE(ring.TestRead());
}

// One producer and one consumer on their own threads: every buffer arrives once, in order, intact.
TEST(RotatingFixedBuffers, HandsOverBetweenTwoThreadsInOrder)
{
    constexpr uint32_t kBuffers = 20000;
    // A side that must wait sleeps a moment rather than yield: on a loaded machine a yield can
    // give the processor to any other busy program for a whole time slice.
    auto const wait = [] { std::this_thread::sleep_for(std::chrono::microseconds(20)); };
    // Eight slots let the producer get up to seven packets ahead of the consumer.
    RotatingFixedBuffers ring(8, sizeof(uint32_t) * 4);
    std::thread producer([&] {
        for (uint32_t i = 0; i < kBuffers;) {
            unsigned char** slot = ring.BeginWrite();
            if (!slot) {
                wait();
                continue;
            }
            // Four words derived from i let the consumer check every byte of the packet against
            // its index.
            uint32_t words[4] = {i, ~i, i * 3u, i ^ 0x5a5a5a5au};
            std::memcpy(*slot, words, sizeof words);
            // Every third packet is partial with size i % 16 + 1, so packet 3 reports 4 and packet
            // 18 reports 3; the rest report 0.
            if (i % 3 == 0)
                ring.PartialEndWrite(i % 16 + 1);
            else
                ring.EndWrite();
            ++i;
        }
    });
    uint32_t expected = 0;
    bool intact = true;
    while (expected < kBuffers) {
        size_t size = 0;
        unsigned char** slot = ring.BeginPartialRead(size);
        if (!slot) {
            wait();
            continue;
        }
        uint32_t words[4];
        std::memcpy(words, *slot, sizeof words);
        uint32_t const i = expected;
        // intact stays false once any packet is wrong, so one check at the end covers all 20000.
        intact = intact && words[0] == i && words[1] == ~i && words[2] == i * 3u &&
            words[3] == (i ^ 0x5a5a5a5au) && size == (i % 3 == 0 ? i % 16 + 1 : 0u);
        ring.EndRead();
        ++expected;
    }
    producer.join();
    EXPECT_TRUE(intact);
    // After the last read the ring is empty, so no packet arrived twice.
    EXPECT_FALSE(ring.TestRead());
}

} // namespace
