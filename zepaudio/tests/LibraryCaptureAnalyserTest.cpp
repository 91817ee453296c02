// The library's capture analyser: packet levels, the faded lead-in and the two silence watches.
#include "zepaudio/LibraryCaptureAnalyser.h"

#include <zeputil/SystemHelpers.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

using namespace ZEP;
using namespace ZEP::zepaudio;

namespace {

std::atomic<unsigned> clockMs{1000};
unsigned Clock(void*) { return clockMs.load(); }

class Source : public ExternalPushLink {
public:
    void Write(float value)
    {
        unsigned char** slot = BeginWrite();
        ASSERT_NE(slot, nullptr);
        auto* samples = reinterpret_cast<float*>(*slot);
        std::fill(samples, samples + 960, value);
        EndWrite();
    }

protected:
    void Process() override {}
};

// Source → analyser on the writer's thread, 960-sample float mono packets at 16 kHz.
class AnalyserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetMillisecsCountHook(&Clock, nullptr);
        source.GetBuffers().SetProperties(16, 960 * sizeof(float));
        analyser.LinkToPreceeding(&source);
        analyser.CoupleToPredecessor();
    }
    void TearDown() override { SetMillisecsCountHook(nullptr, nullptr); }
    std::vector<float> Out()
    {
        std::vector<float> all;
        while (unsigned char** out = analyser.GetBuffers().BeginRead()) {
            auto const* samples = reinterpret_cast<float const*>(*out);
            all.insert(all.end(), samples, samples + 960);
            analyser.GetBuffers().EndRead();
        }
        return all;
    }
    // Quiet packets in, what comes out counted in passedSamples.
    void Silence(int packets)
    {
        for (int p = 0; p < packets; ++p) {
            source.Write(0.01f);
            passedSamples += Out().size();
        }
    }
    static void Count(void* counter) { ++*static_cast<int*>(counter); }

    size_t passedSamples = 0;

    Source source;
    CaptureAnalyser analyser;
};

} // namespace

TEST(LibraryCaptureAnalyserLevelTest, PeakLevelsArePercentOfFullScale)
{
    std::vector<short> const shorts = {100, -16384, 2000};
    EXPECT_DOUBLE_EQ(
        CaptureAnalyser::PacketLevel(reinterpret_cast<unsigned char const*>(shorts.data()), 6, typeid(short)),
        50.0);
    std::vector<float> const floats = {0.1f, -0.25f, 0.2f};
    EXPECT_DOUBLE_EQ(CaptureAnalyser::PacketLevel(reinterpret_cast<unsigned char const*>(floats.data()), 12,
                                                  typeid(float)),
                     25.0);
    EXPECT_EQ(CaptureAnalyser::PacketLevel(reinterpret_cast<unsigned char const*>(floats.data()), 12,
                                           typeid(double)),
              0.0);
}

TEST_F(AnalyserTest, TheLeadInIsFadedInOverAllHeldSamplesWhenSpeechBegins)
{
    int opened = 0;
    analyser.SetFlagOpeningSilence(10.0, 5000, &Count, &opened, true);
    analyser.Initialise(typeid(float), 16000.0, 1);
    for (int i = 0; i < 4; ++i)
        source.Write(0.05f);
    EXPECT_TRUE(Out().empty()) << "silence is held back";
    source.Write(0.5f);
    std::vector<float> const out = Out();
    ASSERT_EQ(out.size(), 5u * 960);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_NEAR(out[1920], 0.05f * 0.5f, 1e-6);
    EXPECT_NEAR(out[3839], 0.05f * 3839.0f / 3840.0f, 1e-6);
    EXPECT_NEAR(out[1] - out[0], 0.05f / 3840.0f, 1e-8);
    for (size_t i = 3840; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.5f) << "the packet that broke the silence is not faded";
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(analyser.State(), 1);
}

// Silence is counted in 60 ms packets, each stamped with its start. The packet that brings the
// opening callback is counted once, for both watches.
TEST_F(AnalyserTest, TheTrailingWatchStaysArmedAfterTheOpeningCallback)
{
    int opened = 0, trailed = 0;
    analyser.SetFlagOpeningSilence(10.0, 600, &Count, &opened, false);
    analyser.SetFlagTrailingSilence(10.0, 1200, &Count, &trailed);
    analyser.Initialise(typeid(float), 16000.0, 1);
    Silence(10);
    EXPECT_EQ(opened, 0);
    Silence(1); // 600 ms in
    EXPECT_EQ(opened, 1);
    Silence(9); // the last one 1140 ms in
    EXPECT_EQ(trailed, 0);
    source.Write(0.5f); // speech: the silence timing starts again
    Silence(20);
    EXPECT_EQ(trailed, 0);
    Silence(1); // 1200 ms after the speech
    EXPECT_EQ(trailed, 1);
    EXPECT_EQ(analyser.State(), 2);
    size_t const passed = passedSamples + Out().size();
    source.Write(0.5f);
    EXPECT_EQ(Out().size(), 0u) << "after the take everything is dropped";
    EXPECT_EQ(passed, 41u * 960) << "every packet until the take's end went on";
}

// A chain that stalls and then catches up judges the same sound alike: a stall of seconds between
// two silent packets brings no opening callback, and trailing silence taken in one burst, the
// clock standing still, ends the take after its own length of sound.
TEST_F(AnalyserTest, SilenceIsMeasuredInTheSoundNotOnTheClock)
{
    int opened = 0, trailed = 0;
    analyser.SetFlagOpeningSilence(10.0, 5000, &Count, &opened, false);
    analyser.SetFlagTrailingSilence(10.0, 3000, &Count, &trailed);
    analyser.Initialise(typeid(float), 16000.0, 1);
    for (int p = 0; p < 10; ++p) {
        if (p == 2)
            clockMs += 6000; // the chain's task did not run for six seconds
        Silence(1);
    }
    EXPECT_EQ(opened, 0);
    source.Write(0.5f);
    Out();
    ASSERT_EQ(analyser.State(), 1);
    int silent = 0;
    while (!trailed && silent < 200) {
        Silence(1);
        ++silent;
    }
    EXPECT_EQ(trailed, 1);
    // Each 60 ms packet is stamped with its start: the 51st is the first 3000 ms after the speech.
    EXPECT_EQ(silent, 51);
    EXPECT_EQ(opened, 0);
}
