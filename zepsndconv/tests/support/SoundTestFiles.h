// Byte-level WAV images for the sound tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace soundtest {

using Bytes = std::vector<unsigned char>;

// Whole files as bytes.
Bytes ReadBytes(std::string const& path);
void WriteBytes(std::string const& path, Bytes const& bytes);

uint16_t Get16(Bytes const& b, size_t at);
uint32_t Get32(Bytes const& b, size_t at);
void Put16(Bytes& b, size_t at, uint16_t v);
void Put32(Bytes& b, size_t at, uint32_t v);

// A canonical 44-byte-header WAV image of 16-bit samples.
Bytes WavImage(uint16_t channels, uint32_t rate, std::vector<int16_t> const& samples, uint16_t bits = 16);
std::vector<int16_t> Samples16(Bytes const& wav);

// A WAV image of the chunks in order, each odd chunk followed by its pad byte unless the
// writer is one of those that leave it out.
struct Chunk {
    std::string id;
    Bytes body;
};
Bytes RiffImage(std::vector<Chunk> const& chunks, bool padOddChunks = true);
// A "fmt " chunk of 16 bytes for the format tag, or of 40 for the extensible format (tag
// 0xfffe) with the subformat given.
Chunk FormatChunk(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t subformat = 1);
Chunk DataChunk(std::vector<int16_t> const& samples);
Chunk DataChunk32(std::vector<int32_t> const& samples);

} // namespace soundtest
