// The file sink and the file source without devices: packets into a take, and a wave file into
// chain packets.
#include <zepsndconv/AudioFileSink.h>
#include <zepsndconv/AudioFileSource.h>

#include "support/AudioTestDevices.h"
#include "support/ChainEnds.h"

#include <zepgen/String.h>
#include <zepsndconv/WavFile.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace ZEP;

namespace {

// A source driven by the test: ProcessData runs on the test's thread.
class TestSource : public AudioFileSource {
public:
    // Both rings handed out are the same `own` ring, so every packet the source writes can be read
    // back by the test on its own thread, with no following link behind the source.
    RotatingFixedBuffers& GetPrevLinkBuffers() override { return own; }
    RotatingFixedBuffers& GetOwnLinkBuffers() override { return own; }
    RotatingFixedBuffers own;
};

// Reads every packet the source has made.
std::vector<std::vector<float>> Drain(RotatingFixedBuffers& ring)
{
    std::vector<std::vector<float>> packets;
    // Each waiting slot is copied as FixedBufferSize()/4 floats, so a 60 ms mono packet of 3840
    // bytes gives 960 values; EndRead releases the slot so the next TestRead reaches the following
    // packet.
    while (ring.TestRead()) {
        float const* p = reinterpret_cast<float const*>(ring.ForPeekRead());
        packets.emplace_back(p, p + ring.FixedBufferSize() / 4);
        ring.EndRead();
    }
    return packets;
}

} // namespace

// Worked values: 0.5 × 32767 = 16383.5 becomes 16383, −0.25 gives −8191.75 and so −8191, 1.5 is
// clipped to 32767, −0.00001 gives −0.33 and so 0, and 0.4 gives 13106.8 and so 13106; three
// four-sample packets make 12 samples of 2 bytes, hence 24 bytes.
TEST(AudioFileEndsTest, FloatPacketsReachTheTakeTimes32767TruncatedAndClippedAtFullScale)
{
    // Each packet pushed here holds four float samples.
    audiotest::PacketSource source(16, 4 * 4);
    AudioPushFileSink sink;
    source.LinkToFollowing(&sink);
    sink.CoupleToPredecessor();
    sink.Initialise(typeid(float), 16000.0, 1);
    ASSERT_TRUE(source.Push(std::vector<float>{0.5f, -0.25f, 1.5f, -0.00001f}));
    sink.PushProcess();
    ASSERT_TRUE(source.Push(std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
    ASSERT_TRUE(source.Push(std::vector<float>{-1.0f, 0.0f, 0.0f, 1.0f}));
    sink.PushProcess(); // one push takes every packet waiting
    WavFile* take = sink.Take();
    ASSERT_EQ(take->dataSize, 24u);
    int16_t const* s = reinterpret_cast<int16_t const*>(take->data);
    std::vector<int16_t> const expected{16383, -8191, 32767, 0, 3276, 6553, 9830, 13106, -32767, 0, 0, 32767};
    EXPECT_EQ(std::vector<int16_t>(s, s + 12), expected);
}

// The sink expects doubles here but takes no samples from the packet, yet the ring is left empty:
// the packet was read and thrown away, not left waiting.
TEST(AudioFileEndsTest, PacketsOfAnotherSampleTypeAreDropped)
{
    audiotest::PacketSource source(16, 8);
    AudioPushFileSink sink;
    source.LinkToFollowing(&sink);
    sink.CoupleToPredecessor();
    sink.Initialise(typeid(double), 16000.0, 1);
    ASSERT_TRUE(source.Push(std::vector<double>{0.5}));
    sink.PushProcess();
    EXPECT_EQ(sink.Take()->dataSize, 0u);
    EXPECT_FALSE(source.GetBuffers().TestRead());
}

TEST(AudioFileEndsTest, TheSourcePassesWholePacketsAndSetsTheEndWhenEveryFrameIsHandedOver)
{
    audiotest::AudioTestDevices files("");
    // At 16 kHz a 60 ms packet is 960 frames, so 900 frames make no packet, and 2 × 960 + 100
    // frames make two, with the last 100 frames not passed on.
    struct Case {
        char const* name;
        size_t frames;
        size_t packets;
    } const cases[] = {
        {"shorter than a packet", 900, 0},
        {"two packets and a bit", 2 * 960 + 100, 2},
        {"exactly three", 3 * 960, 3},
    };
    for (Case const& c : cases) {
        std::vector<float> samples(c.frames);
        // Values from 0 to 0.495 in steps of 0.005, so a packet shifted by any amount under 100
        // frames would not match.
        for (size_t i = 0; i < c.frames; ++i)
            samples[i] = float(i % 100) / 200.0f;
        files.WriteWav("in.wav", 16000, 1, samples);
        TestSource source;
        Event end(true);
        ASSERT_EQ(source.SetSourceFile(FromStdUTF8(files.Path("in.wav")), &end), nullptr) << c.name;
        EXPECT_EQ(source.BitsPerSample(), 32);
        // The whole file is handed over inside Initialise: the end event is checked straight
        // after, with no ProcessData call.
        source.Initialise(typeid(float), Mono, 16000.0, 60.0);
        EXPECT_TRUE(EventSignalled(end)) << c.name;
        auto const packets = Drain(source.own);
        ASSERT_EQ(packets.size(), c.packets) << c.name;
        // Same rate and channels on both sides, so each packet must equal its 960-frame stretch of
        // the file sample for sample.
        for (size_t p = 0; p < packets.size(); ++p)
            for (size_t i = 0; i < 960; ++i)
                ASSERT_FLOAT_EQ(packets[p][i], samples[p * 960 + i]) << c.name << " " << p << " " << i;
    }
}

TEST(AudioFileEndsTest, AStereoFileKeepsItsChannelsAndEachPlaybackRewinds)
{
    audiotest::AudioTestDevices files("");
    // 1920 interleaved frames, left 0.5 and right 0.25, make exactly two 960-frame packets.
    std::vector<float> samples(2 * 960 * 2);
    for (size_t f = 0; f < samples.size() / 2; ++f) {
        samples[2 * f] = 0.5f;
        samples[2 * f + 1] = 0.25f;
    }
    files.WriteWav("stereo.wav", 16000, 2, samples);
    TestSource source;
    Event end(true);
    ASSERT_EQ(source.SetSourceFile(FromStdUTF8(files.Path("stereo.wav")), &end), nullptr);
    for (int run = 0; run < 2; ++run) {
        source.Initialise(typeid(float), StereoInterleaved, 16000.0, 60.0);
        auto const packets = Drain(source.own);
        ASSERT_EQ(packets.size(), 2u) << run;
        EXPECT_FLOAT_EQ(packets[1][0], 0.5f);
        EXPECT_FLOAT_EQ(packets[1][1], 0.25f);
        // Still 1920 and not 3840 on the second run, so each Initialise starts the file from its
        // first frame again.
        EXPECT_EQ(source.FramesDone(), 1920u);
    }
}

TEST(AudioFileEndsTest, ReadPacketByPacketEveryPacketOfAResampledFileArrivesBeforeTheEnd)
{
    audiotest::AudioTestDevices files("");
    for (unsigned rate : {16000u, 44100u}) {
        // Three seconds at 48 kHz in 60 ms packets of 2880 frames make 3 / 0.06 = 50 packets,
        // whether the file was 16000 or 44100 Hz.
        files.WriteWav("take.wav", rate, 1, std::vector<float>(3 * rate, 0.5f));
        TestSource source;
        Event end(true);
        ASSERT_EQ(source.SetSourceFile(FromStdUTF8(files.Path("take.wav")), &end), nullptr);
        source.Initialise(typeid(float), Mono, 48000.0, 60.0);
        // As the speakers read it: one packet, then the source's next step.
        size_t packets = 0, loud = 0;
        // The loop ends once the end is signalled and the ring is empty, so packets written before
        // the end are still counted; 200 steps bound a source that never ends.
        for (int step = 0; step < 200 && !(EventSignalled(end) && !source.own.TestRead()); ++step) {
            if (source.own.TestRead()) {
                float const* p = reinterpret_cast<float const*>(source.own.ForPeekRead());
                ++packets;
                for (size_t i = 0; i < 2880; ++i)
                    loud += p[i] > 0.25f;
                source.own.EndRead();
            }
            source.ProcessData();
        }
        EXPECT_TRUE(EventSignalled(end)) << rate;
        EXPECT_EQ(packets, 50u) << rate;
        // Every frame past the 0.25 mark counts, about 3 × 48000; the margin of one packet allows
        // for the edges of the resampling.
        EXPECT_NEAR(double(loud), 3 * 48000.0, 2880.0) << rate;
    }
}
