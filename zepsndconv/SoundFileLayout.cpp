/*
 * Converts 16-bit PCM WAV images of one or two channels to and from an "adp" image. That image
 * holds its own header, a copy of the WAV header, and then a 4-bit code for every sample after
 * each channel's first, two codes to a byte. Encode and DecodeCodes both advance a Channel through
 * Apply, so decoding replays exactly the predictions the encoder made. ParseAdp checks the headers
 * against each other and against the image size before DecompressImage reads any codes.
 */
#include "SoundFileLayout.h"

#include <algorithm>
#include <cstring>

namespace ZEP {
namespace SoundFile {

namespace {

// 89 step sizes, indexed by a channel's index, which stays within 0..kMaxIndex.
int const kStepTable[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Index change for each 4-bit code; the sign bit does not change it.
int const kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

constexpr int kMaxIndex = 88;

// Predictor is the last reconstructed sample, clamped to the 16-bit range.
struct Channel {
    int predictor;
    int index;
};

// Moves the channel's state by one code, as the decoder does; both sides share it.
__attribute__((always_inline)) inline void Apply(Channel& ch, int code)
{
    // The change is step/8 plus step, step/2 and step/4 for code bits 4, 2 and 1, and bit 8 makes
    // it negative. With step 7 and code 5: 0 + 7 + 1 = 8.
    int const step = kStepTable[ch.index];
    int vpdiff = step >> 3;
    if (code & 4)
        vpdiff += step;
    if (code & 2)
        vpdiff += step >> 1;
    if (code & 1)
        vpdiff += step >> 2;
    ch.predictor += (code & 8) ? -vpdiff : vpdiff;
    ch.predictor = std::clamp(ch.predictor, -32768, 32767);
    ch.index = std::clamp(ch.index + kIndexTable[code], 0, kMaxIndex);
}

// Picks the code bit by bit from the distance to the predictor. With predictor 0, index 0 (step 7)
// and sample 10: 10 >= 7 sets 4 and leaves 3; 3 >= 3 sets 2 and leaves 0; so the code is 6. Apply
// then moves the predictor to 10 and the index to 6.
int Encode(Channel& ch, int sample)
{
    int diff = sample - ch.predictor;
    int code = 0;
    if (diff < 0) {
        code = 8;
        diff = -diff;
    }
    int const step = kStepTable[ch.index];
    if (diff >= step) {
        code |= 4;
        diff -= step;
    }
    if (diff >= (step >> 1)) {
        code |= 2;
        diff -= step >> 1;
    }
    if (diff >= (step >> 2)) {
        code |= 1;
    }
    Apply(ch, code);
    return code;
}

// The codes of samples channels to total, two a byte (the first in the high half), the
// channels taking turns; the channel count known to the compiler, so that no sample divides.
template <uint32_t kChannels>
void EncodeCodes(unsigned char const* samples, uint32_t total, Channel (&state)[2], unsigned char* codes)
{
    // Starts after the first frame, which is stored raw in the header; the OR needs codes zeroed
    // beforehand.
    for (uint32_t i = kChannels, k = 0; i < total; ++i, ++k) {
        int const sample = static_cast<int16_t>(Get16(samples + 2 * size_t(i)));
        int const code = Encode(state[i % kChannels], sample);
        codes[k / 2] |= static_cast<unsigned char>(k % 2 == 0 ? code << 4 : code);
    }
}

template <uint32_t kChannels>
void DecodeCodes(unsigned char const* codes, uint32_t total, Channel (&state)[2], unsigned char* samples)
{
    for (uint32_t i = kChannels, k = 0; i < total; ++i, ++k) {
        unsigned char const byte = codes[k / 2];
        Channel& ch = state[i % kChannels];
        Apply(ch, k % 2 == 0 ? byte >> 4 : byte & 0x0f);
        Put16(samples + 2 * size_t(i), static_cast<uint16_t>(ch.predictor));
    }
}

} // namespace

String WavFaultText(Fault fault) { return FromStdUTF8(platform::wav::WavFaultText(fault)); }

void PutWavHeader(unsigned char* header, WavLayout const& layout)
{
    std::memcpy(header, "RIFF", 4);
    // RIFF size counts everything after its own field: 36 header bytes plus the data.
    Put32(header + 4, layout.dataSize + 36);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    Put32(header + 16, 16);
    Put16(header + 20, layout.formatTag);
    Put16(header + 22, layout.channels);
    Put32(header + 24, layout.sampleRate);
    uint32_t const frameBytes = static_cast<uint32_t>(layout.channels) * layout.bitsPerSample / 8;
    // Bytes per second and per frame: for stereo 16-bit at 44100 Hz, 176400 and 4.
    Put32(header + 28, layout.sampleRate * frameBytes);
    Put16(header + 32, static_cast<uint16_t>(frameBytes));
    Put16(header + 34, layout.bitsPerSample);
    std::memcpy(header + 36, "data", 4);
    Put32(header + 40, layout.dataSize);
}

uint32_t AdpCodeBytes(uint32_t totalSamples, uint32_t channels)
{
    // One code per sample after the first frame, rounded up to whole bytes: mono with 6 samples
    // gives 3 bytes, and stereo with 6 gives 2. Fewer samples than channels give none.
    return totalSamples >= channels ? (totalSamples - channels + 1) / 2 : 0;
}

Fault ParseAdp(unsigned char const* image, size_t size, AdpLayout& layout)
{
    size_t const headers = kAdpHeaderSize + kWavHeaderSize;
    // The size is checked before any header field is read.
    if (!image || size < headers)
        return Fault::TooShort;
    if (std::memcmp(image, "adp ", 4) != 0)
        return Fault::UnsupportedFormat;
    layout.channels = Get32(image + 8);
    if (layout.channels == 0)
        return Fault::NoChannels;
    if (layout.channels > 2)
        return Fault::UnsupportedFormat;
    layout.totalSamples = Get32(image + 12);
    for (int c = 0; c < 2; ++c) {
        layout.firstSample[c] = static_cast<int16_t>(Get16(image + 16 + 4 * c));
        layout.firstIndex[c] = Get16(image + 18 + 4 * c);
        // An index past the table would read outside kStepTable when decoding.
        if (layout.firstIndex[c] > kMaxIndex)
            return Fault::HeadersDisagree;
    }
    layout.codeBytes = Get32(image + 28);
    unsigned char const* wav = image + kAdpHeaderSize;
    layout.wavDataSize = Get32(wav + 40);
    uint64_t const sampleBytes = static_cast<uint64_t>(layout.totalSamples) * 2;
    // The WAV copy must match the channel count, be 16-bit, and hold all samples with at most one
    // pad byte; a 1001-byte data chunk with 500 samples passes.
    if (Get16(wav + 22) != layout.channels || Get16(wav + 34) != 16 || sampleBytes > layout.wavDataSize ||
        layout.wavDataSize - sampleBytes > 1 ||
        layout.codeBytes != AdpCodeBytes(layout.totalSamples, layout.channels))
        return Fault::HeadersDisagree;
    // Codes past the image's end are refused.
    if (layout.codeBytes > size - headers)
        return Fault::DataPastEnd;
    return Fault::None;
}

Fault CompressImage(unsigned char const* wav, size_t size, std::vector<unsigned char>& adp)
{
    WavLayout layout;
    Fault const fault = ParseWav(wav, size, layout);
    if (fault != Fault::None)
        return fault;
    uint16_t const channels = layout.channels;
    if (layout.formatTag != platform::wav::kPcmTag || layout.bitsPerSample != 16 ||
        (channels != 1 && channels != 2))
        return Fault::UnsupportedFormat;
    // An odd trailing data byte is dropped from the sample count.
    uint32_t const total = layout.dataSize / 2;
    uint32_t const codeBytes = AdpCodeBytes(total, channels);
    unsigned char const* samples = wav + layout.dataOffset;

    size_t const at = adp.size();
    // Appends to whatever adp already holds, zero-filled, so the first indices stay 0 and the code
    // bytes start clear.
    adp.resize(at + kAdpHeaderSize + kWavHeaderSize + codeBytes, 0);
    unsigned char* header = adp.data() + at;
    std::memcpy(header, "adp ", 4);
    // The chunk size counts the header fields after it plus the codes.
    Put32(header + 4, codeBytes + 24);
    Put32(header + 8, channels);
    Put32(header + 12, total);
    std::memcpy(header + 24, "data", 4);
    Put32(header + 28, codeBytes);
    PutWavHeader(header + kAdpHeaderSize, layout);

    Channel state[2] = {{0, 0}, {0, 0}};
    // Empty data stores no first sample.
    uint32_t const first = std::min<uint32_t>(channels, total);
    for (uint32_t c = 0; c < first; ++c) {
        state[c].predictor = static_cast<int16_t>(Get16(samples + 2 * c));
        Put16(header + 16 + 4 * c, static_cast<uint16_t>(state[c].predictor));
    }
    unsigned char* codes = header + kAdpHeaderSize + kWavHeaderSize;
    if (channels == 1)
        EncodeCodes<1>(samples, total, state, codes);
    else
        EncodeCodes<2>(samples, total, state, codes);
    return Fault::None;
}

Fault DecompressImage(unsigned char const* adp, size_t size, std::vector<unsigned char>& wav)
{
    AdpLayout layout;
    Fault const fault = ParseAdp(adp, size, layout);
    if (fault != Fault::None)
        return fault;
    // Sized from the stored data size, so a pad byte stays zero.
    wav.assign(kWavHeaderSize + static_cast<size_t>(layout.wavDataSize), 0);
    std::memcpy(wav.data(), adp + kAdpHeaderSize, kWavHeaderSize);
    unsigned char* samples = wav.data() + kWavHeaderSize;
    Channel state[2];
    for (uint32_t c = 0; c < 2; ++c)
        state[c] = {layout.firstSample[c], layout.firstIndex[c]};
    uint32_t const channels = layout.channels;
    uint32_t const total = layout.totalSamples;
    // First samples are written as stored; codes start after them.
    for (uint32_t c = 0; c < std::min(channels, total); ++c)
        Put16(samples + 2 * c, static_cast<uint16_t>(state[c].predictor));
    unsigned char const* codes = adp + kAdpHeaderSize + kWavHeaderSize;
    if (channels == 1)
        DecodeCodes<1>(codes, total, state, samples);
    else
        DecodeCodes<2>(codes, total, state, samples);
    return Fault::None;
}

} // namespace SoundFile
} // namespace ZEP
