/*
 * Tests the push converter linked behind a source that the test writes into by hand. Reads come
 * right after writes, so each packet is already converted when EndWrite returns. The tests cover
 * four cases. When the formats match, the converter hands on the source's own buffer. The ring is
 * sized from the output packet length, and 60 ms packets are split into 20 ms ones. An unsupported
 * sample type is refused and the ring is left alone. A pass-through write into a full ring waits
 * until a packet is read or the chain stops.
 */
#include "zepaudio/AudioConverter.h"

#include <testsupport/WaitUntil.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace ZEP;
using namespace ZEP::zepaudio;

namespace {

// The chain's entry, written by the test.
class Source : public ExternalPushLink {
protected:
    // Does nothing: packets only enter through Write's BeginWrite/EndWrite pair.
    void Process() override {}
};

struct Chain {
    explicit Chain(size_t packetBytes, int count = 8)
    {
        // The source's ring holds count packets of packetBytes bytes each. The converter's
        // Initialise sizes its own ring separately.
        source.GetBuffers().SetProperties(count, packetBytes);
        converter.LinkToPreceeding(&source);
        // Coupling needs the link made just before it, so these two calls keep this order.
        converter.CoupleToPredecessor();
    }
    // Writes one packet filled with value; returns the buffer it was written into.
    unsigned char* Write(float value, size_t samples)
    {
        unsigned char** slot = source.BeginWrite();
        // BeginWrite gives null when the source ring has no free slot, so a failed write shows up
        // as a test failure rather than a crash.
        EXPECT_NE(slot, nullptr);
        if (!slot)
            return nullptr;
        unsigned char* buffer = *slot;
        // samples counts every float in the packet, so 2880 stereo frames are 5760 values.
        auto* samplesOut = reinterpret_cast<float*>(buffer);
        for (size_t i = 0; i < samples; ++i)
            samplesOut[i] = value;
        source.EndWrite();
        return buffer;
    }
    // Draining the ring to count it leaves it empty, so a second call straight after returns 0.
    int ReadyPackets()
    {
        int n = 0;
        RotatingFixedBuffers& ring = converter.GetBuffers();
        while (ring.BeginRead()) {
            ++n;
            ring.EndRead();
        }
        return n;
    }
    Source source;
    AudioPushConverter converter;
};

} // namespace

TEST(AudioConverterTest, EqualFormatsPassEachPacketOnAsTheVeryBufferTheSourceFilled)
{
    // 2880 frames × 4 bytes × 2 channels = 23040 bytes, which is 60 ms at 48 kHz.
    Chain chain(2880 * 4 * 2);
    ASSERT_EQ(chain.converter
                  .Initialise(typeid(float), typeid(float), StereoInterleaved, 48000.0, 2880,
                              StereoInterleaved, 48000.0, 60.0)
                  .GetItem(),
              nullptr);
    EXPECT_TRUE(chain.converter.PassThrough());
    for (int i = 0; i < 3; ++i) {
        unsigned char* written = chain.Write(0.25f * i, 2880 * 2);
        unsigned char** out = chain.converter.GetBuffers().BeginRead();
        ASSERT_NE(out, nullptr);
        // Compares pointers, not contents: pass-through means no copy is made.
        EXPECT_EQ(*out, written);
        chain.converter.GetBuffers().EndRead();
    }
}

struct SizingCase {
    std::type_index outType;
    AudioBuffersFormat outFormat;
    double outMs;
    size_t inSamples;
    bool passThrough;
    size_t bufferBytes;
    int bufferCount;
};

TEST(AudioConverterTest, InitialiseDerivesPassThroughAndSizesTheRing)
{
    // For 20 ms, 48000 × 0.020 = 960 frames; for 10 ms, 480 frames. In these cases the buffer
    // count times the packet length comes to about a second: 16 × 60, 50 × 20 and 100 × 10 ms. A
    // change of sample type or layout alone is enough to rule out pass-through.
    SizingCase const cases[] = {
        {typeid(float), StereoInterleaved, 60.0, 2880, true, 2880 * 4 * 2, 16},
        {typeid(float), StereoInterleaved, 20.0, 2880, false, 960 * 4 * 2, 50},
        {typeid(short), Mono, 60.0, 2880, false, 2880 * 2, 16},
        {typeid(int), StereoBlocks, 10.0, 2880, false, 480 * 4 * 2, 100},
    };
    for (SizingCase const& c : cases) {
        AudioPushConverter converter;
        ASSERT_EQ(converter
                      .Initialise(typeid(float), c.outType, StereoInterleaved, 48000.0, c.inSamples,
                                  c.outFormat, 48000.0, c.outMs)
                      .GetItem(),
                  nullptr);
        EXPECT_EQ(converter.PassThrough(), c.passThrough) << c.outMs;
        EXPECT_EQ(converter.GetBuffers().FixedBufferSize(), c.bufferBytes) << c.outMs;
        EXPECT_EQ(converter.GetBuffers().BufferCount(), c.bufferCount) << c.outMs;
    }
}

TEST(AudioConverterTest, AConversionTo20msPacketsGives960SamplesPerPacket)
{
    Chain chain(2880 * 4 * 2);
    ASSERT_EQ(chain.converter
                  .Initialise(typeid(float), typeid(float), StereoInterleaved, 48000.0, 2880,
                              StereoInterleaved, 48000.0, 20.0)
                  .GetItem(),
              nullptr);
    chain.Write(0.5f, 2880 * 2);
    RotatingFixedBuffers& ring = chain.converter.GetBuffers();
    int packets = 0;
    while (unsigned char** out = ring.BeginRead()) {
        auto const* samples = reinterpret_cast<float const*>(*out);
        EXPECT_FLOAT_EQ(samples[0], 0.5f);
        // Index 1919 is the last value of a 960-frame stereo packet, so both ends of the first
        // output packet are checked.
        EXPECT_FLOAT_EQ(samples[960 * 2 - 1], 0.5f);
        ring.EndRead();
        ++packets;
    }
    // One 60 ms packet of 2880 frames yields three 960-frame packets.
    EXPECT_EQ(packets, 3);
}

TEST(AudioConverterTest, AnUnsupportedTypeIsRefusedAndLeavesTheRingAsItWas)
{
    AudioPushPullConverter converter;
    // A preset of 3 buffers of 100 bytes shows that the refused Initialise left the ring
    // untouched.
    converter.GetBuffers().SetProperties(3, 100);
    SafeItem<ErrorInfo> result =
        converter.Initialise(typeid(char), typeid(float), Mono, 48000.0, 2880, Mono, 48000.0, 20.0);
    EXPECT_NE(result.GetItem(), nullptr);
    EXPECT_EQ(converter.GetBuffers().BufferCount(), 3);
    EXPECT_EQ(converter.GetBuffers().FixedBufferSize(), 100u);
}

TEST(AudioConverterTest, APassThroughPacketWaitsForRoomInAFullRingUntilThereIsRoomOrTheChainStops)
{
    for (bool const stop : {false, true}) {
        // 60 source buffers of 960 mono floats, each 20 ms at 48 kHz, equal to the output packets
        // so the converter passes through.
        Chain chain(960 * 4, 60);
        ASSERT_EQ(
            chain.converter.Initialise(typeid(float), typeid(float), Mono, 48000.0, 960, Mono, 48000.0, 20.0)
                .GetItem(),
            nullptr);
        // The test treats the converter's ring as full once it holds one packet fewer than its
        // buffer count.
        int const room = chain.converter.GetBuffers().BufferCount() - 1;
        for (int i = 0; i < room; ++i)
            chain.Write(1.0f, 960);
        std::atomic<bool> written{false};
        std::thread writer([&] {
            chain.Write(2.0f, 960);
            written = true;
        });
        // The packet waits: the writer does not come back while the ring stays full.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(written.load()) << stop;
        // The stop must release the blocked writer; in the other case reading one packet frees a
        // slot for it.
        if (stop) {
            chain.converter.StopLinkedProcessing();
        } else {
            RotatingFixedBuffers& ring = chain.converter.GetBuffers();
            EXPECT_NE(ring.BeginRead(), nullptr);
            ring.EndRead();
        }
        // Generous ceiling so a slow machine does not fail the test; the writer normally returns
        // at once.
        EXPECT_TRUE(testsupport::WaitUntil([&] { return written.load(); }, std::chrono::seconds(20))) << stop;
        writer.join();
        // With room made the waiting packet went in; with the stop it was dropped.
        EXPECT_EQ(chain.ReadyPackets(), room) << stop;
    }
}
