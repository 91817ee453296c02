/*
 * Exercises WavFile from end to end on files in a fresh temporary folder: writing headers,
 * appending 16-bit and float samples, reading RIFF images with many chunk layouts and sample
 * widths, editing the held samples (Normalise, fades, trailing silence), checking files and their
 * levels, and converting files in place with Convert. The tests build byte images with helpers
 * such as WavImage, RiffImage, FormatChunk and DataChunk and write them with WriteBytes. They
 * check results with Get16, Get32 and Shorts, which reads the object's data block as 16-bit
 * samples. Errors come back as ErrorInfo pointers that ErrorText turns into text, where an empty
 * string means success. PeakGrowth wraps a single Convert call to bound the process's peak memory,
 * and an allocation counter bounds what Read allocates.
 */
#include <zepsndconv/WavFile.h>
#include <zeputil/ErrorLog.h>

#include "support/SoundTestFiles.h"

#include <testsupport/AllocationCounter.h>
#include <testsupport/TempFolder.h>
#include <testsupport/ZepText.h>

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

using namespace soundtest;
using testsupport::ErrorText;
using testsupport::ZPath;
using ZEP::ErrorInfo;
using ZEP::WavFile;

namespace {

// Copies dataSize / 2 samples out of the block, so an odd trailing byte is dropped; the empty
// check keeps memcpy away from a data pointer that may be null when nothing is held.
std::vector<int16_t> Shorts(WavFile const& wav)
{
    std::vector<int16_t> out(wav.dataSize / 2);
    if (!out.empty())
        std::memcpy(out.data(), wav.data, out.size() * 2);
    return out;
}

void Append(WavFile& wav, std::vector<int16_t> const& samples)
{
    // The short pointer selects the 16-bit overload, which stores the samples as given, two bytes
    // per sample; float pointers, as in the float tests, are converted instead.
    wav.AppendAudio(reinterpret_cast<short const*>(samples.data()), samples.size() * 2);
}

#ifdef QUILLORA_ADDRESS_SANITIZER
// Freed blocks that the sanitizer holds back count as the process's memory: a small quarantine
// keeps the bound on a conversion's memory meaningful.
extern "C" char const* __asan_default_options() { return "quarantine_size_mb=16"; }
#endif

// How far the process's peak resident memory rose while the object lived, in bytes.
class PeakGrowth {
public:
    // Keeps a reference to the caller's counter, which must outlive the object; the measurement
    // covers exactly the object's lifetime, so tests put it in its own block around the one call
    // being measured.
    explicit PeakGrowth(long& growth)
        : growth(growth)
    {
        std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from now
        start = PeakBytes();
    }
    // Writes the rise into the caller's variable when the object leaves scope, e.g. a peak of 300
    // MiB at the end against 100 MiB at the start gives 200 MiB.
    ~PeakGrowth() { growth = PeakBytes() - start; }

private:
    static long PeakBytes()
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        // getrusage reports ru_maxrss in kilobytes on Linux, so the product is in bytes.
        return usage.ru_maxrss * 1024L;
    }
    long& growth;
    long start;
};

class WavTest : public ::testing::Test {
protected:
    // Each test gets its own folder, and dir.Path joins a file name to it, so a test can reuse a
    // name such as in.wav across its cases, each write replacing the last.
    testsupport::TempFolder dir{"zepsndconv"};
};

TEST_F(WavTest, EmptyStereoFileHeader)
{
    WavFile wav(2, 48000);
    ASSERT_EQ(ErrorText(wav.WriteOut(ZPath(dir.Path("empty.wav")))), "");
    Bytes const b = ReadBytes(dir.Path("empty.wav"));
    // 44 bytes: the 12-byte RIFF header, the 24-byte fmt chunk and the 8-byte header of an empty
    // data chunk.
    ASSERT_EQ(b.size(), 44u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    // RIFF size is 44 - 8 = 36; tag 1 is PCM; the byte rate is 48000 × 2 channels × 2 bytes =
    // 192000 and the block align is 2 × 2 = 4.
    EXPECT_EQ(Get32(b, 4), 36u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Get32(b, 16), 16u);
    EXPECT_EQ(Get16(b, 20), 1);
    EXPECT_EQ(Get16(b, 22), 2);
    EXPECT_EQ(Get32(b, 24), 48000u);
    EXPECT_EQ(Get32(b, 28), 192000u);
    EXPECT_EQ(Get16(b, 32), 4);
    EXPECT_EQ(Get16(b, 34), 16);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(Get32(b, 40), 0u);
}

TEST_F(WavTest, WriteOutReleasesTheDataAndAFloatFileCarriesTheFloatTag)
{
    WavFile wav(1, 16000);
    Append(wav, {1, -2, 3});
    ASSERT_EQ(ErrorText(wav.WriteOut(ZPath(dir.Path("a.wav")))), "");
    // WriteOut gives up the block: afterwards dataSize is 0 and data is null, so a second WriteOut
    // writes a header with a zero data size, as checked on b.wav.
    EXPECT_EQ(wav.dataSize, 0u);
    EXPECT_EQ(wav.data, nullptr);
    EXPECT_EQ(ReadBytes(dir.Path("a.wav")), WavImage(1, 16000, {1, -2, 3}));
    ASSERT_EQ(ErrorText(wav.WriteOut(ZPath(dir.Path("b.wav")))), "");
    EXPECT_EQ(Get32(ReadBytes(dir.Path("b.wav")), 40), 0u);

    WavFile floats(2, 8000);
    // Setting bitsPerSample to 32 alone makes WriteOut write tag 3 (floating point), a byte rate
    // of 8000 × 2 × 4 = 64000 and a block align of 8.
    floats.bitsPerSample = 32;
    float const samples[4] = {0.5f, -0.25f, 1.0f, 0.0f};
    // The block is handed to the object directly through its public fields, as a caller may do.
    floats.data = new unsigned char[sizeof samples];
    std::memcpy(floats.data, samples, sizeof samples);
    floats.dataSize = sizeof samples;
    ASSERT_EQ(ErrorText(floats.WriteOut(ZPath(dir.Path("f.wav")))), "");
    Bytes const b = ReadBytes(dir.Path("f.wav"));
    EXPECT_EQ(Get16(b, 20), 3);
    EXPECT_EQ(Get32(b, 28), 64000u);
    EXPECT_EQ(Get16(b, 32), 8);
    // The file reads back as its floats.
    WavFile back;
    // Reading a tag-3 file gives the floats back bit for bit and keeps bitsPerSample at 32.
    ASSERT_EQ(ErrorText(back.Read(ZPath(dir.Path("f.wav")))), "");
    ASSERT_EQ(back.dataSize, sizeof samples);
    EXPECT_EQ(std::memcmp(back.data, samples, sizeof samples), 0);
    EXPECT_EQ(back.bitsPerSample, 32);

    // A path inside a folder that does not exist makes WriteOut return an error.
    EXPECT_NE(ErrorText(WavFile(1, 8000).WriteOut(ZPath(dir.Path("no/such/folder.wav")))), "");
}

TEST_F(WavTest, FloatSamplesAreTruncatedToSixteenBitsAndClippedAtFullScale)
{
    struct Case {
        float in;
        int16_t out;
    };
    // Floats are scaled by 32767, truncated toward zero and clipped to the 16-bit range: 0.49999
    // gives 16383.2 and so 16383, 0.00002 gives 0.66 and so 0, -1.0 gives -32767, -1.01 gives
    // -33094.7 clipped to -32768, and NaN becomes 0.
    Case const cases[] = {{1.0f, 32767},     {-1.0f, -32767}, {0.49999f, 16383}, {-0.49999f, -16383},
                          {0.0f, 0},         {0.00002f, 0},   {1.01f, 32767},    {-1.01f, -32768},
                          {70000.0f, 32767}, {-3e9f, -32768}, {NAN, 0}};
    WavFile wav(1, 16000);
    // A 16-bit sample goes in first, so the floats must be added after what is held rather than
    // replace it.
    Append(wav, {7});
    for (auto const& c : cases)
        wav.AppendAudio(&c.in, 4);
    wav.AppendAudio(&cases[0].in, 3); // less than one float adds nothing
    auto const got = Shorts(wav);
    // One leading sample plus one per case, which shows the 3-byte append added nothing.
    ASSERT_EQ(got.size(), 1 + std::size(cases));
    EXPECT_EQ(got[0], 7);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(got[i + 1], cases[i].out) << cases[i].in;
}

// A take is appended packet by packet; the block must grow by a factor, not by each packet,
// or recording copies the whole take on every packet.
TEST_F(WavTest, AppendingPacketsMovesTheTakeOnlyAFewTimes)
{
    struct Case {
        char const* what;
        void (*append)(WavFile&, size_t packet);
        int16_t sampleOfPacket5001;
    };
    // Short packets carry their packet number. Float packets carry (packet mod 100) / 100, so
    // packet 5001 holds 0.01, which becomes 0.01 × 32767 = 327.67, truncated to 327.
    Case const cases[] = {
        {"short",
         [](WavFile& wav, size_t packet) {
             std::vector<short> samples(960, static_cast<short>(packet));
             wav.AppendAudio(samples.data(), samples.size() * 2);
         },
         5001},
        {"float",
         [](WavFile& wav, size_t packet) {
             std::vector<float> samples(960, static_cast<float>(packet % 100) / 100.0f);
             wav.AppendAudio(samples.data(), samples.size() * 4);
         },
         static_cast<int16_t>(0.01f * 32767.0f)},
    };
    for (auto const& c : cases) {
        WavFile wav(1, 16000);
        int moves = 0;
        // 960 samples at 16 kHz are 60 ms, and 10000 packets make 600 s: 9,600,000 samples and
        // 19,200,000 bytes, because floats are stored as 16-bit samples.
        size_t const packets = 10000; // 10 minutes of 60 ms packets
        for (size_t p = 0; p < packets; ++p) {
            unsigned char const* before = wav.data;
            c.append(wav, p);
            // A move is any packet after which the block's address changed; growing by a factor
            // keeps this to a few dozen over 10000 packets.
            moves += wav.data != before;
        }
        ASSERT_EQ(wav.dataSize, packets * 960 * 2) << c.what;
        EXPECT_LE(moves, 40) << c.what;
        // The block holds at most half as much again as the take: ten minutes stay in a block
        // under the 32 MiB from which the program's heap maps blocks afresh.
        EXPECT_LE(malloc_usable_size(wav.data), wav.dataSize * 3 / 2 + 4096) << c.what;
        // With 19,200,000 bytes held, the bound above is 28,804,096 bytes, well below the
        // 33,554,432 bytes of 32 MiB.
        EXPECT_LT(malloc_usable_size(wav.data), size_t(32) << 20) << c.what;
        auto const got = Shorts(wav);
        EXPECT_EQ(got[0], 0) << c.what;
        // Index 960 × 5001 is the first sample of packet 5001, so every earlier packet must have
        // landed in order.
        EXPECT_EQ(got[960 * 5001], c.sampleOfPacket5001) << c.what;
    }
}

// Whatever the caller does to the public fields, appending keeps the samples in order.
TEST_F(WavTest, AppendAfterTheFieldsWereChangedKeepsTheSamples)
{
    WavFile wav(1, 16000);
    Append(wav, {1, 2, 3, 4});
    wav.DiscardTrailingSilence(100.0); // keeps everything at 16 kHz, shortens no block
    // Append writes at dataSize, not at the end of the block, so after the cut the 3 and 4 are
    // overwritten and 9 follows 2.
    wav.dataSize = 4; // a caller cutting the take short
    Append(wav, {9});
    EXPECT_EQ(Shorts(wav), (std::vector<int16_t>{1, 2, 9}));
    ASSERT_EQ(ErrorText(wav.WriteOut(ZPath(dir.Path("a.wav")))), "");
    // WriteOut released the block, so this append starts a new take holding only 5 and 6.
    Append(wav, {5, 6});
    EXPECT_EQ(Shorts(wav), (std::vector<int16_t>{5, 6}));
    // A block handed in by the caller is taken as it is.
    WavFile given(1, 16000);
    // The caller's block holds exactly one sample with no spare room; appending must grow it and
    // keep that sample first.
    given.data = new unsigned char[2];
    given.dataSize = 2;
    std::memcpy(given.data, "\x07\x00", 2);
    Append(given, {8});
    EXPECT_EQ(Shorts(given), (std::vector<int16_t>{7, 8}));
}

TEST_F(WavTest, ReadKeepsTheImageAndTheFields)
{
    // Two channels at 22050 Hz, three frames. Read keeps the whole file in fileImage, fileSize
    // bytes long, and data gives the samples.
    Bytes image = WavImage(2, 22050, {1, 2, 3, 4, -5, -6});
    WriteBytes(dir.Path("in.wav"), image);
    WavFile wav;
    ASSERT_EQ(ErrorText(wav.Read(ZPath(dir.Path("in.wav")))), "");
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.sampleRate, 22050u);
    EXPECT_EQ(wav.bitsPerSample, 16);
    EXPECT_EQ(Shorts(wav), (std::vector<int16_t>{1, 2, 3, 4, -5, -6}));
    ASSERT_EQ(wav.fileSize, image.size());
    EXPECT_EQ(std::memcmp(wav.fileImage, image.data(), image.size()), 0);

    // A chunk before the data is passed over by its size.
    Bytes listed(image.begin(), image.begin() + 36);
    for (char c : std::string("LIST\4\0\0\0abcd", 12))
        listed.push_back(static_cast<unsigned char>(c));
    listed.insert(listed.end(), image.begin() + 36, image.end());
    WriteBytes(dir.Path("list.wav"), listed);
    WavFile withList;
    ASSERT_EQ(ErrorText(withList.Read(ZPath(dir.Path("list.wav")))), "");
    EXPECT_EQ(Shorts(withList), (std::vector<int16_t>{1, 2, 3, 4, -5, -6}));

    // Chunks of every length before the data, so the samples start at any offset; the object
    // then works on them, reads again, appends and writes as with its own samples.
    for (size_t extra = 1; extra <= 4; ++extra) {
        // With extra at 1 or 3 the chunk has no pad byte, so the data starts at an odd offset, and
        // at 2 at one that is not a multiple of four.
        Bytes odd(image.begin(), image.begin() + 36);
        for (char c : std::string("LIST"))
            odd.push_back(static_cast<unsigned char>(c));
        odd.insert(odd.end(), {static_cast<unsigned char>(extra), 0, 0, 0});
        odd.insert(odd.end(), extra, 'x');
        odd.insert(odd.end(), image.begin() + 36, image.end());
        WriteBytes(dir.Path("odd.wav"), odd);
        WavFile wav;
        ASSERT_EQ(ErrorText(wav.Read(ZPath(dir.Path("odd.wav")))), "") << extra;
        wav.Normalise();
        // Normalise works per channel and truncates: channel 0 holds 1, 3, -5 with peak 5, so 1 ×
        // 32767 / 5 = 6553.4 gives 6553; channel 1 holds 2, 4, -6 with peak 6, so 4 × 32767 / 6 =
        // 21844.7 gives 21844; each peak becomes -32767.
        EXPECT_EQ(Shorts(wav), (std::vector<int16_t>{6553, 10922, 19660, 21844, -32767, -32767})) << extra;
        // Reading again replaces the samples held, and the append then extends the newly read
        // ones.
        ASSERT_EQ(ErrorText(wav.Read(ZPath(dir.Path("in.wav")))), "") << extra;
        Append(wav, {7});
        EXPECT_EQ(Shorts(wav), (std::vector<int16_t>{1, 2, 3, 4, -5, -6, 7})) << extra;
        ASSERT_EQ(ErrorText(wav.Read(ZPath(dir.Path("odd.wav")))), "") << extra;
        // Writing the odd image out gives the plain 44-byte image, without its LIST chunk.
        ASSERT_EQ(ErrorText(wav.WriteOut(ZPath(dir.Path("out.wav")))), "") << extra;
        EXPECT_EQ(ReadBytes(dir.Path("out.wav")), image) << extra;
        Append(wav, {8});
        // As after any WriteOut, the block was released, so the append starts afresh.
        EXPECT_EQ(Shorts(wav), (std::vector<int16_t>{8})) << extra;
    }
}

TEST_F(WavTest, StandardChunkLayoutsAreReadAndOthersRefusedWithTheirCause)
{
    std::vector<int16_t> const samples{1, -2, 3, -4, 5, -6};
    // Tag 1 (PCM), two channels, 16 kHz, 16 bits; the same fmt and data chunks are put in
    // different orders below.
    Chunk const fmt = FormatChunk(1, 2, 16000, 16);
    Chunk const data = DataChunk(samples);
    auto text = [](std::string const& t) { return Bytes(t.begin(), t.end()); };
    // A comment that holds a "data" tag of its own, and an odd chunk with its pad byte.
    Chunk const list{"LIST", text("INFOICMT\x0a\0\0\0data\x40\0\0\0xy")};
    // The junk chunk is three bytes, so a padded image follows it with one pad byte that the
    // reader must step over to reach the next tag.
    Chunk const odd{"junk", text("abc")};
    struct Case {
        char const* what;
        Bytes image;
    };
    // Every layout is read by walking the chunks by their sizes: a LIST may come first, a LIST
    // between fmt and data is passed over, and the extensible tag 0xfffe with a PCM subformat
    // counts as PCM.
    Case const read[] = {
        {"LIST before fmt", RiffImage({list, fmt, data})},
        {"data inside a LIST comment", RiffImage({fmt, list, data})},
        {"odd chunk with its pad byte", RiffImage({odd, fmt, odd, data})},
        {"extensible PCM", RiffImage({FormatChunk(0xfffe, 2, 16000, 16), odd, data})},
    };
    for (auto const& c : read) {
        WriteBytes(dir.Path("in.wav"), c.image);
        WavFile wav;
        ASSERT_EQ(ErrorText(wav.Read(ZPath(dir.Path("in.wav")))), "") << c.what;
        EXPECT_EQ(wav.channels, 2) << c.what;
        EXPECT_EQ(wav.sampleRate, 16000u) << c.what;
        EXPECT_EQ(Shorts(wav), samples) << c.what;
    }

    struct Refused {
        char const* what;
        Bytes image;
        char const* text;
    };
    Bytes notRiff = WavImage(1, 16000, samples);
    // Replacing the RIFF tag with RIFX makes the check at the file's start fail.
    std::memcpy(notRiff.data(), "RIFX", 4);
    // Each refusal reports its cause, a space and the path: fmt must come before data, tag 2 and
    // an extensible subformat of 2 are neither PCM nor float, and a file with only LIST chunks
    // after fmt has no data.
    Refused const refused[] = {
        {"no RIFF tag", notRiff, "Not a WAV file (no RIFF and WAVE tags at its start):"},
        {"data before fmt", RiffImage({list, data, fmt}),
         "WAV file has no format chunk before its data chunk:"},
        {"no fmt at all", RiffImage({list, list, data}),
         "WAV file has no format chunk before its data chunk:"},
        {"compressed samples", RiffImage({FormatChunk(2, 2, 16000, 16), data}),
         "WAV file holds samples other than PCM or floating point:"},
        {"extensible of another subformat", RiffImage({FormatChunk(0xfffe, 2, 16000, 16, 2), data}),
         "WAV file holds samples other than PCM or floating point:"},
        {"no data after the LIST", RiffImage({fmt, list, list}), "WAV file has no data chunk:"},
    };
    for (auto const& c : refused) {
        WriteBytes(dir.Path("bad.wav"), c.image);
        WavFile wav;
        EXPECT_EQ(ErrorText(wav.Read(ZPath(dir.Path("bad.wav")))),
                  std::string(c.text) + " " + dir.Path("bad.wav"))
            << c.what;
    }
    Bytes cut = RiffImage({fmt, list, data});
    // Keeps the RIFF header, the fmt chunk and the first 12 bytes of the LIST chunk, whose stated
    // size then runs past the end of the file.
    cut.resize(12 + 24 + 12);
    WriteBytes(dir.Path("cut.wav"), cut);
    WavFile wav;
    EXPECT_EQ(ErrorText(wav.Read(ZPath(dir.Path("cut.wav")))),
              "WAV file is shorter than one of its chunks says: " + dir.Path("cut.wav"));
}

TEST_F(WavTest, AnOddChunkWithoutItsPadByteIsPassedOverWhateverFollows)
{
    // The data chunk right after an odd chunk whose pad byte was left out; the low byte of
    // its size is printable ("x": 120 bytes), as it is for many sizes.
    std::vector<int16_t> samples(60);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(100 * i - 3000);
    Chunk const fmt = FormatChunk(1, 2, 16000, 16);
    Chunk const odd{"junk", {'a', 'b', 'c'}};
    Chunk const data = DataChunk(samples);
    ASSERT_EQ(data.body.size(), size_t('x'));
    // The samples must be found with and without the pad byte after the junk chunk, and with that
    // chunk both before and after fmt.
    for (bool padded : {true, false}) {
        for (auto const& chunks : {std::vector<Chunk>{fmt, odd, data}, std::vector<Chunk>{odd, fmt, data}}) {
            Bytes const image = RiffImage(chunks, padded);
            WriteBytes(dir.Path("in.wav"), image);
            WavFile wav;
            ASSERT_EQ(ErrorText(wav.Read(ZPath(dir.Path("in.wav")))), "") << padded;
            EXPECT_EQ(wav.channels, 2) << padded;
            EXPECT_EQ(Shorts(wav), samples) << padded;

            // The same file cut short is refused for that.
            WriteBytes(dir.Path("cut.wav"), Bytes(image.begin(), image.end() - 10));
            EXPECT_EQ(ErrorText(wav.Read(ZPath(dir.Path("cut.wav")))),
                      "WAV file is shorter than its data chunk says: " + dir.Path("cut.wav"))
                << padded;
        }
    }
}

TEST_F(WavTest, ThirtyTwoBitIntegersAreReadAsTheirValues)
{
    // Each integer reads as integer / 2^31: 1 << 30 is 0.5, -(1 << 29) is -0.25, INT32_MIN is
    // -1.0, INT32_MAX rounds to 1.0f and -(1 << 28) is -0.125. Read holds them as floats with
    // bitsPerSample 32.
    std::vector<int32_t> const integers{1 << 30, -(1 << 29), INT32_MIN, 0, INT32_MAX, -(1 << 28)};
    std::vector<float> const values{0.5f, -0.25f, -1.0f, 0.0f, 1.0f, -0.125f};
    // Tag 1 and the extensible tag 0xfffe are read alike.
    for (uint16_t tag : {uint16_t(1), uint16_t(0xfffe)}) {
        Bytes const image = RiffImage({FormatChunk(tag, 2, 8000, 32), DataChunk32(integers)});
        WriteBytes(dir.Path("int.wav"), image);
        WavFile wav;
        ASSERT_EQ(ErrorText(wav.Read(ZPath(dir.Path("int.wav")))), "") << tag;
        ASSERT_EQ(wav.bitsPerSample, 32) << tag;
        ASSERT_EQ(wav.dataSize, values.size() * 4) << tag;
        std::vector<float> read(values.size());
        std::memcpy(read.data(), wav.data, wav.dataSize);
        EXPECT_EQ(read, values) << tag;

        // Floats asked for at the same rate and layout: the file now holds floats.
        ASSERT_EQ(ErrorText(WavFile::Convert(ZPath(dir.Path("int.wav")), typeid(float),
                                             ZEP::StereoInterleaved, 8000)),
                  "")
            << tag;
        // Convert rewrote int.wav in place: tag 3, 32 bits, and at least one stereo frame of 8
        // bytes at offset 44, compared within 0.01 rather than exactly.
        Bytes const floats = ReadBytes(dir.Path("int.wav"));
        EXPECT_EQ(Get16(floats, 20), 3) << tag;
        EXPECT_EQ(Get16(floats, 34), 32) << tag;
        ASSERT_GE(Get32(floats, 40), 8u) << tag;
        float first[2];
        std::memcpy(first, floats.data() + 44, sizeof first);
        EXPECT_NEAR(first[0], 0.5f, 0.01f) << tag;
        EXPECT_NEAR(first[1], -0.25f, 0.01f) << tag;
    }

    // A tone of 32-bit integers converted to 16 bits keeps its level.
    std::vector<int32_t> tone(16000);
    // An amplitude of 1073741824 is 2^30, half of full scale, so the 16-bit result should peak
    // near 16384.
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int32_t>(std::lround(std::sin(i * 0.1) * 1073741824.0));
    WriteBytes(dir.Path("tone.wav"), RiffImage({FormatChunk(1, 1, 16000, 32), DataChunk32(tone)}));
    ASSERT_EQ(ErrorText(WavFile::Convert(ZPath(dir.Path("tone.wav")), typeid(short), ZEP::Mono, 16000)), "");
    std::vector<int16_t> const shorts = Samples16(ReadBytes(dir.Path("tone.wav")));
    ASSERT_FALSE(shorts.empty());
    int peak = 0;
    for (int16_t v : shorts)
        peak = std::max(peak, std::abs(static_cast<int>(v)));
    EXPECT_NEAR(peak, 16384, 200);

    // The same tone rectified: no sample below zero, and converted at its level all the same.
    for (int32_t& v : tone)
        v = std::abs(v) / 2;
    WriteBytes(dir.Path("rectified.wav"), RiffImage({FormatChunk(1, 1, 16000, 32), DataChunk32(tone)}));
    ASSERT_EQ(ErrorText(WavFile::Convert(ZPath(dir.Path("rectified.wav")), typeid(short), ZEP::Mono, 16000)),
              "");
    std::vector<int16_t> const rectified = Samples16(ReadBytes(dir.Path("rectified.wav")));
    ASSERT_FALSE(rectified.empty());
    EXPECT_NEAR(*std::max_element(rectified.begin(), rectified.end()), 8192, 100);

    // Square waves, whose integers all pass for floats of sound, are read as the integers the
    // header says they are.
    struct Square {
        double high, low;
    } const squares[] = {{0.45, -0.55}, {0.5, -0.5}, {0.25, -0.25}};
    // Levels such as 0.45 and -0.55 of full scale, switching every 20 frames; each output sample
    // must be within one of integer / 65536, its top 16 bits, e.g. 0.5 × 2147483647 / 65536 ≈
    // 16384.
    for (Square const& square : squares) {
        std::vector<int32_t> wave(4000);
        for (size_t i = 0; i < wave.size(); ++i)
            wave[i] = static_cast<int32_t>(((i / 20) % 2 ? square.low : square.high) * 2147483647.0);
        WriteBytes(dir.Path("square.wav"), RiffImage({FormatChunk(1, 1, 16000, 32), DataChunk32(wave)}));
        ASSERT_EQ(ErrorText(WavFile::Convert(ZPath(dir.Path("square.wav")), typeid(short), ZEP::Mono, 16000)),
                  "");
        std::vector<int16_t> const square16 = Samples16(ReadBytes(dir.Path("square.wav")));
        ASSERT_GE(square16.size(), wave.size()) << square.high;
        for (size_t i = 0; i < wave.size(); ++i)
            ASSERT_NEAR(square16[i], wave[i] / 65536, 1) << square.high << " at " << i;
    }
}

TEST_F(WavTest, ReadingATakeHoldsItsBytesOnce)
{
    // A minute of 16 kHz mono, as takes are stored: the image, the samples within it.
    std::vector<int16_t> samples(16000 * 60);
    // 960,000 samples, 1,920,000 bytes of data, in a varied pattern so a misplaced sample shows.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i * 37);
    Bytes const image = WavImage(1, 16000, samples);
    WriteBytes(dir.Path("take.wav"), image);
    WavFile wav;
    std::atomic<long> bytes{0};
    {
        // Only allocations made during Read are counted. The bound of fileSize + 4096 allows one
        // copy of the file plus a little more, so the samples must be used in place within
        // fileImage, not copied out.
        testsupport::CountAllocatedBytes count(bytes);
        ASSERT_EQ(ErrorText(wav.Read(ZPath(dir.Path("take.wav")))), "");
    }
    EXPECT_EQ(Shorts(wav), samples);
    EXPECT_LE(bytes.load(), static_cast<long>(wav.fileSize + 4096));
}

TEST_F(WavTest, MalformedFilesAreRefusedAndLeaveTheObjectAsItWas)
{
    // Four mono samples at 16 kHz make a 44-byte header plus 8 bytes of data, the base that each
    // case spoils in one place.
    Bytes const good = WavImage(1, 16000, {10, 20, 30, 40});
    struct Case {
        char const* what;
        void (*spoil)(Bytes&);
        char const* text;
    };
    // Offsets in the 44-byte header: 22 channels, 32 block align, 34 bits per sample, 36 the data
    // tag, 40 the data size. Nine bytes of data are claimed against 8 present, and a 42-byte file
    // keeps the data tag but only half of its size field.
    Case const cases[] = {
        {"short file", [](Bytes& b) { b.resize(40); }, "WAV file is too short:"},
        {"no data tag", [](Bytes& b) { b[36] = 'x'; }, "WAV file has no data chunk:"},
        {"data size past the end", [](Bytes& b) { Put32(b, 40, 9); },
         "WAV file is shorter than its data chunk says:"},
        {"huge data size", [](Bytes& b) { Put32(b, 40, 0xffffffffu); },
         "WAV file is shorter than its data chunk says:"},
        {"zero channels", [](Bytes& b) { Put16(b, 22, 0); }, "WAV file has no channels:"},
        {"zero bits", [](Bytes& b) { Put16(b, 34, 0); }, "WAV file has an unusable sample width:"},
        {"block align disagrees", [](Bytes& b) { Put16(b, 32, 4); }, "WAV file header is inconsistent:"},
        {"tag with no room for its size", [](Bytes& b) { b.resize(42); }, "WAV file is too short:"},
    };
    for (auto const& c : cases) {
        Bytes bad = good;
        c.spoil(bad);
        WriteBytes(dir.Path("bad.wav"), bad);
        // Before each failed Read the object holds two channels at 8 kHz and two samples; all of
        // these, and a null fileImage, must survive the refusal.
        WavFile wav(2, 8000);
        Append(wav, {1, 2});
        EXPECT_EQ(ErrorText(wav.Read(ZPath(dir.Path("bad.wav")))),
                  std::string(c.text) + " " + dir.Path("bad.wav"))
            << c.what;
        EXPECT_EQ(wav.channels, 2) << c.what;
        EXPECT_EQ(wav.sampleRate, 8000u) << c.what;
        EXPECT_EQ(Shorts(wav), (std::vector<int16_t>{1, 2})) << c.what;
        EXPECT_EQ(wav.fileImage, nullptr) << c.what;
    }
    WavFile wav;
    // A file that does not exist is refused with some non-empty text.
    EXPECT_NE(ErrorText(wav.Read(ZPath(dir.Path("missing.wav")))), "");
}

TEST_F(WavTest, NormaliseScalesEachChannelToFullScale)
{
    WavFile mono(1, 16000);
    // Peak 16000 gives a scale of 32767 / 16000, so 8000 gives 16383.5, truncated to 16383, -4000
    // gives -8191, and a lone 1 becomes 2.
    Append(mono, {-16000, 8000, -4000, 1});
    mono.Normalise();
    EXPECT_EQ(Shorts(mono), (std::vector<int16_t>{-32767, 16383, -8191, 2}));

    WavFile stereo(2, 16000);
    // Channel 0 (-32768, 16384, 0) peaks at 32768, so -32768 maps to -32767. Channel 1 (100, -50,
    // 0) peaks at 100 and is scaled on its own, -50 becoming -16383.
    Append(stereo, {-32768, 100, 16384, -50, 0, 0});
    stereo.Normalise();
    EXPECT_EQ(Shorts(stereo), (std::vector<int16_t>{-32767, 32767, 16383, -16383, 0, 0}));

    WavFile silent(1, 16000);
    // All-zero samples have no peak to scale by and stay as they are.
    Append(silent, {0, 0});
    silent.Normalise();
    EXPECT_EQ(Shorts(silent), (std::vector<int16_t>{0, 0}));

    WavFile floats(1, 16000);
    // For 32-bit data the floats are scaled so that the largest magnitude, 0.5 here, becomes 1.0:
    // a factor of 2.
    floats.bitsPerSample = 32;
    float const f[3] = {0.25f, -0.5f, 0.125f};
    floats.data = new unsigned char[sizeof f];
    std::memcpy(floats.data, f, sizeof f);
    floats.dataSize = sizeof f;
    floats.Normalise();
    float const* got = reinterpret_cast<float const*>(floats.data);
    EXPECT_FLOAT_EQ(got[0], 0.5f);
    EXPECT_FLOAT_EQ(got[1], -1.0f);
    EXPECT_FLOAT_EQ(got[2], 0.25f);
}

TEST_F(WavTest, FadeInRampsTheFirstThirdOfTheCount)
{
    WavFile wav(2, 16000);
    Append(wav, {27000, -27000, 27000, -27000, 27000, -27000, 27000, -27000});
    // A count of 9 fades its first third, three frames, with gain (f / 3)^3 = 0, 1/27 and 8/27, so
    // 27000 becomes 0, 1000 and 8000.
    wav.ApplyFadeIn(9);
    // Gains 0, 1/27 and 8/27 on both channels; frame 3 is untouched.
    EXPECT_EQ(Shorts(wav), (std::vector<int16_t>{0, 0, 1000, -1000, 8000, -8000, 27000, -27000}));

    // A third of 300 is 100 frames, but only two are held; gains (0/100)^3 and (1/100)^3 leave
    // both samples at 0.
    WavFile shortTake(1, 16000);
    Append(shortTake, {300, 300});
    shortTake.ApplyFadeIn(300); // far beyond the data: only what is held is touched
    EXPECT_EQ(Shorts(shortTake), (std::vector<int16_t>{0, 0}));
}

TEST_F(WavTest, FadeOutCutsThenFadesToTheNewEnd)
{
    // 1000 Hz stereo: 10 ms is 10 frames.
    WavFile wav(2, 1000);
    std::vector<int16_t> samples(2 * 40, 10000);
    Append(wav, samples);
    // 10 ms of fade and 5 ms cut: 40 frames become 35 (140 bytes), and the fade covers frames 25
    // to 34 with gain ((10 - k) / 10)^3 at frame 25 + k.
    wav.ApplyFadeOut(10, 5);
    ASSERT_EQ(wav.dataSize, 35u * 4);
    auto const got = Shorts(wav);
    for (size_t f = 0; f < 25; ++f)
        EXPECT_EQ(got[2 * f], 10000) << f;
    // Frame 25 starts the fade at full level; the last one is at (1/10)^3.
    EXPECT_EQ(got[50], 10000);
    EXPECT_EQ(got[51], 10000);
    EXPECT_EQ(got[68], 10);
    EXPECT_EQ(got[69], 10);
    // Sample 60 is frame 30, k = 5, gain 0.5^3, so 10000 becomes 1250.
    EXPECT_EQ(got[60], static_cast<int16_t>(10000 * std::pow(0.5f, 3.0f)));
    // Bytes past the new end are not touched.
    EXPECT_EQ(reinterpret_cast<int16_t const*>(wav.data)[70], 10000);

    WavFile tiny(1, 1000);
    Append(tiny, {5, 5});
    // Cutting a whole second from two frames at 1000 Hz leaves an empty take, not a wrapped size.
    tiny.ApplyFadeOut(1000, 1000);
    EXPECT_EQ(tiny.dataSize, 0u);
}

TEST_F(WavTest, TrailingSilenceKeepsHalfASecondAfterTheLastLoudFrame)
{
    struct Case {
        size_t frames;
        size_t loudAt; // frames == loudAt: no loud frame
        size_t kept;
    };
    // 100 Hz: half a second is 50 frames.
    Case const cases[] = {{200, 9, 60}, {200, 200, 51}, {30, 30, 30}, {200, 180, 200}};
    // Frames kept are the last loud frame's index plus 1 plus 50, capped at what is held. Loud at
    // 9 keeps 60, none loud keeps 51, 30 frames stay 30, and loud at 180 would keep 231 of 200, so
    // all 200 stay.
    for (auto const& c : cases) {
        WavFile wav(2, 100);
        std::vector<int16_t> samples(2 * c.frames, 0);
        for (size_t f = 0; f < c.frames; ++f)
            samples[2 * f + 1] = 30000; // the second channel is never examined
        if (c.loudAt < c.frames)
            samples[2 * c.loudAt] = 3300;
        Append(wav, samples);
        wav.DiscardTrailingSilence(10.0);
        // Four bytes per stereo 16-bit frame.
        EXPECT_EQ(wav.dataSize, c.kept * 4) << c.frames << " " << c.loudAt;
    }
}

TEST_F(WavTest, IsCorruptComparesTheSizeWithTheHeader)
{
    Bytes const good = WavImage(1, 16000, {1, 2, 3});
    // Even a well-formed empty LIST chunk after the data counts as corrupt, because the file size
    // then no longer matches what the header declares.
    Bytes trailing = good;
    for (char c : std::string("LIST\0\0\0\0", 8))
        trailing.push_back(static_cast<unsigned char>(c));
    Bytes truncated(good.begin(), good.end() - 1);
    struct Case {
        char const* name;
        Bytes bytes;
        bool corrupt;
    };
    // Cutting one byte, keeping only 30 bytes of the header, an empty file and, below, a file that
    // does not exist are all reported as corrupt.
    Case const cases[] = {{"good", good, false},
                          {"trailing chunk", trailing, true},
                          {"truncated", truncated, true},
                          {"header only", Bytes(good.begin(), good.begin() + 30), true},
                          {"empty", Bytes(), true}};
    for (auto const& c : cases) {
        WriteBytes(dir.Path("c.wav"), c.bytes);
        EXPECT_EQ(WavFile::IsCorrupt(ZPath(dir.Path("c.wav"))), c.corrupt) << c.name;
    }
    EXPECT_TRUE(WavFile::IsCorrupt(ZPath(dir.Path("missing.wav"))));
}

TEST_F(WavTest, LevelDiagnostics)
{
    // The mean of |sample| × 100 / 32678 over the samples: 3267 gives 9.9975, 6535 gives 19.9981,
    // and 32678 / 2 = 16339 gives 50.
    WriteBytes(dir.Path("mono.wav"), WavImage(1, 8000, {3267, -6535, 0, 32678 / 2}));
    EXPECT_NEAR(WavFile::GetMeanSoundLevelPercentage(ZPath(dir.Path("mono.wav"))),
                (9.9975 + 19.9981 + 0 + 50) / 4, 1e-3);
    // Two channels: the halved sum, truncated toward zero.
    WriteBytes(dir.Path("stereo.wav"), WavImage(2, 8000, {101, 100, -3, 0}));
    // Frames (101, 100) and (-3, 0) give 201 / 2 = 100 and -3 / 2 = -1 in integer division,
    // magnitudes 100 and 1 over two frames.
    EXPECT_NEAR(WavFile::GetMeanSoundLevelPercentage(ZPath(dir.Path("stereo.wav"))),
                (100 + 1) * 100 / 32678.0 / 2, 1e-9);
    WriteBytes(dir.Path("none.wav"), WavImage(2, 8000, {}));
    // No samples, a file that does not exist, and a data size of 1000 against the 4 bytes present
    // all give 0 rather than an error.
    EXPECT_EQ(WavFile::GetMeanSoundLevelPercentage(ZPath(dir.Path("none.wav"))), 0.0);
    EXPECT_EQ(WavFile::GetMeanSoundLevelPercentage(ZPath(dir.Path("missing.wav"))), 0.0);
    Bytes broken = WavImage(1, 8000, {1, 2});
    Put32(broken, 40, 1000);
    WriteBytes(dir.Path("broken.wav"), broken);
    EXPECT_EQ(WavFile::GetMeanSoundLevelPercentage(ZPath(dir.Path("broken.wav"))), 0.0);
    // Frames narrower than the 16-bit values the levels read.
    WriteBytes(dir.Path("narrow.wav"), WavImage(2, 8000, {1000, 1000, 1000}, 8));
    // With 8-bit samples a two-channel frame is 2 bytes, narrower than two 16-bit values, so the
    // level comes out 0.
    EXPECT_EQ(WavFile::GetMeanSoundLevelPercentage(ZPath(dir.Path("narrow.wav"))), 0.0);

    WavFile::PrintSoundLevelAnalysis(ZPath(dir.Path("mono.wav")), ZPath(dir.Path("levels.txt")));
    Bytes const text = ReadBytes(dir.Path("levels.txt"));
    // One line per frame in the String's whole(3) dec(2) form, then the maximum.
    ZEP::String lines;
    // The expected text uses the same 32678 divisor, so the last frame and the maximum print as
    // 50.00.
    for (double level : {3267 * 100 / 32678.0, 6535 * 100 / 32678.0, 0.0, 16339 * 100 / 32678.0})
        lines << ZEP::whole(3) << ZEP::dec(2) << level << ZEP::newline;
    lines << u"Max percentage was " << ZEP::whole(3) << ZEP::dec(2) << 16339 * 100 / 32678.0 << ZEP::newline;
    std::string const expected = ZEP::ToStdUTF8(lines);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(std::string(text.begin(), text.end() - 1), expected);
    EXPECT_EQ(text.back(), 0);
    // An input that cannot be read leaves no output file at all.
    WavFile::PrintSoundLevelAnalysis(ZPath(dir.Path("missing.wav")), ZPath(dir.Path("nothing.txt")));
    EXPECT_FALSE(dir.Exists("nothing.txt"));
}

TEST_F(WavTest, StylisedFileHoldsTheTestPattern)
{
    // 16384 16-bit samples (32768 bytes) follow the 44-byte header. The pattern repeats every 1024
    // samples, with even positions i holding i / 2 and odd ones -(i / 2), so index 1023 holds -511
    // and 1024 starts again at 0.
    WavFile::MakeStylisedWavFile(ZPath(dir.Path("pattern.wav")), 2, 44100);
    Bytes const b = ReadBytes(dir.Path("pattern.wav"));
    ASSERT_EQ(b.size(), 44u + 32768);
    EXPECT_EQ(Get16(b, 22), 2);
    EXPECT_EQ(Get32(b, 24), 44100u);
    auto const s = Samples16(b);
    for (size_t i : {0u, 1u, 2u, 3u, 1022u, 1023u, 1024u, 16383u})
        EXPECT_EQ(s[i], (i % 1024) % 2 ? -static_cast<int>((i % 1024) / 2) : static_cast<int>((i % 1024) / 2))
            << i;
}

TEST_F(WavTest, ConvertKeepsTheLengthOfTheSound)
{
    constexpr double kPi = 3.14159265358979323846;
    // 16123 frames, one second plus 123, of a 440 Hz tone at amplitude 10000.
    std::vector<int16_t> tone(16000 + 123);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(10000 * std::sin(2 * kPi * 440 * i / 16000.0));
    WriteBytes(dir.Path("t.wav"), WavImage(1, 16000, tone));
    ASSERT_EQ(
        ErrorText(WavFile::Convert(ZPath(dir.Path("t.wav")), typeid(short), ZEP::StereoInterleaved, 48000)),
        "");
    Bytes const out = ReadBytes(dir.Path("t.wav"));
    EXPECT_EQ(Get16(out, 22), 2);
    EXPECT_EQ(Get32(out, 24), 48000u);
    EXPECT_EQ(Get16(out, 34), 16);
    EXPECT_EQ(Get16(out, 20), 1);
    // Every input frame is kept, and nothing after them: 3 × 16123 frames.
    EXPECT_EQ(Get32(out, 40) / 4, 3 * tone.size());
    auto const s = Samples16(out);
    int peakNearEnd = 0;
    // Frames 300 to 50 before the end must still carry the tone near its 10000 amplitude, so the
    // conversion neither loses nor fades the tail.
    for (size_t f = 3 * tone.size() - 300; f < 3 * tone.size() - 50; ++f)
        peakNearEnd = std::max(peakNearEnd, std::abs(int(s[2 * f])));
    EXPECT_GT(peakNearEnd, 9000);

    // One second stays one second, one frame one frame, whatever the rates.
    struct Length {
        uint32_t rate, frames;
        double to;
        size_t expected;
    } const lengths[] = {{48000, 48000, 44100, 44100},
                         {44100, 1, 22050, 1},
                         {16000, 1, 48000, 3},
                         {8000, 16000, 16000, 32000}};
    for (Length const& l : lengths) {
        WriteBytes(dir.Path("l.wav"), WavImage(1, l.rate, std::vector<int16_t>(l.frames, 1000)));
        ASSERT_EQ(ErrorText(WavFile::Convert(ZPath(dir.Path("l.wav")), typeid(short), ZEP::Mono, l.to)), "");
        // Mono 16-bit output has two bytes per frame.
        EXPECT_EQ(Get32(ReadBytes(dir.Path("l.wav")), 40) / 2, l.expected) << l.rate << " to " << l.to;
    }

    // A rate outside the usable range is refused even when nothing would change.
    for (uint32_t rate : {0u, 1u, 999u, 384001u, 5000000u}) {
        // The target equals the header rate, and the refused file must stay byte for byte as
        // written.
        Bytes const image = WavImage(1, rate, {1, 2, 3, 4});
        WriteBytes(dir.Path("r.wav"), image);
        EXPECT_NE(ErrorText(WavFile::Convert(ZPath(dir.Path("r.wav")), typeid(short), ZEP::Mono, rate)), "")
            << rate;
        EXPECT_EQ(ReadBytes(dir.Path("r.wav")), image) << rate;
    }

    // Already in the target form: untouched.
    Bytes const before = ReadBytes(dir.Path("t.wav"));
    ASSERT_EQ(
        ErrorText(WavFile::Convert(ZPath(dir.Path("t.wav")), typeid(short), ZEP::StereoInterleaved, 48000)),
        "");
    EXPECT_EQ(ReadBytes(dir.Path("t.wav")), before);
}

TEST_F(WavTest, ConvertToFloatsAtTheSameRate)
{
    // Two stereo frames. Downmixing averages the pair and scales by 1/32768: (16384 - 16384) / 2 =
    // 0, and (8192 + 0) / 2 = 4096 gives 0.125; at the same rate the values match to float
    // precision.
    WriteBytes(dir.Path("s.wav"), WavImage(2, 8000, {16384, -16384, 8192, 0}));
    ASSERT_EQ(ErrorText(WavFile::Convert(ZPath(dir.Path("s.wav")), typeid(float), ZEP::Mono, 8000)), "");
    Bytes const out = ReadBytes(dir.Path("s.wav"));
    EXPECT_EQ(Get16(out, 20), 3);
    EXPECT_EQ(Get16(out, 22), 1);
    EXPECT_EQ(Get16(out, 34), 32);
    ASSERT_EQ(Get32(out, 40), 2u * 4);
    float f[2];
    std::memcpy(f, out.data() + 44, sizeof f);
    EXPECT_FLOAT_EQ(f[0], 0.0f);
    EXPECT_FLOAT_EQ(f[1], 0.125f);
}

TEST_F(WavTest, ConvertOfSixChannelsGivesTheFrontPair)
{
    // 5.1 frames: each channel carries its own number times 1000 as a steady level.
    std::vector<int16_t> frames;
    // 16000 frames at the header's 48000 Hz make a third of a second; channel c carries 1000 × c.
    for (int f = 0; f < 16000; ++f)
        for (int c = 1; c <= 6; ++c)
            frames.push_back(static_cast<int16_t>(1000 * c));
    struct Case {
        double rate;
        uint32_t frames;
    } const cases[] = {{16000, 16000}, {48000, 48000}};
    for (auto const& c : cases) {
        for (Chunk const& fmt : {FormatChunk(1, 6, 48000, 16), FormatChunk(0xfffe, 6, 48000, 16)}) {
            WriteBytes(dir.Path("six.wav"), RiffImage({fmt, DataChunk(frames)}));
            ASSERT_EQ(ErrorText(WavFile::Convert(ZPath(dir.Path("six.wav")), typeid(short),
                                                 ZEP::StereoInterleaved, c.rate)),
                      "")
                << c.rate;
            Bytes const out = ReadBytes(dir.Path("six.wav"));
            EXPECT_EQ(Get16(out, 22), 2) << c.rate;
            EXPECT_EQ(Get32(out, 24), static_cast<uint32_t>(c.rate)) << c.rate;
            auto const s = Samples16(out);
            ASSERT_GE(s.size(), 2 * static_cast<size_t>(c.frames) / 3) << c.rate;
            // Well inside the take, past any settling of the resampler.
            size_t const f = c.frames / 6;
            // Left and right of the result carry the first two channels, 1000 and 2000, to within
            // 30.
            EXPECT_NEAR(s[2 * f], 1000, 30) << c.rate;
            EXPECT_NEAR(s[2 * f + 1], 2000, 30) << c.rate;
        }
    }
}

TEST_F(WavTest, WritesNobodyWaitsForAreLoggedWithTheirFile)
{
    // PrintSoundLevelAnalysis and MakeStylisedWavFile return nothing this test checks, so their
    // failures can only be seen in the error log set up here.
    std::filesystem::create_directories(dir.Path("ErrLogs"));
    ZEP::SetErrLogPath(ZPath(dir.Path("ErrLogs")));
    WriteBytes(dir.Path("in.wav"), WavImage(1, 16000, {100, -200, 300}));
    // Folders in the way of the files written.
    std::filesystem::create_directories(dir.Path("Zoë's levels.txt/inside"));
    std::filesystem::create_directories(dir.Path("Офелия.wav/inside"));
    WavFile::PrintSoundLevelAnalysis(ZPath(dir.Path("in.wav")), ZPath(dir.Path("Zoë's levels.txt")));
    WavFile::MakeStylisedWavFile(ZPath(dir.Path("Офелия.wav")), 1, 16000);
    ZEP::SetErrLogPath(ZEP::String());
    std::string log;
    for (auto const& entry : std::filesystem::directory_iterator(dir.Path("ErrLogs"))) {
        Bytes const bytes = ReadBytes(entry.path().string());
        log.append(bytes.begin(), bytes.end());
    }
    // Both names hold non-ASCII characters, and the log must contain them as the same UTF-8 path
    // text that dir.Path gives.
    EXPECT_NE(log.find(dir.Path("Zoë's levels.txt")), std::string::npos) << log;
    EXPECT_NE(log.find(dir.Path("Офелия.wav")), std::string::npos) << log;
}

TEST_F(WavTest, EveryHeaderRateIsConvertedOrRefusedInBoundedMemory)
{
    constexpr double kPi = 3.14159265358979323846;
    struct Width {
        uint16_t tag, bits;
        char const* name;
    };
    // Only 16- and 32-bit samples can be converted; 8- and 24-bit files are still read and
    // checked, but Convert must refuse them.
    Width const widths[] = {
        {1, 16, "16-bit"}, {1, 32, "32-bit integer"}, {3, 32, "float"}, {1, 8, "8-bit"}, {1, 24, "24-bit"}};
    struct Target {
        std::type_index type;
        ZEP::AudioBuffersFormat format;
        double rate;
    };
    Target const targets[] = {{typeid(short), ZEP::StereoInterleaved, 48000},
                              {typeid(float), ZEP::Mono, 16000}};
    // The rates that matter: none, the largest, each bound of the usable range and its
    // neighbours, a common rate, and every power of two.
    std::vector<uint32_t> rates{0, UINT32_MAX, 999, 1000, 1001, 383999, 384000, 384001, 44100};
    // Powers of two from 1 to 2^31 add rates far below and far above the usable range of 1000 to
    // 384000 Hz.
    for (int bit = 0; bit < 32; ++bit)
        rates.push_back(uint32_t(1) << bit);
    // A resampler's set-up costs up to seconds under the sanitizers, most for wide ratios:
    // every layout (channels and sample width) is converted to every target from the common
    // rate, and one layout in turn from each other usable rate, to the targets in turn, those
    // below 8000 Hz to the nearer one.
    size_t turn = 0;
    for (uint32_t rate : rates) {
        // usableRate matches the range Convert accepts. An in-turn rate gets one layout and one
        // target, while 44100 and the unusable rates are converted in every layout and to every
        // target.
        bool const usableRate = rate >= 1000 && rate <= 384000;
        bool const inTurn = usableRate && rate != 44100;
        size_t layout = 0;
        // A third of a second, within 480 and 4800 frames.
        size_t const frames = std::clamp<size_t>(rate / 3, 480, 4800) / 16 * 16;
        // Each rate covers 3 channel counts × 5 widths. For the frame count above, 44100 Hz gives
        // 14700 clamped to 4800 and 1000 Hz gives 333 raised to 480, then rounded down to a
        // multiple of 16.
        for (uint16_t channels : {1, 2, 6}) {
            for (Width const& width : widths) {
                // A steady tone well inside the band of every rate it is converted between.
                double const tone = std::min(0.02 * rate, 1000.0);
                Bytes body;
                for (size_t f = 0; f < frames; ++f) {
                    // std::max(rate, 1u) keeps the division defined for a header rate of 0; the
                    // tone sits at half of full scale.
                    double const v = 0.5 * std::sin(2 * kPi * tone * f / std::max(rate, 1u));
                    for (uint16_t c = 0; c < channels; ++c) {
                        int64_t const whole = std::llround(v * 2147483647.0);
                        unsigned char sample[4];
                        if (width.tag == 3) {
                            float const x = static_cast<float>(v);
                            std::memcpy(sample, &x, 4);
                        } else {
                            for (int b = 0; b < 4; ++b)
                                sample[b] =
                                    static_cast<unsigned char>(static_cast<uint64_t>(whole) >> (8 * b));
                        }
                        // The most significant bytes of the sample, little-endian.
                        size_t const bytes = width.bits / 8;
                        // For integers the slice starts at 4 - bytes: 16 bits keep bytes 2 and 3,
                        // 24 bits bytes 1 to 3, 8 bits byte 3. A float keeps all four of its bytes
                        // from 0.
                        body.insert(body.end(), sample + (width.tag == 3 ? 0 : 4 - bytes), sample + 4);
                    }
                }
                Bytes const image =
                    RiffImage({FormatChunk(width.tag, channels, rate, width.bits), {"data", body}});
                std::string const what =
                    std::to_string(rate) + " Hz, " + std::to_string(channels) + " channels, " + width.name;
                WriteBytes(dir.Path("r.wav"), image);
                WavFile read;
                // Every header rate, including 0 and UINT32_MAX, must be read without error, and
                // the calls below must run on it; apart from IsCorrupt their results are not
                // checked.
                ASSERT_EQ(ErrorText(read.Read(ZPath(dir.Path("r.wav")))), "") << what;
                EXPECT_EQ(read.sampleRate, rate) << what;
                read.ApplyFadeOut(20, 20);
                read.DiscardTrailingSilence(1.0);
                EXPECT_FALSE(WavFile::IsCorrupt(ZPath(dir.Path("r.wav")))) << what;
                WavFile::GetMeanSoundLevelPercentage(ZPath(dir.Path("r.wav")));
                // The returned ErrorInfo belongs to the caller and is deleted whatever it is,
                // since delete accepts null.
                ZEP::ErrorInfo* compressed =
                    WavFile::Compress(ZPath(dir.Path("r.wav")), ZPath(dir.Path("r.adp")));
                delete compressed;

                bool const usableWidth = width.bits == 16 || width.bits == 32;
                // Usable widths give 3 channel counts × 3 widths = 9 layouts. Because of the
                // short-circuit, layout advances only when inTurn and usableWidth both hold, so
                // exactly the one layout matching turn mod 9 is converted for each in-turn rate.
                if (inTurn && usableWidth && layout++ % 9 != turn % 9)
                    continue;
                for (Target const& target : targets) {
                    // That layout goes to one target: the 16 kHz float target for rates below 8000
                    // Hz, otherwise the two targets alternate with turn.
                    if (inTurn && usableWidth && &target != &targets[rate < 8000 ? 1 : turn % 2])
                        continue;
                    // Convert rewrites the file in place, so each target starts from a fresh copy
                    // of the image.
                    WriteBytes(dir.Path("c.wav"), image);
                    long peakGrowth = 0;
                    std::string error;
                    {
                        PeakGrowth growth(peakGrowth);
                        error = ErrorText(WavFile::Convert(ZPath(dir.Path("c.wav")), target.type,
                                                           target.format, target.rate));
                    }
                    std::string const to = what + " to " + std::to_string(int(target.rate)) + " Hz";
                    // The conversion's peak resident memory must rise by less than 256 MiB,
                    // whatever the header rate.
                    EXPECT_LT(peakGrowth, 256L << 20) << to;
                    // Width is checked before rate, so an 8- or 24-bit file at an unusable rate
                    // reports its width.
                    if (!usableWidth) {
                        EXPECT_EQ(error,
                                  "Cannot convert WAV samples of " + std::to_string(width.bits) +
                                      " bits in " + dir.Path("c.wav"))
                            << to;
                        continue;
                    }
                    if (!usableRate) {
                        EXPECT_EQ(error,
                                  "The WAV file's rate of " + std::to_string(rate) +
                                      " Hz is not between 1000 and 384000 Hz: " + dir.Path("c.wav"))
                            << to;
                        EXPECT_EQ(ReadBytes(dir.Path("c.wav")), image) << to;
                        continue;
                    }
                    ASSERT_EQ(error, "") << to;
                    WavFile out;
                    ASSERT_EQ(ErrorText(out.Read(ZPath(dir.Path("c.wav")))), "") << to;
                    EXPECT_EQ(out.sampleRate, target.rate) << to;
                    size_t const outChannels = target.format == ZEP::Mono ? 1 : 2;
                    size_t const sampleBytes = target.type == typeid(short) ? 2 : 4;
                    // Output frames are bytes / channels / bytes per sample.
                    size_t const got = out.dataSize / outChannels / sampleBytes;
                    size_t const packet = static_cast<size_t>(target.rate * 0.06);
                    double const expected = static_cast<double>(frames) * target.rate / rate;
                    // expected is frames × target / rate, e.g. 4800 frames at 44100 Hz to 48000 Hz
                    // is about 5224.5. The count may fall one short and exceed it by at most one
                    // 60 ms packet of the target rate, 2880 frames at 48 kHz.
                    EXPECT_GE(got + 1, expected) << to;
                    EXPECT_LE(got, expected + packet) << to;
                    // The tone's level kept in the middle of the take.
                    double peak = 0;
                    // The peak over the middle third of the expected frames, read on the first
                    // channel; 16-bit samples are divided by 32768 to compare with the 0.5
                    // amplitude written.
                    for (size_t f = static_cast<size_t>(expected / 3); f < 2 * expected / 3; ++f) {
                        size_t const at = f * outChannels;
                        double const v = sampleBytes == 2
                            ? reinterpret_cast<int16_t const*>(out.data)[at] / 32768.0
                            : reinterpret_cast<float const*>(out.data)[at];
                        peak = std::max(peak, std::fabs(v));
                    }
                    EXPECT_NEAR(peak, 0.5, 0.05) << to;
                }
            }
        }
        // Only in-turn rates advance turn, so successive usable rates pick successive layouts and
        // targets.
        turn += inTurn;
    }
}

TEST_F(WavTest, ConvertRefusesWhatItCannotWrite)
{
    Bytes const image = WavImage(1, 8000, {1, 2, 3});
    WriteBytes(dir.Path("s.wav"), image);
    // Only short and float targets are accepted; int and double are refused, naming the path.
    for (std::type_index type : {std::type_index(typeid(int)), std::type_index(typeid(double))}) {
        EXPECT_EQ(ErrorText(WavFile::Convert(ZPath(dir.Path("s.wav")), type, ZEP::Mono, 16000)),
                  "WAV files can only be converted to short or float samples: " + dir.Path("s.wav"));
    }
    // A zero target rate is refused with its own message, which carries no path.
    EXPECT_EQ(ErrorText(WavFile::Convert(ZPath(dir.Path("s.wav")), typeid(short), ZEP::Mono, 0)),
              "Sample rates must be positive");
    // A 24-bit source is refused by its width.
    Bytes wide = WavImage(1, 8000, {1, 2, 3}, 24);
    WriteBytes(dir.Path("w.wav"), wide);
    EXPECT_EQ(ErrorText(WavFile::Convert(ZPath(dir.Path("w.wav")), typeid(short), ZEP::Mono, 16000)),
              "Cannot convert WAV samples of 24 bits in " + dir.Path("w.wav"));
    // None of the refusals rewrote s.wav.
    EXPECT_EQ(ReadBytes(dir.Path("s.wav")), image);
    EXPECT_NE(ErrorText(WavFile::Convert(ZPath(dir.Path("missing.wav")), typeid(short), ZEP::Mono, 16000)),
              "");
}

} // namespace
