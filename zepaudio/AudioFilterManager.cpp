/*
 * Filters audio packets in a chain by running a low-pass and a high-pass filter over separate
 * copies of each channel and writing back the mean of the two. Both cut-offs can also sweep over a
 * repeating cycle. SetFiltering checks the settings and stores them under settingsLock.
 * Initialise, given the packet format, copies those settings and builds a Bank of filters, scratch
 * buffers and sweep tables, which Install swaps in under bankLock. Filter waits only a bounded
 * time for bankLock on each packet. ProcessPacket moves a packet from the preceding ring into this
 * link's ring and filters it in place. The push and pull variants size their ring from the
 * neighbouring link and then call Initialise.
 */
#include "zepaudio/AudioFilterManager.h"

#include "HiPassFilter.h"
#include "LoPassFilter.h"
#include "zepaudio/CycledFrequencyArray.h"

#include <zeputil/SystemHelpers.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

namespace ZEP::zepaudio {

// One run's filters, sweep tables and scratch space, made by Initialise.
struct AudioFilterManager::Bank {
    // isShort selects 16-bit integer samples; otherwise samples are float.
    bool isShort = false;
    AudioBuffersFormat layout = Mono;
    double rate = 0.0;
    // frames is the number of samples per channel in one packet.
    int frames = 0;
    int channels = 1;
    // packetBytes is the smallest packet Filter will change.
    size_t packetBytes = 0;
    std::vector<std::unique_ptr<LoPassFilter>> lowPass; // per channel
    std::vector<std::unique_ptr<HiPassFilter>> highPass;
    std::vector<float> lowScratch; // frames per channel
    std::vector<float> highScratch;
    bool sweep = false;
    // lowTable and highTable hold one cut-off per sweep step, and are cut to equal length.
    SVArray<double, double> lowTable;
    SVArray<double, double> highTable;
    // stepMs is the duration of one sweep step; sweepStart is the millisecond count when the bank
    // was built.
    unsigned stepMs = 0;
    uint32_t sweepStart = 0;
    // currentLow and currentHigh are the cut-offs last tuned, used to skip needless retuning.
    int currentLow = 0;
    int currentHigh = 0;

    void Tune(int low, int high)
    {
        currentLow = low;
        currentHigh = high;
        for (int c = 0; c < channels; ++c) {
            // Every channel's pair of filters is retuned with the shared q.
            lowPass[size_t(c)]->Retune(rate, low, q);
            highPass[size_t(c)]->Retune(rate, high, q);
        }
    }

    void FollowSweep()
    {
        // Read through the const form: a shared table is never copied on the chain task.
        SVArray<double, double> const& lows = lowTable;
        SVArray<double, double> const& highs = highTable;
        uint64_t const n = lows.Size();
        // The step index walks up the table and back down. With n = 4 the steps over time are
        // 0,1,2,3,3,2,1,0 and then repeat; a raw 5 folds to 8−5−1 = 2.
        uint64_t step = ((GetMillisecsCount() - sweepStart) / stepMs) % (2 * n);
        if (step >= n)
            step = 2 * n - step - 1;
        int const low = static_cast<int>(lows[size_t(step)]);
        // Retuning happens only when the low cut-off changes, so a step with the same low value
        // also keeps the old high cut-off.
        if (low != currentLow)
            Tune(low, static_cast<int>(highs[size_t(step)]));
    }

    // Channel c's samples and the step between them.
    template <typename Sample> Sample* Channel(unsigned char* packet, int c, int& stride) const
    {
        Sample* samples = reinterpret_cast<Sample*>(packet);
        // Interleaved stereo alternates left and right, so channel c starts at c with stride 2. In
        // block layouts channel c starts c·frames samples in.
        if (layout == StereoInterleaved) {
            stride = 2;
            return samples + c;
        }
        stride = 1;
        return samples + size_t(c) * size_t(frames);
    }

    template <typename Sample> void Run(unsigned char* packet)
    {
        // Short samples are divided by 32768 to about ±1.0 before filtering and scaled back on
        // store; float samples are used as they are.
        float const scale = std::is_same<Sample, short>::value ? 32768.0f : 1.0f;
        for (int c = 0; c < channels; ++c) {
            int stride = 1;
            Sample* samples = Channel<Sample>(packet, c, stride);
            float* low = lowScratch.data() + size_t(c) * size_t(frames);
            float* high = highScratch.data() + size_t(c) * size_t(frames);
            for (int i = 0; i < frames; ++i)
                low[i] = float(samples[size_t(i) * size_t(stride)]) / scale;
            // The high-pass filter gets its own copy of the same input, so both filters see the
            // unfiltered signal.
            std::memcpy(high, low, sizeof(float) * size_t(frames));
            lowPass[size_t(c)]->ProcessSamples(low, frames);
            highPass[size_t(c)]->ProcessSamples(high, frames);
            for (int i = 0; i < frames; ++i)
                Store(samples[size_t(i) * size_t(stride)], (low[i] + high[i]) * 0.5f, scale);
        }
    }

    static void Store(float& sample, float value, float) { sample = value; }
    static void Store(short& sample, float value, float scale)
    {
        // The value is truncated toward zero and clamped, so 1.0 × 32768 stores 32767 instead of
        // wrapping.
        float const scaled = std::trunc(value * scale);
        sample = static_cast<short>(std::min(std::max(scaled, -32768.0f), 32767.0f));
    }
};

AudioFilterManager::AudioFilterManager() = default;

AudioFilterManager::~AudioFilterManager() = default;

SafeItem<ErrorInfo> AudioFilterManager::SetFiltering(int lowPass, int highPass, int sweepStart, int sweepEnd,
                                                     int cycle)
{
    // The sweep checks run only when both sweep ends are non-zero; plain cut-offs are stored
    // without range checks.
    if (sweepStart != 0 && sweepEnd != 0) {
        if (lowPass >= highPass)
            return SafeItem<ErrorInfo>(
                MakeError(u"A filter sweep needs the low-pass cut-off below the high-pass cut-off; they are",
                          lowPass, u"Hz and", highPass));
        if (sweepStart >= sweepEnd)
            return SafeItem<ErrorInfo>(
                MakeError(u"A filter sweep needs its high-pass start below its end; they are", sweepStart,
                          u"Hz and", sweepEnd));
        if (cycle <= 0)
            return SafeItem<ErrorInfo>(
                MakeError(u"A filter sweep needs a cycle above 0 seconds, not", cycle));
    }
    MutexLock hold(settingsLock);
    lowPassCutOff = lowPass;
    highPassCutOff = highPass;
    highPassSweepStart = sweepStart;
    highPassSweepEnd = sweepEnd;
    cycleSeconds = cycle;
    // Filtering is switched on here, but a new bank is built only when Initialise next runs.
    on = true;
    return SafeItem<ErrorInfo>();
}

void AudioFilterManager::SetFilteringOff()
{
    on = false;
    // Install waits for bankLock, so a Filter call in progress finishes before the bank is
    // dropped.
    Install(nullptr);
}

void AudioFilterManager::Install(std::unique_ptr<Bank> fresh)
{
    {
        TimedMutexLock hold(bankLock);
        bank.swap(fresh);
    }
    // fresh now holds the old bank, freed here outside the lock.
}

SafeItem<ErrorInfo> AudioFilterManager::Initialise(std::type_index sampleType, AudioBuffersFormat format,
                                                   double rate, double packetMs)
{
    int low, high, sweepStart, sweepEnd, cycle;
    {
        MutexLock hold(settingsLock);
        low = lowPassCutOff;
        high = highPassCutOff;
        sweepStart = highPassSweepStart;
        sweepEnd = highPassSweepEnd;
        cycle = cycleSeconds;
    }
    // When filtering is off, any old bank is removed so a stale format is never applied.
    if (!on.load()) {
        Install(nullptr);
        return SafeItem<ErrorInfo>();
    }
    // 44100 Hz × 10 ms gives 441 frames. A non-positive rate, less than one frame, or more than
    // 1e7 frames is refused and the bank removed.
    double const frames = std::trunc(rate * packetMs / 1000.0);
    if (!(rate > 0.0) || !(frames >= 1.0) || frames > 1e7) {
        Install(nullptr);
        return SafeItem<ErrorInfo>(MakeError(u"Filtering needs a sample rate and packet length above 0"));
    }

    auto fresh = std::make_unique<Bank>();
    Bank& b = *fresh;
    bool const isFloat = sampleType == std::type_index(typeid(float));
    b.isShort = sampleType == std::type_index(typeid(short));
    b.layout = format;
    b.rate = rate;
    b.frames = static_cast<int>(frames);
    b.channels = format == Mono ? 1 : 2;
    // For example, 441 frames × 2 channels × 2 bytes gives 1764 bytes for short stereo.
    b.packetBytes = size_t(b.frames) * size_t(b.channels) * (b.isShort ? sizeof(short) : sizeof(float));
    if (!isFloat && !b.isShort) {
        Install(nullptr); // other sample types pass unchanged
        return SafeItem<ErrorInfo>();
    }
    for (int c = 0; c < b.channels; ++c) {
        b.lowPass.push_back(std::make_unique<LoPassFilter>(rate, low, q));
        b.highPass.push_back(std::make_unique<HiPassFilter>(rate, high, q));
    }
    b.lowScratch.resize(size_t(b.frames) * size_t(b.channels));
    b.highScratch.resize(b.lowScratch.size());
    b.currentLow = low;
    b.currentHigh = high;

    if (sweepStart != 0 && sweepEnd != 0) {
        ErrorInfo* error = nullptr;
        // The low cut-off sweeps between the low-pass and high-pass settings and the high cut-off
        // between sweepStart and sweepEnd, both over the same cycle.
        b.lowTable = MakeCycledFrequencyArray(packetMs, low, high, cycle, &error);
        if (!error)
            b.highTable = MakeCycledFrequencyArray(packetMs, sweepStart, sweepEnd, cycle, &error);
        // Both tables are cut to the shorter length so that one step index fits both.
        size_t const n = std::min(b.lowTable.Size(), b.highTable.Size());
        b.lowTable.Truncate(n);
        b.highTable.Truncate(n);
        if (!error && n)
            b.stepMs = static_cast<unsigned>(cycle * 1000 / int(2 * n));
        if (!error && b.stepMs == 0)
            error = MakeError(u"A filter sweep of this cycle would change its cut-offs more often than every "
                              u"millisecond; cycle in seconds",
                              cycle);
        if (error) {
            Install(nullptr);
            return SafeItem<ErrorInfo>(error);
        }
        b.sweep = true;
    }
    // The sweep clock starts when the bank is built.
    b.sweepStart = GetMillisecsCount();
    Install(std::move(fresh));
    return SafeItem<ErrorInfo>();
}

void AudioFilterManager::Filter(unsigned char* packet, size_t bytes)
{
    // The chain task waits at most lockWaitMs and leaves the packet unfiltered rather than block
    // while Install holds the lock.
    if (!bankLock.TryLockFor(std::chrono::milliseconds(lockWaitMs)))
        return;
    // adopt_lock hands the lock taken above to hold, so it is released on every return.
    TimedMutexLock hold(bankLock, std::adopt_lock);
    // A packet smaller than the format it was initialised for passes unchanged.
    if (!bank || !packet || bytes < bank->packetBytes)
        return;
    Bank& b = *bank;
    if (b.sweep)
        b.FollowSweep();
    if (b.isShort)
        b.Run<short>(packet);
    else
        b.Run<float>(packet);
}

void AudioFilterManager::ProcessPacket(ChainLink* preceding, RotatingFixedBuffers& own)
{
    if (!preceding)
        return;
    RotatingFixedBuffers& prev = preceding->GetBuffers();
    // Nothing happens unless a packet is waiting and there is room to write one.
    if (!prev.TestRead() || !own.TestWrite())
        return;
    unsigned char** in = prev.BeginRead();
    if (!in || !own.BeginWrite())
        return;
    // The input buffer passes into this ring, and the preceding read ends before filtering starts.
    own.WriteSwap(in);
    prev.EndRead();
    // Filtering changes the buffer now in this ring before EndWrite makes it available to the next
    // link.
    if (on.load())
        Filter(own.ForOverWrite(), own.FixedBufferSize());
    own.EndWrite();
}

SafeItem<ErrorInfo> AudioPushFilterManager::Initialise(std::type_index sampleType, AudioBuffersFormat format,
                                                       double rate, double packetMs)
{
    ChainLink* prev = GetPreceeding();
    if (!prev)
        return SafeItem<ErrorInfo>(MakeError(u"A push filter link needs a preceding link"));
    // The ring takes the preceding ring's buffer count and size, since packets move across without
    // changing size.
    GetBuffers().SetProperties(prev->GetBuffers().BufferCount(), prev->GetBuffers().FixedBufferSize());
    return AudioFilterManager::Initialise(sampleType, format, rate, packetMs);
}

SafeItem<ErrorInfo> AudioPullFilterManager::Initialise(std::type_index sampleType, AudioBuffersFormat format,
                                                       double rate, double packetMs)
{
    ChainLink* next = GetFollowing();
    if (!next)
        return SafeItem<ErrorInfo>(MakeError(u"A pull filter link needs a following link"));
    // The ring takes the following ring's buffer count and size.
    GetBuffers().SetProperties(next->GetBuffers().BufferCount(), next->GetBuffers().FixedBufferSize());
    return AudioFilterManager::Initialise(sampleType, format, rate, packetMs);
}

} // namespace ZEP::zepaudio
