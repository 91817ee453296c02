// Byte-level reading of "adp " compressed images (WAV images through the one WAV reader), and
// the IMA ADPCM codec. Every reader checks the image before it touches the samples, so
// malformed input gives a reason and never a read past the bytes given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/wav/WavLayout.h"
#include "zepgen/String.h"

namespace ZEP {
namespace SoundFile {

using platform::wav::kWavHeaderSize;
constexpr size_t kAdpHeaderSize = 32;

using platform::wav::Get16;
using platform::wav::Get32;
using platform::wav::ParseWav;
using platform::wav::Put16;
using platform::wav::Put32;
using platform::wav::WavLayout;
using Fault = platform::wav::WavFault;

// The start of the text of an error for a WAV image refused with the fault; the file's name follows.
String WavFaultText(Fault fault);

// The canonical 44-byte header of a WAV image: "fmt " of 16 bytes, then "data".
void PutWavHeader(unsigned char* header, WavLayout const& layout);

// The header of an "adp " image, checked against its embedded WAV header and its length.
struct AdpLayout {
    uint32_t channels = 0; // 1 or 2
    uint32_t totalSamples = 0; // over all channels
    int16_t firstSample[2] = {0, 0};
    uint16_t firstIndex[2] = {0, 0};
    uint32_t codeBytes = 0;
    uint32_t wavDataSize = 0; // from the embedded WAV header
};

Fault ParseAdp(unsigned char const* image, size_t size, AdpLayout& layout);

// Code bytes needed for total samples of the given channel count.
uint32_t AdpCodeBytes(uint32_t totalSamples, uint32_t channels);

// Compresses a WAV image of 16-bit PCM samples into a whole "adp " image, whose embedded
// header is the canonical one, added at the end of adp; channels must be 1 or 2.
Fault CompressImage(unsigned char const* wav, size_t size, std::vector<unsigned char>& adp);

// Expands an "adp " image into a whole WAV image (the embedded header, then the samples).
Fault DecompressImage(unsigned char const* adp, size_t size, std::vector<unsigned char>& wav);

} // namespace SoundFile
} // namespace ZEP
