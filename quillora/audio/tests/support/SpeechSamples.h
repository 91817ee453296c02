// Spoken English rendered by the speech engine at 16 kHz mono, and the helpers the engine's tests
// use to build microphone sound from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace audiotest {

// The sentence spoken by the default voice, resampled to 16000 Hz; throws when it cannot.
std::vector<int16_t> SpeakAt16k(std::string const& sentence);

// Gaussian noise of the given RMS level (fixed seed).
std::vector<int16_t> NoiseAt(size_t count, double level, unsigned seed = 11);

// Floats that the capture path turns back into exactly these 16-bit values.
std::vector<float> ExactFloats(std::vector<int16_t> const& samples);

double Rms(int16_t const* samples, size_t count);

} // namespace audiotest
