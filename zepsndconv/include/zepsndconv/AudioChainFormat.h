// The format of the packets a chain carries, or of the buffers a device exchanges.
#pragma once

#include "zepsndconv/AudioStreamConverter.h"

#include <cstddef>
#include <functional>
#include <typeindex>

namespace ZEP {

// Told the chain format when a device starts: sample type, rate, frames, channels, layout, duration.
using AudioStartingCallback =
    std::function<void(std::type_index, double, int, int, AudioBuffersFormat, double)>;

struct AudioChainFormat {
    AudioBuffersFormat buffersFormat = StereoInterleaved;
    std::type_index sampleType = typeid(float);
    double rate = 48000.0;
    unsigned frames = 2880; // per packet or device buffer
    int channels = 2;
    double durationMs = 60.0;

    size_t PacketBytes() const;
    // The format a manager is told to carry: one channel for Mono, else two.
    void Enforce(AudioBuffersFormat format, std::type_index sampleType, double rate, double packetMs);
    // Tells the callback, when there is one, this format.
    void Announce(AudioStartingCallback const& callback) const;

    // A device's buffers as the back end announces them; the duration follows from frames and rate.
    static AudioChainFormat OfDevice(std::type_index sampleType, double rate, int frames, int channels,
                                     AudioBuffersFormat format);
};

// Bytes of one sample: float and int 4, short 2, double 8, anything else 1.
size_t ChainSampleSize(std::type_index sampleType);

// Buffers of a ring holding about one second of packets (at least two: one slot stays empty).
int RingBufferCount(double packetMs);

} // namespace ZEP
