/*
 * Builds 16-bit test sound: speech brought to 16000 Hz, seeded Gaussian noise, floats that map
 * back to given 16-bit values, and the RMS of a span.
 */
#include "support/SpeechSamples.h"

#include <platform/speech/SpeechEngine.h>

#include <cmath>
#include <random>
#include <stdexcept>

namespace audiotest {

std::vector<int16_t> SpeakAt16k(std::string const& sentence)
{
    std::vector<int16_t> samples;
    unsigned rate = 0;
    std::string error;
    // An empty result counts as a failure too.
    if (!platform::speech::Synthesise("", 175, 100, sentence, samples, rate, &error) || samples.empty())
        throw std::runtime_error("cannot render speech: " + error);
    // Resampling happens only when the engine's rate differs.
    return rate == 16000 ? samples : platform::speech::Resample(samples, rate, 16000);
}

std::vector<int16_t> NoiseAt(size_t count, double level, unsigned seed)
{
    // The same seed gives the same noise on every run.
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, level);
    std::vector<int16_t> out(count);
    for (auto& v : out)
        v = static_cast<int16_t>(std::max(-32767.0, std::min(32767.0, normal(random))));
    return out;
}

std::vector<float> ExactFloats(std::vector<int16_t> const& samples)
{
    std::vector<float> out(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        out[i] = static_cast<float>((samples[i] +
                                     (samples[i] < 0       ? -0.25
                                          : samples[i] > 0 ? 0.25
                                                           : 0.0)) /
                                    32767.0);
    return out;
}

double Rms(int16_t const* samples, size_t count)
{
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    // A zero count gives 0 instead of dividing by zero.
    return count ? std::sqrt(sum / double(count)) : 0.0;
}

} // namespace audiotest
