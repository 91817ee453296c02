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
    static void Count(void* counter) { ++*static_cast<int*>(counter); }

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

TEST_F(AnalyserTest, TheTrailingWatchStaysArmedAfterTheOpeningCallback)
{
    int opened = 0, trailed = 0;
    analyser.SetFlagOpeningSilence(10.0, 1000, &Count, &opened, false);
    analyser.SetFlagTrailingSilence(10.0, 2000, &Count, &trailed);
    analyser.Initialise(typeid(float), 16000.0, 1);
    source.Write(0.01f);
    clockMs += 1000;
    source.Write(0.01f);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(trailed, 0);
    source.Write(0.5f); // speech: the silence timing starts again
    clockMs += 1500;
    source.Write(0.01f);
    EXPECT_EQ(trailed, 0);
    clockMs += 2000;
    source.Write(0.01f);
    EXPECT_EQ(trailed, 1);
    EXPECT_EQ(analyser.State(), 2);
    size_t const passed = Out().size();
    source.Write(0.5f);
    EXPECT_EQ(Out().size(), 0u) << "after the take everything is dropped";
    EXPECT_GT(passed, 0u);
}
