/*
 * Tests of AudioStreamConverter: packet sizes, set-up errors, layouts and sample types, partial
 * packets carried across calls, backlogs in a full ring, swap delivery, link and array output,
 * array input and the resampling path, plus a CaptureChainHead recording device buffers into a
 * take. Each test builds its own converter, sets it up through InitSampling (SetPacketDelivery
 * first, since it only takes effect at set-up) and sends packets to an array, a ring or a link.
 * The helpers turn error results and delivered buffers into strings and vectors that gtest can
 * compare.
 */
#include <zepsndconv/AudioStreamConverter.h>
#include <zepsndconv/CaptureChainHead.h>

#include <testsupport/ToneFit.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

using namespace ZEP;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Empty when the result holds no error, so a test asserts success by comparing against "".
std::string Text(SafeItem<ErrorInfo>& result)
{
    return result.GetItem() ? ToStdUTF8(*result.GetItem()) : std::string();
}

// The element count is the buffer's bytes divided by sizeof(T); the copy is skipped for an empty
// buffer.
template <typename T> std::vector<T> Values(SafeBuffer const& b)
{
    std::vector<T> v(b.Size() / sizeof(T));
    if (!v.empty())
        std::memcpy(v.data(), b.Data(), b.Size());
    return v;
}

// Concatenates the packets in array order, so a StereoTwoBuffers packet shows up as its left block
// followed by its right block.
template <typename T> std::vector<T> Joined(NonSortableVArray<SafeBuffer> const& packets)
{
    std::vector<T> all;
    for (size_t i = 0; i < packets.Size(); ++i) {
        auto v = Values<T>(packets[i]);
        all.insert(all.end(), v.begin(), v.end());
    }
    return all;
}

// ASSERT_EQ inside a helper returns only from the helper; the calling test goes on after a failed
// set-up.
template <typename In, typename Out>
void Init(AudioStreamConverter& conv, AudioBuffersFormat inFormat, double inRate, size_t maxIn,
          AudioBuffersFormat outFormat, double outRate, double packetMs)
{
    SafeItem<ErrorInfo> result = conv.InitSampling(typeid(In), typeid(Out), inFormat, inRate, maxIn,
                                                   outFormat, outRate, packetMs, false);
    ASSERT_EQ(Text(result), "");
}

// Frames are rate × ms / 1000, e.g. 44100 × 10 / 1000 = 441. The block bytes count one block only:
// for StereoTwoBuffers that is a single channel, 160 × 8 = 1280 rather than 2560. The other
// layouts give frames × 2 channels × sample size (441 × 2 × 4 = 3528), or × 1 channel for Mono
// (960 × 4 = 3840).
TEST(AudioStreamConverter, PacketSizes)
{
    struct Case {
        std::type_index out;
        AudioBuffersFormat format;
        double rate, ms;
        size_t frames, bytes;
    };
    Case const cases[] = {
        {typeid(short), StereoInterleaved, 48000, 60, 2880, 11520},
        {typeid(float), Mono, 48000, 20, 960, 3840},
        {typeid(double), StereoTwoBuffers, 16000, 10, 160, 1280},
        {typeid(int), StereoBlocks, 44100, 10, 441, 3528},
    };
    for (auto const& c : cases) {
        AudioStreamConverter conv;
        SafeItem<ErrorInfo> r =
            conv.InitSampling(typeid(short), c.out, Mono, 16000, 256, c.format, c.rate, c.ms, false);
        ASSERT_EQ(Text(r), "");
        EXPECT_EQ(conv.PacketFrames(), c.frames);
        EXPECT_EQ(conv.PacketBlockBytes(), c.bytes);
    }
}

// 0.1 ms at 8000 Hz is 0.8 frames, below one. Zero and NaN rates fail the positivity check before
// the range check. 4294967295 is printed as a whole number.
TEST(AudioStreamConverter, SetUpErrors)
{
    struct Case {
        std::type_index in, out;
        double inRate, outRate, ms;
        size_t maxIn;
        char const* text;
    };
    Case const cases[] = {
        {typeid(char), typeid(short), 8000, 8000, 60, 100,
         "Input buffer can only be short, int, float or double"},
        {typeid(short), typeid(char), 8000, 8000, 60, 100,
         "Output buffer can only be short, int, float or double"},
        {typeid(short), typeid(short), 8000, 8000, 0.1, 100, "Packet length must come to at least one frame"},
        {typeid(short), typeid(short), 8000, 8000, 60, 0, "Maximal input length must be at least one frame"},
        {typeid(short), typeid(short), 0, 8000, 60, 100, "Sample rates must be positive"},
        {typeid(short), typeid(short), 8000, NAN, 60, 100, "Sample rates must be positive"},
        {typeid(short), typeid(short), 1, 48000, 60, 100,
         "Sample rates must be from 1000 to 384000 Hz, not 1"},
        {typeid(short), typeid(short), 999, 999, 60, 100,
         "Sample rates must be from 1000 to 384000 Hz, not 999"},
        {typeid(short), typeid(float), 48000, 384001, 60, 100,
         "Sample rates must be from 1000 to 384000 Hz, not 384001"},
        {typeid(float), typeid(short), 4294967295.0, 48000, 60, 100,
         "Sample rates must be from 1000 to 384000 Hz, not 4294967295"},
    };
    for (auto const& c : cases) {
        AudioStreamConverter conv;
        SafeItem<ErrorInfo> r =
            conv.InitSampling(c.in, c.out, Mono, c.inRate, c.maxIn, Mono, c.outRate, c.ms, false);
        EXPECT_EQ(Text(r), c.text);
        // A converter that is not set up converts nothing.
        NonSortableVArray<SafeBuffer> packets;
        AudioStreamConverterOutput out(packets);
        short samples[2000] = {};
        conv.DoSampleConversion(2000, samples, nullptr, out);
        conv.FinishStream(out);
        EXPECT_EQ(packets.Size(), 0u);
    }
}

// 60 ms at 8000 Hz is 480 frames. 256 frames are not enough for a packet; after 512 there is one
// packet and 32 frames remain. Ten calls give 2560 frames = 5 × 480 + 160. FinishStream sends the
// last 160 (2400 to 2559) followed by 320 zeros.
TEST(AudioStreamConverter, EqualRatesCarryPartialPacketsAcrossCalls)
{
    AudioStreamConverter conv;
    Init<short, short>(conv, Mono, 8000, 256, Mono, 8000, 60);
    ASSERT_EQ(conv.PacketFrames(), 480u);
    NonSortableVArray<SafeBuffer> packets;
    AudioStreamConverterOutput out(packets);
    std::vector<short> ramp(256 * 10);
    std::iota(ramp.begin(), ramp.end(), 0);
    conv.DoSampleConversion(256, ramp.data(), nullptr, out);
    EXPECT_EQ(packets.Size(), 0u);
    conv.DoSampleConversion(256, ramp.data() + 256, nullptr, out);
    ASSERT_EQ(packets.Size(), 1u);
    for (size_t call = 2; call < 10; ++call)
        conv.DoSampleConversion(256, ramp.data() + 256 * call, nullptr, out);
    // 2560 frames: five whole packets; the rest waits.
    auto const all = Joined<short>(packets);
    ASSERT_EQ(all.size(), 5u * 480);
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], static_cast<short>(i));
    // The end of the stream is padded with silence.
    conv.FinishStream(out);
    ASSERT_EQ(packets.Size(), 6u);
    auto const last = Values<short>(packets[5]);
    EXPECT_EQ(last[0], 2400);
    EXPECT_EQ(last[159], 2559);
    EXPECT_EQ(last[160], 0);
    EXPECT_EQ(last[479], 0);
}

// 1000 frames make two whole packets and 40 frames over, padded into a third; each right sample
// must stay next to its left one across the packet boundaries.
TEST(AudioStreamConverter, StereoBlocksKeepTheirRightSamplesAcrossPackets)
{
    AudioStreamConverter conv;
    Init<short, short>(conv, StereoBlocks, 8000, 1000, StereoInterleaved, 8000, 60);
    std::vector<short> blocks(2000);
    for (int j = 0; j < 1000; ++j) {
        blocks[j] = static_cast<short>(j);
        blocks[1000 + j] = static_cast<short>(10000 + j);
    }
    NonSortableVArray<SafeBuffer> packets;
    AudioStreamConverterOutput out(packets);
    conv.DoSampleConversion(1000, blocks.data(), nullptr, out);
    conv.FinishStream(out);
    auto const all = Joined<short>(packets);
    ASSERT_EQ(all.size(), 2u * 3 * 480);
    for (int j = 0; j < 1000; ++j) {
        ASSERT_EQ(all[2 * j], j);
        ASSERT_EQ(all[2 * j + 1], 10000 + j);
    }
}

// 3 ms at 1000 Hz is three frames, so each call makes exactly one packet, in two blocks for
// StereoTwoBuffers. The mono average truncates toward zero: (−5 + −2) / 2 = −3.5 gives −3, and (7
// + 8) / 2 = 7.5 gives 7.
TEST(AudioStreamConverter, LayoutsAndTypes)
{
    // Three frames in, packets of three frames out.
    struct Case {
        char const* what;
        AudioBuffersFormat in, out;
        std::vector<short> first, second;
        std::vector<short> expected;
    };
    Case const cases[] = {
        {"stereo to mono averages", StereoInterleaved, Mono, {100, 300, -5, -2, 7, 8}, {}, {200, -3, 7}},
        {"mono to interleaved duplicates", Mono, StereoInterleaved, {1, 2, 3}, {}, {1, 1, 2, 2, 3, 3}},
        {"two buffers to blocks", StereoTwoBuffers, StereoBlocks, {1, 2, 3}, {4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        {"blocks to two buffers", StereoBlocks, StereoTwoBuffers, {1, 2, 3, 4, 5, 6}, {}, {1, 2, 3, 4, 5, 6}},
        {"interleaved to blocks",
         StereoInterleaved,
         StereoBlocks,
         {1, 4, 2, 5, 3, 6},
         {},
         {1, 2, 3, 4, 5, 6}},
    };
    for (auto const& c : cases) {
        AudioStreamConverter conv;
        Init<short, short>(conv, c.in, 1000, 3, c.out, 1000, 3);
        NonSortableVArray<SafeBuffer> packets;
        AudioStreamConverterOutput out(packets);
        conv.DoSampleConversion(3, c.first.data(), c.second.empty() ? nullptr : c.second.data(), out);
        EXPECT_EQ(Joined<short>(packets), c.expected) << c.what;
        EXPECT_EQ(packets.Size(), c.out == StereoTwoBuffers ? 2u : 1u) << c.what;
    }

    // One-frame packets show how a single sample converts. Floats scale by 32767 and truncate:
    // 0.49999 × 32767 ≈ 16383.17 gives 16383. Integers divide by 32768: −32768 gives −1.0 and −3
    // gives −3/32768. int samples use the 16-bit scale in both directions; values past it are
    // clamped, and NaN gives 0.
    auto one = [](auto in, auto out) {
        using In = decltype(in);
        using Out = decltype(out);
        AudioStreamConverter conv;
        Init<In, Out>(conv, Mono, 1000, 1, Mono, 1000, 1);
        NonSortableVArray<SafeBuffer> packets;
        AudioStreamConverterOutput o(packets);
        conv.DoSampleConversion(1, &in, nullptr, o);
        return Values<Out>(packets[0]).at(0);
    };
    EXPECT_EQ(one(1.0f, short()), 32767);
    EXPECT_EQ(one(-1.0, short()), -32767);
    EXPECT_EQ(one(0.49999f, int()), 16383);
    EXPECT_EQ(one(short(-32768), float()), -1.0f);
    EXPECT_EQ(one(short(16384), double()), 0.5);
    // Beyond full scale, integers are held at full scale.
    EXPECT_EQ(one(int(70000), short()), 32767);
    EXPECT_EQ(one(int(-70000), short()), -32768);
    EXPECT_EQ(one(1.01f, short()), 32767);
    EXPECT_EQ(one(-1.5, int()), -32768);
    EXPECT_EQ(one(std::nan(""), short()), 0);
    EXPECT_EQ(one(int(-3), double()), -3 * 3.0517578125e-05);
    EXPECT_EQ(one(short(-123), int()), -123);
    EXPECT_EQ(one(0.1f, double()), static_cast<double>(0.1f));
    EXPECT_EQ(one(0.1, float()), 0.1f);
}

// Three slots of 20 bytes hold two 10-frame packets, so 40 frames leave two packets pending.
// Freeing slots does not move the pending packets by itself. The next delivery offers them first:
// 20 and 30 go into the ring and 40 waits. ResetSampling then drops two pending packets and five
// partial frames.
TEST(AudioStreamConverter, FullRingKeepsPacketsPendingAndDeliversTheBacklogInOrder)
{
    AudioStreamConverter conv;
    Init<short, short>(conv, Mono, 1000, 100, Mono, 1000, 10); // packets of 10 frames
    RotatingFixedBuffers ring(3, 20);
    AudioStreamConverterOutput out(ring);
    std::vector<short> ramp(100);
    std::iota(ramp.begin(), ramp.end(), 0);
    conv.DoSampleConversion(40, ramp.data(), nullptr, out);
    EXPECT_FALSE(ring.TestWrite());
    EXPECT_EQ(conv.PendingPackets(), 2u);

    std::vector<short> firsts;
    auto take = [&] {
        unsigned char** slot = ring.BeginRead();
        ASSERT_NE(slot, nullptr);
        firsts.push_back(reinterpret_cast<short*>(*slot)[0]);
        ring.EndRead();
    };
    take();
    take();
    // The backlog waits for the next packet, then goes first.
    EXPECT_EQ(conv.PendingPackets(), 2u);
    conv.DoSampleConversion(10, ramp.data() + 40, nullptr, out);
    EXPECT_EQ(conv.PendingPackets(), 1u);
    while (ring.TestRead())
        take();
    conv.DoSampleConversion(10, ramp.data() + 50, nullptr, out);
    while (ring.TestRead())
        take();
    EXPECT_EQ(firsts, (std::vector<short>{0, 10, 20, 30, 40, 50}));
    EXPECT_EQ(conv.PendingPackets(), 0u);

    conv.DoSampleConversion(25, ramp.data(), nullptr, out);
    conv.ResetSampling(false);
    EXPECT_EQ(conv.PendingPackets(), 0u);
}

// The head of a recording chain as the capture managers run it, device buffers in, the packets
// of a take out.
class TakeCapture : public CaptureChainHead {
public:
    // 310 frames at 16000 Hz last 310 / 16000 = 19.375 ms.
    TakeCapture() { chainFormat = {StereoInterleaved, typeid(short), 16000.0, 310, 2, 19.375}; }

    using CaptureChainHead::PrepareRun;

    // Converts 512-frame interleaved device buffers through the link output. After each buffer it
    // drains the chain's ring, reading PacketBytes()/2 shorts per packet. After every read,
    // DeliverWaiting moves a waiting packet into the slot just freed. DeliverTail ends the stream
    // with whole packets only, so a last partial packet never reaches the take.
    template <typename In> std::vector<short> Record(double rate, std::vector<In> const& device)
    {
        constexpr int kBufferFrames = 512;
        PrepareRun(typeid(In), rate, kBufferFrames, 2, StereoInterleaved);
        std::vector<short> take;
        AudioStreamConverterOutput output(static_cast<ExternalPushLink*>(this));
        auto drain = [&] {
            RotatingFixedBuffers& ring = GetBuffers();
            while (unsigned char** slot = ring.BeginRead()) {
                short const* packet = reinterpret_cast<short const*>(*slot);
                take.insert(take.end(), packet, packet + chainFormat.PacketBytes() / 2);
                ring.EndRead();
                converter.DeliverWaiting(output);
            }
        };
        for (size_t from = 0; from < device.size(); from += 2 * kBufferFrames) {
            // The last buffer holds whatever frames remain, fewer than 512 when the input does not
            // divide evenly.
            int const frames = static_cast<int>(std::min<size_t>(kBufferFrames, (device.size() - from) / 2));
            Deliver(reinterpret_cast<unsigned char const*>(device.data() + from), nullptr, frames);
            drain();
        }
        converter.DeliverTail(output);
        drain();
        return take;
    }
};

// Half a second at 16000 Hz is 8000 frames per channel; 7500 allows for the partial packet
// DeliverTail leaves behind. Both channels get the same value (frame i/2). With ints at full =
// 32768, even the clipped case reaches 32768, one past the 16-bit range. Comparing each sample
// with the one two places back compares neighbours of one channel. A jump larger than 32768 would
// mean a value wrapped around. The peak of at least 32000 checks that the level survives.
TEST(AudioStreamConverter, SoundBeyondFullScaleIsClippedOnItsWayIntoATake)
{
    // Half a second of a 300 Hz shout at both channels, clipped by the device at full scale, or
    // reaching past it (a float device's 1.01, an integer device's values past the 16-bit range).
    auto shout = [](double rate, double level, double limit, double full) {
        std::vector<double> v(static_cast<size_t>(rate / 2) * 2);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = full * std::clamp(level * std::sin(2 * kPi * 300.0 * (i / 2) / rate), -limit, limit);
        return v;
    };
    struct Case {
        char const* what;
        double level, limit;
    } const cases[] = {{"clipped at full scale", 1.5, 1.0}, {"peaking at 1.01", 1.01, 2.0}};
    for (double rate : {44100.0, 48000.0}) {
        for (Case const& c : cases) {
            for (bool floats : {true, false}) {
                std::string const what = std::string(c.what) + (floats ? ", floats at " : ", ints at ") +
                    std::to_string(int(rate));
                std::vector<double> const v = shout(rate, c.level, c.limit, floats ? 1.0 : 32768.0);
                TakeCapture capture;
                std::vector<short> take = floats
                    ? capture.Record(rate, std::vector<float>(v.begin(), v.end()))
                    : capture.Record(rate, std::vector<int>(v.begin(), v.end()));
                ASSERT_GE(take.size(), 2u * 7500) << what;
                // Neighbouring samples of a channel never leap from one end of the scale to the other.
                int leaps = 0, peak = 0;
                for (size_t i = 2; i < take.size(); ++i) {
                    leaps += std::abs(take[i] - take[i - 2]) > 32768;
                    peak = std::max(peak, std::abs(static_cast<int>(take[i])));
                }
                EXPECT_EQ(leaps, 0) << what;
                EXPECT_GE(peak, 32000) << what;
            }
        }
    }
}

// The rate range includes 1000 Hz, so that device rate is taken; 0, 1, 999 and 384001 each give a
// non-empty reason.
TEST(AudioStreamConverter, ADeviceRateTheChainCannotTakeIsRefusedWithItsReason)
{
    for (double rate : {0.0, 1.0, 999.0, 384001.0}) {
        TakeCapture capture;
        SafeItem<ErrorInfo> refused = capture.PrepareRun(typeid(float), rate, 512, 2, StereoInterleaved);
        EXPECT_NE(Text(refused), "") << rate;
    }
    TakeCapture capture;
    SafeItem<ErrorInfo> taken = capture.PrepareRun(typeid(float), 1000.0, 512, 2, StereoInterleaved);
    EXPECT_EQ(Text(taken), "");
}

// Eight 40-byte slots. EndWrite is counted and then passed on to the base, which publishes the
// packet, so the count equals the packets pushed.
class CountingEntry : public ExternalPushLink {
public:
    CountingEntry() { GetBuffers().SetProperties(8, 4 * 10); }
    void EndWrite() override
    {
        ++ends;
        ExternalPushLink::EndWrite();
    }
    int ends = 0;

protected:
    void Process() override {}
};

TEST(AudioStreamConverter, LinkOutputEndsEachPacketThroughTheLink)
{
    AudioStreamConverter conv;
    Init<float, short>(conv, Mono, 1000, 50, StereoTwoBuffers, 1000, 10);
    CountingEntry entry;
    AudioStreamConverterOutput out(&entry);
    std::vector<float> ramp(30);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i) / 32767.0f + 1e-7f;
    conv.DoSampleConversion(30, ramp.data(), nullptr, out);
    EXPECT_EQ(entry.ends, 3);
    // Only the first block of a two-buffer packet goes into the chain.
    RotatingFixedBuffers& ring = entry.GetBuffers();
    for (short first : {0, 10, 20}) {
        unsigned char** slot = ring.BeginRead();
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(reinterpret_cast<short*>(*slot)[0], first);
        ring.EndRead();
    }
    EXPECT_FALSE(ring.TestRead());
}

// maxIn 4 is the frames each element holds. Elements pair as left and right. {5, 6} with {−5, −6,
// −7} converts only two frames, and the unpaired {9, 9, 9, 9} adds nothing. Six frames in
// four-frame packets give one whole packet. FinishStream pads the second with two silent frames.
// Every element is removed, the unpaired one included.
TEST(AudioStreamConverter, ArrayInputTakesElementsAndPairs)
{
    AudioStreamConverter conv;
    Init<short, short>(conv, StereoTwoBuffers, 1000, 4, StereoInterleaved, 1000, 4);
    NonSortableVArray<SafeBuffer> input;
    auto add = [&](std::vector<short> v) {
        unsigned char* bytes = new unsigned char[v.size() * 2];
        std::memcpy(bytes, v.data(), v.size() * 2);
        SafeBuffer b;
        b.Assign(bytes, v.size() * 2);
        input.Add(b);
    };
    add({1, 2, 3, 4});
    add({-1, -2, -3, -4});
    add({5, 6}); // a short pair converts as far as it goes
    add({-5, -6, -7});
    add({9, 9, 9, 9}); // a left buffer without its right one
    NonSortableVArray<SafeBuffer> packets;
    AudioStreamConverterOutput out(packets);
    conv.DoSampleConversion(input, out);
    conv.FinishStream(out);
    EXPECT_EQ(input.Size(), 0u);
    EXPECT_EQ(Joined<short>(packets),
              (std::vector<short>{1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6, 0, 0, 0, 0}));
}

TEST(AudioStreamConverter, ResampledToneKeepsFrequencyLevelAndPurity)
{
    AudioStreamConverter conv;
    Init<float, double>(conv, Mono, 48000, 480, Mono, 16000, 60);
    NonSortableVArray<SafeBuffer> packets;
    AudioStreamConverterOutput out(packets);
    // 96077 frames at a third of the rate give round(32025.67) = 32026 frames. Padded to 960-frame
    // (60 ms at 16000 Hz) packets, that is 34 × 960 = 32640.
    size_t const frames = 2 * 48000 + 77;
    std::vector<float> tone(frames);
    for (size_t i = 0; i < frames; ++i)
        tone[i] = static_cast<float>(0.5 * std::sin(2 * kPi * 1000 * i / 48000.0));
    for (size_t p = 0; p < frames; p += 480)
        conv.DoSampleConversion(std::min<size_t>(480, frames - p), tone.data() + p, nullptr, out);
    conv.FinishStream(out);
    auto const all = Joined<double>(packets);
    size_t const produced = static_cast<size_t>(std::lround(frames / 3.0));
    EXPECT_EQ(all.size(), (produced + 959) / 960 * 960);
    testsupport::ToneFit const fit = testsupport::FitTone(all, 1000, 16000, 1000, produced - 1000);
    // Within 0.1 dB of the 0.5 amplitude put in.
    EXPECT_NEAR(20 * std::log10(fit.amplitude / 0.5), 0.0, 0.1);
    EXPECT_GT(fit.snrDb, 100.0);
}

// Each channel carries its own tone; matching amplitudes and an SNR above 60 dB in both show the
// channels are not mixed by resampling.
TEST(AudioStreamConverter, StereoResamplingKeepsTheChannelsApart)
{
    AudioStreamConverter conv;
    Init<short, float>(conv, StereoInterleaved, 16000, 1600, StereoInterleaved, 48000, 20);
    NonSortableVArray<SafeBuffer> packets;
    AudioStreamConverterOutput out(packets);
    size_t const frames = 16000;
    std::vector<short> in(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        in[2 * i] = static_cast<short>(16000 * std::sin(2 * kPi * 440 * i / 16000.0));
        in[2 * i + 1] = static_cast<short>(8000 * std::sin(2 * kPi * 2500 * i / 16000.0));
    }
    conv.DoSampleConversion(frames, in.data(), nullptr, out);
    conv.FinishStream(out);
    auto const f = Joined<float>(packets);
    std::vector<double> all(f.begin(), f.end());
    ASSERT_GE(all.size(), 2u * 48000);
    testsupport::ToneFit const left = testsupport::FitTone(all, 440, 48000, 3000, 45000, 2, 0);
    testsupport::ToneFit const right = testsupport::FitTone(all, 2500, 48000, 3000, 45000, 2, 1);
    EXPECT_NEAR(left.amplitude, 16000 / 32768.0, 0.01);
    EXPECT_NEAR(right.amplitude, 8000 / 32768.0, 0.01);
    EXPECT_GT(left.snrDb, 60.0);
    EXPECT_GT(right.snrDb, 60.0);
}

// Limits of 5000 and 333 slice the same 5000 frames differently; the packets must agree to 1e-9.
TEST(AudioStreamConverter, LongCallsAreSlicedWithoutChangingTheResult)
{
    std::vector<double> in(5000);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 0.3 * std::sin(i * 0.01) + 0.1 * std::sin(i * 0.37);
    std::vector<double> results[2];
    size_t const limits[2] = {5000, 333};
    for (int k = 0; k < 2; ++k) {
        AudioStreamConverter conv;
        Init<double, double>(conv, Mono, 22050, limits[k], Mono, 16000, 10);
        NonSortableVArray<SafeBuffer> packets;
        AudioStreamConverterOutput out(packets);
        conv.DoSampleConversion(in.size(), in.data(), nullptr, out);
        conv.FinishStream(out);
        results[k] = Joined<double>(packets);
    }
    ASSERT_EQ(results[0].size(), results[1].size());
    for (size_t i = 0; i < results[0].size(); ++i)
        ASSERT_NEAR(results[0][i], results[1][i], 1e-9) << i;
}

// The first sample of every packet the ring holds, read out.
template <typename T = short> std::vector<T> ReadFirsts(RotatingFixedBuffers& ring)
{
    std::vector<T> firsts;
    // BeginRead gives null once the ring is empty, ending the loop. With ramp input, a packet's
    // first sample tells which packet it was.
    while (unsigned char** slot = ring.BeginRead()) {
        firsts.push_back(reinterpret_cast<T*>(*slot)[0]);
        ring.EndRead();
    }
    return firsts;
}

// 45 frames give four packets and five frames over: two go into the ring and two wait. Five more
// frames complete packet 40, which waits behind 20 and 30 while those fill the freed slots. Both
// delivery modes must give the same order and drop nothing.
TEST(AudioStreamConverter, SwapDeliveryKeepsTheBacklogInOrderLikeReplace)
{
    std::vector<short> ramp(100);
    std::iota(ramp.begin(), ramp.end(), 0);
    for (PacketDelivery mode : {PacketDelivery::Replace, PacketDelivery::Swap}) {
        AudioStreamConverter conv;
        conv.SetPacketDelivery(mode, 4);
        Init<short, short>(conv, Mono, 1000, 100, Mono, 1000, 10);
        RotatingFixedBuffers ring(3, 20);
        AudioStreamConverterOutput out(ring);
        conv.DoSampleConversion(45, ramp.data(), nullptr, out);
        EXPECT_EQ(conv.PendingPackets(), 2u);
        std::vector<short> firsts = ReadFirsts(ring);
        conv.DoSampleConversion(5, ramp.data() + 45, nullptr, out);
        for (short first : ReadFirsts(ring))
            firsts.push_back(first);
        conv.DoSampleConversion(10, ramp.data() + 50, nullptr, out);
        for (short first : ReadFirsts(ring))
            firsts.push_back(first);
        EXPECT_EQ(firsts, (std::vector<short>{0, 10, 20, 30, 40, 50}));
        EXPECT_EQ(conv.PendingPackets(), 0u);
        EXPECT_EQ(conv.DroppedPackets(), 0u);
    }
}

// With room for one waiting packet, 60 frames give six packets: 0 and 10 fill the ring, 20 waits,
// and 30, 40 and 50 are dropped. The dropped count returns to zero when ResetSampling sets the
// converter up again.
TEST(AudioStreamConverter, SwapDeliveryDropsWhatFindsTheRingAndTheWaitingRoomFull)
{
    AudioStreamConverter conv;
    conv.SetPacketDelivery(PacketDelivery::Swap, 1);
    Init<short, short>(conv, Mono, 1000, 100, Mono, 1000, 10);
    RotatingFixedBuffers ring(3, 20); // two packets fit
    AudioStreamConverterOutput out(ring);
    std::vector<short> ramp(100);
    std::iota(ramp.begin(), ramp.end(), 0);
    conv.DoSampleConversion(60, ramp.data(), nullptr, out);
    EXPECT_EQ(conv.PendingPackets(), 1u);
    EXPECT_EQ(conv.DroppedPackets(), 3u);
    std::vector<short> firsts = ReadFirsts(ring);
    conv.DoSampleConversion(10, ramp.data() + 60, nullptr, out);
    for (short first : ReadFirsts(ring))
        firsts.push_back(first);
    EXPECT_EQ(firsts, (std::vector<short>{0, 10, 20, 60}));

    conv.DoSampleConversion(25, ramp.data(), nullptr, out);
    conv.ResetSampling(false);
    EXPECT_EQ(conv.PendingPackets(), 0u);
    EXPECT_EQ(conv.DroppedPackets(), 0u);
}

// A 20-byte packet goes into 12-byte slots cut to six samples and into 30-byte slots followed by
// five zeros. The ramp starts at 1 so the zeros are told apart from samples.
TEST(AudioStreamConverter, SwapDeliveryCopiesIntoSlotsOfAnotherSize)
{
    std::vector<short> ramp(10);
    std::iota(ramp.begin(), ramp.end(), 1);
    for (size_t slotBytes : {12, 30}) {
        AudioStreamConverter conv;
        conv.SetPacketDelivery(PacketDelivery::Swap, 2);
        Init<short, short>(conv, Mono, 1000, 100, Mono, 1000, 10);
        RotatingFixedBuffers ring(4, slotBytes);
        AudioStreamConverterOutput out(ring);
        conv.DoSampleConversion(10, ramp.data(), nullptr, out);
        unsigned char** slot = ring.BeginRead();
        ASSERT_NE(slot, nullptr);
        std::vector<short> got(slotBytes / sizeof(short));
        std::memcpy(got.data(), *slot, slotBytes);
        std::vector<short> expected(got.size(), 0);
        std::copy(ramp.begin(), ramp.begin() + std::min(ramp.size(), got.size()), expected.begin());
        EXPECT_EQ(got, expected) << slotBytes;
    }
}

// Ten ints make 40 bytes, the size of CountingEntry's slots. 25 frames to the array make two
// packets (four blocks) and keep five frames. The next five frames complete a packet whose first
// sample is 20 and send it to the link. A partial packet carries over when the output changes.
TEST(AudioStreamConverter, SwapDeliveryServesLinksAndArraysAsBefore)
{
    std::vector<float> ramp(30);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i) / 32767.0f + 1e-7f;
    AudioStreamConverter conv;
    conv.SetPacketDelivery(PacketDelivery::Swap, 2);
    Init<float, int>(conv, Mono, 1000, 50, StereoTwoBuffers, 1000, 10); // blocks the size of the slots
    CountingEntry entry;
    AudioStreamConverterOutput link(&entry);
    conv.DoSampleConversion(30, ramp.data(), nullptr, link);
    EXPECT_EQ(entry.ends, 3);
    EXPECT_EQ(ReadFirsts<int>(entry.GetBuffers()), (std::vector<int>{0, 10, 20}));

    // An array takes blocks of its own, left and right, and the ring afterwards still gets packets.
    NonSortableVArray<SafeBuffer> packets;
    AudioStreamConverterOutput array(packets);
    conv.DoSampleConversion(25, ramp.data(), nullptr, array);
    ASSERT_EQ(packets.Size(), 4u);
    EXPECT_EQ(Values<int>(packets[2])[0], 10);
    EXPECT_EQ(Values<int>(packets[3])[9], 19);
    conv.DoSampleConversion(5, ramp.data() + 25, nullptr, link);
    EXPECT_EQ(ReadFirsts<int>(entry.GetBuffers()), (std::vector<int>{20}));
}

} // namespace
