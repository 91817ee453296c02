// The simulated devices' WAV files: what is written reads back, and broken files are refused.
#include "platform/audio/WavStream.h"

#include <testsupport/TempFolder.h>

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform::audio;

namespace {

// Builds the plain 44-byte header of a 16-bit PCM WAV at 16000 Hz, followed by the samples. The
// fields therefore sit at fixed offsets that the tests below overwrite: the fmt chunk's size at
// 16, its body from 20, channels at 22, bits per sample at 34, the data chunk at 36 and the
// samples from 44.
std::vector<uint8_t> Pcm16Wav(unsigned channels, std::vector<int16_t> const& samples)
{
    // Writes the given number of low bytes of v, lowest first, because WAV fields are
    // little-endian.
    auto le = [](std::vector<uint8_t>& out, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    std::vector<uint8_t> out{'R', 'I', 'F', 'F'};
    // The RIFF size counts everything after its own field. WAVE, the 24-byte fmt chunk and the
    // 8-byte data chunk header make 36, plus 2 bytes for each sample.
    le(out, static_cast<uint32_t>(36 + 2 * samples.size()), 4);
    for (char c : std::string("WAVEfmt "))
        out.push_back(static_cast<uint8_t>(c));
    le(out, 16, 4);
    le(out, 1, 2);
    le(out, channels, 2);
    le(out, 16000, 4);
    le(out, 16000 * 2 * channels, 4);
    le(out, 2 * channels, 2);
    le(out, 16, 2);
    for (char c : std::string("data"))
        out.push_back(static_cast<uint8_t>(c));
    le(out, static_cast<uint32_t>(2 * samples.size()), 4);
    for (int16_t s : samples)
        le(out, static_cast<uint16_t>(s), 2);
    return out;
}

// A WAV image of the chunks in order; odd chunks get their pad byte when padded is set.
std::vector<uint8_t> Riff(std::vector<std::pair<std::string, std::vector<uint8_t>>> const& chunks,
                          bool padded)
{
    // The RIFF size is left at zero, and DecodeWav accepts the images built this way.
    std::vector<uint8_t> out{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (auto const& [id, body] : chunks) {
        out.insert(out.end(), id.begin(), id.end());
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(body.size() >> (8 * i)));
        out.insert(out.end(), body.begin(), body.end());
        if (body.size() % 2 && padded)
            out.push_back(0);
    }
    return out;
}

// The "fmt " chunk of 32-bit integers, plain or in the extensible form.
std::vector<uint8_t> Int32Format(unsigned channels, bool extensible)
{
    // Takes the 16-byte fmt body from an empty 16-bit header and changes it for 32-bit samples:
    // the format tag in bytes 0 and 1, the byte rate in bytes 8 to 11, a block align of 4 *
    // channels at 12 and 32 bits at 14.
    std::vector<uint8_t> const header = Pcm16Wav(channels, {});
    std::vector<uint8_t> body(header.begin() + 20, header.begin() + 36);
    body[0] = extensible ? 0xfe : 1;
    body[1] = extensible ? 0xff : 0;
    body[12] = static_cast<uint8_t>(4 * channels);
    body[14] = 32;
    for (int i = 0; i < 4; ++i)
        body[8 + i] = static_cast<uint8_t>((16000u * 4 * channels) >> (8 * i));
    if (extensible) {
        // The extensible form adds these bytes after the 16-byte body, and Riff writes the chunk's
        // size from the longer body.
        uint8_t const tail[24] = {22, 0, 32,   0, 3,    0, 0, 0,    1, 0,    0,    0,
                                  0,  0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};
        body.insert(body.end(), tail, tail + sizeof tail);
    }
    return body;
}

} // namespace

TEST(WavStreamTest, ThirtyTwoBitIntegersAreScaledToFloat)
{
    std::vector<uint8_t> data;
    // Each value is read as a signed 32-bit sample and divided by 2^31. 0x40000000 is 2^30, giving
    // 0.5; 0xE0000000 is -2^29, giving -0.25; 0x80000000 is -2^31, giving -1.0. With two channels
    // these are two frames.
    for (uint32_t v : {0x40000000u, 0xE0000000u, 0x80000000u, 0u})
        for (int i = 0; i < 4; ++i)
            data.push_back(static_cast<uint8_t>(v >> (8 * i)));
    for (bool extensible : {false, true}) {
        std::vector<uint8_t> const bytes = Riff({{"fmt ", Int32Format(2, extensible)}, {"data", data}}, true);
        WavSamples wav;
        std::string error;
        ASSERT_TRUE(DecodeWav(bytes.data(), bytes.size(), wav, error)) << error;
        EXPECT_EQ(wav.channels, 2u);
        EXPECT_EQ(wav.samples, (std::vector<float>{0.5f, -0.25f, -1.0f, 0.0f})) << extensible;
    }
}

TEST(WavStreamTest, AnOddChunkWithoutItsPadByteIsPassedOver)
{
    // The data's size, 120 bytes, begins with a printable byte ("x").
    std::vector<uint8_t> data(120);
    // Each sample k has a low byte of 0 and a high byte of 2k, so sample 1 is 512, which decodes
    // to 512/32768.
    for (size_t i = 0; i < data.size(); i += 2)
        data[i + 1] = static_cast<uint8_t>(i);
    std::vector<uint8_t> const header = Pcm16Wav(1, {});
    std::vector<uint8_t> const pcm16(header.begin() + 20, header.begin() + 36);
    for (bool padded : {true, false}) {
        // The three-byte junk chunk is odd-sized. With padded false, the data chunk starts right
        // after its third byte, and both layouts must give the same 60 samples from 120 bytes of
        // 16-bit mono.
        std::vector<uint8_t> const bytes =
            Riff({{"fmt ", pcm16}, {"junk", {'a', 'b', 'c'}}, {"data", data}}, padded);
        WavSamples wav;
        std::string error;
        ASSERT_TRUE(DecodeWav(bytes.data(), bytes.size(), wav, error)) << error << " " << padded;
        ASSERT_EQ(wav.samples.size(), 60u) << padded;
        EXPECT_EQ(wav.samples[1], 2 * 256 / 32768.0f) << padded;
    }
}

TEST(WavStreamTest, FloatFileWrittenInPiecesReadsBack)
{
    testsupport::TempFolder folder{"wav-stream"};
    std::string const path = folder.Path("out.wav");
    WavStreamWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(path, 48000, 2, error)) << error;
    float const first[] = {0.5f, -0.5f, 0.25f, -0.25f};
    float const second[] = {1.0f, -1.0f};
    ASSERT_TRUE(writer.Append(first, 2));
    ASSERT_TRUE(writer.Append(second, 1));
    ASSERT_TRUE(writer.Finish());
    WavSamples wav;
    ASSERT_TRUE(ReadWavFile(path, wav, error)) << error;
    EXPECT_EQ(wav.rate, 48000u);
    EXPECT_EQ(wav.channels, 2u);
    EXPECT_EQ(wav.samples, (std::vector<float>{0.5f, -0.5f, 0.25f, -0.25f, 1.0f, -1.0f}));
}

TEST(WavStreamTest, Pcm16IsScaledToFloat)
{
    // Samples are divided by 32768: 16384 gives 0.5 and -32768 gives -1.0.
    std::vector<uint8_t> const bytes = Pcm16Wav(1, {16384, -32768, 0});
    WavSamples wav;
    std::string error;
    ASSERT_TRUE(DecodeWav(bytes.data(), bytes.size(), wav, error)) << error;
    EXPECT_EQ(wav.samples, (std::vector<float>{0.5f, -1.0f, 0.0f}));
}

TEST(WavStreamTest, RefusesWhatItCannotPlay)
{
    std::vector<uint8_t> const good = Pcm16Wav(1, {1, 2});
    struct Case {
        char const* what;
        std::vector<uint8_t> bytes;
    };
    // Each case breaks the good two-sample file in one way. These first three give it no bytes,
    // cut off the RIFF id, or end the file after the fmt chunk so that no data chunk is found.
    std::vector<Case> cases = {
        {"empty", {}},
        {"not RIFF", std::vector<uint8_t>(good.begin() + 4, good.end())},
        {"no data", std::vector<uint8_t>(good.begin(), good.begin() + 36)},
    };
    Case eightBit{"8-bit", good};
    // Offset 34 holds bits per sample, and 8 is not one of the widths the decoder takes.
    eightBit.bytes[34] = 8;
    cases.push_back(eightBit);
    Case noChannels{"0 channels", good};
    // Offset 22 holds the channel count.
    noChannels.bytes[22] = 0;
    cases.push_back(noChannels);
    // Unlike an odd chunk followed by data, as in the test above, an odd chunk that ends the file
    // without its pad byte and with no data chunk is refused.
    Case oddLastChunk{"odd chunk at the end without its pad byte",
                      std::vector<uint8_t>(good.begin(), good.begin() + 36)};
    std::vector<uint8_t> const junk{'j', 'u', 'n', 'k', 3, 0, 0, 0, 'a', 'b', 'c'};
    oddLastChunk.bytes.insert(oddLastChunk.bytes.end(), junk.begin(), junk.end());
    cases.push_back(oddLastChunk);
    Case hugeFormat{"format chunk longer than the file", good};
    // Offsets 16 and 17 are the low bytes of the fmt chunk's size, and 0xffff claims 65535 bytes,
    // far past the file's end.
    hugeFormat.bytes[16] = 0xff;
    hugeFormat.bytes[17] = 0xff;
    cases.push_back(hugeFormat);
    for (Case const& c : cases) {
        WavSamples wav;
        std::string error;
        EXPECT_FALSE(DecodeWav(c.bytes.data(), c.bytes.size(), wav, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(WavStreamTest, AShortDataChunkGivesTheWholeFramesThatAreThere)
{
    std::vector<uint8_t> bytes = Pcm16Wav(2, {1, 2, 3, 4});
    // Two stereo frames take 8 data bytes. Cutting 3 leaves 5, one whole 4-byte frame and one
    // byte, so two samples come back.
    bytes.resize(bytes.size() - 3); // one whole frame and half a sample remain
    WavSamples wav;
    std::string error;
    ASSERT_TRUE(DecodeWav(bytes.data(), bytes.size(), wav, error)) << error;
    EXPECT_EQ(wav.samples.size(), 2u);
}

namespace {

// ReadWavFile's verdict on path in a child process that runs as user 65534 when the test runs as
// root, as a user without the owner's rights: its exit status 0 when it refused the file with the
// path and "Permission denied" in its error, else 1.
int ReadAsAnotherUser(std::string const& path)
{
    // _exit ends the child without running exit handlers or flushing stdio buffers, so it leaves
    // no second copy of the parent's buffered output.
    pid_t const child = ::fork();
    if (child == 0) {
        // Root could read the file despite mode 0, so a test running as root drops to another user
        // first. If setuid fails the child exits with 2, which the test sees as not 0.
        if (::geteuid() == 0 && ::setuid(65534) != 0)
            ::_exit(2);
        WavSamples wav;
        std::string error;
        bool const refused = !ReadWavFile(path, wav, error) && error.find(path) != std::string::npos &&
            error.find("Permission denied") != std::string::npos;
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that did not exit normally gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// A microphone's file of any bad kind is refused with its name and the cause: never thrown
// (a folder made the reader throw), never waited on (a pipe without a writer).
TEST(WavStreamTest, AFileThatCannotBeReadIsRefusedWithItsNameAndItsCause)
{
    testsupport::TempFolder folder{"wav-bad files"};
    std::vector<uint8_t> const good = Pcm16Wav(1, {1, 2, 3});
    struct Case {
        std::string path;
        std::string cause;
    };
    // An empty cause is found at position 0 of any string, so for the empty and cut files only the
    // path is checked. The folder's name has a space, an apostrophe and a non-ASCII letter, and
    // the error must carry it unchanged.
    std::vector<Case> cases = {
        {folder.Path("Zoë's takes"), "folder"},
        {folder.Path("missing.wav"), "No such file or directory"},
        {folder.Path("pipe.wav"), "pipe"},
        {folder.Path("empty.wav"), ""},
    };
    std::filesystem::create_directory(cases[0].path);
    // A FIFO with no writer makes a blocking open for reading wait for a writer, so the reader has
    // to refuse it without waiting.
    ASSERT_EQ(::mkfifo(cases[2].path.c_str(), 0600), 0);
    folder.Write("empty.wav", "");
    // Cut at each byte of the header, before the data chunk's size is whole.
    for (size_t size = 1; size < 44; ++size) {
        std::string const name = "cut " + std::to_string(size) + ".wav";
        folder.Write(name, std::string(good.begin(), good.begin() + static_cast<long>(size)));
        cases.push_back({folder.Path(name), ""});
    }
    for (Case const& c : cases) {
        WavSamples wav;
        std::string error;
        bool read = true;
        EXPECT_NO_THROW(read = ReadWavFile(c.path, wav, error)) << c.path;
        EXPECT_FALSE(read) << c.path;
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
        EXPECT_NE(error.find(c.cause), std::string::npos) << error;
    }
    std::string const locked = folder.Write("locked.wav", std::string(good.begin(), good.end()));
    // Mode 0 removes even the owner's rights. The folder is made 0755 so the other user can reach
    // the file, and the refusal then comes from the file's own mode.
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    ASSERT_EQ(::chmod(folder.Root().c_str(), 0755), 0);
    EXPECT_EQ(ReadAsAnotherUser(locked), 0);
}
