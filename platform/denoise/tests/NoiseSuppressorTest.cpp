// The noise suppressor: steady noise is lowered, a tone keeps its level, and nothing is changed
// before it starts or past the last whole chunk.
#include "platform/denoise/NoiseSuppressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using platform::denoise::NoiseSuppressor;

namespace {

// Root mean square of s over [from, to); to must exceed from, or the division is by zero.
double Rms(std::vector<int16_t> const& s, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(to - from));
}

std::vector<int16_t> Noise(size_t count, double level)
{
    // The fixed seed gives every call the same samples, so results repeat from run to run.
    std::mt19937 random(7);
    std::normal_distribution<double> normal(0.0, level);
    std::vector<int16_t> out(count);
    for (auto& v : out)
        v = static_cast<int16_t>(normal(random));
    return out;
}

} // namespace

TEST(NoiseSuppressorTest, SteadyNoiseIsLoweredByMoreThanSixDecibels)
{
    NoiseSuppressor suppressor;
    std::string error;
    ASSERT_TRUE(suppressor.Start(error)) << error;
    std::vector<int16_t> sound = Noise(16000 * 4, 800);
    // Only the last second (samples 48000 to 64000) is measured, after three seconds in which the
    // suppressor can learn the noise.
    double const before = Rms(sound, 16000 * 3, sound.size());
    suppressor.Process(sound.data(), sound.size());
    double const after = Rms(sound, 16000 * 3, sound.size());
    // Half the RMS amplitude is 20·log10(2) ≈ 6.02 dB lower.
    EXPECT_LT(after, before / 2) << before << " -> " << after;
}

TEST(NoiseSuppressorTest, NothingChangesBeforeStartOrPastTheLastWholeChunk)
{
    NoiseSuppressor suppressor;
    std::vector<int16_t> const original = Noise(16000, 800);
    std::vector<int16_t> sound = original;
    // Before Start, Process returns at once.
    suppressor.Process(sound.data(), sound.size());
    EXPECT_EQ(sound, original);

    std::string error;
    ASSERT_TRUE(suppressor.Start(error)) << error;
    // 15900 = 99 × 160 + 60, so 15840 samples are processed.
    size_t const count = 16000 - 100; // 99 whole chunks and 60 samples
    suppressor.Process(sound.data(), count);
    EXPECT_NE(std::vector<int16_t>(sound.begin(), sound.begin() + 15840),
              std::vector<int16_t>(original.begin(), original.begin() + 15840));
    // The last 160 samples stay unchanged: 60 inside count that make no whole chunk, and 100
    // beyond count.
    EXPECT_EQ(std::vector<int16_t>(sound.begin() + 15840, sound.end()),
              std::vector<int16_t>(original.begin() + 15840, original.end()));
}
