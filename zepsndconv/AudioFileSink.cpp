/*
 * Records the packets arriving through a chain into an in-memory wave take and writes it out on
 * request. Initialise makes the take and sizes the own ring like the preceding link's; ProcessData
 * moves each waiting packet into the own ring and appends its samples to the take; WriteFile trims
 * and writes it. Without a preceding link the own ring is its own source and ProcessData does
 * nothing.
 */
#include "zepsndconv/AudioFileSink.h"

#include <zepsndconv/WavFile.h>

#include <algorithm>
#include <vector>

namespace ZEP {

namespace {

// A take begins with room for its first minute, so that the sink's task allocates nothing for
// that long; longer takes grow the block by doubling.
constexpr double reservedSeconds = 60.0;

// Without a preceding link the own ring stands in, and nothing waits in it.
RotatingFixedBuffers& PrecedingOr(ChainLink& link)
{
    ChainLink* prev = link.GetPreceeding();
    return prev ? prev->GetBuffers() : link.GetBuffers();
}

void SizeLike(ChainLink& link)
{
    RotatingFixedBuffers& prev = PrecedingOr(link);
    // Only a distinct preceding ring is copied; with none the own ring keeps its size.
    if (&prev != &link.GetBuffers())
        link.GetBuffers().SetProperties(prev.BufferCount(), prev.FixedBufferSize());
}

} // namespace

AudioFileSink::AudioFileSink() = default;

AudioFileSink::~AudioFileSink() = default;

void AudioFileSink::Initialise(std::type_index type, double rate, int channels)
{
    sampleType = type;
    // Channels are held to 1 or 2, and a negative rate becomes 0.
    unsigned short const count = static_cast<unsigned short>(std::min(std::max(channels, 1), 2));
    take.reset(new WavFile(count, static_cast<unsigned int>(std::max(rate, 0.0))));
    // At 48000 Hz stereo this is 48000 * 2 * 60 samples of 2 bytes, 11,520,000 bytes; the rate is
    // capped at 384000 for this reservation only.
    size_t const bytes =
        static_cast<size_t>(std::min(std::max(rate, 0.0), 384000.0) * count * reservedSeconds) * 2;
    std::vector<short> const room(bytes / 2);
    take->AppendAudio(room.data(), bytes);
    take->dataSize = 0; // the block stays and is filled from its start
}

void AudioFileSink::ProcessData()
{
    RotatingFixedBuffers& prev = GetPrevLinkBuffers();
    RotatingFixedBuffers& own = GetOwnLinkBuffers();
    if (&prev == &own)
        return;
    // Runs until the own ring has nothing more to read; sample types other than short and float
    // are read and let go without being appended.
    for (;;) {
        prev.MoveReadInto(own);
        if (!own.TestRead())
            return;
        unsigned char const* packet = own.ForPeekRead();
        size_t const bytes = own.FixedBufferSize();
        if (take && sampleType == std::type_index(typeid(short)))
            take->AppendAudio(reinterpret_cast<short const*>(packet), bytes);
        else if (take && sampleType == std::type_index(typeid(float)))
            take->AppendAudio(reinterpret_cast<float const*>(packet), bytes);
        own.EndRead();
    }
}

ErrorInfo* AudioFileSink::WriteFile(String path)
{
    if (!take)
        return MakeError(u"No take has been recorded to write to", path);
    // A threshold of zero or below keeps trailing silence.
    if (discardThreshold > 0.0)
        take->DiscardTrailingSilence(discardThreshold);
    return take->WriteOut(path);
}

void AudioPushFileSink::Initialise(std::type_index type, double rate, int channels)
{
    AudioFileSink::Initialise(type, rate, channels);
    SizeLike(*this);
}

RotatingFixedBuffers& AudioPushFileSink::GetPrevLinkBuffers() { return PrecedingOr(*this); }

void AudioPullFileSink::Initialise(std::type_index type, double rate, int channels)
{
    AudioFileSink::Initialise(type, rate, channels);
    SizeLike(*this);
}

RotatingFixedBuffers& AudioPullFileSink::GetPrevLinkBuffers() { return PrecedingOr(*this); }

} // namespace ZEP
