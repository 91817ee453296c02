/*
 * Plays a chain's packets out to a device. PullPacket reads a packet from the preceding link,
 * BeginRead scales it by the volume, and the converter turns it into device-format pieces held in
 * this tail's own ring. FillDevice copies those pieces into the device's float buffers and carries
 * a part-used piece across calls through offset. When the file source has ended and the
 * converter's last frames have played, the rest is silence and the done event is set, either
 * through doneTask or directly. PrepareRun sizes the ring before a run, and StartWithChains starts
 * it.
 */
#include "zepsndconv/OutputChainTail.h"

#include <zeputil/ErrorLog.h>

#include <algorithm>
#include <cassert>
#include <cstring>

namespace ZEP {

namespace {

// Multiplies each sample by volume/100 through a double, and the cast truncates toward zero: a
// short of 1001 at volume 50 becomes 500.
template <typename Sample> void Scale(unsigned char* packet, size_t count, int volume)
{
    auto* samples = reinterpret_cast<Sample*>(packet);
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<Sample>(static_cast<double>(samples[i]) * volume / 100.0);
}

} // namespace

OutputChainTail::OutputChainTail(int initialVolume)
    : volume(initialVolume)
{
    // Checked only in builds with asserts, so callers must keep the volume within 0..100
    // themselves.
    assert(initialVolume >= 0 && initialVolume <= 100);
}

// Stops the task before any member it could use is destroyed.
OutputChainTail::~OutputChainTail() { doneTask.Stop(); }

// Callback for doneTask; tail is this object, passed as a void pointer.
void OutputChainTail::AnnounceDone(void* tail)
{
    auto* self = static_cast<OutputChainTail*>(tail);
    if (self->doneEvent)
        self->doneEvent->Set();
}

void OutputChainTail::StopLinkedProcessing()
{
    ExternalPullLink::StopLinkedProcessing();
    doneTask.Stop();
    // The task that would have announced the end has just been stopped, so an end already played
    // out is announced here.
    if (playedOut.load() && doneEvent)
        doneEvent->Set();
}

SafeItem<ErrorInfo> OutputChainTail::PrepareRun(std::type_index sampleType, double rate, int frames,
                                                int channels, AudioBuffersFormat format)
{
    deviceFormat = AudioChainFormat::OfDevice(sampleType, rate, frames, channels, format);
    // Two separate device buffers are served from one piece per period that holds all the left
    // frames and then all the right frames; FillDevice splits it.
    AudioBuffersFormat const pieceFormat = format == StereoTwoBuffers ? StereoBlocks : format;
    // Pieces change places with the queue's buffers: the device's thread allocates nothing.
    int const pieces = RingBufferCount(deviceFormat.durationMs);
    converter.SetPacketDelivery(PacketDelivery::Swap, static_cast<size_t>(pieces));
    SafeItem<ErrorInfo> result = converter.InitSampling(
        chainFormat.sampleType, sampleType, chainFormat.buffersFormat, chainFormat.rate, chainFormat.frames,
        pieceFormat, rate, deviceFormat.durationMs, false);
    // PacketFrames may round one device buffer down by a frame.
    size_t const pieceBytes =
        converter.PacketFrames() * static_cast<size_t>(channels) * ChainSampleSize(sampleType);
    // The piece size comes from the frames the converter actually makes per packet, so every piece
    // holds whole frames.
    GetBuffers().SetProperties(pieces, pieceBytes);
    // Lets this run flush the converter once at its end.
    tailDelivered = false;
    chainFormat.Announce(startingCallback);
    return result;
}

void OutputChainTail::ApplyVolume(unsigned char* packet)
{
    int const gain = volume.load();
    // At full volume the packet is left untouched. Sample types other than float, short and int
    // are passed on unscaled.
    if (gain == 100)
        return;
    size_t const count = static_cast<size_t>(chainFormat.frames) * static_cast<size_t>(chainFormat.channels);
    if (chainFormat.sampleType == typeid(float))
        Scale<float>(packet, count, gain);
    else if (chainFormat.sampleType == typeid(short))
        Scale<short>(packet, count, gain);
    else if (chainFormat.sampleType == typeid(int))
        Scale<int>(packet, count, gain);
}

unsigned char** OutputChainTail::BeginRead()
{
    unsigned char** packet = ExternalPullLink::BeginRead();
    // The volume is applied in place to each packet as it is read, before PullPacket converts it.
    if (packet)
        ApplyVolume(*packet);
    return packet;
}

// Returns false when there is no preceding link, no packet is ready, or reading threw. The throw
// is logged and swallowed, because this runs on the device's thread and is noexcept.
bool OutputChainTail::PullPacket() noexcept
{
    ChainLink* source = GetPreceeding();
    unsigned char** packet = nullptr;
    try {
        packet = source ? BeginRead() : nullptr;
    } catch (...) {
        // The chain could not be asked for a packet: the device gets silence, the log the reason.
        try {
            ErrorInfo* error = MakeError(u"Playback could not take a packet from its chain");
            LogAndResetError(error);
        } catch (...) {
        }
        return false;
    }
    if (!packet)
        return false;
    size_t const frameBytes =
        ChainSampleSize(chainFormat.sampleType) * static_cast<size_t>(chainFormat.channels);
    // Frames per packet come from the source's buffer size. For example, 4096-byte buffers of
    // stereo float give 4096 / 8 = 512 frames. A zero frame size yields zero frames instead of
    // dividing by zero.
    size_t const frames = frameBytes ? source->GetBuffers().FixedBufferSize() / frameBytes : 0;
    AudioStreamConverterOutput queue(GetBuffers());
    converter.DoSampleConversion(frames, *packet, nullptr, queue);
    EndRead();
    return true;
}

bool OutputChainTail::RefillQueue() noexcept
{
    RotatingFixedBuffers& queue = GetBuffers();
    AudioStreamConverterOutput out(queue);
    // Output the converter could not place earlier goes first, so pieces stay in order.
    converter.DeliverWaiting(out);
    if (queue.TestRead())
        return true;
    // Read before pulling: once the source has ended, its ring holds the last of the playback.
    bool const ended = sourceEndEvent && EventIsSet(*sourceEndEvent);
    if (PullPacket())
        return true;
    // The converter's remaining frames are flushed only after the source has ended and only once
    // per run; otherwise an empty pull just means nothing is ready yet.
    if (!ended || tailDelivered)
        return false;
    tailDelivered = true;
    converter.FinishStream(out);
    return queue.TestRead();
}

// Returns the frames written from the chain; the rest of frames is zeroed. The caller keeps offset
// between calls. For example, with 256-frame pieces, offset 200 and 100 frames wanted, 56 frames
// finish the front piece, it is released, and 44 come from the next one, leaving offset at 44.
int OutputChainTail::FillDevice(float* left, float* right, int frames, int channels, int& offset,
                                bool planar) noexcept
{
    if (channels <= 0 && !planar)
        return 0;
    RotatingFixedBuffers& queue = GetBuffers();
    // Pieces are taken to be floats; a zero channel count makes pieceFrames zero, so the loop is
    // skipped and only silence is written.
    size_t const pieceFrames = channels > 0 ? queue.FixedBufferSize() / (sizeof(float) * channels) : 0;
    // Floats of one frame in left: all channels when interleaved.
    size_t const stride = planar ? 1 : static_cast<size_t>(channels);
    size_t const wanted = static_cast<size_t>(std::max(frames, 0));
    size_t written = 0;
    while (written < wanted && pieceFrames > 0) {
        if (!queue.TestRead()) {
            if (!RefillQueue())
                break;
            continue;
        }
        size_t const at = static_cast<size_t>(offset);
        size_t const take = std::min(pieceFrames - at, wanted - written);
        auto const* piece = reinterpret_cast<float const*>(queue.ForPeekRead());
        std::memcpy(left + written * stride, piece + at * stride, take * stride * sizeof(float));
        // In a piece the right channel's block starts pieceFrames floats in, after the left block.
        if (planar && right && channels > 1)
            std::memcpy(right + written, piece + pieceFrames + at, take * sizeof(float));
        written += take;
        offset = static_cast<int>(at + take);
        if (static_cast<size_t>(offset) >= pieceFrames) {
            queue.EndRead();
            offset = 0;
        }
    }
    if (written < wanted) {
        std::memset(left + written * stride, 0, (wanted - written) * stride * sizeof(float));
        if (planar && right)
            std::memset(right + written, 0, (wanted - written) * sizeof(float));
        // playedOut makes the done request happen at most once per run.
        if (tailDelivered && doneEvent) {
            if (doneTask.Live()) {
                if (!playedOut.exchange(true))
                    doneTask.Request(u"OutputChainTail", &InternalLinkTask::RunTask, this, &AnnounceDone);
            } else if (!EventSignalled(*doneEvent)) {
                // A tail driven by hand, its chain not started on a pool, sets the event itself.
                doneEvent->Set();
            }
        }
    }
    return static_cast<int>(written);
}

SafeItem<ErrorInfo> OutputChainTail::StartWithChains(ChainLink* capture,
                                                     std::function<SafeItem<ErrorInfo>()> const& startDevice)
{
    // Clears the previous run's end before the task and the chains start.
    playedOut.store(false);
    if (doneEvent) {
        doneEvent->Reset();
        doneTask.Start(u"OutputChainTail", &InternalLinkTask::RunTask, this, &AnnounceDone);
    }
    GetBuffers().ClearFlags();
    StartLinkedProcessing();
    // The microphone's chain too: the device's first call may come before its manager's start.
    if (capture)
        capture->StartLinkedProcessing();
    SafeItem<ErrorInfo> result = startDevice();
    // A non-null item is an error, and then both chains are stopped again so nothing is left
    // running without a device.
    if (result.GetItem()) {
        StopLinkedProcessing();
        if (capture)
            capture->StopLinkedProcessing();
    }
    return result;
}

} // namespace ZEP
