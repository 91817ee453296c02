// Filter links and the sweep tables: levels after filtering, per-channel state, refusals and
// settings changed while packets flow.
#include "zepaudio/AudioFilterManager.h"
#include "zepaudio/CycledFrequencyArray.h"

#include <testsupport/ToneFit.h>
#include <zeputil/SystemHelpers.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace ZEP;
using namespace ZEP::zepaudio;

namespace {

// Used only by Sine.
constexpr double kPi = 3.14159265358979323846;

class Source : public ExternalPushLink {
protected:
    // Empty: Pass fills the source's slots directly.
    void Process() override {}
};

// Source → push filter, processing on the writer's thread.
struct FilterChain {
    FilterChain(size_t packetBytes)
    {
        // 8 buffers of packetBytes; the filter's ring is sized by its own Initialise.
        source.GetBuffers().SetProperties(8, packetBytes);
        filter.LinkToPreceeding(&source);
        filter.CoupleToPredecessor();
    }
    // Pushes one packet and returns what came out, or an empty vector.
    template <typename Sample> std::vector<Sample> Pass(std::vector<Sample> const& in)
    {
        // A full source ring or a filter that produced nothing both give an empty vector, which
        // the callers' size checks catch.
        unsigned char** slot = source.BeginWrite();
        if (!slot)
            return {};
        std::memcpy(*slot, in.data(), in.size() * sizeof(Sample));
        source.EndWrite();
        unsigned char** out = filter.GetBuffers().BeginRead();
        if (!out)
            return {};
        std::vector<Sample> result(in.size());
        // Copies back exactly as many samples as went in, so the output packet must be at least
        // the input's size.
        std::memcpy(result.data(), *out, in.size() * sizeof(Sample));
        filter.GetBuffers().EndRead();
        return result;
    }
    Source source;
    AudioPushFilterManager filter;
};

// Amplitude 0.5, so 0.5 is the full-level reference that Db compares against. i is an absolute
// sample index, so phase runs on across packets.
double Sine(double freq, double rate, size_t i) { return 0.5 * std::sin(2 * kPi * freq * double(i) / rate); }

// Runs packets of 2880 interleaved stereo frames at 48 kHz holding left and right tones (0: silence)
// through the chain and gives the amplitude of each channel's tone over the last packet.
std::vector<double> StereoLevels(FilterChain& chain, double leftHz, double rightHz, double measureHz)
{
    // 2880 frames is 60 ms at 48 kHz.
    size_t const frames = 2880;
    std::vector<double> last;
    // Four packets let the filter state settle; only the last one is measured.
    for (size_t p = 0; p < 4; ++p) {
        std::vector<float> in(frames * 2);
        for (size_t i = 0; i < frames; ++i) {
            size_t const t = p * frames + i;
            // Interleaved layout: left samples at even indices, right at odd ones. A frequency of
            // 0 writes silence.
            in[2 * i] = leftHz > 0 ? float(Sine(leftHz, 48000.0, t)) : 0.0f;
            in[2 * i + 1] = rightHz > 0 ? float(Sine(rightHz, 48000.0, t)) : 0.0f;
        }
        std::vector<float> out = chain.Pass(in);
        EXPECT_EQ(out.size(), in.size());
        last.assign(out.begin(), out.end());
    }
    std::vector<double> levels;
    for (size_t c = 0; c < 2; ++c) {
        // The fit runs over the packet's second half too: every frame is filtered.
        testsupport::ToneFit const fit =
            testsupport::FitTone(last, measureHz, 48000.0, frames / 2, frames, 2, c);
        levels.push_back(fit.amplitude);
    }
    return levels;
}

// For example 0.25 against 0.5 gives −6.02 dB; −30 dB is an amplitude of about 0.0158.
double Db(double amplitude, double reference) { return 20.0 * std::log10(amplitude / reference); }

} // namespace

TEST(CycledFrequencyArrayTest, ARiseOf256To512HzIn60msPacketsHasEightGeometricSteps)
{
    // Rise from 256 to 512 Hz over 60 ms packets with a cycle of 1.
    SVArray<double, double> const table = MakeCycledFrequencyArray(60.0, 256.0, 512.0, 1);
    // Each entry is about 1.0957 times the one before (280.5 / 256), so the steps are geometric
    // and stay below 512.
    double const expected[] = {256.0, 280.5, 307.4, 336.9, 369.2, 404.5, 443.3, 485.8};
    ASSERT_EQ(table.Size(), 8u);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_NEAR(table[i], expected[i], 0.06) << i;
    // A cycle of 0 gives a single entry, the low frequency itself.
    EXPECT_EQ(MakeCycledFrequencyArray(60.0, 256.0, 512.0, 0).Size(), 1u);
    EXPECT_EQ(MakeCycledFrequencyArray(60.0, 256.0, 512.0, 0)[0], 256.0);
    // A longer cycle keeps about one entry per packet of the rise.
    EXPECT_NEAR(double(MakeCycledFrequencyArray(20.0, 100.0, 8000.0, 10).Size()), 250.0, 1.0);
}

struct RefusedRange {
    double packetMs, low, high;
    int cycle;
};

TEST(CycledFrequencyArrayTest, RangesThatCannotRiseAreRefusedWithAnError)
{
    // The refused cases are: equal bounds, low above high, a zero low frequency, a zero packet
    // length, a negative cycle, and a thousandth-of-a-millisecond packet with a cycle of 100000.
    RefusedRange const cases[] = {
        {60.0, 512.0, 512.0, 1}, {60.0, 600.0, 512.0, 1},  {60.0, 0.0, 512.0, 1},
        {0.0, 256.0, 512.0, 1},  {60.0, 256.0, 512.0, -1}, {0.001, 256.0, 512.0, 100000},
    };
    for (RefusedRange const& c : cases) {
        // The error comes back through the out-parameter as an allocation the caller owns, hence
        // the delete.
        ErrorInfo* error = nullptr;
        EXPECT_EQ(MakeCycledFrequencyArray(c.packetMs, c.low, c.high, c.cycle, &error).Size(), 0u) << c.low;
        EXPECT_NE(error, nullptr) << c.low << " " << c.high << " " << c.packetMs;
        delete error;
    }
}

TEST(AudioFilterManagerTest, ALowPassAt1kHzAttenuates8kHzInBothChannelsOfAStereoPacket)
{
    FilterChain chain(2880 * 2 * sizeof(float));
    // Arguments here are low 1000, high 24000 and no sweep (start, end and cycle all 0). 24000 is
    // half the 48 kHz rate.
    ASSERT_EQ(chain.filter.SetFiltering(1000, 24000, 0, 0, 0).GetItem(), nullptr);
    ASSERT_EQ(chain.filter.Initialise(typeid(float), StereoInterleaved, 48000.0, 60.0).GetItem(), nullptr);
    // 8 kHz lies above the low-pass cut-off and below the high branch, so both channels must fall
    // to −30 dB or less, about 0.0158 amplitude.
    std::vector<double> const high = StereoLevels(chain, 8000.0, 8000.0, 8000.0);
    for (double level : high)
        EXPECT_LE(Db(level, 0.5), -30.0);

    // A fresh chain, so no filter state left from the 8 kHz run affects the 100 Hz measurement.
    FilterChain pass(2880 * 2 * sizeof(float));
    ASSERT_EQ(pass.filter.SetFiltering(1000, 24000, 0, 0, 0).GetItem(), nullptr);
    ASSERT_EQ(pass.filter.Initialise(typeid(float), StereoInterleaved, 48000.0, 60.0).GetItem(), nullptr);
    // The low branch passes 100 Hz; the high branch at half the rate passes nothing; the mean halves it.
    for (double level : StereoLevels(pass, 100.0, 100.0, 100.0))
        EXPECT_NEAR(level, 0.25, 0.02);
}

TEST(AudioFilterManagerTest, EachChannelHasAFilterStateOfItsOwn)
{
    FilterChain chain(2880 * 2 * sizeof(float));
    ASSERT_EQ(chain.filter.SetFiltering(1000, 24000, 0, 0, 0).GetItem(), nullptr);
    ASSERT_EQ(chain.filter.Initialise(typeid(float), StereoInterleaved, 48000.0, 60.0).GetItem(), nullptr);
    // A 200 Hz tone on the left only. The left comes out at half level (0.25) by the same
    // averaging as the 100 Hz case.
    std::vector<double> const levels = StereoLevels(chain, 200.0, 0.0, 200.0);
    EXPECT_NEAR(levels[0], 0.25, 0.02);
    // Any leak of the left channel's filter state into the right would show here as a non-zero
    // level.
    EXPECT_LT(levels[1], 1e-6) << "the silent right channel stays silent";
}

struct LayoutCase {
    AudioBuffersFormat format;
    bool isShort;
};

TEST(AudioFilterManagerTest, MonoBlocksAndSixteenBitPacketsAreFilteredOverEveryFrame)
{
    LayoutCase const cases[] = {
        {Mono, false}, {StereoBlocks, false}, {Mono, true}, {StereoInterleaved, true}};
    for (LayoutCase const& c : cases) {
        // Mono is the only single-channel layout among these cases.
        int const channels = c.format == Mono ? 1 : 2;
        size_t const frames = 960;
        size_t const sampleBytes = c.isShort ? 2 : 4;
        FilterChain chain(frames * channels * sampleBytes);
        ASSERT_EQ(chain.filter.SetFiltering(1000, 24000, 0, 0, 0).GetItem(), nullptr);
        std::type_index const type =
            c.isShort ? std::type_index(typeid(short)) : std::type_index(typeid(float));
        // At 16 kHz, 960 frames are 60 ms. The 24000 cut-off lies above half the rate and is held
        // there, as the last refusal test shows.
        ASSERT_EQ(chain.filter.Initialise(type, c.format, 16000.0, 60.0).GetItem(), nullptr);
        std::vector<double> last;
        for (size_t p = 0; p < 4; ++p) {
            std::vector<double> in(frames * channels);
            for (size_t i = 0; i < frames; ++i)
                for (int ch = 0; ch < channels; ++ch) {
                    // Interleaved puts frame i of channel ch at i × 2 + ch. Blocks put each
                    // channel's frames together at ch × frames + i; mono uses ch = 0.
                    size_t const at = c.format == StereoInterleaved ? i * 2 + ch : ch * frames + i;
                    in[at] = Sine(6000.0, 16000.0, p * frames + i);
                }
            if (c.isShort) {
                std::vector<short> packet(in.size());
                for (size_t i = 0; i < in.size(); ++i)
                    packet[i] = short(in[i] * 32767.0);
                std::vector<short> out = chain.Pass(packet);
                ASSERT_EQ(out.size(), packet.size());
                last.assign(out.begin(), out.end());
                for (double& v : last)
                    v /= 32768.0;
            } else {
                std::vector<float> packet(in.begin(), in.end());
                std::vector<float> out = chain.Pass(packet);
                ASSERT_EQ(out.size(), packet.size());
                last.assign(out.begin(), out.end());
            }
        }
        for (int ch = 0; ch < channels; ++ch) {
            bool const interleaved = c.format == StereoInterleaved;
            // Measures the second half of each channel's run: every other sample for interleaved,
            // a contiguous stretch inside the channel's block otherwise.
            testsupport::ToneFit const fit = testsupport::FitTone(
                last, 6000.0, 16000.0, interleaved ? frames / 2 : ch * frames + frames / 2,
                interleaved ? frames : ch * frames + frames, interleaved ? 2 : 1,
                interleaved ? size_t(ch) : 0);
            // The 6 kHz tone sits above the 1 kHz low-pass and below the high branch held at 8
            // kHz, so every layout must cut it by 30 dB.
            EXPECT_LE(Db(fit.amplitude, 0.5), -30.0)
                << int(c.format) << " short " << c.isShort << " ch " << ch;
        }
    }
}

TEST(AudioFilterManagerTest, WithoutFiltersPacketsPassUnchanged)
{
    FilterChain chain(960 * sizeof(float));
    // No SetFiltering before this, so Initialise builds no filters.
    ASSERT_EQ(chain.filter.Initialise(typeid(float), Mono, 16000.0, 60.0).GetItem(), nullptr);
    std::vector<float> in(960);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float(Sine(5000.0, 16000.0, i));
    // Exact equality: with filtering off the samples are not touched at all.
    EXPECT_EQ(chain.Pass(in), in);
    // Armed after Initialise: no effect until the next one.
    ASSERT_EQ(chain.filter.SetFiltering(1000, 8000, 0, 0, 0).GetItem(), nullptr);
    EXPECT_TRUE(chain.filter.FilteringOn());
    EXPECT_EQ(chain.Pass(in), in);
    ASSERT_EQ(chain.filter.Initialise(typeid(float), Mono, 16000.0, 60.0).GetItem(), nullptr);
    EXPECT_NE(chain.Pass(in), in);
    // Unlike arming, turning filtering off acts at once with no new Initialise.
    chain.filter.SetFilteringOff();
    EXPECT_FALSE(chain.filter.FilteringOn());
    EXPECT_EQ(chain.Pass(in), in);
}

struct RefusedSweep {
    int low, high, sweepStart, sweepEnd, cycle;
};

TEST(AudioFilterManagerTest, SweepsThatCannotRiseOrHaveNoCycleAreRefused)
{
    // The refused cases are: low equal to high, low above high, sweep start equal to end, start
    // above end, and a sweep with a cycle of 0.
    RefusedSweep const cases[] = {
        {2000, 2000, 100, 400, 4}, {3000, 2000, 100, 400, 4}, {200, 2000, 400, 400, 4},
        {200, 2000, 500, 400, 4},  {200, 2000, 100, 400, 0},
    };
    for (RefusedSweep const& c : cases) {
        AudioCrossoverFilterManager filter;
        EXPECT_NE(filter.SetFiltering(c.low, c.high, c.sweepStart, c.sweepEnd, c.cycle).GetItem(), nullptr)
            << c.low << " " << c.sweepStart << " " << c.cycle;
        // A refused setting leaves filtering off rather than half set.
        EXPECT_FALSE(filter.FilteringOn());
    }
    // Steps shorter than a millisecond: half-millisecond packets give 1000 steps a second.
    AudioCrossoverFilterManager filter;
    ASSERT_EQ(filter.SetFiltering(200, 2000, 100, 400, 1).GetItem(), nullptr);
    // Here SetFiltering is accepted but Initialise refuses it.
    EXPECT_NE(filter.Initialise(typeid(float), Mono, 48000.0, 0.5).GetItem(), nullptr);
    // Fixed cut-offs beyond half the rate are held there, not refused.
    ASSERT_EQ(filter.SetFiltering(0, 90000, 0, 0, 0).GetItem(), nullptr);
    EXPECT_EQ(filter.Initialise(typeid(float), Mono, 48000.0, 60.0).GetItem(), nullptr);
}

namespace {

// The time the filter reads, set by the test so the sweep position is chosen rather than waited
// for.
unsigned sweepClock = 0;
unsigned SweepClock(void*) { return sweepClock; }

} // namespace

TEST(AudioFilterManagerTest, TheLowPassCutOffSweepsUpAndDownWithTheClock)
{
    // Routes the library's millisecond count to SweepClock; the hook is removed again before the
    // checks.
    SetMillisecsCountHook(&SweepClock, nullptr);
    FilterChain chain(960 * sizeof(float));
    // The low-pass cut-off climbs from 200 Hz towards 4000 Hz in 2 s and comes down again; the
    // high-pass branch, swept near half the rate, passes little of a 2 kHz tone.
    ASSERT_EQ(chain.filter.SetFiltering(200, 4000, 7000, 7900, 4).GetItem(), nullptr);
    ASSERT_EQ(chain.filter.Initialise(typeid(float), Mono, 16000.0, 60.0).GetItem(), nullptr);
    // Sets the clock, passes three packets of a 2 kHz tone and fits the second half of the last
    // packet.
    auto const levelAt = [&](unsigned ms) {
        sweepClock = ms;
        std::vector<double> last;
        for (size_t p = 0; p < 3; ++p) {
            std::vector<float> in(960);
            for (size_t i = 0; i < in.size(); ++i)
                in[i] = float(Sine(2000.0, 16000.0, p * 960 + i));
            std::vector<float> out = chain.Pass(in);
            last.assign(out.begin(), out.end());
        }
        return testsupport::FitTone(last, 2000.0, 16000.0, 480, 960).amplitude;
    };
    // At 0 ms the cut-off is near 200 Hz, at 1990 ms near 4000 Hz, and at 3990 ms near 200 Hz
    // again.
    double const bottom = levelAt(0);
    double const top = levelAt(1990);
    double const down = levelAt(3990);
    SetMillisecsCountHook(nullptr, nullptr);
    EXPECT_LT(Db(bottom, 0.5), -20.0);
    // −9 dB is about 0.177 amplitude; half the tone, 0.25, is −6 dB.
    EXPECT_GT(Db(top, 0.5), -9.0) << "the low-pass branch passes half the tone at the top";
    EXPECT_LT(Db(down, 0.5), -20.0);
}

TEST(AudioFilterManagerTest, SettingsChangedWhilePacketsFlowAreSwappedSafely)
{
    FilterChain chain(2880 * 2 * sizeof(float));
    ASSERT_EQ(chain.filter.SetFiltering(1000, 24000, 0, 0, 0).GetItem(), nullptr);
    ASSERT_EQ(chain.filter.Initialise(typeid(float), StereoInterleaved, 48000.0, 60.0).GetItem(), nullptr);
    std::atomic<bool> done{false};
    std::thread changer([&] {
        // Bounded at 2000 rounds so the thread ends even if the main loop finishes first.
        for (int i = 0; !done.load() && i < 2000; ++i) {
            // Cut-offs cycle through 500 to 1100 Hz and the sweep start alternates between 0 and
            // 1000. Every fifth round also turns filtering off.
            chain.filter.SetFiltering(500 + i % 7 * 100, 20000, i % 2 ? 1000 : 0, 2000, 2);
            // The filters anew, the rings untouched.
            chain.filter.AudioFilterManager::Initialise(typeid(float), StereoInterleaved, 48000.0, 60.0);
            if (i % 5 == 0)
                chain.filter.SetFilteringOff();
        }
    });
    std::vector<float> in(2880 * 2, 0.5f);
    int passed = 0;
    // Every one of the 300 packets must come out at full length while settings change underneath.
    for (int i = 0; i < 300; ++i)
        passed += chain.Pass(in).size() == in.size() ? 1 : 0;
    done = true;
    changer.join();
    EXPECT_EQ(passed, 300);
}
