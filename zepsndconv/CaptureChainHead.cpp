#include "zepsndconv/CaptureChainHead.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ZEP {

namespace {

// How long packets may wait for a chain that has fallen behind the microphone (a busy disc, a
// loaded machine) before any is lost: their blocks are made before the run.
constexpr double kWaitingSeconds = 10.0;

} // namespace

SafeItem<ErrorInfo> CaptureChainHead::PrepareRun(std::type_index sampleType, double rate, int frames,
                                                 int channels, AudioBuffersFormat format)
{
    deviceFormat = AudioChainFormat::OfDevice(sampleType, rate, frames, channels, format);
    GetBuffers().SetProperties(RingBufferCount(chainFormat.durationMs), chainFormat.PacketBytes());
    // Packets change places with the ring's buffers: the device's thread allocates nothing.
    double const packets =
        chainFormat.durationMs > 0.0 ? std::ceil(kWaitingSeconds * 1000.0 / chainFormat.durationMs) : 0.0;
    size_t const waiting = std::max(static_cast<size_t>(GetBuffers().BufferCount()),
                                    packets < 1e6 ? static_cast<size_t>(packets) : size_t(1e6));
    converter.SetPacketDelivery(PacketDelivery::Swap, waiting);
    SafeItem<ErrorInfo> result =
        converter.InitSampling(sampleType, chainFormat.sampleType, format, rate, static_cast<size_t>(frames),
                               chainFormat.buffersFormat, chainFormat.rate, chainFormat.durationMs, false);
    chainFormat.Announce(startingCallback);
    return result;
}

void CaptureChainHead::Deliver(unsigned char const* first, unsigned char const* second, int frames)
{
    AudioStreamConverterOutput output(static_cast<ExternalPushLink*>(this));
    converter.DoSampleConversion(static_cast<size_t>(frames), first, second, output);
}

SafeItem<ErrorInfo> CaptureChainHead::StartWithChain(std::function<SafeItem<ErrorInfo>()> const& startDevice)
{
    StartLinkedProcessing();
    SafeItem<ErrorInfo> result = startDevice();
    if (result.GetItem())
        StopLinkedProcessing();
    return result;
}

void CaptureChainHead::EndWrite()
{
    if (muted.load())
        std::memset(GetBuffers().ForOverWrite(), 0, chainFormat.PacketBytes());
    ExternalPushLink::EndWrite();
}

} // namespace ZEP
