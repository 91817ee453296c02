// The one WAV reader: chunk layouts found or refused with their cause, samples read as floats.
#include "platform/wav/WavLayout.h"

#include <gtest/gtest.h>

#include <climits>

#include <cstring>
#include <string>
#include <vector>

using namespace platform::wav;

namespace {

using Bytes = std::vector<unsigned char>;

// Appends the value as four bytes, low byte first, the order Get32 reads back.
void Append32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Builds a chunk as its four-character id, a 32-bit body size, then the body. Pass padded as false
// to leave out the pad byte after an odd body.
Bytes Chunk(std::string const& id, Bytes const& body, bool padded = true)
{
    Bytes out(id.begin(), id.end());
    Append32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    // The size field counts only the body, so the pad byte after a 3-byte body leaves the field at
    // 3 but makes the chunk 12 bytes long instead of 11.
    if (body.size() % 2 && padded)
        out.push_back(0);
    return out;
}

// The RIFF size field is left zero, and every case here still expects ParseWav to find its chunks,
// so the walk goes by the chunk sizes alone.
Bytes Riff(std::vector<Bytes> const& chunks)
{
    Bytes out{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (Bytes const& chunk : chunks)
        out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
}

// A 16-byte format body at 16000 Hz. One channel of 16 bits gives a byte rate of 32000 and a block
// align of 2, so the chunk is 24 bytes in all.
Bytes Format(uint16_t tag, uint16_t channels, uint16_t bits)
{
    Bytes body(16);
    Put16(body.data(), tag);
    Put16(body.data() + 2, channels);
    Put32(body.data() + 4, 16000);
    Put32(body.data() + 8, 16000u * channels * bits / 8);
    Put16(body.data() + 12, static_cast<uint16_t>(channels * bits / 8));
    Put16(body.data() + 14, bits);
    return Chunk("fmt ", body);
}

} // namespace

TEST(WavLayoutTest, ChunkLayoutsAreFoundOrRefusedWithTheirCause)
{
    // With the unpadded 3-byte chunk before it, the four bytes one place past the data chunk's
    // start are "ata" and that 'x', so the id read at the padded place is printable.
    Bytes const samples(120, 1); // a size of 120 begins with a printable byte ("x")
    Bytes const fmt = Format(kPcmTag, 1, 16);
    Bytes const data = Chunk("data", samples);
    Bytes const odd = Chunk("junk", {'a', 'b', 'c'});
    Bytes const unpadded = Chunk("junk", {'a', 'b', 'c'}, false);
    // Cutting 10 bytes leaves 110 of the 120 claimed sample bytes. The fault is then DataPastEnd,
    // yet the offset and size are still checked.
    Bytes cut = Riff({fmt, unpadded, data});
    cut.resize(cut.size() - 10);
    struct Case {
        char const* what;
        Bytes image;
        WavFault fault;
        // Zero means the layout fields are not checked for that case.
        size_t dataOffset;
    } const cases[] = {
        {"canonical", Riff({fmt, data}), WavFault::None, 44},
        {"odd chunk with its pad byte", Riff({fmt, odd, data}), WavFault::None, 56},
        {"odd chunk without it", Riff({fmt, unpadded, data}), WavFault::None, 55},
        {"odd chunk without it, data cut short", cut, WavFault::DataPastEnd, 55},
        {"odd chunk without it before the format", Riff({unpadded, fmt, data}), WavFault::None, 55},
        {"odd chunk without it, nothing after", Riff({fmt, unpadded}), WavFault::NoDataChunk, 0},
        {"floats of 16 bits", Riff({Format(kFloatTag, 1, 16), data}), WavFault::BadSampleWidth, 0},
        {"no format", Riff({odd, data}), WavFault::NoFormatChunk, 0},
    };
    for (Case const& c : cases) {
        WavLayout layout;
        EXPECT_EQ(ParseWav(c.image.data(), c.image.size(), layout), c.fault) << c.what;
        if (c.dataOffset) {
            EXPECT_EQ(layout.dataOffset, c.dataOffset) << c.what;
            EXPECT_EQ(layout.dataSize, samples.size()) << c.what;
        }
    }
}

// Under the PCM tag, 32-bit data stay integers even where their bytes also read as floats within
// range. Only the float tag yields kFloatTag.
TEST(WavLayoutTest, ThirtyTwoBitsUnderThePcmTagAreIntegersWhateverTheirBits)
{
    Bytes integers, floats;
    for (int32_t v : {1 << 30, -1000, 0, INT32_MIN})
        Append32(integers, static_cast<uint32_t>(v));
    for (float v : {0.5f, -0.25f, 1.0f, -1.0f}) {
        uint32_t bits;
        // Copies the float's bit pattern into an integer so Append32 writes its IEEE bytes.
        std::memcpy(&bits, &v, 4);
        Append32(floats, bits);
    }
    // Integers that pass for floats within range: a rectified wave below half of full scale, and
    // one of both signs as floats (above zero and below half of negative full scale) that as
    // floats stays below one 16-bit step.
    Bytes rectified, bothSigns;
    for (int32_t v : {0, 1 << 20, 1 << 28, 1 << 29, 1 << 28, 1 << 20})
        Append32(rectified, static_cast<uint32_t>(v));
    for (int32_t v : {1 << 28, INT32_MIN + 5, 0, INT32_MIN + (1 << 28)})
        Append32(bothSigns, static_cast<uint32_t>(v));
    // A "LIST" chunk of four bytes, appended after the data chunk so it follows the samples.
    Bytes const list = Chunk("LIST", {'I', 'N', 'F', 'O'});
    struct Case {
        char const* what;
        Bytes data;
        uint16_t tag;
        uint16_t read;
        Bytes after;
    } const cases[] = {
        {"integers", integers, kPcmTag, kPcmTag, {}},
        {"floats under the PCM tag", floats, kPcmTag, kPcmTag, {}},
        {"floats", floats, kFloatTag, kFloatTag, {}},
        {"integers of one sign", rectified, kPcmTag, kPcmTag, {}},
        {"integers below a 16-bit step as floats", bothSigns, kPcmTag, kPcmTag, {}},
        {"floats under the PCM tag with a chunk after them", floats, kPcmTag, kPcmTag, list},
        {"floats with a chunk after them", floats, kFloatTag, kFloatTag, list},
    };
    for (Case const& c : cases) {
        // Two channels of 32 bits give a block align of 8. Every data set here (16 or 24 bytes) is
        // a whole number of blocks.
        Bytes image = Riff({Format(c.tag, 2, 32), Chunk("data", c.data)});
        image.insert(image.end(), c.after.begin(), c.after.end());
        WavLayout layout;
        // ASSERT ends the whole test at the first image that is refused, so no later case runs.
        ASSERT_EQ(ParseWav(image.data(), image.size(), layout), WavFault::None) << c.what;
        EXPECT_EQ(layout.formatTag, c.read) << c.what;
    }
}

TEST(WavLayoutTest, SamplesOfEveryReadableFormatBecomeFloats)
{
    Bytes bytes;
    // Read as 32-bit integers these are 2^30, -2^29, -2^31 and 2^31-1. Read as 16-bit pairs, low
    // half first, they are 0 and 16384, 0 and -8192, 0 and -32768, then -1 and 32767.
    for (uint32_t v : {0x40000000u, 0xE0000000u, 0x80000000u, 0x7fffffffu})
        Append32(bytes, v);
    struct Case {
        uint16_t tag, bits;
        std::vector<float> values;
    } const cases[] = {
        {kPcmTag, 32, {0.5f, -0.25f, -1.0f, 1.0f}},
        {kPcmTag, 16, {0.0f, 0.5f, 0.0f, -0.25f, 0.0f, -1.0f, -1.0f / 32768, 32767.0f / 32768}},
        {kFloatTag, 32, {2.0f, -36893488147419103232.0f, -0.0f}},
    };
    for (Case const& c : cases) {
        WavLayout layout;
        layout.formatTag = c.tag;
        layout.bitsPerSample = c.bits;
        // Each case sets only the format tag and the width on an otherwise empty layout.
        ASSERT_TRUE(ReadableAsFloat(layout));
        std::vector<float> out(c.values.size());
        SamplesToFloat(layout, bytes.data(), out.size(), out.data());
        EXPECT_EQ(out, c.values) << c.tag << " " << c.bits;
    }
    // 8-bit and 24-bit integers and 64-bit samples are not among the readable formats.
    for (uint16_t bits : {8, 24, 64}) {
        WavLayout layout;
        layout.formatTag = kPcmTag;
        layout.bitsPerSample = bits;
        EXPECT_FALSE(ReadableAsFloat(layout)) << bits;
    }
}
