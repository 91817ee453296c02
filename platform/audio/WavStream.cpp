/*
 * Reads WAV files into interleaved float samples and writes 32-bit float WAV files as a stream.
 * DecodeWav lets the wav library find the format and data chunk, accepts a data chunk cut short,
 * and converts whole frames only. ReadWavFile loads a plain file of at most 1 GiB and decodes it.
 * WavStreamWriter writes a header with zero sizes on Open, appends raw floats and patches both
 * sizes on Finish, which the destructor also calls.
 */
#include "platform/audio/WavStream.h"

#include "platform/wav/WavLayout.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::audio {

namespace {

using platform::wav::kWavHeaderSize;
using platform::wav::Put16;
using platform::wav::Put32;

constexpr unsigned maxChannels = 8;
constexpr uint64_t maxFileBytes = uint64_t{1} << 30;

// The system's words for an errno value.
std::string SystemMessage(int code)
{
    char buffer[256];
    // The returned text becomes a std::string before buffer goes out of scope.
    return strerror_r(code, buffer, sizeof buffer);
}

} // namespace

bool DecodeWav(uint8_t const* data, size_t size, WavSamples& wav, std::string& error)
{
    platform::wav::WavLayout layout;
    platform::wav::WavFault const fault = platform::wav::ParseWav(data, size, layout);
    // A data chunk cut short, as a file still being written has it, gives the frames there are.
    if (fault != platform::wav::WavFault::None && fault != platform::wav::WavFault::DataPastEnd) {
        error = platform::wav::WavFaultText(fault);
        return false;
    }
    if (!platform::wav::ReadableAsFloat(layout) || layout.channels > maxChannels || layout.sampleRate == 0) {
        // The message ends in a colon because ReadWavFile appends the path.
        error = "Only 16-bit and 32-bit PCM and 32-bit float WAV files of 1 to 8 channels:";
        return false;
    }
    size_t const frameBytes = static_cast<size_t>(layout.channels) * layout.bitsPerSample / 8;
    // The declared size and the bytes present both limit the data, and a partial last frame is
    // dropped: 2-channel 16-bit data, 4 bytes a frame, declaring 1000 bytes with 802 present gives
    // 200 frames.
    size_t const frames = std::min<size_t>(layout.dataSize, size - layout.dataOffset) / frameBytes;
    wav.rate = layout.sampleRate;
    wav.channels = layout.channels;
    wav.samples.resize(frames * layout.channels);
    platform::wav::SamplesToFloat(layout, data + layout.dataOffset, wav.samples.size(), wav.samples.data());
    return true;
}

bool ReadWavFile(std::string const& path, WavSamples& wav, std::string& error)
{
    // Not blocking: a pipe without a writer is refused below instead of waited on.
    int const fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "Cannot open " + path + ": " + SystemMessage(errno);
        return false;
    }
    struct stat info {};
    std::vector<uint8_t> bytes;
    // Each check runs only if those before it passed, so error holds at most one reason.
    bool ok = ::fstat(fd, &info) == 0;
    if (!ok)
        error = "Cannot read " + path + ": " + SystemMessage(errno);
    else if (S_ISDIR(info.st_mode))
        error = "Cannot read " + path + ": it is a folder, not a WAV file";
    else if (!S_ISREG(info.st_mode))
        error = "Cannot read " + path + ": it is no plain file (a pipe or a device)";
    else if (static_cast<uint64_t>(info.st_size) > maxFileBytes)
        error = "Cannot read " + path + ": it is larger than 1 GiB";
    ok = ok && error.empty();
    if (ok) {
        bytes.resize(static_cast<size_t>(info.st_size));
        size_t got = 0;
        while (got < bytes.size()) {
            ssize_t const n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = "Cannot read " + path + ": " + SystemMessage(errno);
                ok = false;
                break;
            }
            // A file that shrank since fstat ends the loop early, and bytes is cut to what was
            // read.
            if (n == 0)
                break; // cut short while being read: what is there
            got += static_cast<size_t>(n);
        }
        bytes.resize(got);
    }
    ::close(fd);
    if (ok && !DecodeWav(bytes.data(), bytes.size(), wav, error)) {
        error += " " + path;
        ok = false;
    }
    return ok;
}

WavStreamWriter::~WavStreamWriter() { Finish(); }

bool WavStreamWriter::Open(std::string const& path, unsigned rate, unsigned channelCount, std::string& error)
{
    Finish();
    file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "Cannot create " + path + ": " + SystemMessage(errno);
        return false;
    }
    channels = channelCount;
    dataBytes = 0;
    failed = false;
    uint8_t header[kWavHeaderSize] = {};
    std::memcpy(header, "RIFF", 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    Put32(header + 16, 16);
    Put16(header + 20, platform::wav::kFloatTag);
    Put16(header + 22, static_cast<uint16_t>(channels));
    Put32(header + 24, rate);
    // For 4-byte float samples, 48000 Hz stereo gives 384000 bytes a second and 8 bytes a frame;
    // the sizes at offsets 4 and 40 stay zero until Finish.
    Put32(header + 28, rate * channels * 4);
    Put16(header + 32, static_cast<uint16_t>(channels * 4));
    Put16(header + 34, 32);
    std::memcpy(header + 36, "data", 4);
    failed = std::fwrite(header, 1, kWavHeaderSize, file) != kWavHeaderSize;
    return !failed;
}

bool WavStreamWriter::Append(float const* samples, size_t frames)
{
    if (!file || failed)
        return false;
    size_t const count = frames * channels;
    // failed stays set, so after one short write every later Append and the Finish report false.
    failed = std::fwrite(samples, sizeof(float), count, file) != count;
    if (!failed)
        dataBytes += count * sizeof(float);
    return !failed;
}

bool WavStreamWriter::Finish()
{
    if (!file)
        return true;
    uint8_t sizes[4];
    bool ok = !failed;
    // The RIFF size counts everything after its own first 8 bytes: the 36 header bytes left plus
    // the data.
    Put32(sizes, static_cast<uint32_t>(36 + dataBytes));
    ok = ok && std::fseek(file, 4, SEEK_SET) == 0 && std::fwrite(sizes, 1, 4, file) == 4;
    Put32(sizes, static_cast<uint32_t>(dataBytes));
    ok = ok && std::fseek(file, 40, SEEK_SET) == 0 && std::fwrite(sizes, 1, 4, file) == 4;
    // fclose comes first in the expression, so the file is closed even when an earlier step
    // failed.
    ok = std::fclose(file) == 0 && ok;
    file = nullptr;
    return ok;
}

} // namespace platform::audio
