// Synthetic takes for the recordings exchange: 16-bit mono waves of a voice-like sound (a few
// harmonics under a syllable envelope, with a little noise), and a measure of how closely a
// wave came back.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "testsupport/ZepText.h"
#include "zepsndconv/WavFile.h"

namespace storetest {

inline std::vector<short> VoiceLike(size_t frames, unsigned rate, unsigned seed)
{
    std::mt19937 noise(seed);
    std::normal_distribution<double> hiss(0.0, 150.0);
    double const pitch = 110.0 + 15.0 * (seed % 7);
    std::vector<short> samples(frames);
    for (size_t i = 0; i < frames; ++i) {
        double const t = double(i) / rate;
        double const syllable = 0.5 - 0.5 * std::cos(2 * M_PI * 3.5 * t);
        double v = 0;
        for (int h = 1; h <= 6; ++h)
            v += std::sin(2 * M_PI * pitch * h * t * (1 + 0.02 * std::sin(2 * M_PI * 0.7 * t))) / h;
        samples[i] = static_cast<short>(std::lround(6000.0 * syllable * v + hiss(noise)));
    }
    return samples;
}

// Writes a take of that many seconds; the error text, "" when written.
inline std::string WriteTake(std::string const& path, double seconds, unsigned seed, unsigned rate = 16000)
{
    std::vector<short> samples = VoiceLike(static_cast<size_t>(seconds * rate), rate, seed);
    ZEP::WavFile wave(1, rate);
    wave.AppendAudio(samples.data(), samples.size() * sizeof(short));
    return testsupport::ErrorText(wave.WriteOut(testsupport::ZPath(path)));
}

// The samples of a 16-bit wave file; empty when it cannot be read.
inline std::vector<short> ReadTake(std::string const& path, unsigned* rate = nullptr)
{
    ZEP::WavFile wave;
    if (ZEP::ErrorInfo* error = wave.Read(testsupport::ZPath(path))) {
        delete error;
        return {};
    }
    if (rate)
        *rate = wave.sampleRate;
    auto const* p = reinterpret_cast<short const*>(wave.data);
    return std::vector<short>(p, p + wave.dataSize / sizeof(short));
}

// Signal to error ratio in dB of a copy against the original; -1000 when the lengths differ.
inline double SignalToError(std::vector<short> const& original, std::vector<short> const& copy)
{
    if (original.size() != copy.size() || original.empty())
        return -1000;
    double signal = 0, error = 0;
    for (size_t i = 0; i < original.size(); ++i) {
        signal += double(original[i]) * original[i];
        error += double(original[i] - copy[i]) * (original[i] - copy[i]);
    }
    return 10 * std::log10(signal / std::max(error, 1.0));
}

} // namespace storetest
