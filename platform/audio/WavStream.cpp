#include "platform/audio/WavStream.h"

#include "platform/wav/WavLayout.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace platform::audio {

namespace {

using platform::wav::kWavHeaderSize;
using platform::wav::Put16;
using platform::wav::Put32;

constexpr unsigned maxChannels = 8;

} // namespace

bool DecodeWav(uint8_t const* data, size_t size, WavSamples& wav, std::string& error)
{
    platform::wav::WavLayout layout;
    platform::wav::WavFault const fault = platform::wav::ParseWav(data, size, layout);
    // A data chunk cut short, as a file still being written has it, gives the frames there are.
    if (fault != platform::wav::WavFault::None && fault != platform::wav::WavFault::DataPastEnd) {
        error = platform::wav::WavFaultText(fault);
        return false;
    }
    if (!platform::wav::ReadableAsFloat(layout) || layout.channels > maxChannels || layout.sampleRate == 0) {
        error = "Only 16-bit and 32-bit PCM and 32-bit float WAV files of 1 to 8 channels:";
        return false;
    }
    size_t const frameBytes = static_cast<size_t>(layout.channels) * layout.bitsPerSample / 8;
    size_t const frames = std::min<size_t>(layout.dataSize, size - layout.dataOffset) / frameBytes;
    wav.rate = layout.sampleRate;
    wav.channels = layout.channels;
    wav.samples.resize(frames * layout.channels);
    platform::wav::SamplesToFloat(layout, data + layout.dataOffset, wav.samples.size(), wav.samples.data());
    return true;
}

bool ReadWavFile(std::string const& path, WavSamples& wav, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "Cannot open " + path;
        return false;
    }
    std::vector<uint8_t> const bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!DecodeWav(bytes.data(), bytes.size(), wav, error)) {
        error += " " + path;
        return false;
    }
    return true;
}

WavStreamWriter::~WavStreamWriter() { Finish(); }

bool WavStreamWriter::Open(std::string const& path, unsigned rate, unsigned channelCount, std::string& error)
{
    Finish();
    file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "Cannot create " + path;
        return false;
    }
    channels = channelCount;
    dataBytes = 0;
    failed = false;
    uint8_t header[kWavHeaderSize] = {};
    std::memcpy(header, "RIFF", 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    Put32(header + 16, 16);
    Put16(header + 20, platform::wav::kFloatTag);
    Put16(header + 22, static_cast<uint16_t>(channels));
    Put32(header + 24, rate);
    Put32(header + 28, rate * channels * 4);
    Put16(header + 32, static_cast<uint16_t>(channels * 4));
    Put16(header + 34, 32);
    std::memcpy(header + 36, "data", 4);
    failed = std::fwrite(header, 1, kWavHeaderSize, file) != kWavHeaderSize;
    return !failed;
}

bool WavStreamWriter::Append(float const* samples, size_t frames)
{
    if (!file || failed)
        return false;
    size_t const count = frames * channels;
    failed = std::fwrite(samples, sizeof(float), count, file) != count;
    if (!failed)
        dataBytes += count * sizeof(float);
    return !failed;
}

bool WavStreamWriter::Finish()
{
    if (!file)
        return true;
    uint8_t sizes[4];
    bool ok = !failed;
    Put32(sizes, static_cast<uint32_t>(36 + dataBytes));
    ok = ok && std::fseek(file, 4, SEEK_SET) == 0 && std::fwrite(sizes, 1, 4, file) == 4;
    Put32(sizes, static_cast<uint32_t>(dataBytes));
    ok = ok && std::fseek(file, 40, SEEK_SET) == 0 && std::fwrite(sizes, 1, 4, file) == 4;
    ok = std::fclose(file) == 0 && ok;
    file = nullptr;
    return ok;
}

} // namespace platform::audio
