#include "platform/audio/WavStream.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace platform::audio {

namespace {

uint32_t Le32(uint8_t const* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(uint8_t const* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void PutLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutLe16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

constexpr uint16_t pcmFormat = 1;
constexpr uint16_t floatFormat = 3;
constexpr size_t headerBytes = 44;
constexpr unsigned maxChannels = 8;

} // namespace

bool DecodeWav(uint8_t const* data, size_t size, WavSamples& wav, std::string& error)
{
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) {
        error = "Not a WAV file";
        return false;
    }
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    bool haveFormat = false;
    // A chunk of odd length is followed by one pad byte, which the file may lack.
    for (size_t at = 12; at <= size && size - at >= 8;) {
        uint8_t const* chunk = data + at;
        size_t const length = Le32(chunk + 4);
        size_t const available = size - at - 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16 || length > available) {
                error = "Bad format chunk";
                return false;
            }
            format = Le16(chunk + 8);
            channels = Le16(chunk + 10);
            rate = Le32(chunk + 12);
            bits = Le16(chunk + 22);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) {
                error = "Data before the format chunk";
                return false;
            }
            bool const pcm16 = format == pcmFormat && bits == 16;
            bool const float32 = format == floatFormat && bits == 32;
            if (!(pcm16 || float32) || channels == 0 || channels > maxChannels || rate == 0) {
                error = "Only 16-bit PCM and 32-bit float WAV files of 1 to 8 channels";
                return false;
            }
            size_t const frameBytes = static_cast<size_t>(channels) * bits / 8;
            size_t const frames = std::min(length, available) / frameBytes;
            uint8_t const* in = chunk + 8;
            wav.rate = rate;
            wav.channels = channels;
            wav.samples.resize(frames * channels);
            for (size_t i = 0; i < wav.samples.size(); ++i) {
                if (pcm16) {
                    wav.samples[i] = static_cast<int16_t>(Le16(in + 2 * i)) / 32768.0f;
                } else {
                    uint32_t const bitsOfSample = Le32(in + 4 * i);
                    std::memcpy(&wav.samples[i], &bitsOfSample, 4);
                }
            }
            return true;
        }
        if (length > available)
            break;
        at += 8 + length + (length & 1);
    }
    error = haveFormat ? "No data chunk" : "No format chunk";
    return false;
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
        error += ": " + path;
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
    uint8_t header[headerBytes] = {};
    std::memcpy(header, "RIFF", 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLe32(header + 16, 16);
    PutLe16(header + 20, floatFormat);
    PutLe16(header + 22, static_cast<uint16_t>(channels));
    PutLe32(header + 24, rate);
    PutLe32(header + 28, rate * channels * 4);
    PutLe16(header + 32, static_cast<uint16_t>(channels * 4));
    PutLe16(header + 34, 32);
    std::memcpy(header + 36, "data", 4);
    failed = std::fwrite(header, 1, headerBytes, file) != headerBytes;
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
    PutLe32(sizes, static_cast<uint32_t>(36 + dataBytes));
    ok = ok && std::fseek(file, 4, SEEK_SET) == 0 && std::fwrite(sizes, 1, 4, file) == 4;
    PutLe32(sizes, static_cast<uint32_t>(dataBytes));
    ok = ok && std::fseek(file, 40, SEEK_SET) == 0 && std::fwrite(sizes, 1, 4, file) == 4;
    ok = std::fclose(file) == 0 && ok;
    file = nullptr;
    return ok;
}

} // namespace platform::audio
