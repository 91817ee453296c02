#include "support/SoundTestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace soundtest {

std::string Text(ZEP::ErrorInfo* error)
{
    std::unique_ptr<ZEP::ErrorInfo> owned(error);
    return error ? ZEP::ToStdUTF8(*error) : std::string();
}

Bytes ReadBytes(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(std::string const& path, Bytes const& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool Exists(std::string const& path) { return std::filesystem::exists(path); }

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
