// The end of a recording chain: collects every packet that reaches it into a take held in
// memory as 16-bit samples, and writes the take, its trailing silence cut when asked.
#pragma once

#include <zepgen/ErrorInfo.h>
#include <zepgen/String.h>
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

    // Percent of full scale below which the take's end is cut when written; off when not above 0.
    void SetDiscardedSilencePercentageVolumeThreshold(double percent) { discardThreshold = percent; }
    // Writes the take (its trailing silence cut first when the threshold is above 0) and lets it go.
    [[nodiscard]] ErrorInfo* WriteFile(String path);

    WavFile* Take() { return take.get(); }

    double discardThreshold = -1.0; // percent; off when not above 0
    // The fade a recording deck gives the take's end, and how much of the end it cuts.
    unsigned fadeOutMs = 2000;
    unsigned cutMs = 1000;

private:
    std::type_index sampleType = typeid(float);
    std::unique_ptr<WavFile> take;
};

class AudioPushFileSink : public AudioFileSink, public InternalPushLink {
public:
    AudioPushFileSink() = default;
    // Also sizes the own ring like the preceding link's.
    void Initialise(std::type_index sampleType, double rate, int channels) override;
    RotatingFixedBuffers& GetPrevLinkBuffers() override;
    RotatingFixedBuffers& GetOwnLinkBuffers() override { return GetBuffers(); }

protected:
    void Process() override { ProcessData(); }
};

class AudioPullFileSink : public AudioFileSink, public InternalPullLink {
public:
    AudioPullFileSink() = default;
    // Also sizes the own ring like the preceding link's.
    void Initialise(std::type_index sampleType, double rate, int channels) override;
    RotatingFixedBuffers& GetPrevLinkBuffers() override;
    RotatingFixedBuffers& GetOwnLinkBuffers() override { return GetBuffers(); }

protected:
    void Process() override { ProcessData(); }
};

} // namespace ZEP
