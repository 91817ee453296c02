// Test-signal links: the generated samples, their timing, the writers by type and layout, the
// refusals, and the parallel variant's mean.
#include "zepaudio/AudioTestManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

using namespace ZEP;
using namespace ZEP::zepaudio;

namespace {

// Converts the degree values in which the expected sines are worked out into radians for std::sin.
constexpr double kPi = 3.14159265358979323846;

// Generates packets directly and records every frequency change with the sample it came at.
class Probe : public AudioCrossoverTestManager {
public:
    // One reported change: the new frequency, stamped with the value of produced at the moment of
    // the report.
    struct Change {
        double frequency;
        size_t sample;
    };
    // In Tone, produced during the call is the index of the sample being generated. In Samples, it
    // is the index of the first sample of the packet being written.
    void TestFrequencyChanged(double frequency) override { changes.push_back({frequency, produced}); }

    // The next packets' values as doubles, mono float unless initialised otherwise.
    std::vector<double> Samples(size_t packets)
    {
        std::vector<double> all;
        // Each pass fills one packet's bytes and reads them as floats. That matches only a manager
        // initialised with float samples.
        std::vector<unsigned char> buffer(PacketBytes());
        for (size_t p = 0; p < packets; ++p) {
            OverwriteWithTestData(buffer.data());
            auto const* samples = reinterpret_cast<float const*>(buffer.data());
            for (size_t i = 0; i < buffer.size() / sizeof(float); ++i)
                all.push_back(samples[i]);
            // produced moves on only after the packet is written, so every change reported while
            // writing it carries the packet's first index.
            produced += buffer.size() / sizeof(float);
        }
        return all;
    }
    // The generator's next samples one at a time, so that each change has its sample.
    std::vector<double> Tone(size_t count, bool sliding)
    {
        std::vector<double> all;
        // The generator functions are called here directly rather than through
        // OverwriteWithTestData, with lock held across the whole run.
        ZEP::TimedMutexLock hold(lock);
        // produced is incremented after push_back, so during each generate call it equals the
        // index that call's sample gets in the result.
        for (size_t i = 0; i < count; ++i, ++produced)
            all.push_back(sliding ? GenerateSlidingToneSample() : GenerateDistinctToneSample());
        return all;
    }
    std::vector<unsigned char> Packet(unsigned char fill)
    {
        // Prefilling with a known byte shows which bytes OverwriteWithTestData actually wrote, as
        // the silence test does with 0x55.
        std::vector<unsigned char> buffer(PacketBytes(), fill);
        OverwriteWithTestData(buffer.data());
        return buffer;
    }

    std::vector<Change> changes;
    size_t produced = 0;
};

// Builds the frequency table that the tone setters take, from a brace list.
SVArray<double, double> Tones(std::initializer_list<double> list)
{
    SVArray<double, double> tones;
    for (double f : list)
        tones.Add(f);
    return tones;
}

} // namespace

TEST(AudioTestManagerTest, SilenceWritesZerosOfEverySampleType)
{
    std::type_index const types[] = {typeid(float), typeid(short), typeid(int)};
    for (std::type_index type : types) {
        Probe probe;
        // A newly made manager is in Silence before any setter runs.
        EXPECT_EQ(probe.GetAudioTestMode(), Silence);
        // A null error item means Initialise succeeded.
        ASSERT_EQ(probe.Initialise(type, StereoBlocks, 16000.0, 60.0).GetItem(), nullptr);
        std::vector<unsigned char> const packet = probe.Packet(0x55);
        // 16000 Hz for 60 ms is 960 frames, and stereo doubles that to 1920 samples. At 2 bytes
        // for short and 4 for float and int, that is 3840 or 7680 bytes.
        ASSERT_EQ(packet.size(), 960u * 2 * (type == std::type_index(typeid(short)) ? 2 : 4));
        for (unsigned char byte : packet)
            ASSERT_EQ(byte, 0);
    }
}

TEST(AudioTestManagerTest, AOneKilohertzToneAt48kHzStartsAtSevenAndAHalfDegrees)
{
    Probe probe;
    // One 1000 Hz tone sounding 1000 ms with no gap, so one 2880-sample packet holds no change.
    ASSERT_EQ(probe.SetTestDistinctTones(Tones({1000.0}), 1000, 0).GetItem(), nullptr);
    ASSERT_EQ(probe.Initialise(typeid(float), Mono, 48000.0, 60.0).GetItem(), nullptr);
    std::vector<double> const v = probe.Samples(1);
    // At 48 kHz a 1 kHz tone advances 360 × 1000 / 48000 = 7.5° per sample, and the first sample
    // is already one step on, so sample i is sin((i + 1) × 7.5°). The 96 samples are two 48-sample
    // cycles.
    for (size_t i = 0; i < 96; ++i)
        EXPECT_NEAR(v[i], std::sin(double(i + 1) * 7.5 * kPi / 180.0), 1e-6) << i;
}

TEST(AudioTestManagerTest, DistinctTonesSoundInTurnWithGapsEndingAtZeroCrossings)
{
    Probe probe;
    // 440 Hz and 880 Hz in turn, each sounding 500 ms and followed by a 250 ms gap.
    ASSERT_EQ(probe.SetTestDistinctTones(Tones({440.0, 880.0}), 500, 250).GetItem(), nullptr);
    ASSERT_EQ(probe.Initialise(typeid(float), Mono, 48000.0, 60.0).GetItem(), nullptr);
    // At 48 samples per millisecond, 86400 samples cover 1800 ms, enough for two changes.
    std::vector<double> const v = probe.Tone(48 * 1800, false);
    auto const ms = [](size_t sample) { return double(sample) / 48.0; };
    // The first tone goes silent at the first new cycle after 500 ms, within one period.
    size_t firstSilent = 0;
    // Three zeros in a row mark the gap, since a single zero can also be a sample of the sine.
    for (size_t i = 1; i < v.size() && !firstSilent; ++i)
        if (v[i] == 0.0 && v[i + 1] == 0.0 && v[i + 2] == 0.0)
            firstSilent = i;
    EXPECT_GT(ms(firstSilent), 500.0);
    // The 440 Hz tone runs on to the end of its current cycle, at most 1000 / 440 ≈ 2.27 ms past
    // 500 ms, with 0.1 ms of slack.
    EXPECT_LT(ms(firstSilent), 500.0 + 1000.0 / 440.0 + 0.1);
    ASSERT_GE(probe.changes.size(), 2u);
    EXPECT_EQ(probe.changes[0].frequency, 880.0);
    // The next tone comes at 500 + 250 = 750 ms, sample 36000. That is counted from the nominal
    // end of the first tone, not from where its silence began; 0.05 ms is about 2.4 samples.
    EXPECT_NEAR(ms(probe.changes[0].sample), 750.0, 0.05);
    size_t const start = probe.changes[0].sample;
    for (size_t i = firstSilent; i < start; ++i)
        ASSERT_EQ(v[i], 0.0) << "the gap is silent";
    // A tone that comes in through a change starts at phase 0. Its next sample is one 360 × 880 /
    // 48000 = 6.6° step on.
    EXPECT_EQ(v[start], 0.0) << "phase 0";
    EXPECT_NEAR(v[start + 1], std::sin(360.0 * 880.0 / 48000.0 * kPi / 180.0), 1e-6);
    EXPECT_EQ(probe.changes[1].frequency, 440.0) << "the table starts again";
    // 750 + 500 + 250 = 1500 ms, and the two-entry table wraps back to 440 Hz.
    EXPECT_NEAR(ms(probe.changes[1].sample), 1500.0, 0.05);
}

TEST(AudioTestManagerTest, TheSlidingToneClimbsTheTableAndComesDownAtZeroCrossings)
{
    Probe probe;
    ASSERT_EQ(probe.SetTestSlidingToneCycle(256.0, 512.0, 1).GetItem(), nullptr);
    ASSERT_EQ(probe.Initialise(typeid(float), Mono, 48000.0, 60.0).GetItem(), nullptr);
    // 48 × 1200 samples cover 1200 ms.
    std::vector<double> const v = probe.Tone(48 * 1200, true);
    std::vector<double> const table = {256.0, 280.5, 307.4, 336.9, 369.2, 404.5, 443.3, 485.8};
    // From entry 0 the tone climbs to entry 7 and comes back to 0, giving 14 changes. The range's
    // 512 Hz top never appears as a step.
    size_t const order[] = {1, 2, 3, 4, 5, 6, 7, 6, 5, 4, 3, 2, 1, 0};
    ASSERT_GE(probe.changes.size(), 14u);
    for (size_t k = 0; k < 14; ++k) {
        EXPECT_NEAR(probe.changes[k].frequency, table[order[k]], 0.06) << k;
        // Each change lands on a sample of value 0, the start of a new cycle at the new frequency.
        EXPECT_EQ(v[probe.changes[k].sample], 0.0) << "changes at a new cycle";
    }
    // changes[6] is the arrival at the top entry, 485.8 Hz.
    EXPECT_GE(double(probe.changes[6].sample) / 48.0, 420.0);
    EXPECT_LT(double(probe.changes[6].sample) / 48.0, 425.0);
}

TEST(AudioTestManagerTest, WhiteNoiseStaysWithinFullScaleInSteps)
{
    Probe probe;
    probe.SetTestWhiteNoise();
    ASSERT_EQ(probe.Initialise(typeid(float), Mono, 48000.0, 60.0).GetItem(), nullptr);
    // Both extremes start at 0, so the final checks need the noise itself to reach past -0.9 and
    // past 0.9.
    double lowest = 0.0, highest = 0.0;
    for (double value : probe.Samples(50)) {
        ASSERT_GE(value, -1.0);
        ASSERT_LE(value, 1.0);
        // Every value is a whole multiple of 1/10000.
        EXPECT_NEAR(value * 10000.0, std::round(value * 10000.0), 1e-3);
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    EXPECT_LT(lowest, -0.9);
    EXPECT_GT(highest, 0.9);
}

TEST(AudioTestManagerTest, FullScaleSixteenBitIsHeldAt32767InBothSamplesOfAFrame)
{
    // Two 16-bit stereo layouts and one 32-bit mono layout, each given the same full-scale 1 kHz
    // tone.
    struct Case {
        std::type_index type;
        AudioBuffersFormat format;
    } const cases[] = {
        {typeid(short), StereoInterleaved}, {typeid(short), StereoBlocks}, {typeid(int), Mono}};
    for (Case const& c : cases) {
        Probe probe;
        ASSERT_EQ(probe.SetTestDistinctTones(Tones({1000.0}), 1000, 0).GetItem(), nullptr);
        ASSERT_EQ(probe.Initialise(c.type, c.format, 48000.0, 60.0).GetItem(), nullptr);
        std::vector<unsigned char> const packet = probe.Packet(0);
        auto const value = [&](size_t frame, int channel) -> int {
            if (c.type == std::type_index(typeid(int)))
                return reinterpret_cast<int const*>(packet.data())[frame];
            auto const* s = reinterpret_cast<short const*>(packet.data());
            // Interleaved stereo puts frame f of channel c at 2f + c. Block stereo stores channel
            // 0's 2880 frames (60 ms at 48 kHz) and then channel 1's, so channel c starts at c ×
            // 2880.
            return c.format == StereoInterleaved ? s[2 * frame + channel] : s[channel * 2880 + frame];
        };
        // Frame 11 is the sine's peak at 90 degrees, frame 35 its trough.
        EXPECT_EQ(value(11, 0), 32767);
        // The peak maps to 32767 but the trough to -32768, and the 32-bit mono case holds these
        // same values.
        EXPECT_EQ(value(35, 0), -32768);
        if (c.format != Mono) {
            // Every frame carries the same sample in both channels.
            for (size_t frame = 0; frame < 2880; ++frame)
                ASSERT_EQ(value(frame, 0), value(frame, 1)) << frame;
        }
    }
}

TEST(AudioTestManagerTest, SignalsThatCannotBeMadeAreRefusedAndChangeNothing)
{
    Probe probe;
    probe.SetTestWhiteNoise();
    // Refused here: an empty table, a zero tone length, a negative tone length, and sliding ranges
    // whose low end is above or equal to the high end.
    EXPECT_NE(probe.SetTestDistinctTones(SVArray<double, double>(), 500, 250).GetItem(), nullptr);
    EXPECT_NE(probe.SetTestDistinctTones(Tones({440.0}), 0, 0).GetItem(), nullptr);
    EXPECT_NE(probe.SetTestDistinctTones(Tones({440.0}), -10, 5).GetItem(), nullptr);
    EXPECT_NE(probe.SetTestSlidingToneCycle(512.0, 256.0, 1).GetItem(), nullptr);
    EXPECT_NE(probe.SetTestSlidingToneCycle(512.0, 512.0, 1).GetItem(), nullptr);
    // None of the refused settings replaced the white noise set first.
    EXPECT_EQ(probe.GetAudioTestMode(), WhiteNoise);
    // Initialise refuses a zero sample rate and a zero packet length.
    EXPECT_NE(probe.Initialise(typeid(float), Mono, 0.0, 60.0).GetItem(), nullptr);
    EXPECT_NE(probe.Initialise(typeid(float), Mono, 48000.0, 0.0).GetItem(), nullptr);
}

namespace {

// A head link with nothing to process; the test writes packets straight into its buffers.
class Entry : public ExternalPushLink {
protected:
    void Process() override {}
};

// A parallel link whose output the test writes.
class Parallel : public InternalPushLink {
public:
    // Slots of 960 floats, one 60 ms mono packet at the 16 kHz the mixer is initialised with.
    Parallel() { GetBuffers().SetProperties(8, 960 * sizeof(float)); }
    void Put(float value)
    {
        unsigned char** out = GetBuffers().BeginWrite();
        ASSERT_NE(out, nullptr);
        std::fill(reinterpret_cast<float*>(*out), reinterpret_cast<float*>(*out) + 960, value);
        GetBuffers().EndWrite();
    }

protected:
    void Process() override {}
};

class Mixer : public AudioParallelPushTestManager {
public:
    // Runs the provisional pass and then the amalgamation. After both, the mixer's buffer holds
    // the mean that the test checks.
    void Mix()
    {
        ProvisionalProcess();
        AmalgamateParallelProcessingResults();
    }
};

} // namespace

TEST(AudioTestManagerTest, TheParallelVariantGivesTheMeanOfItsInputs)
{
    Entry entry;
    entry.GetBuffers().SetProperties(8, 960 * sizeof(float));
    Mixer mixer;
    entry.LinkToFollowing(&mixer);
    Parallel one, two;
    mixer.AddParallelLink(&one);
    mixer.AddParallelLink(&two);
    ASSERT_EQ(mixer.Initialise(typeid(float), Mono, 16000.0, 60.0).GetItem(), nullptr);
    // Two rounds, so the second mean must come from fresh packets: (0.9 + 0.3 - 0.6) / 3 = 0.2,
    // then (0 + 0.3 - 0.6) / 3 = -0.1.
    for (float in : {0.9f, 0.0f}) {
        unsigned char** slot = entry.BeginWrite();
        ASSERT_NE(slot, nullptr);
        std::fill(reinterpret_cast<float*>(*slot), reinterpret_cast<float*>(*slot) + 960, in);
        entry.GetBuffers().EndWrite();
        one.Put(0.3f);
        two.Put(-0.6f);
        mixer.Mix();
        // The mixed packet sits in the slot the mixer is still writing, read through ForOverWrite
        // before the EndWrite below.
        auto const* out = reinterpret_cast<float const*>(mixer.GetBuffers().ForOverWrite());
        // The mean is over three inputs: the entry's packet and the packets of the two parallel
        // links.
        for (size_t i = 0; i < 960; ++i)
            ASSERT_NEAR(out[i], (in + 0.3f - 0.6f) / 3.0f, 1e-6) << i;
        EXPECT_FALSE(one.GetBuffers().TestRead()) << "the parallel output was taken";
        // Ending the entry's read and the mixer's write frees both slots for the next round.
        entry.GetBuffers().ForceEndRead();
        mixer.GetBuffers().EndWrite();
    }
    // one and two are destroyed before mixer, so they are unlinked first.
    mixer.RemoveParallelLinks();
}

TEST(AudioTestManagerTest, SettingsChangedWhilePacketsAreMadeAreSwappedSafely)
{
    Probe probe;
    // 48000 Hz for 20 ms is 960 frames of 16-bit stereo, 3840 bytes a packet.
    ASSERT_EQ(probe.Initialise(typeid(short), StereoInterleaved, 48000.0, 20.0).GetItem(), nullptr);
    std::atomic<bool> done{false};
    std::thread changer([&] {
        // Up to 3000 changes cycling through four kinds of setting, stopped early once the packets
        // are done. The setters' results are ignored.
        for (int i = 0; !done.load() && i < 3000; ++i) {
            switch (i % 4) {
            case 0:
                probe.SetTestDistinctTones(Tones({440.0 + i, 880.0, 1200.0}), 5, 5);
                break;
            case 1:
                probe.SetTestSlidingToneCycle(100.0, 4000.0 + i, 1);
                break;
            case 2:
                probe.SetTestDistinctTones(Tones({300.0}), 1, 0);
                break;
            default:
                probe.SetTestWhiteNoise();
            }
        }
    });
    // Every packet made while the settings change keeps the size fixed by Initialise.
    for (int i = 0; i < 400; ++i) {
        std::vector<unsigned char> const packet = probe.Packet(0);
        ASSERT_EQ(packet.size(), 960u * 2 * sizeof(short));
    }
    done = true;
    changer.join();
}
