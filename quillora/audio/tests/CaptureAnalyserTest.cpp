// The capture analyser fed 60 ms packets directly, on the test's thread, with a clock the test
// moves on by one packet each time, or not at all, as a chain catching up does.
#include "audio/CaptureAnalyser.h"

#include "support/ChainEnds.h"
#include "support/SpeechSamples.h"

#include <platform/voice/VoiceDetector.h>
#include <testsupport/AllocationCounter.h>
#include <zepgen/String.h>
#include <zeputil/SystemHelpers.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace ZEP;

namespace {

constexpr size_t packet = CaptureAnalyser::packetFrames;
constexpr size_t sub = CaptureAnalyser::subFrameSamples;

unsigned clockMs = 0;
unsigned ReadClock(void*) { return clockMs; }

audiotest::PacketSink* theSink = nullptr;

struct Calls {
    int count = 0;
    unsigned at = 0;
    size_t passed = 0; // packets the sink had been given
};
void Called(void* arg)
{
    Calls* calls = static_cast<Calls*>(arg);
    ++calls->count;
    calls->at = clockMs;
    calls->passed = theSink->Count();
}

// The sentence's 20 ms frames that the detector calls voiced and that are loud.
std::vector<std::vector<int16_t>> VoicedFrames()
{
    static std::vector<std::vector<int16_t>> frames = [] {
        std::vector<int16_t> const speech = audiotest::SpeakAt16k("Hello there, how are you today?");
        platform::voice::VoiceDetector* detector = platform::voice::NewVoiceDetector();
        platform::voice::SetVoiceDetectorMode(detector, 1);
        std::vector<std::vector<int16_t>> out;
        for (size_t at = 0; at + sub <= speech.size(); at += sub)
            if (platform::voice::ProcessVoiceFrame(detector, speech.data() + at, sub) == 1 &&
                audiotest::Rms(speech.data() + at, sub) > 3000)
                out.emplace_back(speech.begin() + at, speech.begin() + at + sub);
        platform::voice::FreeVoiceDetector(detector);
        return out;
    }();
    return frames;
}

class CaptureAnalyserTest : public ::testing::Test {
protected:
    CaptureAnalyserTest()
    {
        clockMs = 0;
        SetMillisecsCountHook(&ReadClock, nullptr);
        source.LinkToFollowing(&analyser);
        analyser.LinkToFollowing(&sink);
        analyser.CoupleToPredecessor();
        theSink = &sink;
    }
    ~CaptureAnalyserTest() override { SetMillisecsCountHook(nullptr, nullptr); }

    // One packet in; the clock then moves on by its 60 ms.
    void Feed(std::vector<int16_t> const& samples)
    {
        ASSERT_TRUE(source.Push(samples));
        analyser.PushProcess();
        clockMs += 60;
    }
    void FeedNoise(int packets, double level = 100)
    {
        for (int p = 0; p < packets; ++p)
            Feed(audiotest::NoiseAt(packet, level, unsigned(seed++)));
    }
    // A packet of noise whose first voiced sub-frames are taken from the sentence.
    std::vector<int16_t> SpeechPacket(int voicedSubFrames, double scale = 1.0, double noise = 100)
    {
        std::vector<int16_t> p = audiotest::NoiseAt(packet, noise, unsigned(seed++));
        auto const frames = VoicedFrames();
        for (int f = 0; f < voicedSubFrames; ++f) {
            auto const& voiced = frames[size_t(next++) % frames.size()];
            for (size_t i = 0; i < sub; ++i)
                p[f * sub + i] = static_cast<int16_t>(
                    std::max(-32767.0, std::min(32767.0, voiced[i] * scale + p[f * sub + i])));
        }
        return p;
    }
    void Start(bool leadIn, unsigned openingMs, unsigned trailingMs)
    {
        analyser.ResetCaptureAnalysisSettings();
        if (openingMs)
            analyser.SetFlagOpeningSilence(openingMs, &Called, &opening, leadIn);
        if (trailingMs)
            analyser.SetFlagTrailingSilence(trailingMs, &Called, &trailing);
        ASSERT_EQ(analyser.Initialise(typeid(short), 16000.0, 1).GetItem(), nullptr);
    }

    audiotest::PacketSource source{16, packet * 2};
    CaptureAnalyser analyser;
    audiotest::PacketSink sink;
    Calls opening, trailing;
    int seed = 1;
    int next = 0;
};

// Takes the packets the analyser passes on and lets them go, allocating nothing.
class Drain : public ChainLink {
public:
    void PushProcess() override
    {
        RotatingFixedBuffers& ring = GetPreceeding()->GetBuffers();
        while (ring.TestRead()) {
            ++packets;
            ring.EndRead();
        }
    }
    void StopLinkedProcessing() override {}
    size_t packets = 0;

protected:
    void Process() override {}
};

} // namespace

TEST_F(CaptureAnalyserTest, TheFirstTwoPacketsNeverRaiseTheNoiseFloor)
{
    Start(true, 60000, 3000);
    Feed(audiotest::NoiseAt(packet, 5000, 1));
    Feed(audiotest::NoiseAt(packet, 5000, 2));
    FeedNoise(6, 100);
    EXPECT_GT(analyser.NoiseFloor(), 50.0);
    EXPECT_LT(analyser.NoiseFloor(), 200.0);
}

TEST_F(CaptureAnalyserTest, TwoOfThreeSubFramesMustBeVoicedAndLoud)
{
    Start(true, 60000, 3000);
    FeedNoise(8);
    ASSERT_EQ(analyser.State(), 0);
    for (int p = 0; p < 5; ++p)
        Feed(SpeechPacket(1));
    EXPECT_EQ(analyser.State(), 0);
    Feed(SpeechPacket(2));
    EXPECT_EQ(analyser.State(), 1);
}

TEST_F(CaptureAnalyserTest, VoicedSpeechBelowThreeTimesTheFloorIsNotSpeech)
{
    Start(true, 60000, 3000);
    FeedNoise(8, 1500); // a noisy room
    ASSERT_GT(analyser.NoiseFloor(), 1000.0);
    // Quiet speech in the noise: voiced, but not three times louder than the room.
    for (int p = 0; p < 5; ++p)
        Feed(SpeechPacket(3, 0.25, 1500));
    EXPECT_EQ(analyser.State(), 0);
    Feed(SpeechPacket(3, 3.0, 1500));
    Feed(SpeechPacket(3, 3.0, 1500));
    EXPECT_EQ(analyser.State(), 1);
}

TEST_F(CaptureAnalyserTest, TheLeadInPassesTheNewestEightPacketsOldestFirst)
{
    Start(true, 60000, 3000);
    std::vector<std::vector<int16_t>> fed;
    for (int p = 0; p < 20; ++p) {
        fed.push_back(audiotest::NoiseAt(packet, 100, unsigned(1000 + p)));
        Feed(fed.back());
    }
    EXPECT_EQ(sink.Count(), 0u);
    Feed(SpeechPacket(3));
    ASSERT_EQ(analyser.State(), 1);
    auto const passed = sink.Packets();
    ASSERT_EQ(passed.size(), 9u); // the lead-in and the speech packet
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(std::memcmp(passed[i].data(), fed[12 + i].data(), packet * 2), 0) << i;
    EXPECT_EQ(analyser.LeadInSamples(), 8u * 960u);
}

TEST_F(CaptureAnalyserTest, NobodySpeaksTheOpeningCallbackComesAt5000MsWithNothingPassed)
{
    Start(true, 5000, 3000);
    while (!opening.count && clockMs < 10000)
        FeedNoise(1);
    EXPECT_EQ(opening.count, 1);
    // Timed from the first packet, which the clock stamps 0 ms: the first packet at or after
    // 5000 ms is the one at 5040.
    EXPECT_EQ(opening.at, 5040u);
    EXPECT_EQ(opening.passed, 0u);
    // The take then runs on: later packets go to the sink, and the trailing watch is off.
    FeedNoise(100);
    EXPECT_EQ(trailing.count, 0);
    EXPECT_EQ(opening.count, 1);
    EXPECT_GE(sink.Count(), 100u);
}

TEST_F(CaptureAnalyserTest, TheTrailingCallbackComesOnceAndNothingReachesTheSinkAfterIt)
{
    Start(true, 5000, 3000);
    FeedNoise(10);
    for (int p = 0; p < 10; ++p)
        Feed(SpeechPacket(3));
    ASSERT_EQ(analyser.State(), 1);
    unsigned const lastSpeech = clockMs - 60;
    while (!trailing.count && clockMs < 20000)
        FeedNoise(1);
    ASSERT_EQ(trailing.count, 1);
    EXPECT_EQ(trailing.at, lastSpeech + 60 + 3000);
    size_t const passed = sink.Count();
    FeedNoise(20);
    for (int p = 0; p < 5; ++p)
        Feed(SpeechPacket(3));
    EXPECT_EQ(sink.Count(), passed);
    EXPECT_EQ(trailing.count, 1);
    EXPECT_EQ(opening.count, 0);
}

// A chain that falls behind and then catches up judges silence by the sound it is given: a stall
// of seconds between two packets brings no opening callback, and packets taken in one burst bring
// the trailing callback after the same silence as packets taken as they come.
TEST_F(CaptureAnalyserTest, SilenceIsMeasuredInTheSoundNotOnTheClock)
{
    Start(true, 5000, 3000);
    FeedNoise(2);
    clockMs += 6000; // the chain's task did not run for six seconds
    FeedNoise(8);
    EXPECT_EQ(opening.count, 0);
    for (int p = 0; p < 10; ++p)
        Feed(SpeechPacket(3));
    ASSERT_EQ(analyser.State(), 1);
    // The silence after the speech comes at once, the clock standing still.
    int silent = 0;
    while (!trailing.count && silent < 200) {
        ASSERT_TRUE(source.Push(audiotest::NoiseAt(packet, 100, unsigned(seed++))));
        analyser.PushProcess();
        ++silent;
    }
    EXPECT_EQ(trailing.count, 1);
    // Stamped with its start, the 51st silent packet is the first 3000 ms after the last speech.
    EXPECT_EQ(silent, 51);
    EXPECT_EQ(opening.count, 0);
}

TEST_F(CaptureAnalyserTest, FormatsOtherThan960FramesOfMono16kShortsAreRefused)
{
    struct Case {
        char const* name;
        std::type_index type;
        double rate;
        int channels;
        size_t bytes;
    } const cases[] = {
        {"stereo", typeid(short), 16000.0, 2, packet * 4},
        {"48 kHz", typeid(short), 48000.0, 1, packet * 2},
        {"float", typeid(float), 16000.0, 1, packet * 4},
        {"20 ms packets", typeid(short), 16000.0, 1, 320 * 2},
        {"odd packets", typeid(short), 16000.0, 1, 1001},
    };
    for (Case const& c : cases) {
        audiotest::PacketSource odd(16, c.bytes);
        odd.LinkToFollowing(&analyser);
        analyser.ResetCaptureAnalysisSettings();
        ZEP::SafeItem<ErrorInfo> error = analyser.Initialise(c.type, c.rate, c.channels);
        ASSERT_NE(error.GetItem(), nullptr) << c.name;
        EXPECT_NE(ToStdUTF8(error.GetItem()->Text()).find("960 frames of 16-bit mono"), std::string::npos);
        for (int p = 0; p < 20; ++p) {
            ASSERT_TRUE(odd.Push(std::vector<unsigned char>(c.bytes, 0x7f))) << c.name;
            analyser.PushProcess();
        }
        EXPECT_EQ(sink.Count(), 0u) << c.name;
        EXPECT_FALSE(odd.GetBuffers().TestRead()) << c.name;
    }
}

TEST_F(CaptureAnalyserTest, PacketsAllocateNothingOnceATakeHasBegunEvenWithTheDenoiserOn)
{
    Drain drain;
    analyser.LinkToFollowing(&drain);
    analyser.Preprocessing().SetDenoiser(true);
    Start(true, 5000, 3000);
    ASSERT_TRUE(analyser.Preprocessing().DenoiserOn());
    std::vector<std::vector<int16_t>> sound;
    for (int p = 0; p < 20; ++p)
        sound.push_back(audiotest::NoiseAt(packet, 100, unsigned(p)));
    for (int p = 0; p < 20; ++p)
        sound.push_back(SpeechPacket(3));
    for (int p = 0; p < 80; ++p)
        sound.push_back(audiotest::NoiseAt(packet, 100, unsigned(100 + p)));
    std::atomic<long> allocations{0};
    {
        testsupport::CountAllocations count(allocations);
        for (auto const& packetSamples : sound)
            Feed(packetSamples);
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(trailing.count, 1); // the whole take ran: lead-in, speech, trailing silence
    EXPECT_GT(drain.packets, 20u);
}
