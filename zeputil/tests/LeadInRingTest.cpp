/*
 * Checks that a LeadInRing, sized from a source ring, a sample rate and a packet's frame count,
 * takes packets out of the source with Hold and later passes the newest of them, oldest first,
 * into a target ring with PassOn. PassOn returns how many packets went and stops when the target
 * is full. After Forget, nothing is passed.
 */
#include <zeputil/LeadInRing.h>

#include "support/RingPackets.h"

#include <gtest/gtest.h>

#include <vector>

using ZEP::LeadInRing;
using ZEP::RotatingFixedBuffers;
using zeputiltest::WriteOne;

namespace {

// Reads the first byte of every packet until the ring is empty, ending each read so the next slot
// comes up.
std::vector<int> Drain(RotatingFixedBuffers& ring)
{
    std::vector<int> values;
    while (ring.TestRead()) {
        values.push_back(ring.ForPeekRead()[0]);
        ring.EndRead();
    }
    return values;
}

TEST(LeadInRing, SizedToHalfASecondWithinTwoAndHalfTheSource)
{
    struct Case {
        int sourceCount;
        double rate;
        size_t frames;
        int expected;
    };
    // At 16000 Hz with 960-frame packets, 8 packets pass. 10 or 3 source slots cut that to 5 or 2.
    // A packet of 16000 frames, or of 0 frames, still gives 2.
    for (Case c : {Case{20, 16000.0, 960, 8}, Case{10, 16000.0, 960, 5}, Case{3, 16000.0, 960, 2},
                   Case{20, 16000.0, 16000, 2}, Case{20, 16000.0, 0, 2}}) {
        RotatingFixedBuffers source(c.sourceCount, 4);
        LeadInRing lead;
        lead.Make(source, c.rate, c.frames);
        ASSERT_TRUE(lead.Made());
        // The ring keeps count - 1 packets: passing more held than that gives count - 1.
        RotatingFixedBuffers to(64, 4);
        // Forty holds is more than any case keeps, so the count passed depends on the ring's size
        // alone.
        for (int i = 0; i < 40; ++i) {
            WriteOne(source, static_cast<unsigned char>(i));
            lead.Hold(source);
        }
        EXPECT_EQ(lead.PassOn(to), uint64_t(c.expected)) << c.sourceCount << " " << c.frames;
    }
}

TEST(LeadInRing, PassesTheNewestHeldOldestFirstUntilTheTargetIsFull)
{
    RotatingFixedBuffers source(8, 4);
    LeadInRing lead;
    EXPECT_FALSE(lead.Made());
    lead.Make(source, 4.0, 1); // two packets of half a second: a ring of 2
    for (unsigned char v : {1, 2, 3}) {
        WriteOne(source, v);
        lead.Hold(source);
    }
    // Hold took each packet out of the source, yet Held counts all three while only the newest two
    // are passed.
    EXPECT_FALSE(source.TestRead());
    EXPECT_EQ(lead.Held(), 3u);
    std::vector<uint64_t> counts;
    RotatingFixedBuffers to(8, 4);
    EXPECT_EQ(lead.PassOn(to, [&](unsigned char*, uint64_t count) { counts.push_back(count); }), 2u);
    EXPECT_EQ(Drain(to), (std::vector<int>{2, 3}));
    EXPECT_EQ(counts, (std::vector<uint64_t>{2, 2}));

    // A full target takes what it has room for.
    lead.Make(source, 4.0, 1);
    for (unsigned char v : {4, 5}) {
        WriteOne(source, v);
        lead.Hold(source);
    }
    RotatingFixedBuffers small(2, 4); // room for one
    EXPECT_EQ(lead.PassOn(small), 1u);
    EXPECT_EQ(Drain(small), std::vector<int>{4});

    lead.Forget();
    RotatingFixedBuffers none(8, 4);
    EXPECT_EQ(lead.PassOn(none), 0u);
    EXPECT_FALSE(none.TestRead());
}

} // namespace
