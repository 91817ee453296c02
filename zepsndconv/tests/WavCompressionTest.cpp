/*
 * Tests the compression of 16-bit WAV files into the "adp " format and back with WavFile::Compress
 * and WavFile::Decompress. The Compression fixture writes an image into a temporary folder, runs
 * the library on the file paths and reads the output bytes back. The WAV and RIFF images come from
 * the sound test helpers, and fields are checked at fixed offsets. The cases cover header fields
 * and code counts, nibble packing, lossless first frames, clamping at full scale, rejected or
 * damaged input with no output left behind, write failures and round-trip quality.
 */
#include <zepsndconv/WavFile.h>

#include "support/SoundTestFiles.h"

#include <testsupport/TempFolder.h>
#include <testsupport/ZepText.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

using namespace soundtest;
using testsupport::ErrorText;
using testsupport::ZPath;
using ZEP::ErrorInfo;
using ZEP::WavFile;

namespace {

class Compression : public ::testing::Test {
protected:
    // Compresses the image and returns the "adp " bytes.
    Bytes Compress(Bytes const& wav)
    {
        WriteBytes(dir.Path("in.wav"), wav);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that
        // return void; on failure the test still goes on and reads whatever out.adp holds.
        EXPECT_EQ(ErrorText(WavFile::Compress(ZPath(dir.Path("in.wav")), ZPath(dir.Path("out.adp")))), "");
        return ReadBytes(dir.Path("out.adp"));
    }
    // Uses the same fixed file names on each call, so every call overwrites the previous in.adp
    // and back.wav.
    Bytes Decompress(Bytes const& adp)
    {
        WriteBytes(dir.Path("in.adp"), adp);
        EXPECT_EQ(ErrorText(WavFile::Decompress(ZPath(dir.Path("in.adp")), ZPath(dir.Path("back.wav")))), "");
        return ReadBytes(dir.Path("back.wav"));
    }
    testsupport::TempFolder dir{"zepsndconv"};
};

TEST_F(Compression, HeaderAndCodeCounts)
{
    struct Case {
        uint16_t channels;
        size_t samples;
        size_t codeBytes;
    };
    // Codes for every sample after the first frame, two a byte.
    Case const cases[] = {{1, 5, 2}, {1, 4, 2}, {2, 8, 3}, {2, 2, 0}, {1, 1, 0}, {1, 0, 0}, {2, 20, 9}};
    // For example, {2, 20, 9}: the first frame of two samples is kept in the header, which leaves
    // 18 codes, or 9 bytes; {1, 4, 2} leaves 3 codes, rounded up to 2 bytes.
    for (auto const& c : cases) {
        std::vector<int16_t> samples;
        for (size_t i = 0; i < c.samples; ++i)
            samples.push_back(static_cast<int16_t>(1000 * (i + 1) * (i % 2 ? -1 : 1)));
        Bytes const adp = Compress(WavImage(c.channels, 16000, samples));
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.samples << " samples");
        // 76 bytes of headers: the 24-byte "adp " header, an 8-byte "data" chunk header, and at
        // offset 32 a 44-byte WAV header (the damaged-file test writes its channel and bit fields
        // at 32 + 22 and 32 + 34).
        ASSERT_EQ(adp.size(), 76 + c.codeBytes);
        EXPECT_EQ(std::string(adp.begin(), adp.begin() + 4), "adp ");
        // The size field counts the codes plus 24 bytes; for 20 stereo samples that is 9 + 24 =
        // 33.
        EXPECT_EQ(Get32(adp, 4), c.codeBytes + 24);
        EXPECT_EQ(Get32(adp, 8), c.channels);
        // Offset 12 holds the count of interleaved values over all channels, not of frames.
        EXPECT_EQ(Get32(adp, 12), c.samples);
        EXPECT_EQ(std::string(adp.begin() + 24, adp.begin() + 28), "data");
        EXPECT_EQ(Get32(adp, 28), c.codeBytes);
        if (c.samples) {
            // The first sample of each channel is stored raw as its starting predictor, at offset
            // 16 for the first channel and offset 20 for the second.
            EXPECT_EQ(static_cast<int16_t>(Get16(adp, 16)), samples[0]);
        }
        if (c.channels == 2 && c.samples >= 2) {
            EXPECT_EQ(static_cast<int16_t>(Get16(adp, 20)), samples[1]);
        }
        // The starting step indices at 18 and 22 are always 0.
        EXPECT_EQ(Get16(adp, 18), 0);
        EXPECT_EQ(Get16(adp, 22), 0);
    }
}

TEST_F(Compression, OddCodeCountLeavesTheLastLowNibbleEmpty)
{
    // One sample in the first frame and three codes, so two code bytes and 76 + 2 = 78 in all.
    Bytes const adp = Compress(WavImage(1, 16000, {0, 3000, -3000, 3000}));
    ASSERT_EQ(adp.size(), 78u);
    // Codes are packed high nibble first, so the third and last code fills the high half of byte
    // 77 and leaves the low half zero.
    EXPECT_EQ(adp[77] & 0x0f, 0);
    EXPECT_NE(adp[77] & 0xf0, 0);
    // First code: a rise of 3000 from the predictor 0 at step 7 is the largest positive code.
    EXPECT_EQ(adp[76] >> 4, 7);
}

TEST_F(Compression, RoundTripKeepsLengthHeaderAndFirstFrame)
{
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 3000);
    for (uint16_t channels : {1, 2}) {
        // Mono gets 3202 samples and stereo 3201 values; after the first frame both leave an odd
        // code count (3201 and 3199), so the half-filled last byte is round-tripped too.
        std::vector<int16_t> samples(2 * 1601 + 1 - channels);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] =
                static_cast<int16_t>(std::clamp(8000 * std::sin(i * 0.05) + noise(rng), -32768.0, 32767.0));
        Bytes const wav = WavImage(channels, 22050, samples);
        Bytes const back = Decompress(Compress(wav));
        ASSERT_EQ(back.size(), wav.size());
        // The 44-byte WAV header must come back byte for byte.
        EXPECT_TRUE(std::equal(wav.begin(), wav.begin() + 44, back.begin()));
        auto const decoded = Samples16(back);
        // Only the first frame is stored without loss, so only it is compared exactly.
        for (size_t c = 0; c < channels; ++c)
            EXPECT_EQ(decoded[c], samples[c]);
    }
}

TEST_F(Compression, FullScaleRunsNeverWrap)
{
    std::vector<int16_t> samples;
    // Jumps between +32767 and -32768 would overflow a 16-bit predictor if it were not clamped,
    // and the decoded sign would flip.
    for (int16_t level : {32767, -32768, 32767})
        for (int i = 0; i < 400; ++i)
            samples.push_back(level);
    auto const decoded = Samples16(Decompress(Compress(WavImage(1, 16000, samples))));
    ASSERT_EQ(decoded.size(), samples.size());
    // Once the step has grown, every decoded sample sits near full scale of the right sign.
    int wrong = 0;
    for (size_t i = 0; i < samples.size(); ++i)
        if (i % 400 >= 40 && ((decoded[i] > 0) != (samples[i] > 0) || std::abs(decoded[i]) < 16384))
            ++wrong;
    EXPECT_EQ(wrong, 0);
    // The last sample of the first run must reach the top of the range exactly.
    EXPECT_EQ(decoded[399], 32767);
}

TEST_F(Compression, UnsupportedOrMissingInputIsRefused)
{
    struct Case {
        uint16_t channels, bits;
        char const* text;
    };
    Case const cases[] = {
        {1, 8, "WAVE Format not supported"},
        {2, 24, "WAVE Format not supported"},
        {3, 16, "WAVE Format not supported"},
        {0, 16, "WAVE Format not supported"},
    };
    for (auto const& c : cases) {
        // Zero or three channels and 8 or 24 bits are refused before anything is written.
        WriteBytes(dir.Path("odd.wav"), WavImage(c.channels, 16000, {1, 2, 3, 4, 5, 6}, c.bits));
        EXPECT_EQ(ErrorText(WavFile::Compress(ZPath(dir.Path("odd.wav")), ZPath(dir.Path("odd.adp")))),
                  c.text);
        EXPECT_FALSE(dir.Exists("odd.adp"));
    }
    EXPECT_EQ(ErrorText(WavFile::Compress(ZPath(dir.Path("none.wav")), ZPath(dir.Path("x.adp")))),
              "Cannot find input file");
    EXPECT_EQ(ErrorText(WavFile::Decompress(ZPath(dir.Path("none.adp")), ZPath(dir.Path("x.wav")))),
              "Cannot find input file");

    // A WAV whose header claims more samples than the file holds.
    Bytes truncated = WavImage(1, 16000, {1, 2, 3, 4});
    // Dropping three bytes leaves the data chunk shorter than its header states.
    truncated.resize(truncated.size() - 3);
    WriteBytes(dir.Path("short.wav"), truncated);
    EXPECT_EQ(ErrorText(WavFile::Compress(ZPath(dir.Path("short.wav")), ZPath(dir.Path("short.adp")))),
              "WAV file is shorter than its data chunk says: " + dir.Path("short.wav"));
    // Twenty zero bytes cannot even hold a WAV header.
    WriteBytes(dir.Path("tiny.wav"), Bytes(20, 0));
    EXPECT_EQ(ErrorText(WavFile::Compress(ZPath(dir.Path("tiny.wav")), ZPath(dir.Path("tiny.adp")))),
              "WAV file is too short: " + dir.Path("tiny.wav"));
}

TEST_F(Compression, StandardChunkLayoutsCompressAsTheCanonicalOne)
{
    std::vector<int16_t> samples;
    for (int i = 0; i < 4000; ++i)
        samples.push_back(static_cast<int16_t>(8000 * std::sin(i * 0.05) + (i % 7) * 10));
    // The plain two-channel layout gives the reference bytes that each variant layout must
    // decompress to.
    Bytes const canonical = Decompress(Compress(WavImage(2, 16000, samples)));
    auto text = [](std::string const& t) { return Bytes(t.begin(), t.end()); };
    Chunk const odd{"junk", text("abc")};
    Chunk const list{"LIST", text("INFOICMT\x04\0\0\0data")};
    Chunk const data = DataChunk(samples);
    struct Case {
        char const* what;
        Bytes image;
    } const cases[] = {
        {"odd chunk", RiffImage({odd, FormatChunk(1, 2, 16000, 16), odd, data})},
        {"LIST chunk", RiffImage({list, FormatChunk(1, 2, 16000, 16), list, data})},
        {"extensible format", RiffImage({FormatChunk(0xfffe, 2, 16000, 16), data})},
    };
    for (auto const& c : cases)
        EXPECT_EQ(Decompress(Compress(c.image)), canonical) << c.what;

    // Samples that are not integers are refused, nothing written.
    WriteBytes(dir.Path("float.wav"), RiffImage({FormatChunk(0xfffe, 2, 16000, 16, 3), data}));
    EXPECT_EQ(ErrorText(WavFile::Compress(ZPath(dir.Path("float.wav")), ZPath(dir.Path("float.adp")))),
              "WAVE Format not supported");
    EXPECT_FALSE(dir.Exists("float.adp"));
}

TEST_F(Compression, MalformedCompressedFilesGiveAnErrorAndNoOutput)
{
    std::vector<int16_t> samples(41);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i * 300);
    Bytes const good = Compress(WavImage(1, 16000, samples));
    // 41 samples leave 40 codes, or 20 bytes after the 76 header bytes.
    ASSERT_EQ(good.size(), 76u + 20);
    struct Case {
        char const* what;
        void (*spoil)(Bytes&);
        char const* text;
    };
    // Each case damages one field: the length, the tag, the channel count at 8, the value total at
    // 12, the step index at 18, the code byte count at 28, or the embedded WAV header.
    Case const cases[] = {
        {"cut inside the headers", [](Bytes& b) { b.resize(60); }, "Compressed audio file is too short:"},
        {"cut inside the codes", [](Bytes& b) { b.resize(b.size() - 1); },
         "Compressed audio file is shorter than its headers say:"},
        {"not an adp file", [](Bytes& b) { b[0] = 'R'; },
         "Not a compressed audio file of one or two channels:"},
        {"no channels", [](Bytes& b) { Put32(b, 8, 0); }, "Compressed audio file has no channels:"},
        {"three channels", [](Bytes& b) { Put32(b, 8, 3); },
         "Not a compressed audio file of one or two channels:"},
        {"total above the WAV data", [](Bytes& b) { Put32(b, 12, 500); },
         "Compressed audio file headers disagree:"},
        {"code count off", [](Bytes& b) { Put32(b, 28, 19); }, "Compressed audio file headers disagree:"},
        {"step index out of the table", [](Bytes& b) { Put16(b, 18, 89); },
         "Compressed audio file headers disagree:"},
        {"WAV header of two channels", [](Bytes& b) { Put16(b, 32 + 22, 2); },
         "Compressed audio file headers disagree:"},
        {"WAV header of 8 bits", [](Bytes& b) { Put16(b, 32 + 34, 8); },
         "Compressed audio file headers disagree:"},
    };
    for (auto const& c : cases) {
        Bytes bad = good;
        c.spoil(bad);
        WriteBytes(dir.Path("bad.adp"), bad);
        // The error text is the case's prefix, a space and the input path.
        EXPECT_EQ(ErrorText(WavFile::Decompress(ZPath(dir.Path("bad.adp")), ZPath(dir.Path("bad.wav")))),
                  std::string(c.text) + " " + dir.Path("bad.adp"))
            << c.what;
        // A refused file must leave no partial output.
        EXPECT_FALSE(dir.Exists("bad.wav")) << c.what;
    }
}

TEST_F(Compression, WriteFailuresAreReported)
{
    WriteBytes(dir.Path("in.wav"), WavImage(1, 16000, {1, 2, 3}));
    // The folder "missing" is never created, so the output cannot be opened in either direction.
    std::string const nowhere = dir.Path("missing/out");
    EXPECT_EQ(ErrorText(WavFile::Compress(ZPath(dir.Path("in.wav")), ZEP::FromStdUTF8(nowhere))),
              "Cannot write output file " + nowhere);
    ASSERT_EQ(ErrorText(WavFile::Compress(ZPath(dir.Path("in.wav")), ZPath(dir.Path("in.adp")))), "");
    EXPECT_EQ(ErrorText(WavFile::Decompress(ZPath(dir.Path("in.adp")), ZEP::FromStdUTF8(nowhere))),
              "Cannot write output file " + nowhere);
}

// A minute of a speech-like signal at 16 kHz: voiced bursts of harmonics with a wandering
// pitch, noise bursts and pauses.
TEST_F(Compression, SpeechLikeRoundTripKeepsItsQuality)
{
    constexpr double kPi = 3.14159265358979323846;
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0, 1);
    std::vector<int16_t> samples(60 * 16000);
    double phase = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        double const t = i / 16000.0;
        // Each 0.25 s syllable gets a half-sine envelope, and the last 0.6 s of every 3 s is
        // silent.
        double const syllable = std::fmod(t, 0.25) / 0.25;
        double const envelope = std::sin(kPi * syllable) * (std::fmod(t, 3.0) < 2.4 ? 1 : 0);
        // The pitch wanders between 80 and 160 Hz at 0.7 Hz.
        double const pitch = 120 + 40 * std::sin(2 * kPi * 0.7 * t);
        // The phase is accumulated rather than computed from t, so changes in pitch cause no jumps
        // in the waveform.
        phase += 2 * kPi * pitch / 16000.0;
        double voiced = 0;
        for (int h = 1; h <= 12; ++h)
            voiced += std::sin(h * phase) / h;
        // Every fifth quarter-second slot (t * 4 modulo 5 equal to 3) is noise instead of a voiced
        // sound.
        double const value = (static_cast<int>(t * 4) % 5 == 3) ? 0.15 * noise(rng) : 0.25 * voiced;
        samples[i] = static_cast<int16_t>(std::clamp(12000 * envelope * value, -32768.0, 32767.0));
    }
    auto const decoded = Samples16(Decompress(Compress(WavImage(1, 16000, samples))));
    ASSERT_EQ(decoded.size(), samples.size());
    double signal = 0, error = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        signal += double(samples[i]) * samples[i];
        error += (double(decoded[i]) - samples[i]) * (double(decoded[i]) - samples[i]);
    }
    // A ratio of energies in decibels; 20 dB means the error energy is at most 1% of the signal
    // energy.
    double const snr = 10 * std::log10(signal / error);
    // Stores the measured value in gtest's test report as well as printing it.
    RecordProperty("round_trip_snr_db", std::to_string(snr));
    std::printf("ADPCM round trip SNR of 60 s speech-like signal: %.2f dB\n", snr);
    EXPECT_GE(snr, 20.0);
}

} // namespace
