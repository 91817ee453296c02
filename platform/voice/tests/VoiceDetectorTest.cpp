// The voice detector layer: its refusals and its answer for silence and for a steady hum.
#include "platform/voice/VoiceDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace platform::voice;

namespace {

// Owns one detector for a test's scope and frees it on exit, even when an assertion returns early.
// FreeVoiceDetector accepts null, so a failed creation is covered too.
struct Detector {
    Detector()
        : detector(NewVoiceDetector())
    {
    }
    ~Detector() { FreeVoiceDetector(detector); }
    VoiceDetector* detector;
};

} // namespace

// Each case resets the detector, then sets the rate and mode and processes a silent frame. 160,
// 320 and 480 samples are 10, 20 and 30 ms at 16000 Hz, and 240 is 30 ms at 8000 Hz. 321 and 960
// (60 ms) match no allowed length. A refused rate leaves the 16000 Hz set by the reset, so 320
// samples still succeed.
TEST(VoiceDetectorTest, RefusesRatesModesAndFrameLengthsItDoesNotHandle)
{
    Detector d;
    ASSERT_NE(d.detector, nullptr);
    std::vector<int16_t> const frame(960, 0);
    struct Case {
        int rate;
        int mode;
        size_t length;
        int rateResult, modeResult, processResult;
    } const cases[] = {
        {16000, 1, 320, 0, 0, 0},  {16000, 3, 160, 0, 0, 0},  {16000, 0, 480, 0, 0, 0},
        {8000, 2, 240, 0, 0, 0},   {16000, 1, 321, 0, 0, -1}, {16000, 1, 960, 0, 0, -1},
        {22050, 1, 320, -1, 0, 0}, {16000, 4, 320, 0, -1, 0}, {16000, -1, 320, 0, -1, 0},
    };
    for (Case const& c : cases) {
        ASSERT_EQ(ResetVoiceDetector(d.detector), 0);
        EXPECT_EQ(SetVoiceDetectorRate(d.detector, c.rate), c.rateResult) << c.rate;
        EXPECT_EQ(SetVoiceDetectorMode(d.detector, c.mode), c.modeResult) << c.mode;
        EXPECT_EQ(ProcessVoiceFrame(d.detector, frame.data(), c.length), c.processResult)
            << c.rate << " Hz, " << c.length << " samples";
    }
}

// Every function checks for null before using its argument, and freeing null does nothing.
TEST(VoiceDetectorTest, NullDetectorOrSamplesAreErrors)
{
    int16_t samples[320] = {};
    EXPECT_EQ(ResetVoiceDetector(nullptr), -1);
    EXPECT_EQ(SetVoiceDetectorRate(nullptr, 16000), -1);
    EXPECT_EQ(SetVoiceDetectorMode(nullptr, 1), -1);
    EXPECT_EQ(ProcessVoiceFrame(nullptr, samples, 320), -1);
    Detector d;
    EXPECT_EQ(ProcessVoiceFrame(d.detector, nullptr, 320), -1);
    FreeVoiceDetector(nullptr);
}

TEST(VoiceDetectorTest, ALoudVowelLikeSoundIsVoicedAndSilenceIsNot)
{
    Detector d;
    ASSERT_EQ(SetVoiceDetectorRate(d.detector, 16000), 0);
    ASSERT_EQ(SetVoiceDetectorMode(d.detector, 1), 0);
    // A 150 Hz buzz with strong harmonics near 700 and 1200 Hz, like a held vowel.
    std::vector<int16_t> vowel(16000);
    for (size_t i = 0; i < vowel.size(); ++i) {
        double v = 0;
        for (int h = 1; h <= 20; ++h) {
            double const f = 150.0 * h;
            double const weight = std::exp(-std::pow((f - 700) / 200, 2)) +
                0.7 * std::exp(-std::pow((f - 1200) / 250, 2)) + 0.05;
            v += weight * std::sin(2 * M_PI * f * i / 16000.0);
        }
        vowel[i] = static_cast<int16_t>(6000 * v);
    }
    std::vector<int16_t> const silence(320, 0);
    int voiced = 0;
    // One second split into 50 frames of 20 ms. The sum counts voiced frames only as long as no
    // frame returns -1.
    for (size_t at = 0; at + 320 <= vowel.size(); at += 320)
        voiced += ProcessVoiceFrame(d.detector, vowel.data() + at, 320);
    EXPECT_GT(voiced, 25); // of 50 frames
    // The reset reinitialises the detector and its rate, so the silent frame is judged apart from
    // the vowel before it.
    EXPECT_EQ(ResetVoiceDetector(d.detector), 0);
    EXPECT_EQ(ProcessVoiceFrame(d.detector, silence.data(), 320), 0);
}
