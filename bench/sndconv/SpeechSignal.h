// A speech-like 16 kHz mono signal for the sound benchmarks: voiced syllables of harmonics with
// a wandering pitch and a little noise, the same every run.
#pragma once

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace sndbench {

inline std::vector<short> SpeechSignal(double seconds)
{
    constexpr double kPi = 3.14159265358979323846;
    std::vector<short> samples(static_cast<size_t>(seconds * 16000));
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0, 1);
    double phase = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        double const t = i / 16000.0;
        double const envelope = std::sin(kPi * std::fmod(t, 0.25) / 0.25);
        phase += 2 * kPi * (120 + 40 * std::sin(2 * kPi * 0.7 * t)) / 16000.0;
        double voiced = 0;
        for (int h = 1; h <= 10; ++h)
            voiced += std::sin(h * phase) / h;
        samples[i] = static_cast<short>(9000 * envelope * (0.3 * voiced + 0.05 * noise(rng)));
    }
    return samples;
}

} // namespace sndbench
