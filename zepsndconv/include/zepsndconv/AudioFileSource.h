// The head of a playback chain: a wave file held in memory, converted packet by packet into the
// chain's format to keep its ring filled.
#pragma once

#include <zepgen/ErrorInfo.h>
#include <zepgen/String.h>
#include <zepgen/Sync.h>
#include <zepsndconv/AudioStreamConverter.h>
#include <zeputil/ChainLink.h>

#include <cstdint>
#include <memory>
#include <typeindex>

namespace ZEP {

class WavFile;

class AudioFileSource {
public:
    AudioFileSource();
    virtual ~AudioFileSource();
    AudioFileSource(AudioFileSource const&) = delete;
    AudioFileSource& operator=(AudioFileSource const&) = delete;

    virtual RotatingFixedBuffers& GetPrevLinkBuffers() = 0;
    virtual RotatingFixedBuffers& GetOwnLinkBuffers() = 0;

    // Reads the whole file and checks its header: 1 or 2 channels of 16-bit or 32-bit float
    // samples at a rate from 1000 to 384000 Hz. On an error nothing changes.
    [[nodiscard]] ErrorInfo* SetSourceFile(String file, Event* endEvent);
    // Rewinds the file for a playback in the chain's format and fills the ring.
    void Initialise(std::type_index sampleType, AudioBuffersFormat format, double rate, double packetMs);
    // Converts file frames into the ring while it has room, then the resamplers' tail; sets the
    // end event once all of it is in the ring (frames after the last whole packet excepted).
    void ProcessData();

    uint16_t BitsPerSample() const { return bitsPerSample; }
    uint16_t Channels() const { return channels; }
    uint32_t TotalFrames() const { return totalFrames; }
    uint64_t FramesDone() const { return framesDone; }

private:
    uint16_t bitsPerSample = 0;
    uint16_t channels = 0;
    double sampleRate = 0.0;
    uint32_t dataSize = 0;
    uint32_t totalFrames = 0;
    uint32_t framesPerPacket = 0;
    uint64_t framesDone = 0;
    bool tailDelivered = false;
    unsigned char const* samples = nullptr;
    Event* endEvent = nullptr;
    std::unique_ptr<WavFile> file;
    AudioStreamConverter converter;
};

class AudioPullFileSource : public AudioFileSource, public InternalPullLink {
public:
    AudioPullFileSource() = default;
    RotatingFixedBuffers& GetPrevLinkBuffers() override;
    RotatingFixedBuffers& GetOwnLinkBuffers() override { return GetBuffers(); }

protected:
    void Process() override { ProcessData(); }
};

// The file's audio takes the place of every packet pushed into it.
class AudioPushFileSource : public AudioFileSource, public InternalPushLink {
public:
    AudioPushFileSource() = default;
    RotatingFixedBuffers& GetPrevLinkBuffers() override;
    RotatingFixedBuffers& GetOwnLinkBuffers() override { return GetBuffers(); }

protected:
    void Process() override;
};

} // namespace ZEP
