/*
 * Holds one WAV file's interleaved samples in memory and works on them in place. Read keeps the
 * whole file image in fileImage and points data straight into it when the samples are aligned, so
 * data may alias imageData; every free checks this so the image is released only once, with
 * fileImage. GrowBy and AppendAudio build samples in an owned block, and WriteOut writes the
 * canonical header and the samples, then frees the samples. The sample operations treat data as
 * 16-bit integers when bitsPerSample is 16 and as 32-bit floats otherwise. Convert, IsCorrupt and
 * the level diagnostics work from the paths they are given.
 */
#include "zepsndconv/WavFile.h"

#include "SoundFileLayout.h"
#include "zepgen/ReplaceFile.h"

#include <platform/resample/SoxrResampler.h>

#include <zepgen/Files.h>
#include <zeputil/ErrorLog.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ZEP {

using SoundFile::Fault;
using SoundFile::Get16;
using SoundFile::Get32;
using SoundFile::Put16;
using SoundFile::Put32;

namespace {

using platform::wav::kFloatTag;
using platform::wav::kPcmTag;

// Reads the whole file into a new block of its size, read once and not cleared before; the file
// layer's errors pass unchanged.
[[nodiscard]] ErrorInfo* ReadWhole(String const& path, std::unique_ptr<unsigned char[]>& bytes, size_t& size)
{
    ReadableFile file(path, nullptr);
    if (ErrorInfo* error = file.Open())
        return error;
    size = static_cast<size_t>(file.GetFileSize());
    // A zero-length file still gets a one-byte block, so the pointer is never null; nothing is
    // read into it.
    bytes.reset(new unsigned char[size ? size : 1]);
    ErrorInfo* error = size ? file.ReadFile(bytes.get(), size) : nullptr;
    DiscardError(file.Close()); // only read: closing loses nothing
    return error;
}

String RateText(double rate)
{
    char text[32];
    // Up to ten significant digits with no trailing zeros, so 48000 prints as "48000" and 44100.5
    // as "44100.5".
    std::snprintf(text, sizeof text, "%.10g", rate);
    return FromStdUTF8(text);
}

// Samples are 16-bit integers or, for any other width, 32-bit floats.
size_t SampleBytes(uint16_t bitsPerSample) { return bitsPerSample == 16 ? 2 : 4; }

// The level of one frame in percent, as the level diagnostics measure it.
double FrameLevel(unsigned char const* frame, uint16_t channels)
{
    int value;
    // The mean of the two channels, truncated toward zero: 1000 and -3000 give -1000, and the
    // level then takes its magnitude.
    if (channels == 2)
        value = (static_cast<int16_t>(Get16(frame)) + static_cast<int16_t>(Get16(frame + 2))) / 2;
    else
        value = static_cast<int16_t>(Get16(frame));
    return std::abs(value) * 100 / 32678.0;
}

// Reads a WAV file for the level diagnostics, which take 16-bit integers from each frame;
// false when it cannot be used (a file of other samples included).
bool ReadLevels(String const& path, std::unique_ptr<unsigned char[]>& image, SoundFile::WavLayout& layout)
{
    size_t size = 0;
    // A read error is deleted and reported only as false.
    if (ErrorInfo* error = ReadWhole(path, image, size)) {
        delete error;
        return false;
    }
    // Only 16-bit PCM passes, because FrameLevel reads each sample as a 16-bit integer.
    return SoundFile::ParseWav(image.get(), size, layout) == Fault::None && layout.formatTag == kPcmTag &&
        layout.bitsPerSample == 16;
}

// Bytes from one frame to the next, as the header's block align gives them.
size_t FrameStride(SoundFile::WavLayout const& layout)
{
    // For 16-bit stereo this is 2 * 16 / 8 = 4 bytes.
    return static_cast<size_t>(layout.channels) * layout.bitsPerSample / 8;
}

} // namespace

// A fresh object for building audio to write: 16-bit samples and no data until something is
// appended.
WavFile::WavFile(unsigned short channels_, unsigned int sampleRate_)
    : channels(channels_)
    , sampleRate(sampleRate_)
    , bitsPerSample(16)
    , dataSize(0)
    , data(nullptr)
    , fileSize(0)
    , fileImage(nullptr)
    , block(nullptr)
    , blockSize(0)
    , imageData(nullptr)
    , widenedOnRead(false)
{
}

// Everything is zero until Read fills the format and the samples.
WavFile::WavFile()
    : channels(0)
    , sampleRate(0)
    , bitsPerSample(0)
    , dataSize(0)
    , data(nullptr)
    , fileSize(0)
    , fileImage(nullptr)
    , block(nullptr)
    , blockSize(0)
    , imageData(nullptr)
    , widenedOnRead(false)
{
}

WavFile::~WavFile()
{
    // data may point inside fileImage, so only an owned block is freed here.
    if (data != imageData)
        delete[] data;
    delete[] fileImage;
}

void WavFile::FreeData()
{
    // fileImage is kept; it is released only by the next Read or by the destructor.
    if (data != imageData)
        delete[] data;
    data = block = nullptr;
    dataSize = blockSize = 0;
}

// Makes room for bytes more at the end of data and returns where they start; dataSize already
// counts them, so the caller must fill them.
unsigned char* WavFile::GrowBy(size_t bytes)
{
    // A block put in data from outside is known only by the data it holds.
    if (data != block) {
        block = data;
        blockSize = dataSize;
    }
    size_t const needed = dataSize + bytes;
    // Growth by half: with blockSize 4096, dataSize 4000 and 200 bytes asked, the new block is
    // max(4200, 6144, 4096) = 6144 bytes.
    if (needed > blockSize) {
        // Half as much again: a ten-minute take stays in a block of the heap's own, under the
        // size from which blocks are mapped, and faulted in, afresh at every take.
        size_t const size = std::max({needed, blockSize + blockSize / 2, size_t(4096)});
        unsigned char* grown = new unsigned char[size];
        if (dataSize)
            std::memcpy(grown, data, dataSize);
        // Samples that lived inside the image are copied out but not freed here, since fileImage
        // still owns them.
        if (data != imageData)
            delete[] data;
        data = block = grown;
        blockSize = size;
    }
    unsigned char* at = data + dataSize;
    dataSize = needed;
    return at;
}

void WavFile::AppendAudio(short const* samples, size_t bytes)
{
    // A zero-byte append skips GrowBy, so it never allocates.
    if (bytes)
        std::memcpy(GrowBy(bytes), samples, bytes);
}

void WavFile::AppendAudio(float const* samples, size_t bytes)
{
    // Each 4-byte float becomes one 2-byte sample; a trailing part of a float is ignored.
    size_t const count = bytes / 4;
    if (!count)
        return;
    unsigned char* at = GrowBy(count * 2);
    for (size_t i = 0; i < count; ++i) {
        // Beyond full scale the sample clips; not a number gives silence.
        float const product = samples[i] * 32767.0f;
        // 0.5 gives 16383.5, truncated to 16383; 1.2 clips to 32767; a NaN compares unequal to
        // itself and gives 0.
        int32_t const whole = product >= 32767.0f ? 32767
            : product <= -32768.0f                ? -32768
            : product == product                  ? static_cast<int32_t>(product)
                                                  : 0;
        Put16(at + 2 * i, static_cast<uint16_t>(static_cast<int16_t>(whole)));
    }
}

ErrorInfo* WavFile::WriteOut(String path)
{
    unsigned char header[SoundFile::kWavHeaderSize];
    std::memcpy(header, "RIFF", 4);
    // The RIFF size counts everything after its first 8 bytes: the 36 remaining header bytes plus
    // the samples.
    Put32(header + 4, static_cast<uint32_t>(dataSize) + 36);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    Put32(header + 16, 16);
    // 32-bit samples are held as floats, so they are tagged as floats; any other width is tagged
    // PCM.
    Put16(header + 20, bitsPerSample == 32 ? kFloatTag : kPcmTag);
    Put16(header + 22, channels);
    Put32(header + 24, sampleRate);
    // The byte rate wraps as a signed 32-bit product would.
    int32_t const product =
        static_cast<int32_t>(static_cast<uint32_t>(bitsPerSample) * channels * sampleRate);
    // For 16-bit stereo at 44100 Hz: 16 * 2 * 44100 = 1411200, divided by 8 gives 176400 bytes a
    // second.
    Put32(header + 28, static_cast<uint32_t>(product / 8));
    Put16(header + 32, static_cast<uint16_t>(bitsPerSample * channels / 8));
    Put16(header + 34, bitsPerSample);
    std::memcpy(header + 36, "data", 4);
    Put32(header + 40, static_cast<uint32_t>(dataSize));

    // Header and samples go to ReplaceFile together; the samples are then freed whether the write
    // failed or not.
    ErrorInfo* const result = ReplaceFile(path, {{header, sizeof header}, {data, dataSize}});
    FreeData();
    return result;
}

ErrorInfo* WavFile::Read(String path)
{
    std::unique_ptr<unsigned char[]> image;
    size_t size = 0;
    if (ErrorInfo* error = ReadWhole(path, image, size))
        return error;
    SoundFile::WavLayout layout;
    Fault const fault = SoundFile::ParseWav(image.get(), size, layout);
    // Nothing has been changed yet, so a refused file leaves the object as it was.
    if (fault != Fault::None)
        return MakeError(SoundFile::WavFaultText(fault), path);

    // The old samples go first, because data may still point into the old image.
    FreeData();
    delete[] fileImage;
    fileImage = image.release();
    fileSize = size;
    channels = layout.channels;
    sampleRate = layout.sampleRate;
    bitsPerSample = layout.bitsPerSample;
    imageData = nullptr;
    // 32-bit integers become the floats that 32-bit samples are held as.
    widenedOnRead = layout.formatTag == kPcmTag && layout.bitsPerSample == 32;
    if (widenedOnRead) {
        // Every 32-bit integer is turned into a float in a new owned block, so data no longer
        // refers to the image.
        size_t const count = layout.dataSize / 4;
        platform::wav::SamplesToFloat(layout, fileImage + layout.dataOffset, count,
                                      reinterpret_cast<float*>(GrowBy(count * 4)));
        return nullptr;
    }
    // With no samples, data stays null and dataSize zero, so every sample operation returns at
    // once.
    if (!layout.dataSize)
        return nullptr;
    // The samples are used where they were read, inside the image, unless a chunk before them
    // leaves them unaligned for the sample loops; then they get a block of their own.
    unsigned char* const samples = fileImage + layout.dataOffset;
    if (reinterpret_cast<uintptr_t>(samples) % alignof(float)) {
        std::memcpy(GrowBy(layout.dataSize), samples, layout.dataSize);
        return nullptr;
    }
    // Setting both marks the samples as the image's, so FreeData and the destructor leave them
    // alone.
    data = imageData = samples;
    dataSize = layout.dataSize;
    return nullptr;
}

// Scales each channel on its own so its peak reaches full scale: 16-bit samples by 32767 / peak (a
// peak of 16384 gives a gain near 2.0), floats to a peak of 1.0; silent channels are left as they
// are.
void WavFile::Normalise()
{
    if (!channels || !data)
        return;
    // Only whole frames count: 10 bytes of 16-bit stereo are 2 frames, and the last 2 bytes are
    // left untouched.
    size_t const frames = dataSize / (channels * SampleBytes(bitsPerSample));
    for (size_t c = 0; c < channels; ++c) {
        if (bitsPerSample == 16) {
            int16_t* s = reinterpret_cast<int16_t*>(data);
            int peak = 0;
            for (size_t f = 0; f < frames; ++f)
                peak = std::max(peak, std::abs(static_cast<int>(s[f * channels + c])));
            if (!peak)
                continue;
            double const gain = 32767.0 / peak;
            for (size_t f = 0; f < frames; ++f) {
                int16_t& v = s[f * channels + c];
                // The scaled value is truncated toward zero.
                v = static_cast<int16_t>(static_cast<int>(v * gain));
            }
        } else {
            float* s = reinterpret_cast<float*>(data);
            double peak = 0;
            for (size_t f = 0; f < frames; ++f)
                peak = std::max(peak, static_cast<double>(std::fabs(s[f * channels + c])));
            if (!(peak > 0))
                continue;
            double const gain = 1.0 / peak;
            for (size_t f = 0; f < frames; ++f) {
                float& v = s[f * channels + c];
                v = static_cast<float>(v * gain);
            }
        }
    }
}

namespace {

// Multiplies the frames [from, from + n) of every channel by gain(i), i counted from 0.
template <typename Gain> void ApplyGain(WavFile& wav, size_t from, size_t n, Gain gain)
{
    size_t const ch = wav.channels;
    for (size_t i = 0; i < n; ++i) {
        float const g = gain(i);
        for (size_t c = 0; c < ch; ++c) {
            size_t const at = (from + i) * ch + c;
            if (wav.bitsPerSample == 16) {
                int16_t& v = reinterpret_cast<int16_t*>(wav.data)[at];
                v = static_cast<int16_t>(static_cast<int>(v * g));
            } else {
                reinterpret_cast<float*>(wav.data)[at] *= g;
            }
        }
    }
}

} // namespace

// The fade lasts count / 3 frames and rises as the cube of its progress: count 300 gives 100
// frames, and frame 50 gets 0.125; frames after the fade keep their level.
void WavFile::ApplyFadeIn(size_t count)
{
    if (!channels || !data)
        return;
    size_t const frames = dataSize / (channels * SampleBytes(bitsPerSample));
    size_t const n = count / 3;
    if (!n)
        return;
    float const length = static_cast<float>(n);
    ApplyGain(*this, 0, std::min(n, frames),
              [length](size_t i) { return std::pow(static_cast<float>(i) / length, 3.0f); });
}

void WavFile::ApplyFadeOut(unsigned int fadeMs, unsigned int cutMs)
{
    if (!channels)
        return;
    // Samples per second over all channels.
    double const perSecond = static_cast<double>(channels) * sampleRate;
    size_t const cut =
        static_cast<size_t>(static_cast<uint64_t>(cutMs * perSecond / 1000.0)) * (bitsPerSample / 8);
    // The cut is applied even when there is no data, and dataSize never goes below zero.
    dataSize -= std::min(cut, dataSize);
    if (!data)
        return;
    size_t const frames = dataSize / (channels * SampleBytes(bitsPerSample));
    size_t const fadeFrames = std::min<size_t>(
        static_cast<size_t>(static_cast<uint64_t>(fadeMs * perSecond / 1000.0)) / channels, frames);
    if (!fadeFrames)
        return;
    double const length = static_cast<double>(fadeFrames);
    ApplyGain(*this, frames - fadeFrames, fadeFrames,
              [length](size_t i) { return std::pow(static_cast<float>(1.0 - i / length), 3.0f); });
}

void WavFile::DiscardTrailingSilence(double percent)
{
    if (!channels || !data)
        return;
    size_t const frames = dataSize / (2 * static_cast<size_t>(channels));
    if (!frames)
        return;
    int16_t const* s = reinterpret_cast<int16_t const*>(data);
    size_t loud = 0;
    // The scan runs backward from the last frame; if no frame is loud enough, loud stays 0 and one
    // frame is kept.
    for (size_t f = frames; f-- > 0;) {
        if (std::abs(static_cast<int>(s[f * channels])) / 327.68 > percent) {
            loud = f;
            break;
        }
    }
    double const k = static_cast<double>(loud + 1);
    size_t kept = sampleRate ? static_cast<size_t>((k / sampleRate + 0.5) * sampleRate) : loud + 1;
    // The count kept never exceeds the frames held, so dataSize never grows.
    kept = std::min(kept, frames);
    dataSize = kept * 2 * channels;
}

// Reads the file at path, turns it into the asked sample type, layout and rate, and writes the
// result over the same path.
ErrorInfo* WavFile::Convert(String path, std::type_index sampleType, AudioBuffersFormat format, double rate)
{
    bool const toShort = sampleType == std::type_index(typeid(short));
    if (!toShort && sampleType != std::type_index(typeid(float)))
        return MakeError(u"WAV files can only be converted to short or float samples:", path);
    WavFile source;
    if (ErrorInfo* error = source.Read(path))
        return error;
    if (source.bitsPerSample != 16 && source.bitsPerSample != 32)
        return MakeError(String(u"Cannot convert WAV samples of"), source.bitsPerSample,
                         String(u"bits in") + u" " + path);

    // Rates are checked first: a file at a rate outside the range is never taken as converted.
    if (!(rate > 0) || !std::isfinite(rate))
        return MakeError(u"Sample rates must be positive");
    if (!platform::resample::SoxrResampler::UsableRate(rate))
        return MakeError(String(u"Sample rates must be from 1000 to 384000 Hz, not"), RateText(rate));
    if (!platform::resample::SoxrResampler::UsableRate(source.sampleRate))
        return MakeError(String(u"The WAV file's rate of ") + FromStdUTF8(std::to_string(source.sampleRate)) +
                             u" Hz is not between 1000 and 384000 Hz:",
                         path);
    uint16_t const width = toShort ? 16 : 32;
    AudioBuffersFormat const sourceFormat = source.channels == 1 ? Mono : StereoInterleaved;
    // A file already in the asked form is left unwritten; one widened on reading is still
    // rewritten, since its file holds integers.
    if (!source.widenedOnRead && source.channels <= 2 && source.bitsPerSample == width &&
        sourceFormat == format && static_cast<double>(source.sampleRate) == rate)
        return nullptr;

    // The file is converted a block at a time: the resamplers' work is sized by the block.
    constexpr size_t kBlockFrames = 4096;
    size_t const sampleBytes = source.bitsPerSample / 8;
    size_t const frames = source.dataSize / sampleBytes / source.channels;
    std::type_index const inType =
        source.bitsPerSample == 16 ? std::type_index(typeid(short)) : std::type_index(typeid(float));
    AudioStreamConverter converter;
    // The block size is clamped to 1..4096 frames, so an empty file still initialises the
    // converter.
    SafeItem<ErrorInfo> init =
        converter.InitSampling(inType, sampleType, sourceFormat, source.sampleRate,
                               std::clamp<size_t>(frames, 1, kBlockFrames), format, rate, 60.0, false);
    if (init.GetItem())
        return init.GetItem()->CopyError();

    NonSortableVArray<SafeBuffer> packets;
    AudioStreamConverterOutput output(packets);
    // More than two channels: the first two, the front left and right of every standard
    // layout, are converted.
    std::vector<unsigned char> frontPair(source.channels > 2 ? kBlockFrames * 2 * sampleBytes : 0);
    size_t const frameBytes = source.channels * sampleBytes;
    for (size_t from = 0; from < frames; from += kBlockFrames) {
        size_t const count = std::min(kBlockFrames, frames - from);
        unsigned char const* block = source.data + from * frameBytes;
        if (!frontPair.empty()) {
            for (size_t f = 0; f < count; ++f)
                std::memcpy(frontPair.data() + f * 2 * sampleBytes, block + f * frameBytes, 2 * sampleBytes);
            block = frontPair.data();
        }
        converter.DoSampleConversion(count, block, nullptr, output);
    }
    // FinishStream passes on what the converter still holds after the last block.
    converter.FinishStream(output);

    // The sound keeps its length: the packets' padding is cut, and what the resamplers did not
    // give of the last frames is silence.
    WavFile target(format == Mono ? 1 : 2, static_cast<unsigned int>(rate));
    target.bitsPerSample = width;
    size_t const outFrames =
        static_cast<size_t>(std::ceil(static_cast<double>(frames) * rate / source.sampleRate));
    size_t const total = outFrames * target.channels * (width / 8);
    unsigned char* at = target.GrowBy(total);
    size_t left = total;
    for (size_t i = 0; i < packets.Size() && left; ++i) {
        size_t const n = std::min(left, packets[i].Size());
        std::memcpy(at, packets[i].Data(), n);
        at += n;
        left -= n;
    }
    // Whatever the packets did not fill is zeroed.
    std::memset(at, 0, left);
    return target.WriteOut(path);
}

// True when the file cannot be opened or read, when it is shorter than 44 bytes, or when the data
// size at offset 40 is not the count of bytes after the header: a 1044-byte file needs 1000 there.
bool WavFile::IsCorrupt(String path)
{
    ReadableFile file(path, nullptr);
    if (ErrorInfo* error = file.Open()) {
        // An open error is logged; a read error is deleted without being logged.
        LogAndResetError(error);
        return true;
    }
    size_t const size = static_cast<size_t>(file.GetFileSize());
    std::unique_ptr<unsigned char[]> image(new unsigned char[size ? size : 1]);
    ErrorInfo* error = size ? file.ReadFile(image.get(), size) : nullptr;
    DiscardError(file.Close()); // only read: closing loses nothing
    if (error) {
        delete error;
        return true;
    }
    return size < SoundFile::kWavHeaderSize || size - SoundFile::kWavHeaderSize != Get32(image.get() + 40);
}

// Writes one line per frame, then the highest level; nothing is written when the WAV file cannot
// be used.
void WavFile::PrintSoundLevelAnalysis(String wavPath, String textPath)
{
    std::unique_ptr<unsigned char[]> image;
    SoundFile::WavLayout layout;
    if (!ReadLevels(wavPath, image, layout))
        return;
    FormatableTextFile text(textPath, nullptr);
    if (ErrorInfo* error = text.Open(false)) {
        LogIfFailed(error);
        return;
    }
    size_t const align = FrameStride(layout);
    size_t const frames = layout.dataSize / align;
    double highest = 0.0;
    for (size_t f = 0; f < frames; ++f) {
        double const level = FrameLevel(image.get() + layout.dataOffset + f * align, layout.channels);
        highest = std::max(highest, level);
        text << whole(3) << dec(2) << level << newline;
    }
    text << u"Max percentage was " << whole(3) << dec(2) << highest << newline;
    ErrorInfo* error = text.FlushFile(true, BaseFile::Utf8);
    // The flush and close errors are joined so both are logged.
    LogIfFailed(SafeConcat(error, text.Close()));
}

// The mean of the frame levels, or 0 when the file cannot be used or holds no frames.
double WavFile::GetMeanSoundLevelPercentage(String path)
{
    std::unique_ptr<unsigned char[]> image;
    SoundFile::WavLayout layout;
    if (!ReadLevels(path, image, layout))
        return 0.0;
    size_t const align = FrameStride(layout);
    size_t const frames = layout.dataSize / align;
    if (!frames)
        return 0.0;
    double sum = 0.0;
    for (size_t f = 0; f < frames; ++f)
        sum += FrameLevel(image.get() + layout.dataOffset + f * align, layout.channels);
    return sum / frames;
}

void WavFile::MakeStylisedWavFile(String path, unsigned short channels, unsigned int sampleRate)
{
    WavFile wav(channels, sampleRate);
    short pattern[1024];
    // 512 pairs of i and -i make 2048 bytes, appended 16 times to 32768 bytes; in stereo each
    // frame holds i on the left and -i on the right.
    for (int i = 0; i < 512; ++i) {
        pattern[2 * i] = static_cast<short>(i);
        pattern[2 * i + 1] = static_cast<short>(-i);
    }
    for (int r = 0; r < 16; ++r)
        wav.AppendAudio(pattern, sizeof pattern);
    LogIfFailed(wav.WriteOut(path));
}

} // namespace ZEP
