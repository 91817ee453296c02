// The WAV files of the simulated devices: reading a whole file as float samples (16-bit or
// 32-bit PCM or 32-bit float, any chunk layout the one WAV reader takes) and writing a float
// file period by period.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform::audio {

struct WavSamples {
    unsigned rate = 0;
    unsigned channels = 0;
    std::vector<float> samples; // interleaved
};

// False, with the reason in error, for anything but a well-formed 16-bit or 32-bit PCM or 32-bit
// float WAV; a data chunk cut short gives the whole frames that are there.
bool DecodeWav(uint8_t const* data, size_t size, WavSamples& wav, std::string& error);
bool ReadWavFile(std::string const& path, WavSamples& wav, std::string& error);

// Writes a 32-bit float WAV: the header at Open, the frames as they come, the sizes at Finish.
class WavStreamWriter {
public:
    WavStreamWriter() = default;
    ~WavStreamWriter();
    WavStreamWriter(WavStreamWriter const&) = delete;
    WavStreamWriter& operator=(WavStreamWriter const&) = delete;

    bool Open(std::string const& path, unsigned rate, unsigned channels, std::string& error);
    // False once a write has failed; the file then stays short.
    bool Append(float const* samples, size_t frames);
    bool Finish();

private:
    std::FILE* file = nullptr;
    unsigned channels = 0;
    uint64_t dataBytes = 0;
    bool failed = false;
};

} // namespace platform::audio
