/*
 * Parses a RIFF/WAVE image held in memory into a WavLayout and converts its samples to float.
 * ParseWav walks the chunks from byte 12, reads the format chunk through ReadFormat, and stops at
 * the first data chunk, which must come after the format chunk. Any bad size or header ends the
 * walk with a WavFault, and WavFaultText gives its message. For chunks of odd size, ChunkFit
 * decides whether a pad byte follows. SamplesToFloat handles the layouts that ReadableAsFloat
 * accepts.
 */
#include "platform/wav/WavLayout.h"

#include <cstring>

namespace platform::wav {

namespace {

// Format tag that moves the real tag into the subformat in the chunk's extension.
constexpr uint16_t kExtensible = 0xfffe;

// The 14 bytes that follow the first two of the subformat GUID of PCM and of floats.
unsigned char const kSubformatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                          0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};

// True for four printable ASCII bytes, the shape every chunk id has.
bool IsChunkId(unsigned char const* p)
{
    for (int i = 0; i < 4; ++i)
        if (p[i] < 0x20 || p[i] > 0x7e)
            return false;
    return true;
}

// Chunks that writers of WAV files put before or around the samples.
bool IsKnownChunk(unsigned char const* p)
{
    static char const* const known[] = {"data", "fmt ", "LIST", "fact", "JUNK", "junk", "PAD ",
                                        "cue ", "smpl", "inst", "bext", "iXML", "id3 ", "ID3 ",
                                        "acid", "PEAK", "cart", "DISP", "plst", "wavl", "slnt"};
    for (char const* id : known)
        if (std::memcmp(p, id, 4) == 0)
            return true;
    return false;
}

// How well a chunk header at pos fits: 2 for a chunk writers use, 1 for any other that stays
// within the image, 0 for bytes that cannot begin a chunk.
int ChunkFit(unsigned char const* image, size_t size, size_t pos)
{
    // pos can pass size after a pad byte is skipped, so it is checked before the subtraction,
    // which would otherwise wrap.
    if (pos > size || size - pos < 8)
        return 0;
    unsigned char const* chunk = image + pos;
    if (IsKnownChunk(chunk))
        return 2;
    // An unknown but printable id fits only if its declared size stays inside the image. With 100
    // bytes left at pos, a size of 92 fits and 93 does not.
    return IsChunkId(chunk) && Get32(chunk + 4) <= size - pos - 8 ? 1 : 0;
}

// Fills layout from the body of a format chunk and reports whether the extensible form was used.
// The block alignment at offset 12 must equal channels × bytes per sample, so 16-bit stereo must
// give 4.
WavFault ReadFormat(unsigned char const* chunk, uint32_t chunkSize, WavLayout& layout, bool& extensible)
{
    if (chunkSize < 16)
        return WavFault::HeadersDisagree;
    layout.formatTag = Get16(chunk);
    layout.channels = Get16(chunk + 2);
    layout.sampleRate = Get32(chunk + 4);
    layout.bitsPerSample = Get16(chunk + 14);
    extensible = layout.formatTag == kExtensible;
    // In the extensible form, the real tag is the first two bytes of the subformat at offset 24,
    // and the other 14 must match the known tail. The extension needs at least 22 bytes, which
    // makes the chunk at least 40.
    if (extensible) {
        if (chunkSize < 40 || Get16(chunk + 16) < 22 ||
            std::memcmp(chunk + 26, kSubformatTail, sizeof kSubformatTail) != 0)
            return WavFault::NotPcm;
        layout.formatTag = Get16(chunk + 24);
    }
    if (layout.formatTag != kPcmTag && layout.formatTag != kFloatTag)
        return WavFault::NotPcm;
    if (layout.channels == 0)
        return WavFault::NoChannels;
    // Integer samples may be any whole number of bytes up to 64 bits, while floats must be 32 or
    // 64 bits.
    if (layout.bitsPerSample == 0 || layout.bitsPerSample % 8 != 0 || layout.bitsPerSample > 64 ||
        (layout.IsFloat() && layout.bitsPerSample != 32 && layout.bitsPerSample != 64))
        return WavFault::BadSampleWidth;
    if (Get16(chunk + 12) != static_cast<uint32_t>(layout.channels) * layout.bitsPerSample / 8)
        return WavFault::HeadersDisagree;
    return WavFault::None;
}

} // namespace

// Every message ends with a colon, and any value not listed gets the general text.
char const* WavFaultText(WavFault fault)
{
    switch (fault) {
    case WavFault::TooShort:
        return "WAV file is too short:";
    case WavFault::NoChannels:
        return "WAV file has no channels:";
    case WavFault::BadSampleWidth:
        return "WAV file has an unusable sample width:";
    case WavFault::HeadersDisagree:
        return "WAV file header is inconsistent:";
    case WavFault::NoDataChunk:
        return "WAV file has no data chunk:";
    case WavFault::DataPastEnd:
        return "WAV file is shorter than its data chunk says:";
    case WavFault::NotRiffWave:
        return "Not a WAV file (no RIFF and WAVE tags at its start):";
    case WavFault::NoFormatChunk:
        return "WAV file has no format chunk before its data chunk:";
    case WavFault::NotPcm:
        return "WAV file holds samples other than PCM or floating point:";
    case WavFault::ChunkPastEnd:
        return "WAV file is shorter than one of its chunks says:";
    default:
        return "WAV file is not usable:";
    }
}

// dataOffset and dataSize are set before the size check, so a DataPastEnd result still comes with
// the layout filled in.
WavFault ParseWav(unsigned char const* image, size_t size, WavLayout& layout)
{
    if (!image || size < kWavHeaderSize)
        return WavFault::TooShort;
    if (std::memcmp(image, "RIFF", 4) != 0 || std::memcmp(image + 8, "WAVE", 4) != 0)
        return WavFault::NotRiffWave;
    bool formatRead = false;
    bool extensible = false;
    size_t pos = 12;
    while (pos + 8 <= size) {
        unsigned char const* chunk = image + pos;
        uint32_t const chunkSize = Get32(chunk + 4);
        size_t const body = pos + 8;
        // The data chunk's size is checked apart from other chunks, so a cut-off data chunk gives
        // DataPastEnd rather than ChunkPastEnd.
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (!formatRead)
                return WavFault::NoFormatChunk;
            layout.dataOffset = body;
            layout.dataSize = chunkSize;
            return chunkSize > size - body ? WavFault::DataPastEnd : WavFault::None;
        }
        // The loop keeps pos + 8 ≤ size, so body ≤ size and size - body cannot wrap.
        if (chunkSize > size - body)
            return WavFault::ChunkPastEnd;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            WavFault const fault = ReadFormat(image + body, chunkSize, layout, extensible);
            if (fault != WavFault::None)
                return fault;
            formatRead = true;
        }
        // If a 9-byte chunk's body ends at 51, the pad byte is skipped to 52 unless the bytes at
        // 51 fit a chunk strictly better. For example, LIST at 51 scores 2 and wins against
        // unknown bytes at 52.
        pos = body + chunkSize;
        // The pad byte after an odd chunk, unless the chunk right after the body fits better.
        if (chunkSize % 2 != 0 && ChunkFit(image, size, pos + 1) >= ChunkFit(image, size, pos))
            ++pos;
    }
    // Running out of bytes with no data chunk blames the format chunk when none was read either.
    return formatRead ? WavFault::NoDataChunk : WavFault::NoFormatChunk;
}

// Only 32-bit floats and 16- or 32-bit integer PCM convert. 64-bit floats and other integer widths
// do not.
bool ReadableAsFloat(WavLayout const& layout)
{
    return layout.IsFloat()
        ? layout.bitsPerSample == 32
        : layout.formatTag == kPcmTag && (layout.bitsPerSample == 16 || layout.bitsPerSample == 32);
}

// Integers are scaled so that the most negative value maps to -1.0. 16-bit values are divided by
// 32768 and 32-bit values by 2^31, so -32768 gives -1.0 and 16384 gives 0.5. Float samples are
// copied byte for byte.
void SamplesToFloat(WavLayout const& layout, unsigned char const* in, size_t count, float* out)
{
    if (layout.IsFloat()) {
        std::memcpy(out, in, count * sizeof(float));
    } else if (layout.bitsPerSample == 16) {
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<int16_t>(Get16(in + 2 * i)) / 32768.0f;
    } else {
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(static_cast<int32_t>(Get32(in + 4 * i)) / 2147483648.0);
    }
}

} // namespace platform::wav
