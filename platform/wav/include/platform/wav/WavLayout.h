// The layout of a WAV image: its chunks walked, its format chunk read and its samples found.
// Every reader of WAV files goes through ParseWav, so a file is read alike, or refused for the
// same cause, wherever it is opened; nothing reads past the bytes given.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::wav {

constexpr size_t kWavHeaderSize = 44;
constexpr uint16_t kPcmTag = 1;
constexpr uint16_t kFloatTag = 3;

// Little-endian fields, inline: the codecs read and write every sample through them.
inline uint16_t Get16(unsigned char const* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t Get32(unsigned char const* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
        (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void Put16(unsigned char* p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

inline void Put32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Why an image was refused; None for a usable one.
enum class WavFault {
    None,
    TooShort, // fewer bytes than the headers need
    NoChannels, // a channel count of zero
    BadSampleWidth, // bits per sample zero, above 64, not whole bytes, or floats not of 32 or 64
    HeadersDisagree, // the fields of the headers contradict each other
    NoDataChunk, // no "data" chunk among the chunks of the file
    DataPastEnd, // the data claim more bytes than the image holds
    UnsupportedFormat, // a layout the operation does not handle
    NotRiffWave, // no "RIFF" and "WAVE" tags at the start
    NoFormatChunk, // no usable "fmt " chunk before the "data" chunk
    NotPcm, // samples other than PCM or floats (the format tag, or the extensible subformat)
    ChunkPastEnd, // a chunk before the data claims more bytes than the image holds
};

// The start of the text of an error for an image refused with the fault; the file's name follows.
char const* WavFaultText(WavFault fault);

// The fields of a WAV image that the readers use.
struct WavLayout {
    uint16_t formatTag = 0; // kPcmTag for integers, kFloatTag for floats (an extensible format's subformat)
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
    size_t dataOffset = 0; // first byte of the samples
    uint32_t dataSize = 0; // bytes of samples; within the image unless the fault is DataPastEnd

    bool IsFloat() const { return formatTag == kFloatTag; }
};

// Walks the chunks after "RIFF" <size> "WAVE" by their sizes, passing over every chunk it does
// not read ("LIST" and all it holds included), and reads the "fmt " chunk (PCM, floats, or the
// extensible format of either) and then the "data" chunk. An odd chunk is followed by a pad
// byte, which some writers leave out: the next chunk is looked for at both places. Samples are
// what the format tag says: integers under the PCM tag, whatever their width. With DataPastEnd
// the layout is filled, the data claiming more than the image holds.
WavFault ParseWav(unsigned char const* image, size_t size, WavLayout& layout);

// Whether SamplesToFloat reads the layout's samples: 16-bit or 32-bit integers, 32-bit floats.
bool ReadableAsFloat(WavLayout const& layout);
// count samples of the layout's format from in, as floats on the scale -1.0 to +1.0.
void SamplesToFloat(WavLayout const& layout, unsigned char const* in, size_t count, float* out);

} // namespace platform::wav
