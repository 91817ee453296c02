// Byte-level reading of WAV images and "adp " compressed images, and the IMA ADPCM codec.
// Every reader checks the image before it touches the samples, so malformed input gives
// a reason and never a read past the bytes given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZEP {
namespace SoundFile {

constexpr size_t kWavHeaderSize = 44;
constexpr size_t kAdpHeaderSize = 32;

uint16_t Get16(unsigned char const* p);
uint32_t Get32(unsigned char const* p);
void Put16(unsigned char* p, uint16_t v);
void Put32(unsigned char* p, uint32_t v);

// Why an image was refused; None for a usable one.
enum class Fault {
    None,
    TooShort, // fewer bytes than the headers need
    NoChannels, // a channel count of zero
    BadSampleWidth, // bits per sample zero, above 64 or not whole bytes
    HeadersDisagree, // the fields of the headers contradict each other
    NoDataChunk, // no "data" chunk among the chunks of the file
    DataPastEnd, // the data claim more bytes than the image holds
    UnsupportedFormat, // a layout the operation does not handle
    NotRiffWave, // no "RIFF" and "WAVE" tags at the start
    NoFormatChunk, // no usable "fmt " chunk before the "data" chunk
    NotPcm, // samples other than PCM or floats (the format tag, or the extensible subformat)
    ChunkPastEnd, // a chunk before the data claims more bytes than the image holds
};

// The start of the text of an error for a WAV image refused with the fault; the file's name follows.
char16_t const* WavFaultText(Fault fault);

// The fields of a WAV image that the readers use.
struct WavLayout {
    uint16_t formatTag = 0; // 1 for integers, 3 for floats (an extensible format's subformat)
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
    size_t dataOffset = 0; // first byte of the samples
    uint32_t dataSize = 0; // bytes of samples, all within the image
};

// Walks the chunks after "RIFF" <size> "WAVE" by their sizes (each odd size followed by a pad
// byte, or not, as writers that leave it out do), passing over every chunk it does not read
// ("LIST" and all it holds included), and reads the "fmt " chunk (PCM, floats, or the
// extensible format of either) and then the "data" chunk.
Fault ParseWav(unsigned char const* image, size_t size, WavLayout& layout);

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
// header is the canonical one; channels must be 1 or 2.
Fault CompressImage(unsigned char const* wav, size_t size, std::vector<unsigned char>& adp);

// Expands an "adp " image into a whole WAV image (the embedded header, then the samples).
Fault DecompressImage(unsigned char const* adp, size_t size, std::vector<unsigned char>& wav);

} // namespace SoundFile
} // namespace ZEP
