/*
 * Converts audio packets to a different sample type, channel layout, rate or packet length as one
 * link in a processing chain, or passes them through unchanged when the input and output formats
 * match. Initialise must run before DoConversion: it records the input format, derives the output
 * packet size and sets up the inner converter only when conversion is needed. AudioConverterLink
 * sizes its own ring of buffers from the output format and drains every packet waiting in the
 * preceding link's ring through DoConversion. The push, pull and crossover variants set
 * stopRequested before stopping, so a pass-through wait for room ends.
 */
#include "zepaudio/AudioConverter.h"

#include "zepaudio/LibraryChainFormat.h"

#include <zepgen/Money.h>

namespace ZEP::zepaudio {

// stopRequested starts set, so a pass-through wait returns at once until Initialise resets it.
AudioConverter::AudioConverter()
    : stopRequested(true)
    , inSamples(0)
    , outSamples(0)
    , inFormat(Mono)
    , inType(typeid(float))
    , passThrough(false)
{
}

AudioConverter::~AudioConverter() = default;

SafeItem<ErrorInfo> AudioConverter::Initialise(std::type_index inType_, std::type_index outType,
                                               AudioBuffersFormat inFormat_, double inRate, size_t inSamples_,
                                               AudioBuffersFormat outFormat, double outRate,
                                               double outPacketMs)
{
    SafeItem<ErrorInfo> result;
    stopRequested.Reset();
    inSamples = inSamples_;
    inFormat = inFormat_;
    inType = inType_;
    // Output frames per packet, truncated through int32_t: 48000 Hz × 20 ms / 1000 gives 960.
    outSamples = static_cast<uint64_t>(static_cast<int32_t>(outRate * outPacketMs / 1000.0));
    // Pass-through needs every property to match, including an exactly equal rate.
    passThrough = inType_ == outType && inFormat_ == outFormat && inSamples == outSamples &&
        compare(inRate, outRate) == 0;
    if (passThrough)
        return result;
    // One buffer per packet of a second: 20 ms packets give 50. A length of 0, or of more than
    // 1000 ms, gives 0, which the next line raises to 1.
    int const ringCount = outPacketMs > 0.0 ? static_cast<int>(1000.0 / outPacketMs) : 0;
    converter.SetPacketDelivery(PacketDelivery::Swap, static_cast<size_t>(ringCount > 0 ? ringCount : 1));
    result = SafeItem<ErrorInfo>(converter.InitSampling(inType_, outType, inFormat_, inRate, inSamples_,
                                                        outFormat, outRate, outPacketMs, false));
    return result;
}

void AudioConverter::ResetSampling(bool flag)
{
    stopRequested.Reset();
    if (!passThrough)
        converter.ResetSampling(flag);
}

void AudioConverter::DoConversion(unsigned char** slot, RotatingFixedBuffers& ring)
{
    if (passThrough) {
        // A full ring is waited on until the following link makes room or the chain stops.
        SVArray<Event*, Event*> stop;
        stop.Add(&stopRequested);
        int waited = 0;
        // Waits in 2 ms slices; the packet is dropped once roomWaitMs have passed or WaitOnEvents
        // returns 0.
        while (!ring.TestWrite()) {
            if (waited >= roomWaitMs || WaitOnEvents(stop, 2) == 0)
                return;
            waited += 2;
        }
        ring.BeginWrite();
        ring.WriteSwap(slot);
        ring.EndWrite();
        return;
    }
    void const* second = nullptr;
    if (inFormat == StereoBlocks)
        second = *slot + inSamples * (inType == typeid(short) ? 2 : 4);
    AudioStreamConverterOutput output(ring);
    converter.DoSampleConversion(static_cast<size_t>(inSamples), *slot, second, output);
}

SafeItem<ErrorInfo> AudioConverterLink::Initialise(std::type_index inType, std::type_index outType,
                                                   AudioBuffersFormat inFormat, double inRate,
                                                   size_t inSamples, AudioBuffersFormat outFormat,
                                                   double outRate, double outPacketMs)
{
    SafeItem<ErrorInfo> result = AudioConverter::Initialise(inType, outType, inFormat, inRate, inSamples,
                                                            outFormat, outRate, outPacketMs);
    // A non-empty item is an error; the ring is then left unsized.
    if (result.GetItem())
        return result;
    // The buffer holds one output packet, doubled for either stereo layout: 960 samples of size s
    // in stereo take 1920·s bytes.
    size_t bytes = NumbOutputSamples() * ChainSampleSize(outType);
    if (outFormat != Mono)
        bytes *= 2;
    int const count = outPacketMs > 0.0 ? static_cast<int>(1000.0 / outPacketMs) : 0;
    GetBuffers().SetProperties(count, bytes);
    return result;
}

void AudioConverterLink::Process()
{
    ChainLink* source = GetPreceeding();
    if (!source)
        return;
    RotatingFixedBuffers& in = source->GetBuffers();
    // Every readable packet in the preceding ring is converted and then released in turn, so its
    // slot is not reused during the conversion.
    while (unsigned char** slot = in.BeginRead()) {
        DoConversion(slot, GetBuffers());
        in.EndRead();
    }
}

void AudioPushConverter::StopLinkedProcessing()
{
    stopRequested.Set();
    InternalPushLink::StopLinkedProcessing();
}

void AudioPullConverter::StopLinkedProcessing()
{
    stopRequested.Set();
    InternalPullLink::StopLinkedProcessing();
}

void AudioPushPullConverter::StopLinkedProcessing()
{
    stopRequested.Set();
    CrossoverLink::StopLinkedProcessing();
}

} // namespace ZEP::zepaudio
