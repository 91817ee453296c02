/*
 * Converts streams of samples between short, int, float and double, between mono and three stereo
 * layouts and between sample rates, and cuts the result into packets of a fixed number of frames.
 * InitSampling checks the settings and builds the packet blocks and, for differing rates, one
 * resampler per channel; each DoSampleConversion then fills packets and delivers every full one to
 * a ring, an external link or an array. In the swap modes a fixed pool of blocks moves between the
 * packet under construction, a waiting list and the ring, and packets the ring cannot take wait
 * until DeliverWaiting or the next delivery offers them again. FinishStream or DeliverTail ends a
 * stream by draining the resamplers.
 */
#include "zepsndconv/AudioStreamConverter.h"

#include <platform/resample/SoxrResampler.h>
#include <zepgen/Money.h>
#include <zeputil/ErrorLog.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

namespace ZEP {

// The output packet under construction; in the swap modes its blocks are replaced on delivery, in
// Replace mode the record is handed on and a new one made.
struct AudioStreamConverter::Packet {
    unsigned char* first;
    unsigned char* second; // StereoTwoBuffers output only
    size_t filled; // frames written so far
    // Bytes of each block, from PacketBlockBytes when made.
    size_t blockBytes;
};

// Each output sets exactly one target; Deliver looks for the array first, OfferPending for the
// ring before the link.
AudioStreamConverterOutput::AudioStreamConverterOutput(RotatingFixedBuffers& ring_)
    : ring(&ring_)
    , array(nullptr)
    , link(nullptr)
{
}
AudioStreamConverterOutput::AudioStreamConverterOutput(NonSortableVArray<SafeBuffer>& array_)
    : ring(nullptr)
    , array(&array_)
    , link(nullptr)
{
}
AudioStreamConverterOutput::AudioStreamConverterOutput(ExternalPushLink* link_)
    : ring(nullptr)
    , array(nullptr)
    , link(link_)
{
}

namespace {

constexpr double kFromShortScale = 3.0517578125e-05; // 1 / 32768
// The scales differ: short -32768 becomes float -1.0, but float -1.0 becomes short -32767 and
// float 1.0 becomes 32767.
constexpr double kToShortScale = 32767.0;

template <typename T> constexpr bool kIsFloating = std::is_floating_point<T>::value;

// A sample brought to the scale of the output type, in double.
template <typename In, typename Out> inline double Scale(In v)
{
    if constexpr (kIsFloating<Out>)
        return kIsFloating<In> ? static_cast<double>(v) : v * kFromShortScale;
    else
        return kIsFloating<In> ? v * kToShortScale : static_cast<double>(v);
}

// Stores a value of the output's scale: integers are truncated toward zero and held within the
// 16-bit scale, so that sound beyond full scale clips instead of wrapping; not a number gives 0.
template <typename Out> inline Out Store(double v)
{
    if constexpr (kIsFloating<Out>) {
        return static_cast<Out>(v);
    } else {
        if (v >= 32767.0)
            return 32767;
        if (v <= -32768.0)
            return -32768;
        return v == v ? static_cast<Out>(v) : Out(0);
    }
}

template <typename In, typename Out> inline Out Convert(In v) { return Store<Out>(Scale<In, Out>(v)); }

// Averaged before storing: shorts 1000 and 3001 give 2000.5, stored as 2000.
template <typename In, typename Out> inline Out Average(In l, In r)
{
    return Store<Out>((Scale<In, Out>(l) + Scale<In, Out>(r)) * 0.5);
}

size_t SampleSize(std::type_index type)
{
    if (type == std::type_index(typeid(float)))
        return sizeof(float);
    if (type == std::type_index(typeid(double)))
        return sizeof(double);
    if (type == std::type_index(typeid(short)))
        return sizeof(short);
    if (type == std::type_index(typeid(int)))
        return sizeof(int);
    // Zero marks a type InitSampling rejects.
    return 0;
}

bool IsStereoLayout(AudioBuffersFormat format) { return format != Mono; }

// %.10g keeps whole rates whole: 44100 prints as 44100, 22050.5 as 22050.5.
String RateText(double rate)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", rate);
    return FromStdUTF8(text);
}

// Background failures go to the error log; the log itself must not throw out of a chain task.
void LogFailure(String text, String reason = String()) noexcept
{
    try {
        // An empty reason takes the one-argument form.
        ErrorInfo* error = reason.Len() ? MakeError(text, reason) : MakeError(text);
        LogAndResetError(error);
    } catch (...) {
    }
}

} // namespace

// Nothing is configured until InitSampling succeeds, and every conversion entry returns at once
// until then.
AudioStreamConverter::AudioStreamConverter()
    : packet(nullptr)
    , delivery(PacketDelivery::Replace)
    , waitingLimit(0)
    , dropped(0)
    , leftResampler(nullptr)
    , rightResampler(nullptr)
    , inFloat(false)
    , inDouble(false)
    , inShort(false)
    , inInt(false)
    , inSampleSize(0)
    , outFloat(false)
    , outDouble(false)
    , outShort(false)
    , outInt(false)
    , outSampleSize(0)
    , inFormat(Mono)
    , outFormat(Mono)
    , inRate(0)
    , outRate(0)
    , maxInSamples(0)
    , resampleSlice(0)
    , packetFrames(0)
    , configured(false)
    , resamplersEnded(false)
{
}

AudioStreamConverter::~AudioStreamConverter() { FreeState(); }

// Frees every block the converter owns, the waiting and spare ones and the packet's, drops both
// resamplers and zeroes the dropped count, so that set-up starts from nothing.
void AudioStreamConverter::FreeState()
{
    for (unsigned char* block : pending)
        delete[] block;
    pending.clear();
    for (unsigned char* block : spare)
        delete[] block;
    spare.clear();
    dropped = 0;
    if (packet) {
        delete[] packet->first;
        delete[] packet->second;
        delete packet;
        packet = nullptr;
    }
    leftResampler.reset();
    rightResampler.reset();
    resamplersEnded = false;
}

size_t AudioStreamConverter::PacketBlockBytes() const
{
    size_t const bytes = packetFrames * outSampleSize;
    // Two channels share one block in StereoBlocks and StereoInterleaved, so 480 float frames take
    // 3840 bytes; StereoTwoBuffers uses two blocks of 1920.
    return outFormat == StereoBlocks || outFormat == StereoInterleaved ? 2 * bytes : bytes;
}

SafeItem<ErrorInfo> AudioStreamConverter::InitSampling(std::type_index inType, std::type_index outType,
                                                       AudioBuffersFormat inFormat_, double inRate_,
                                                       size_t maxInSamples_, AudioBuffersFormat outFormat_,
                                                       double outRate_, double packetMs, bool)
{
    // Cleared first, so any return with an error leaves conversion off.
    configured = false;
    inFloat = inDouble = inShort = inInt = false;
    outFloat = outDouble = outShort = outInt = false;
    inSampleSize = SampleSize(inType);
    if (!inSampleSize)
        return SafeItem<ErrorInfo>(MakeError(u"Input buffer can only be short, int, float or double"));
    inFloat = inType == std::type_index(typeid(float));
    inDouble = inType == std::type_index(typeid(double));
    inShort = inType == std::type_index(typeid(short));
    inInt = inType == std::type_index(typeid(int));
    outSampleSize = SampleSize(outType);
    if (!outSampleSize)
        return SafeItem<ErrorInfo>(MakeError(u"Output buffer can only be short, int, float or double"));
    outFloat = outType == std::type_index(typeid(float));
    outDouble = outType == std::type_index(typeid(double));
    outShort = outType == std::type_index(typeid(short));
    outInt = outType == std::type_index(typeid(int));

    // Layouts are checked as a range of values from Mono to StereoTwoBuffers.
    if (inFormat_ < Mono || inFormat_ > StereoTwoBuffers || outFormat_ < Mono ||
        outFormat_ > StereoTwoBuffers)
        return SafeItem<ErrorInfo>(MakeError(u"Unknown channel layout"));
    // Written as negated comparisons so that NaN fails too.
    if (!(inRate_ > 0) || !(outRate_ > 0) || !std::isfinite(inRate_) || !std::isfinite(outRate_))
        return SafeItem<ErrorInfo>(MakeError(u"Sample rates must be positive"));
    using platform::resample::SoxrResampler;
    // Both rates must pass the resampler's check, even when they are equal and no resampler is
    // made.
    for (double const rate : {inRate_, outRate_})
        if (!SoxrResampler::UsableRate(rate))
            return SafeItem<ErrorInfo>(
                MakeError(u"Sample rates must be from 1000 to 384000 Hz, not", RateText(rate)));
    inFormat = inFormat_;
    outFormat = outFormat_;
    inRate = inRate_;
    outRate = outRate_;
    maxInSamples = maxInSamples_;
    double const frames = outRate * packetMs / 1000.0;
    // 48000 Hz over 10 ms gives 480 frames; 8000 Hz over 0.1 ms gives 0.8 and is refused. The
    // upper bound keeps the cast in range.
    packetFrames = frames >= 1 && frames < 1e9 ? static_cast<size_t>(frames) : 0;
    if (!packetFrames)
        return SafeItem<ErrorInfo>(MakeError(u"Packet length must come to at least one frame"));
    if (!maxInSamples)
        return SafeItem<ErrorInfo>(MakeError(u"Maximal input length must be at least one frame"));
    // Set before SetUpStream, which builds nothing while unconfigured and clears the flag again on
    // failure.
    configured = true;
    char const* why = SetUpStream();
    if (why)
        return SafeItem<ErrorInfo>(MakeError(u"Sample conversion could not be set up:", FromStdUTF8(why)));
    return SafeItem<ErrorInfo>();
}

// Rebuilds blocks and resamplers with the current settings, discarding waiting packets and the
// partial packet; a failure is only logged and leaves conversion off.
void AudioStreamConverter::ResetSampling(bool)
{
    if (char const* why = SetUpStream())
        LogFailure(u"Sample conversion could not be set up:", FromStdUTF8(why));
}

void AudioStreamConverter::SetPacketDelivery(PacketDelivery mode, size_t limit)
{
    // MakePacketBlocks reads these at the next set-up, so they belong before InitSampling; Deliver
    // reads the mode at every call.
    delivery = mode;
    waitingLimit = limit;
}

char const* AudioStreamConverter::SetUpStream() noexcept
{
    // Always starts from nothing, so a second set-up does not add to the first one's blocks.
    FreeState();
    if (!configured)
        return nullptr;
    char const* why = MakePacketBlocks();
    if (!why && inRate != outRate)
        why = MakeResamplers();
    if (why) {
        FreeState();
        configured = false;
    }
    return why;
}

// Each block is held by a unique_ptr until the Packet record exists, so a failing allocation frees
// what was already made.
AudioStreamConverter::Packet* AudioStreamConverter::NewPacket() const
{
    size_t const bytes = PacketBlockBytes();
    std::unique_ptr<unsigned char[]> first(new unsigned char[bytes]);
    std::unique_ptr<unsigned char[]> second(outFormat == StereoTwoBuffers ? new unsigned char[bytes]
                                                                          : nullptr);
    Packet* made = new Packet{first.get(), second.get(), 0, bytes};
    first.release();
    second.release();
    return made;
}

// Swap delivery: the packet under construction and a spare block for every packet that may wait,
// with room in both lists for every block, so that passing blocks around never allocates.
char const* AudioStreamConverter::MakePacketBlocks() noexcept
{
    // Replace mode makes nothing in advance; Fill makes each packet when it needs one.
    if (delivery == PacketDelivery::Replace)
        return nullptr;
    try {
        pending.reserve(waitingLimit + 1);
        spare.reserve(waitingLimit + 1);
        // With a limit of 4 this is five blocks in all: the packet's and four spares.
        packet = NewPacket();
        for (size_t i = 0; i < waitingLimit; ++i)
            spare.push_back(new unsigned char[PacketBlockBytes()]);
    } catch (...) {
        return "not enough memory for the packet blocks";
    }
    return nullptr;
}

char const* AudioStreamConverter::MakeResamplers() noexcept
{
    using platform::resample::SoxrResampler;
    char const* why = nullptr;
    // The resamplers take short slices, whatever the input's length: their output blocks are a
    // slice times the ratio.
    resampleSlice = std::min(maxInSamples, SoxrResampler::kLongestPrimedBlock);
    leftResampler = SoxrResampler::Create(inRate, outRate, resampleSlice, 2.0, &why);
    // A failed left resampler stops the right one being made; why then holds the failure's
    // message.
    if (leftResampler && inFormat != Mono)
        rightResampler = SoxrResampler::Create(inRate, outRate, resampleSlice, 2.0, &why);
    // Room for one slice of input as doubles, so that conversion itself does not allocate.
    size_t const slice = IsStereoLayout(inFormat) ? 2 * resampleSlice : resampleSlice;
    try {
        work.assign(slice, 0.0);
    } catch (...) {
        why = "not enough memory for the resampler input";
    }
    // Set-up counts only if every resampler it needs exists and the work buffer reached full size.
    if (!leftResampler || (inFormat != Mono && !rightResampler) || work.size() != slice)
        return why ? why : "resampler set-up failed";
    return nullptr;
}

void AudioStreamConverter::DoSampleConversion(size_t count, void const* first, void const* second,
                                              AudioStreamConverterOutput& output) noexcept
{
    // Calls before set-up, with no frames, or missing a needed buffer are ignored without a log.
    if (!configured || !count || !first || (inFormat == StereoTwoBuffers && !second))
        return;
    try {
        // Equal rates take the direct path, with no resampling.
        if (compare(inRate, outRate) != 0 && leftResampler)
            Resample(count, first, second, output);
        else
            ConvertDirect(count, first, second, output);
    } catch (...) {
        LogFailure(u"Sample conversion failed");
    }
}

void AudioStreamConverter::ConvertDirect(size_t count, void const* first, void const* second,
                                         AudioStreamConverterOutput& output)
{
    // Int is taken for any input not float, double or short; InitSampling admits no other.
    if (inFloat)
        Packetise(count, static_cast<float const*>(first), static_cast<float const*>(second), inFormat,
                  output);
    else if (inDouble)
        Packetise(count, static_cast<double const*>(first), static_cast<double const*>(second), inFormat,
                  output);
    else if (inShort)
        Packetise(count, static_cast<short const*>(first), static_cast<short const*>(second), inFormat,
                  output);
    else
        Packetise(count, static_cast<int const*>(first), static_cast<int const*>(second), inFormat, output);
}

void AudioStreamConverter::DoSampleConversion(NonSortableVArray<SafeBuffer>& buffers,
                                              AudioStreamConverterOutput& output) noexcept
{
    try {
        ConvertArray(buffers, output);
    } catch (...) {
        LogFailure(u"Sample conversion failed");
    }
}

void AudioStreamConverter::ConvertArray(NonSortableVArray<SafeBuffer>& buffers,
                                        AudioStreamConverterOutput& output)
{
    // Bytes per frame in one element: short interleaved gives 4, so a 1000-byte element holds 250
    // frames, capped at the maximal input length.
    size_t const perFrame =
        inSampleSize * (inFormat == StereoBlocks || inFormat == StereoInterleaved ? 2 : 1);
    while (buffers.Size() > 0) {
        bool const pair = inFormat == StereoTwoBuffers;
        // Two-buffer input takes elements in pairs, left then right; a lone last element is
        // dropped.
        if (pair && buffers.Size() < 2) {
            // A left buffer without its right one cannot be converted.
            buffers.Remove(0);
            break;
        }
        SafeBuffer const left = buffers[0];
        SafeBuffer const right = pair ? buffers[1] : SafeBuffer();
        // An element shorter than the maximal input length is converted only as far as it goes.
        size_t frames = perFrame ? std::min(maxInSamples, left.Size() / perFrame) : 0;
        // The shorter of the pair decides the frame count.
        if (pair)
            frames = std::min(frames, right.Size() / perFrame);
        DoSampleConversion(frames, left.Data(), pair ? right.Data() : nullptr, output);
        // Elements leave the array once converted, even when they yielded no frames, so the loop
        // always ends.
        buffers.Remove(0);
        if (pair)
            buffers.Remove(0);
    }
}

template <typename In>
void AudioStreamConverter::Packetise(size_t count, In const* first, In const* second,
                                     AudioBuffersFormat layout, AudioStreamConverterOutput& output)
{
    if (outFloat)
        Fill<In, float>(count, first, second, layout, output);
    else if (outDouble)
        Fill<In, double>(count, first, second, layout, output);
    else if (outShort)
        Fill<In, short>(count, first, second, layout, output);
    else
        Fill<In, int>(count, first, second, layout, output);
}

template <typename In, typename Out>
void AudioStreamConverter::Fill(size_t count, In const* first, In const* second, AudioBuffersFormat layout,
                                AudioStreamConverterOutput& output)
{
    // Where frame j's left and right samples are: lp[j * ls] and rp[j * rs].
    In const* lp = first;
    In const* rp = first;
    size_t ls = 1, rs = 1;
    switch (layout) {
    case Mono:
        break;
    case StereoBlocks:
        // The right block starts count samples in, so count must be the frame count of each
        // channel block.
        rp = first + count;
        break;
    case StereoInterleaved:
        rp = first + 1;
        ls = rs = 2;
        break;
    case StereoTwoBuffers:
        rp = second;
        break;
    }
    // Mono input keeps lp for both sides: stereo outputs copy it to both channels, and Average is
    // used only for stereo input.
    bool const monoIn = layout == Mono;
    size_t const frames = packetFrames;
    size_t p = 0;
    size_t remaining = count;
    while (remaining > 0) {
        if (!packet)
            packet = NewPacket();
        // Fills at most the rest of the current packet: with 480 frames per packet, 300 filled and
        // 500 to go, 180 complete it and the next packet takes the other 320.
        size_t const n = std::min(frames - packet->filled, remaining);
        Out* b1 = reinterpret_cast<Out*>(packet->first) + 0;
        Out* b2 = reinterpret_cast<Out*>(packet->second);
        size_t const k0 = packet->filled;
        In const* l = lp + p * ls;
        In const* r = rp + p * rs;
        switch (outFormat) {
        case Mono:
            if (monoIn)
                for (size_t i = 0; i < n; ++i)
                    b1[k0 + i] = Convert<In, Out>(l[i]);
            else
                for (size_t i = 0; i < n; ++i)
                    b1[k0 + i] = Average<In, Out>(l[i * ls], r[i * rs]);
            break;
        case StereoBlocks:
            for (size_t i = 0; i < n; ++i) {
                b1[k0 + i] = Convert<In, Out>(l[i * ls]);
                // The right channel's half starts packetFrames samples into the block.
                b1[frames + k0 + i] = Convert<In, Out>(r[i * rs]);
            }
            break;
        case StereoInterleaved:
            if (monoIn) {
                for (size_t i = 0; i < n; ++i)
                    b1[2 * (k0 + i)] = b1[2 * (k0 + i) + 1] = Convert<In, Out>(l[i]);
            } else {
                for (size_t i = 0; i < n; ++i) {
                    b1[2 * (k0 + i)] = Convert<In, Out>(l[i * ls]);
                    b1[2 * (k0 + i) + 1] = Convert<In, Out>(r[i * rs]);
                }
            }
            break;
        case StereoTwoBuffers:
            for (size_t i = 0; i < n; ++i) {
                b1[k0 + i] = Convert<In, Out>(l[i * ls]);
                b2[k0 + i] = Convert<In, Out>(r[i * rs]);
            }
            break;
        }
        p += n;
        packet->filled += n;
        remaining -= n;
        // A full packet is delivered at once; Replace mode then leaves packet null for the next
        // pass to make anew.
        if (packet->filled == frames)
            Deliver(output);
    }
}

void AudioStreamConverter::Resample(size_t count, void const* first, void const* second,
                                    AudioStreamConverterOutput& output)
{
    // Input goes through in slices of at most resampleSlice frames, each loaded into work as
    // doubles before both resamplers take it.
    bool const stereo = IsStereoLayout(inFormat);
    // Input frames p .. p + n - 1 as doubles: left values, then right values (n each).
    auto load = [&](size_t p, size_t n, auto const* in, auto const* in2) {
        using In = std::remove_const_t<std::remove_pointer_t<decltype(in)>>;
        auto value = [](In v) { return Scale<In, double>(v); };
        double* left = work.data();
        double* right = left + n;
        switch (inFormat) {
        case Mono:
            for (size_t j = 0; j < n; ++j)
                left[j] = value(in[p + j]);
            break;
        case StereoBlocks:
            for (size_t j = 0; j < n; ++j) {
                left[j] = value(in[p + j]);
                right[j] = value(in[count + p + j]);
            }
            break;
        case StereoInterleaved:
            for (size_t j = 0; j < n; ++j) {
                left[j] = value(in[2 * (p + j)]);
                right[j] = value(in[2 * (p + j) + 1]);
            }
            break;
        case StereoTwoBuffers:
            for (size_t j = 0; j < n; ++j) {
                left[j] = value(in[p + j]);
                right[j] = value(in2[p + j]);
            }
            break;
        }
    };

    // A stream after a drain first clears the resamplers' state.
    if (resamplersEnded)
        RestartResamplers();
    for (size_t p = 0; p < count;) {
        size_t const slice = std::min(resampleSlice, count - p);
        if (inFloat)
            load(p, slice, static_cast<float const*>(first), static_cast<float const*>(second));
        else if (inDouble)
            load(p, slice, static_cast<double const*>(first), static_cast<double const*>(second));
        else if (inShort)
            load(p, slice, static_cast<short const*>(first), static_cast<short const*>(second));
        else
            load(p, slice, static_cast<int const*>(first), static_cast<int const*>(second));
        double const* outLeft = nullptr;
        double const* outRight = nullptr;
        // The shorter channel output decides, so both sides packetise the same count.
        int frames = leftResampler->Process(work.data(), slice, outLeft);
        if (stereo)
            frames = std::min(frames, rightResampler->Process(work.data() + slice, slice, outRight));
        // A null right output marks mono, which Packetise then reads as Mono layout.
        PacketiseResampled(frames, outLeft, outRight, output);
        p += slice;
    }
}

void AudioStreamConverter::PacketiseResampled(int frames, double const* left, double const* right,
                                              AudioStreamConverterOutput& output)
{
    // A negative count is a resampler failure: it is logged and its output dropped.
    if (frames < 0)
        LogFailure(u"Resampling failed");
    else if (frames > 0)
        Packetise(static_cast<size_t>(frames), left, right, right ? StereoTwoBuffers : Mono, output);
}

// Ends a stream: the resamplers give up what they still hold, then the last partial packet is
// padded with silence and delivered.
void AudioStreamConverter::FinishStream(AudioStreamConverterOutput& output) noexcept
{
    if (!configured)
        return;
    try {
        DrainResamplers(output);
        PadAndDeliverLastPacket(output);
    } catch (...) {
        LogFailure(u"Sample conversion failed");
    }
}

// Drains only: a partly filled packet stays as it is, to be continued by later conversions.
void AudioStreamConverter::DeliverTail(AudioStreamConverterOutput& output) noexcept
{
    if (!configured)
        return;
    try {
        DrainResamplers(output);
    } catch (...) {
        LogFailure(u"Sample conversion failed");
    }
}

void AudioStreamConverter::DeliverWaiting(AudioStreamConverterOutput& output) noexcept
{
    // Offers waiting packets to the output's ring, leaving them waiting if it is full.
    OfferPending(output);
}

void AudioStreamConverter::DrainResamplers(AudioStreamConverterOutput& output)
{
    if (!leftResampler)
        return;
    // Flushes until a call gives no frames or fails; starting at 1 makes the first call run.
    for (int frames = 1; frames > 0;) {
        double const* outLeft = nullptr;
        double const* outRight = nullptr;
        frames = leftResampler->Flush(outLeft);
        if (rightResampler)
            frames = std::min(frames, rightResampler->Flush(outRight));
        PacketiseResampled(frames, outLeft, outRight, output);
    }
    // Cleared when a stream follows: clearing makes libsoxr's state anew, and a device's thread
    // may be the one ending this stream.
    resamplersEnded = true;
}

void AudioStreamConverter::RestartResamplers()
{
    resamplersEnded = false;
    // When the left resampler fails to clear, the right one is not cleared; either failure logs
    // the same message.
    bool const cleared = leftResampler->Clear() && (!rightResampler || rightResampler->Clear());
    if (!cleared)
        LogFailure(u"Sample conversion could not be set up:", u"the resampler could not be prepared");
}

void AudioStreamConverter::PadAndDeliverLastPacket(AudioStreamConverterOutput& output)
{
    if (!packet || !packet->filled)
        return;
    // Silence after the last frame: every sample type's zero is all zero bytes.
    size_t const filled = packet->filled, frames = packetFrames, ss = outSampleSize;
    // Mono short with 300 of 480 frames filled: 360 zero bytes from byte 600.
    switch (outFormat) {
    case Mono:
        std::memset(packet->first + filled * ss, 0, (frames - filled) * ss);
        break;
    case StereoBlocks:
        std::memset(packet->first + filled * ss, 0, (frames - filled) * ss);
        std::memset(packet->first + (frames + filled) * ss, 0, (frames - filled) * ss);
        break;
    case StereoInterleaved:
        std::memset(packet->first + 2 * filled * ss, 0, 2 * (frames - filled) * ss);
        break;
    case StereoTwoBuffers:
        std::memset(packet->first + filled * ss, 0, (frames - filled) * ss);
        std::memset(packet->second + filled * ss, 0, (frames - filled) * ss);
        break;
    }
    // The packet now counts as full, so Deliver passes it on like any other.
    packet->filled = frames;
    Deliver(output);
}

void AudioStreamConverter::Deliver(AudioStreamConverterOutput& output)
{
    // Array output ignores the delivery mode and takes the packet's blocks directly.
    if (output.array) {
        DeliverToArray(*output.array);
        return;
    }
    if (delivery != PacketDelivery::Replace) {
        // The packet waits in line; a spare block takes its place, or, with none left, a new one
        // when growing, else the packet is dropped and its block used again.
        pending.push_back(packet->first);
        packet->filled = 0;
        // Offering at once may move the packet into the ring, and each block the ring gives back
        // joins the spares.
        OfferPending(output);
        unsigned char* made = nullptr;
        if (spare.empty() && delivery == PacketDelivery::SwapGrowing)
            made = new (std::nothrow) unsigned char[PacketBlockBytes()];
        if (made) {
            packet->first = made;
        } else if (!spare.empty()) {
            packet->first = spare.back();
            spare.pop_back();
        } else {
            // Spares can be empty here only if the ring took nothing, so the block taken back is
            // the packet just finished, and its audio is lost.
            packet->first = pending.back();
            pending.pop_back();
            ++dropped;
        }
        return;
    }
    Packet* done = packet;
    packet = nullptr;
    // Replace mode passes on only the first block: a second block is freed, and without a ring or
    // link the first is freed too.
    delete[] done->second;
    if (output.ring || output.link)
        pending.push_back(done->first);
    else
        delete[] done->first;
    delete done;
    OfferPending(output);
}

void AudioStreamConverter::DeliverToArray(NonSortableVArray<SafeBuffer>& array)
{
    Packet* done = packet;
    packet = nullptr;
    SafeBuffer block;
    // The blocks go to Assign and are not freed here; only the Packet record is.
    block.Assign(done->first, done->blockBytes);
    array.Add(block);
    if (done->second) {
        SafeBuffer right;
        right.Assign(done->second, done->blockBytes);
        array.Add(right);
    }
    delete done;
}

void AudioStreamConverter::OfferPending(AudioStreamConverterOutput& output)
{
    RotatingFixedBuffers* ring = output.ring ? output.ring
        : output.link                        ? &output.link->GetBuffers()
                                             : nullptr;
    // Oldest first, until the ring refuses a write; a link's write is ended through the link.
    while (ring && !pending.empty() && ring->BeginWrite()) {
        unsigned char* block = pending.front();
        pending.erase(pending.begin());
        PutIntoSlot(*ring, block);
        if (output.link)
            output.link->EndWrite();
        else
            ring->EndWrite();
    }
}

void AudioStreamConverter::PutIntoSlot(RotatingFixedBuffers& ring, unsigned char* block)
{
    if (delivery == PacketDelivery::Replace) {
        // Replace mode hands the block itself to the ring and keeps nothing back.
        ring.WriteReplace(block);
        return;
    }
    size_t const bytes = PacketBlockBytes();
    if (ring.FixedBufferSize() == bytes) {
        // Equal sizes swap: block then holds whatever WriteSwap left in it, and that joins the
        // spares.
        ring.WriteSwap(&block);
    } else {
        // Slots of another size keep their own buffers: the packet is copied, cut or padded with silence.
        size_t const fits = std::min<size_t>(bytes, ring.FixedBufferSize());
        std::memcpy(ring.ForOverWrite(), block, fits);
        std::memset(ring.ForOverWrite() + fits, 0, ring.FixedBufferSize() - fits);
    }
    spare.push_back(block);
}

} // namespace ZEP
