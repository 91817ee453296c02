#include "audio/AudioFileSink.h"

#include <zepsndconv/WavFile.h>

#include <vector>

namespace ZEP {

namespace {
// Room made for a take when it begins, so that the sink's task allocates nothing for the
// first minute of 16 kHz mono sound; longer takes grow the block by doubling.
constexpr size_t reservedBytes = 16000 * 2 * 60;
} // namespace

AudioFileSink::AudioFileSink() = default;

AudioFileSink::~AudioFileSink() = default;

void AudioFileSink::Initialise(std::type_index type, double rate, int channels)
{
    sampleType = type;
    take.reset(new WavFile(static_cast<unsigned short>(channels), static_cast<unsigned int>(rate)));
    std::vector<short> const room(reservedBytes / 2);
    take->AppendAudio(room.data(), reservedBytes);
    take->dataSize = 0; // the block stays and is filled from its start
}

void AudioFileSink::ProcessData()
{
    RotatingFixedBuffers& prev = GetPrevLinkBuffers();
    RotatingFixedBuffers& own = GetOwnLinkBuffers();
    for (;;) {
        if (prev.TestRead() && own.TestWrite()) {
            unsigned char** in = prev.BeginRead();
            if (in && own.BeginWrite()) {
                own.WriteSwap(in);
                own.EndWrite();
                prev.EndRead();
            }
        }
        if (!own.TestRead())
            return;
        unsigned char const* packet = own.ForPeekRead();
        size_t const bytes = prev.FixedBufferSize();
        if (take && sampleType == std::type_index(typeid(short)))
            take->AppendAudio(reinterpret_cast<short const*>(packet), bytes);
        else if (take && sampleType == std::type_index(typeid(float)))
            take->AppendAudio(reinterpret_cast<float const*>(packet), bytes);
        own.EndRead();
    }
}

void AudioPushFileSink::Initialise(std::type_index type, double rate, int channels)
{
    AudioFileSink::Initialise(type, rate, channels);
    RotatingFixedBuffers& prev = GetPrevLinkBuffers();
    GetBuffers().SetProperties(prev.BufferCount(), prev.FixedBufferSize());
}

} // namespace ZEP
