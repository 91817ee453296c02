// Test-signal links: put a known signal into a chain in place of the audio flowing through it
// (silence, distinct tones with gaps, a tone sliding up and down a geometric range, white noise).
// The signal's time is the generated audio's. A setting changed while the chain runs is swapped
// in under a lock and restarts the signal.
#pragma once

#include <zepgen/Containers.h>
#include <zepgen/ErrorInfo.h>
#include <zepgen/SafeItem.h>
#include <zepsndconv/AudioStreamConverter.h>
#include <zeputil/ChainLink.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <typeindex>
#include <vector>

namespace ZEP::zepaudio {

enum AudioTestMode { Silence = 0, DistinctTones = 1, SlidingToneCycle = 2, WhiteNoise = 3 };

class AudioTestManager {
protected:
    AudioTestManager();

public:
    virtual ~AudioTestManager();
    AudioTestManager(AudioTestManager const&) = delete;
    AudioTestManager& operator=(AudioTestManager const&) = delete;

    AudioTestMode GetAudioTestMode();
    void SetTestSilence();
    void SetTestWhiteNoise();
    // One rise from low to high and the fall back take about cycle seconds; a range that cannot
    // rise is refused and nothing changes.
    SafeItem<ErrorInfo> SetTestSlidingToneCycle(double low, double high, int cycleSeconds);
    // The tones in turn, each about toneMs long, gapMs apart. No tones, or a tone and gap that
    // are negative or add up to 0, are refused and nothing changes.
    SafeItem<ErrorInfo> SetTestDistinctTones(SVArray<double, double> frequencies, int toneMs, int gapMs);

    // Binds the signal to the format and restarts it. A rate or packet length not above 0 is refused.
    virtual SafeItem<ErrorInfo> Initialise(std::type_index sampleType, AudioBuffersFormat format, double rate,
                                           double packetMs);
    // A tone started or the sliding tone took a new frequency.
    virtual void TestFrequencyChanged(double frequency);

    // Bytes of one packet of the initialised format.
    size_t PacketBytes();
    // The initialised sample type, and the values (samples of all channels) of one packet.
    std::type_index SampleType();
    size_t PacketValues();

    // How long a packet waits for a settings change to finish before it is written silent.
    static constexpr int lockWaitMs = 20;

protected:
    // Fills one packet with the next samples of the signal.
    void OverwriteWithTestData(unsigned char* buffer);
    // The next sample of each signal.
    double GenerateDistinctToneSample() ZEP_REQUIRES(lock);
    double GenerateSlidingToneSample() ZEP_REQUIRES(lock);

    // For the links: whether a ring's buffers hold a packet of the format.
    SafeItem<ErrorInfo> CheckRing(RotatingFixedBuffers& ring);
    // One arriving packet replaced by a test packet.
    void ReplacePacket(ChainLink* preceding, RotatingFixedBuffers& own);

    // Held while a packet is made or a setting changes.
    TimedMutex lock;

private:
    void Restart() ZEP_REQUIRES(lock);
    // The tone's phase for the next sample; wrapped tells whether a new cycle began.
    double NextPhase(bool& wrapped) ZEP_REQUIRES(lock);
    double NextSample() ZEP_REQUIRES(lock);
    double Frequency(uint64_t index) const ZEP_REQUIRES(lock);

    std::type_index sampleType ZEP_GUARDED_BY(lock) = typeid(float);
    AudioBuffersFormat layout ZEP_GUARDED_BY(lock) = Mono;
    int samplesPerPacket ZEP_GUARDED_BY(lock) = 0;
    AudioTestMode mode ZEP_GUARDED_BY(lock) = Silence;
    int toneOn ZEP_GUARDED_BY(lock) = 1;
    double previousPhase ZEP_GUARDED_BY(lock) = 0.0;
    double elapsedMs ZEP_GUARDED_BY(lock) = 0.0;
    int samplesIntoTone ZEP_GUARDED_BY(lock) = 0;
    double slidingLow ZEP_GUARDED_BY(lock) = 0.0;
    double slidingHigh ZEP_GUARDED_BY(lock) = 0.0;
    int slidingCycle ZEP_GUARDED_BY(lock) = 0;
    uint64_t frequencyIndex ZEP_GUARDED_BY(lock) = 0;
    int toneMs ZEP_GUARDED_BY(lock) = 0;
    int gapMs ZEP_GUARDED_BY(lock) = 0;
    SVArray<double, double> frequencies ZEP_GUARDED_BY(lock);
    double sampleRate ZEP_GUARDED_BY(lock) = 0.0;
    double packetMs ZEP_GUARDED_BY(lock) = 0.0;
    std::minstd_rand noise ZEP_GUARDED_BY(lock);
};

class AudioPushTestManager : public AudioTestManager, public InternalPushLink {
public:
    AudioPushTestManager() = default;
    // Sizes the own ring like the preceding link's, then the signal.
    SafeItem<ErrorInfo> Initialise(std::type_index sampleType, AudioBuffersFormat format, double rate,
                                   double packetMs) override;

protected:
    void Process() override { ReplacePacket(GetPreceeding(), GetBuffers()); }
};

class AudioPullTestManager : public AudioTestManager, public InternalPullLink {
public:
    AudioPullTestManager() = default;
    // Sizes the own ring like the following link's, then the signal.
    SafeItem<ErrorInfo> Initialise(std::type_index sampleType, AudioBuffersFormat format, double rate,
                                   double packetMs) override;

protected:
    // Without a preceding link one packet is made whenever the ring has room.
    void Process() override;
};

class AudioCrossoverTestManager : public AudioTestManager, public CrossoverLink {
public:
    AudioCrossoverTestManager() = default;

protected:
    void Process() override { ReplacePacket(GetPreceeding(), GetBuffers()); }
};

// Each packet out is the mean of the arriving packet and the outputs of the parallel links.
class AudioParallelPushTestManager : public AudioTestManager, public ParallelPushLinkArray {
public:
    AudioParallelPushTestManager() = default;
    // Sizes the own ring like the preceding link's, then the signal and the mixing space.
    SafeItem<ErrorInfo> Initialise(std::type_index sampleType, AudioBuffersFormat format, double rate,
                                   double packetMs) override;

protected:
    virtual void ProvisionalProcess();
    virtual void AmalgamateParallelProcessingResults();
    void OnParallelLinksDone() override { ProvisionalProcess(); }
    void OnSharedInputReleased() override { AmalgamateParallelProcessingResults(); }

private:
    std::vector<double> sums;
};

} // namespace ZEP::zepaudio
