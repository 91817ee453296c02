#include "support/SoundTestFiles.h"

#include <testsupport/TempFolder.h>

#include <cstring>

namespace soundtest {

Bytes ReadBytes(std::string const& path)
{
    std::string const bytes = testsupport::ReadFile(path);
    return Bytes(bytes.begin(), bytes.end());
}

void WriteBytes(std::string const& path, Bytes const& bytes)
{
    testsupport::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

uint16_t Get16(Bytes const& b, size_t at) { return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8)); }

uint32_t Get32(Bytes const& b, size_t at)
{
    return static_cast<uint32_t>(Get16(b, at)) | (static_cast<uint32_t>(Get16(b, at + 2)) << 16);
}

void Put16(Bytes& b, size_t at, uint16_t v)
{
    b.at(at) = static_cast<unsigned char>(v);
    b.at(at + 1) = static_cast<unsigned char>(v >> 8);
}

void Put32(Bytes& b, size_t at, uint32_t v)
{
    Put16(b, at, static_cast<uint16_t>(v));
    Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

Bytes WavImage(uint16_t channels, uint32_t rate, std::vector<int16_t> const& samples, uint16_t bits)
{
    uint32_t const dataSize = static_cast<uint32_t>(samples.size() * 2);
    Bytes b(44 + dataSize);
    std::memcpy(b.data(), "RIFF", 4);
    Put32(b, 4, dataSize + 36);
    std::memcpy(b.data() + 8, "WAVEfmt ", 8);
    Put32(b, 16, 16);
    Put16(b, 20, 1);
    Put16(b, 22, channels);
    Put32(b, 24, rate);
    Put32(b, 28, rate * channels * bits / 8);
    Put16(b, 32, static_cast<uint16_t>(channels * bits / 8));
    Put16(b, 34, bits);
    std::memcpy(b.data() + 36, "data", 4);
    Put32(b, 40, dataSize);
    for (size_t i = 0; i < samples.size(); ++i)
        Put16(b, 44 + 2 * i, static_cast<uint16_t>(samples[i]));
    return b;
}

std::vector<int16_t> Samples16(Bytes const& wav)
{
    std::vector<int16_t> out;
    for (size_t at = 44; at + 1 < wav.size(); at += 2)
        out.push_back(static_cast<int16_t>(Get16(wav, at)));
    return out;
}

} // namespace soundtest
