// Turns a stream of sample buffers of one type, channel layout and rate into fixed-size
// packets of another, resampling each channel when the rates differ.
#pragma once

#include <zepgen/Containers.h>
#include <zepgen/ErrorInfo.h>
#include <zepgen/SafeItem.h>
#include <zeputil/ChainLink.h>
#include <zeputil/RotatingFixedBuffers.h>

#include <cstddef>
#include <memory>
#include <typeindex>
#include <vector>

namespace platform::resample {
class SoxrResampler;
}

namespace ZEP {

enum AudioBuffersFormat {
    Mono = 0, // one buffer of N samples
    StereoBlocks = 1, // one buffer: N left samples, then N right samples
    StereoInterleaved = 2, // one buffer: left, right, left, right ...
    StereoTwoBuffers = 3, // two buffers of N samples: left, then right
};

// How finished packets reach a ring or a link.
enum class PacketDelivery {
    Replace, // each packet in a block of its own, which the slot takes over (freeing its own)
    Swap, // the packet's block is exchanged for the slot's: nothing is allocated once set up
    // As Swap, but a packet that finds the ring and the waiting room full waits in a block made
    // for it, kept as a spare afterwards: nothing is dropped. Not for a device's thread.
    SwapGrowing,
};

// Where finished packets go: exactly one of the three is set.
struct AudioStreamConverterOutput {
    explicit AudioStreamConverterOutput(RotatingFixedBuffers& ring);
    explicit AudioStreamConverterOutput(NonSortableVArray<SafeBuffer>& array);
    explicit AudioStreamConverterOutput(ExternalPushLink* link);

    RotatingFixedBuffers* ring;
    NonSortableVArray<SafeBuffer>* array;
    ExternalPushLink* link;
};

class AudioStreamConverter {
public:
    AudioStreamConverter();
    ~AudioStreamConverter();
    AudioStreamConverter(AudioStreamConverter const&) = delete;
    AudioStreamConverter& operator=(AudioStreamConverter const&) = delete;

    // Sample types are float, double, short and int; rates from 1000 to 384000 Hz. maxInSamples
    // is the largest slice a resampler gets, up to 8192 (and the frames of each element in the
    // array form of DoSampleConversion).
    SafeItem<ErrorInfo> InitSampling(std::type_index inType, std::type_index outType,
                                     AudioBuffersFormat inFormat, double inRate, size_t maxInSamples,
                                     AudioBuffersFormat outFormat, double outRate, double packetMs,
                                     bool flag);
    // Drops the stream's state (partial and pending packets) and starts fresh resamplers.
    void ResetSampling(bool flag);

    // Takes effect at the next InitSampling or ResetSampling. With Swap, set-up makes the blocks
    // of the packet under construction and of at most waitingLimit packets waiting for room in
    // the ring; a packet that finds the ring and the waiting room full is dropped. An array
    // output always takes each packet in blocks of its own.
    void SetPacketDelivery(PacketDelivery mode, size_t waitingLimit);

    // Converts count input frames; second is read only for a StereoTwoBuffers input.
    // Nothing is thrown: a failure below is written to the error log.
    void DoSampleConversion(size_t count, void const* first, void const* second,
                            AudioStreamConverterOutput& output) noexcept;
    // Converts and removes every buffer of the array (pairs for a StereoTwoBuffers input).
    void DoSampleConversion(NonSortableVArray<SafeBuffer>& buffers,
                            AudioStreamConverterOutput& output) noexcept;

    // Ends the stream: delivers what the resamplers still hold and the last packet, padded
    // with silence. The converter is then ready for a new stream.
    void FinishStream(AudioStreamConverterOutput& output) noexcept;
    // Ends the stream's input: delivers the whole packets the resamplers still hold; a last
    // partial packet stays. The converter is then ready for a new stream.
    void DeliverTail(AudioStreamConverterOutput& output) noexcept;
    // Offers the packets waiting for room to the ring or link, oldest first.
    void DeliverWaiting(AudioStreamConverterOutput& output) noexcept;

    size_t PacketFrames() const { return packetFrames; }
    size_t PacketBlockBytes() const;
    // Finished packets waiting for room in a ring or link.
    size_t PendingPackets() const { return pending.size(); }
    // Packets dropped by swap delivery since set-up.
    size_t DroppedPackets() const { return dropped; }

    struct Packet;

private:
    template <typename In>
    void Packetise(size_t count, In const* first, In const* second, AudioBuffersFormat inFormat,
                   AudioStreamConverterOutput& output);
    template <typename In, typename Out>
    void Fill(size_t count, In const* first, In const* second, AudioBuffersFormat inFormat,
              AudioStreamConverterOutput& output);
    void ConvertDirect(size_t count, void const* first, void const* second,
                       AudioStreamConverterOutput& output);
    void ConvertArray(NonSortableVArray<SafeBuffer>& buffers, AudioStreamConverterOutput& output);
    void Resample(size_t count, void const* first, void const* second, AudioStreamConverterOutput& output);
    void PacketiseResampled(int frames, double const* left, double const* right,
                            AudioStreamConverterOutput& output);
    void DrainResamplers(AudioStreamConverterOutput& output);
    // Back to the start of a stream after the end of one: allocates, as set-up does.
    void RestartResamplers();
    void PadAndDeliverLastPacket(AudioStreamConverterOutput& output);
    // Drops the stream's state, then makes the packet blocks (swap delivery), the resamplers and
    // their input buffer; the reason when it cannot.
    char const* SetUpStream() noexcept;
    char const* MakePacketBlocks() noexcept;
    char const* MakeResamplers() noexcept;
    Packet* NewPacket() const;
    void Deliver(AudioStreamConverterOutput& output);
    void DeliverToArray(NonSortableVArray<SafeBuffer>& array);
    void OfferPending(AudioStreamConverterOutput& output);
    // Puts a pending block into the ring's claimed slot.
    void PutIntoSlot(RotatingFixedBuffers& ring, unsigned char* block);
    void FreeState();

    Packet* packet;
    std::vector<unsigned char*> pending; // finished packets' first blocks, oldest first
    std::vector<unsigned char*> spare; // swap delivery: blocks for the next packets
    PacketDelivery delivery;
    size_t waitingLimit;
    size_t dropped;
    std::unique_ptr<platform::resample::SoxrResampler> leftResampler;
    std::unique_ptr<platform::resample::SoxrResampler> rightResampler;
    bool inFloat, inDouble, inShort, inInt;
    size_t inSampleSize;
    bool outFloat, outDouble, outShort, outInt;
    size_t outSampleSize;
    AudioBuffersFormat inFormat;
    AudioBuffersFormat outFormat;
    double inRate;
    double outRate;
    size_t maxInSamples;
    size_t resampleSlice; // the longest slice a resampler gets: maxInSamples, or shorter
    size_t packetFrames;
    bool configured;
    bool resamplersEnded; // drained; cleared before the next stream's first block
    std::vector<double> work; // one slice of input as doubles on the resampling path
};

} // namespace ZEP
