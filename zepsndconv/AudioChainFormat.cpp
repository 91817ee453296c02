/*
 * Describes the packet format of an audio chain, derives packet sizes and ring lengths from it,
 * and passes it on to a start callback.
 */
#include "zepsndconv/AudioChainFormat.h"

#include <algorithm>

namespace ZEP {

size_t ChainSampleSize(std::type_index sampleType)
{
    if (sampleType == typeid(float) || sampleType == typeid(int))
        return 4;
    if (sampleType == typeid(short))
        return 2;
    if (sampleType == typeid(double))
        return 8;
    return 1;
}

// Example: 480 stereo float frames come to 480 * 2 * 4 = 3840 bytes.
size_t AudioChainFormat::PacketBytes() const
{
    return static_cast<size_t>(frames) * static_cast<size_t>(channels) * ChainSampleSize(sampleType);
}

void AudioChainFormat::Enforce(AudioBuffersFormat format, std::type_index type, double rate_, double packetMs)
{
    buffersFormat = format;
    sampleType = type;
    rate = rate_;
    durationMs = packetMs;
    channels = format == Mono ? 1 : 2;
    // Frames truncate: 44100 Hz over 10 ms gives 441, over 23 ms 1014.
    frames = static_cast<unsigned>(rate_ * packetMs / 1000.0);
}

void AudioChainFormat::Announce(AudioStartingCallback const& callback) const
{
    if (callback)
        callback(sampleType, rate, static_cast<int>(frames), channels, buffersFormat, durationMs);
}

AudioChainFormat AudioChainFormat::OfDevice(std::type_index sampleType, double rate, int frames, int channels,
                                            AudioBuffersFormat format)
{
    // The duration is derived back from the frames: 480 frames at 48000 Hz give 10 ms.
    return {format, sampleType, rate, static_cast<unsigned>(frames), channels, frames / rate * 1000.0};
}

int RingBufferCount(double packetMs)
{
    // The negated test also sends NaN to the minimum of two; 10 ms gives 100 slots, 700 ms gives 1
    // and so 2.
    if (!(packetMs > 0.0))
        return 2;
    return std::max(2, static_cast<int>(1000.0 / packetMs));
}

} // namespace ZEP
