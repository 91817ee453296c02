// Filter links: each packet goes on and, while filtering is on, is run through a low-pass and a
// high-pass filter, keeping the mean of the two; the cut-offs can sweep up and down in geometric
// steps over a cycle. Each channel has filters of its own. The settings take effect at the next
// Initialise; a change while the chain runs is swapped in under a lock, so a running Filter never
// meets freed filters.
#pragma once

#include <zepgen/ErrorInfo.h>
#include <zepgen/SafeItem.h>
#include <zepsndconv/AudioStreamConverter.h>
#include <zeputil/ChainLink.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <typeindex>

namespace ZEP::zepaudio {

class AudioFilterManager {
protected:
    AudioFilterManager();

public:
    virtual ~AudioFilterManager();
    AudioFilterManager(AudioFilterManager const&) = delete;
    AudioFilterManager& operator=(AudioFilterManager const&) = delete;

    // Cut-offs in Hz and the cycle in seconds; a sweep needs both sweep ends non-zero. A sweep
    // whose low end is not below its high end (the low-pass cut-off against the high-pass
    // cut-off, the sweep start against its end) or whose cycle is not above 0 is refused and
    // nothing changes.
    SafeItem<ErrorInfo> SetFiltering(int lowPassCutOff, int highPassCutOff, int highPassSweepStart,
                                     int highPassSweepEnd, int cycleSeconds);
    // Packets pass unchanged from now on; the filters are freed.
    void SetFilteringOff();
    bool FilteringOn() const { return on.load(); }

    // Builds the filters (and sweep tables) of the settings for packets of this format. A sweep
    // whose steps would last 0 ms, or a rate or packet length not above 0, is refused: the error
    // is returned and packets pass unchanged. Float and 16-bit packets are filtered; others pass.
    virtual SafeItem<ErrorInfo> Initialise(std::type_index sampleType, AudioBuffersFormat format, double rate,
                                           double packetMs);

    // The filter quality the links use.
    static constexpr double q = 0.5;
    // How long a packet waits for a settings change to finish before it passes unfiltered.
    static constexpr int lockWaitMs = 20;

protected:
    // Filters one packet of the initialised format in place; one of fewer bytes passes unchanged.
    void Filter(unsigned char* packet, size_t bytes = SIZE_MAX);
    // One packet from the preceding ring into the own ring, filtered on the way.
    void ProcessPacket(ChainLink* preceding, RotatingFixedBuffers& own);

private:
    struct Bank;

    // Swaps the bank in under the lock; the old one is freed after.
    void Install(std::unique_ptr<Bank> bank);

    Mutex settingsLock;
    int lowPassCutOff ZEP_GUARDED_BY(settingsLock) = 0;
    int highPassCutOff ZEP_GUARDED_BY(settingsLock) = 0;
    int highPassSweepStart ZEP_GUARDED_BY(settingsLock) = 0;
    int highPassSweepEnd ZEP_GUARDED_BY(settingsLock) = 0;
    int cycleSeconds ZEP_GUARDED_BY(settingsLock) = 0;
    std::atomic<bool> on{false};

    TimedMutex bankLock;
    // The filters, and what a sweep has reached, as the running Filter changes them.
    std::unique_ptr<Bank> bank ZEP_GUARDED_BY(bankLock);
};

class AudioPushFilterManager : public AudioFilterManager, public InternalPushLink {
public:
    AudioPushFilterManager() = default;
    // Sizes the own ring like the preceding link's, then the filters.
    SafeItem<ErrorInfo> Initialise(std::type_index sampleType, AudioBuffersFormat format, double rate,
                                   double packetMs) override;

protected:
    void Process() override { ProcessPacket(GetPreceeding(), GetBuffers()); }
};

class AudioPullFilterManager : public AudioFilterManager, public InternalPullLink {
public:
    AudioPullFilterManager() = default;
    // Sizes the own ring like the following link's, then the filters.
    SafeItem<ErrorInfo> Initialise(std::type_index sampleType, AudioBuffersFormat format, double rate,
                                   double packetMs) override;

protected:
    void Process() override { ProcessPacket(GetPreceeding(), GetBuffers()); }
};

class AudioCrossoverFilterManager : public AudioFilterManager, public CrossoverLink {
public:
    AudioCrossoverFilterManager() = default;

protected:
    void Process() override { ProcessPacket(GetPreceeding(), GetBuffers()); }
};

} // namespace ZEP::zepaudio
