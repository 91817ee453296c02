/*
 * Builds WAV files as little-endian byte vectors for the sound tests and reads them back. Two- and
 * four-byte put and get helpers underlie everything else. WavImage writes a fixed 44-byte header
 * followed by the samples. RiffImage instead joins a list of chunks, such as those the format and
 * data chunk builders return, and then patches the RIFF size. Samples16 reads samples back from
 * any image laid out with the 44-byte header.
 */
#include "support/SoundTestFiles.h"

#include <testsupport/TempFolder.h>

#include <cstring>

namespace soundtest {

Bytes ReadBytes(std::string const& path)
{
    // The file's contents arrive as a std::string and are copied byte for byte into the vector.
    std::string const bytes = testsupport::ReadFile(path);
    return Bytes(bytes.begin(), bytes.end());
}

void WriteBytes(std::string const& path, Bytes const& bytes)
{
    testsupport::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// Low byte first: bytes 0x34, 0x12 give 0x1234. at() throws std::out_of_range when either byte is
// past the end, so reads past the image fail loudly.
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
    // The 44 header bytes come first, then two bytes per sample; every field below is written at a
    // fixed offset inside them.
    Bytes b(44 + dataSize);
    std::memcpy(b.data(), "RIFF", 4);
    // The RIFF size counts everything after its own eight bytes: 36 more header bytes plus the
    // data.
    Put32(b, 4, dataSize + 36);
    std::memcpy(b.data() + 8, "WAVEfmt ", 8);
    Put32(b, 16, 16);
    Put16(b, 20, 1);
    Put16(b, 22, channels);
    Put32(b, 24, rate);
    // With 2 channels, 44100 Hz and 16 bits, the byte rate is 176400 and the block align below is
    // 4. The samples are always stored as 16-bit values, so bits changes only these two fields and
    // the field at offset 34.
    Put32(b, 28, rate * channels * bits / 8);
    Put16(b, 32, static_cast<uint16_t>(channels * bits / 8));
    Put16(b, 34, bits);
    std::memcpy(b.data() + 36, "data", 4);
    Put32(b, 40, dataSize);
    for (size_t i = 0; i < samples.size(); ++i)
        Put16(b, 44 + 2 * i, static_cast<uint16_t>(samples[i]));
    return b;
}

Bytes RiffImage(std::vector<Chunk> const& chunks, bool padOddChunks)
{
    // Starts with only the 12-byte RIFF/WAVE header; the size at offset 4 is filled in once all
    // chunks are appended.
    Bytes b(12);
    std::memcpy(b.data(), "RIFF", 4);
    std::memcpy(b.data() + 8, "WAVE", 4);
    for (Chunk const& chunk : chunks) {
        size_t const at = b.size();
        b.resize(at + 8);
        // Copies exactly four bytes of the id, so each chunk id must hold at least four
        // characters.
        std::memcpy(b.data() + at, chunk.id.data(), 4);
        Put32(b, at + 4, static_cast<uint32_t>(chunk.body.size()));
        b.insert(b.end(), chunk.body.begin(), chunk.body.end());
        // The pad byte is not counted in the chunk's own size, but it is counted in the RIFF size
        // written below. A 3-byte body therefore takes 8 + 3 + 1 = 12 bytes.
        if (chunk.body.size() % 2 && padOddChunks)
            b.push_back(0);
    }
    Put32(b, 4, static_cast<uint32_t>(b.size() - 8));
    return b;
}

Chunk FormatChunk(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t subformat)
{
    // The 40-byte body is the 16 common bytes followed by a 22-byte extension, whose length is
    // written at offset 16.
    Bytes body(tag == 0xfffe ? 40 : 16);
    Put16(body, 0, tag);
    Put16(body, 2, channels);
    Put32(body, 4, rate);
    Put32(body, 8, rate * channels * bits / 8);
    Put16(body, 12, static_cast<uint16_t>(channels * bits / 8));
    Put16(body, 14, bits);
    if (tag == 0xfffe) {
        static unsigned char const tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                               0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
        Put16(body, 16, 22);
        Put16(body, 18, bits);
        // Any channel count other than 2 gets the value 4.
        Put32(body, 20, channels == 2 ? 3 : 4); // front left and right, or centre
        Put16(body, 24, subformat);
        std::memcpy(body.data() + 26, tail, sizeof tail);
    }
    return {"fmt ", body};
}

Chunk DataChunk(std::vector<int16_t> const& samples)
{
    Bytes body(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i)
        Put16(body, 2 * i, static_cast<uint16_t>(samples[i]));
    return {"data", body};
}

Chunk DataChunk32(std::vector<int32_t> const& samples)
{
    Bytes body(samples.size() * 4);
    for (size_t i = 0; i < samples.size(); ++i)
        Put32(body, 4 * i, static_cast<uint32_t>(samples[i]));
    return {"data", body};
}

std::vector<int16_t> Samples16(Bytes const& wav)
{
    std::vector<int16_t> out;
    // Assumes the 44-byte header of WavImage; a trailing odd byte is left out.
    for (size_t at = 44; at + 1 < wav.size(); at += 2)
        out.push_back(static_cast<int16_t>(Get16(wav, at)));
    return out;
}

} // namespace soundtest
