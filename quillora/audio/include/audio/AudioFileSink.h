// The end of the recording chain: collects every packet that reaches it into a take held in
// memory as 16-bit samples, which the recording deck finishes and writes.
#pragma once

#include <zeputil/ChainLink.h>

#include <memory>
#include <typeindex>

namespace ZEP {

class WavFile;

class AudioFileSink {
public:
    AudioFileSink();
    virtual ~AudioFileSink();
    AudioFileSink(AudioFileSink const&) = delete;
    AudioFileSink& operator=(AudioFileSink const&) = delete;

    // Begins a new take of the chain's sample type, rate and channels.
    virtual void Initialise(std::type_index sampleType, double rate, int channels);
    virtual RotatingFixedBuffers& GetPrevLinkBuffers() = 0;
    virtual RotatingFixedBuffers& GetOwnLinkBuffers() = 0;

    // Moves every waiting packet into the take: shorts as they are, floats × 32767 truncated;
    // packets of any other type are dropped.
    void ProcessData();

    WavFile* Take() { return take.get(); }

    std::type_index sampleType = typeid(float);
    double discardThreshold = -1.0; // percent; off when not above 0
    unsigned fadeOutMs = 2000;
    unsigned cutMs = 1000;

private:
    std::unique_ptr<WavFile> take;
};

class AudioPushFileSink : public AudioFileSink, public InternalPushLink {
public:
    AudioPushFileSink() = default;
    ~AudioPushFileSink() override = default;

    // Also sizes the own ring like the preceding link's.
    void Initialise(std::type_index sampleType, double rate, int channels) override;
    RotatingFixedBuffers& GetPrevLinkBuffers() override { return GetPreceeding()->GetBuffers(); }
    RotatingFixedBuffers& GetOwnLinkBuffers() override { return GetBuffers(); }

protected:
    void Process() override { ProcessData(); }
};

} // namespace ZEP
