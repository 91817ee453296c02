/*
 * Generates test signals and writes them over audio packets in a chain: silence, white noise, a
 * tone sliding up and down a frequency range, or a repeating list of distinct tones separated by
 * gaps. The setters choose the mode under lock and restart the generator. Initialise records the
 * packet format and builds the sliding table once the packet length is known.
 * OverwriteWithTestData fills a packet sample by sample from NextSample and writes the same value
 * to both channels in stereo. The push and pull links size their ring from a neighbour, then
 * replace or produce packets; the parallel push link averages its packet with the outputs of its
 * parallel links.
 */
#include "zepaudio/AudioTestManager.h"

#include "zepaudio/CycledFrequencyArray.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace ZEP::zepaudio {

namespace {

constexpr double kPi = 3.14159265358979323846;

bool IsType(std::type_index type, std::type_info const& info) { return type == std::type_index(info); }

// Two bytes for short and four for every other type, which here means float and int32_t.
size_t SampleBytes(std::type_index type) { return IsType(type, typeid(short)) ? 2 : 4; }

// value × 32768 truncated toward zero, held inside 16 bits: +1.0 gives 32767, not a wrap.
int SixteenBit(double value)
{
    double const scaled = std::trunc(value * 32768.0);
    return static_cast<int>(std::min(std::max(scaled, -32768.0), 32767.0));
}

template <typename Sample> void WriteValue(unsigned char* buffer, size_t index, double value)
{
    // The value is converted, not scaled; callers scale short samples first.
    reinterpret_cast<Sample*>(buffer)[index] = static_cast<Sample>(value);
}

template <typename Sample> double ReadValue(unsigned char const* buffer, size_t index)
{
    return double(reinterpret_cast<Sample const*>(buffer)[index]);
}

} // namespace

// The noise generator is seeded from the steady clock.
AudioTestManager::AudioTestManager()
    : noise(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()))
{
}

AudioTestManager::~AudioTestManager() = default;

AudioTestMode AudioTestManager::GetAudioTestMode()
{
    TimedMutexLock hold(lock);
    return mode;
}

void AudioTestManager::SetTestSilence()
{
    TimedMutexLock hold(lock);
    mode = Silence;
    Restart();
}

void AudioTestManager::SetTestWhiteNoise()
{
    TimedMutexLock hold(lock);
    mode = WhiteNoise;
    Restart();
}

SafeItem<ErrorInfo> AudioTestManager::SetTestSlidingToneCycle(double low, double high, int cycleSeconds)
{
    double packet;
    {
        TimedMutexLock hold(lock);
        packet = packetMs;
    }
    // The range is checked now; once the format is known the table is made now as well.
    ErrorInfo* error = nullptr;
    SVArray<double, double> table =
        MakeCycledFrequencyArray(packet > 0.0 ? packet : 60.0, low, high, cycleSeconds, &error);
    if (error)
        return SafeItem<ErrorInfo>(error);
    TimedMutexLock hold(lock);
    slidingLow = low;
    slidingHigh = high;
    slidingCycle = cycleSeconds;
    if (packet > 0.0)
        frequencies = table;
    else
        frequencies.Truncate(0);
    mode = SlidingToneCycle;
    Restart();
    return SafeItem<ErrorInfo>();
}

SafeItem<ErrorInfo> AudioTestManager::SetTestDistinctTones(SVArray<double, double> tones, int tone, int gap)
{
    if (tones.Size() == 0)
        return SafeItem<ErrorInfo>(MakeError(u"Distinct test tones need at least one frequency"));
    // A zero tone with a positive gap, or the reverse, is allowed; only a zero total is refused,
    // because that total is later used as a modulus.
    if (tone < 0 || gap < 0 || tone + gap <= 0)
        return SafeItem<ErrorInfo>(MakeError(
            u"Distinct test tones need a tone and gap of 0 ms or more that add up to more than 0; they are",
            tone, u"ms and", gap));
    TimedMutexLock hold(lock);
    frequencies = tones;
    toneMs = tone;
    gapMs = gap;
    mode = DistinctTones;
    Restart();
    return SafeItem<ErrorInfo>();
}

SafeItem<ErrorInfo> AudioTestManager::Initialise(std::type_index type, AudioBuffersFormat format, double rate,
                                                 double packet)
{
    // For example, 48000 Hz × 10 ms gives 480 samples per packet.
    double const samples = std::trunc(rate * packet / 1000.0);
    if (!(rate > 0.0) || !(samples >= 1.0) || samples > 1e7)
        return SafeItem<ErrorInfo>(MakeError(u"A test signal needs a sample rate and packet length above 0"));
    AudioTestMode current;
    double low, high;
    int cycle;
    {
        TimedMutexLock hold(lock);
        current = mode;
        low = slidingLow;
        high = slidingHigh;
        cycle = slidingCycle;
    }
    SVArray<double, double> table;
    // The table is built outside the lock from a copy of the settings.
    if (current == SlidingToneCycle) {
        ErrorInfo* error = nullptr;
        table = MakeCycledFrequencyArray(packet, low, high, cycle, &error);
        if (error)
            return SafeItem<ErrorInfo>(error);
    }
    TimedMutexLock hold(lock);
    sampleType = type;
    layout = format;
    sampleRate = rate;
    packetMs = packet;
    samplesPerPacket = static_cast<int>(samples);
    // The new table is installed only if the mode is still the sliding tone, so a mode changed in
    // the meantime does not get an old table.
    if (mode == SlidingToneCycle && current == SlidingToneCycle)
        frequencies = table;
    Restart();
    return SafeItem<ErrorInfo>();
}

// Called on every tone change; this version does nothing.
void AudioTestManager::TestFrequencyChanged(double) {}

double AudioTestManager::Frequency(uint64_t index) const
{
    // Read through the const form: a shared table is never copied on the chain task.
    SVArray<double, double> const& table = frequencies;
    return table[size_t(index)];
}

size_t AudioTestManager::PacketBytes()
{
    TimedMutexLock hold(lock);
    // Stereo layouts carry two values per frame: 480 short stereo frames take 480×2×2 = 1920
    // bytes.
    return size_t(samplesPerPacket) * (layout == Mono ? 1u : 2u) * SampleBytes(sampleType);
}

std::type_index AudioTestManager::SampleType()
{
    TimedMutexLock hold(lock);
    return sampleType;
}

size_t AudioTestManager::PacketValues()
{
    TimedMutexLock hold(lock);
    return size_t(samplesPerPacket) * (layout == Mono ? 1u : 2u);
}

void AudioTestManager::Restart()
{
    // Puts the generator at the start of the first frequency with the tone on; every caller here
    // holds lock.
    toneOn = 1;
    frequencyIndex = 0;
    previousPhase = 0.0;
    elapsedMs = 0.0;
    samplesIntoTone = 0;
}

double AudioTestManager::NextPhase(bool& wrapped)
{
    wrapped = false;
    if (!toneOn)
        return 0.0;
    ++samplesIntoTone;
    double const frequency = Frequency(frequencyIndex);
    // Phase in degrees: at 48000 Hz a 1000 Hz tone advances 7.5° per sample, so sample 48 reaches
    // 360°, which the next line folds to 0.
    double phase = samplesIntoTone * 360.0 / (sampleRate / frequency);
    phase -= 360.0 * std::trunc(phase / 360.0);
    // A fall in phase marks a completed cycle; tone changes wait for it.
    wrapped = previousPhase > phase;
    return phase;
}

double AudioTestManager::GenerateDistinctToneSample()
{
    if (frequencies.Size() == 0 || toneMs + gapMs <= 0)
        return 0.0;
    bool wrapped = false;
    double phase = NextPhase(wrapped);
    // The position within one tone-plus-gap period comes from the elapsed ms: with a 200 ms tone
    // and a 100 ms gap, 250 ms is position 250, inside the gap.
    int64_t const position = static_cast<int64_t>(elapsedMs) % (int64_t(toneMs) + gapMs);
    // The tone turns off only after its time and at a completed cycle. It turns back on at the
    // start of the next period with the next frequency, wrapping to the first after the last.
    if (toneOn && position > toneMs && wrapped) {
        toneOn = 0;
    } else if (!toneOn && position < toneMs) {
        toneOn = 1;
        samplesIntoTone = 0;
        phase = 0.0;
        frequencyIndex = frequencyIndex + 1 >= frequencies.Size() ? 0 : frequencyIndex + 1;
        TestFrequencyChanged(Frequency(frequencyIndex));
    }
    double const value = toneOn ? double(float(std::sin(phase * kPi / 180.0))) : 0.0;
    // Time advances by one sample period, 1000/48000 ≈ 0.0208 ms.
    elapsedMs += 1000.0 / sampleRate;
    previousPhase = phase;
    return value;
}

double AudioTestManager::GenerateSlidingToneSample()
{
    uint64_t const n = frequencies.Size();
    if (n == 0)
        return 0.0;
    toneOn = 1;
    bool wrapped = false;
    double phase = NextPhase(wrapped);
    // Uses the same up-and-down fold as the filter sweep, with one step per packet length of
    // elapsed time: with n = 3, a raw step of 3 folds to 6−3−1 = 2.
    uint64_t step = static_cast<uint64_t>(elapsedMs / packetMs) % (2 * n);
    if (step >= n)
        step = 2 * n - step - 1;
    // The frequency changes only when a cycle has just wrapped, so the new tone starts at phase 0.
    if (step != frequencyIndex && wrapped) {
        phase = 0.0;
        samplesIntoTone = 0;
        frequencyIndex = step;
        TestFrequencyChanged(Frequency(step));
    }
    double const value = double(float(std::sin(phase * kPi / 180.0)));
    elapsedMs += 1000.0 / sampleRate;
    previousPhase = phase;
    return value;
}

double AudioTestManager::NextSample()
{
    switch (mode) {
    case DistinctTones:
        return GenerateDistinctToneSample();
    case SlidingToneCycle:
        return GenerateSlidingToneSample();
    case WhiteNoise:
        // A uniform integer from 0 to 20000 is shifted and scaled to the range −1.0 to +1.0 in
        // steps of 0.0001.
        return (double(noise() % 20001u) - 10000.0) / 10000.0;
    case Silence:
        break;
    }
    return 0.0;
}

void AudioTestManager::OverwriteWithTestData(unsigned char* buffer)
{
    // Waits at most lockWaitMs; if a setter holds the lock the packet is left as it was.
    if (!lock.TryLockFor(std::chrono::milliseconds(lockWaitMs)))
        return;
    TimedMutexLock hold(lock, std::adopt_lock);
    size_t const frames = size_t(samplesPerPacket);
    bool const isFloat = IsType(sampleType, typeid(float));
    bool const isShort = IsType(sampleType, typeid(short));
    for (size_t i = 0; i < frames; ++i) {
        double const value = NextSample();
        // Every non-float type gets the 16-bit value, int32_t included.
        double const stored = isFloat ? value : double(SixteenBit(value));
        auto const write = [&](size_t index) {
            if (isFloat)
                WriteValue<float>(buffer, index, stored);
            else if (isShort)
                WriteValue<short>(buffer, index, stored);
            else
                WriteValue<int32_t>(buffer, index, stored);
        };
        // Interleaved stereo writes positions 2i and 2i+1, and block stereo writes i and frames+i,
        // so both channels carry the same signal.
        if (layout == StereoInterleaved) {
            write(2 * i);
            write(2 * i + 1);
        } else {
            write(i);
            if (layout == StereoBlocks)
                write(frames + i);
        }
    }
}

SafeItem<ErrorInfo> AudioTestManager::CheckRing(RotatingFixedBuffers& ring)
{
    // Refuses a ring whose buffers are smaller than one generated packet.
    if (ring.FixedBufferSize() < PacketBytes())
        return SafeItem<ErrorInfo>(MakeError(u"The test signal's packets do not fit the chain's buffers of",
                                             static_cast<int>(ring.FixedBufferSize()), u"bytes"));
    return SafeItem<ErrorInfo>();
}

void AudioTestManager::ReplacePacket(ChainLink* preceding, RotatingFixedBuffers& own)
{
    if (!preceding)
        return;
    RotatingFixedBuffers& prev = preceding->GetBuffers();
    if (!prev.TestRead() || !own.TestWrite())
        return;
    if (!prev.BeginRead() || !own.BeginWrite())
        return;
    // The preceding packet is taken and released without being read; this link's own buffer gets
    // the test signal in its place.
    prev.EndRead();
    // A buffer too small for the packet is not written, but EndWrite still passes it on.
    if (own.FixedBufferSize() >= PacketBytes())
        OverwriteWithTestData(own.ForOverWrite());
    own.EndWrite();
}

SafeItem<ErrorInfo> AudioPushTestManager::Initialise(std::type_index type, AudioBuffersFormat format,
                                                     double rate, double packet)
{
    ChainLink* prev = GetPreceeding();
    if (!prev)
        return SafeItem<ErrorInfo>(MakeError(u"A push test-signal link needs a preceding link"));
    GetBuffers().SetProperties(prev->GetBuffers().BufferCount(), prev->GetBuffers().FixedBufferSize());
    SafeItem<ErrorInfo> result = AudioTestManager::Initialise(type, format, rate, packet);
    // The ring is checked only after Initialise succeeds.
    return result.GetItem() ? result : CheckRing(GetBuffers());
}

SafeItem<ErrorInfo> AudioPullTestManager::Initialise(std::type_index type, AudioBuffersFormat format,
                                                     double rate, double packet)
{
    ChainLink* next = GetFollowing();
    if (!next)
        return SafeItem<ErrorInfo>(MakeError(u"A pull test-signal link needs a following link"));
    GetBuffers().SetProperties(next->GetBuffers().BufferCount(), next->GetBuffers().FixedBufferSize());
    SafeItem<ErrorInfo> result = AudioTestManager::Initialise(type, format, rate, packet);
    return result.GetItem() ? result : CheckRing(GetBuffers());
}

void AudioPullTestManager::Process()
{
    // With a preceding link this link replaces packets; as the first link it generates a packet
    // into each free buffer.
    if (ChainLink* prev = GetPreceeding()) {
        ReplacePacket(prev, GetBuffers());
        return;
    }
    RotatingFixedBuffers& own = GetBuffers();
    if (!own.TestWrite() || !own.BeginWrite())
        return;
    if (own.FixedBufferSize() >= PacketBytes())
        OverwriteWithTestData(own.ForOverWrite());
    own.EndWrite();
}

SafeItem<ErrorInfo> AudioParallelPushTestManager::Initialise(std::type_index type, AudioBuffersFormat format,
                                                             double rate, double packet)
{
    ChainLink* prev = GetPreceeding();
    if (!prev)
        return SafeItem<ErrorInfo>(MakeError(u"A parallel test-signal link needs a preceding link"));
    GetBuffers().SetProperties(prev->GetBuffers().BufferCount(), prev->GetBuffers().FixedBufferSize());
    SafeItem<ErrorInfo> result = AudioTestManager::Initialise(type, format, rate, packet);
    if (result.GetItem())
        return result;
    // sums holds one accumulator for each sample value in a packet.
    sums.assign(PacketValues(), 0.0);
    return CheckRing(GetBuffers());
}

void AudioParallelPushTestManager::ProvisionalProcess()
{
    ChainLink* prev = GetPreceeding();
    RotatingFixedBuffers& own = GetBuffers();
    if (!prev)
        return;
    unsigned char** in = prev->GetBuffers().BeginRead();
    if (!in || !own.BeginWrite())
        return;
    own.WriteSwap(in);
    // With parallel links the array itself ends the shared read once they are all done.
    if (parallelLinks.Size() == 0)
        prev->GetBuffers().EndRead();
}

void AudioParallelPushTestManager::AmalgamateParallelProcessingResults()
{
    RotatingFixedBuffers& own = GetBuffers();
    std::type_index const sampleType = SampleType();
    // Only values that fit in both sums and this ring's buffer are averaged.
    size_t const values = std::min(sums.size(), own.FixedBufferSize() / SampleBytes(sampleType));
    bool const isFloat = IsType(sampleType, typeid(float));
    bool const isShort = IsType(sampleType, typeid(short));
    auto const add = [&](unsigned char const* buffer) {
        for (size_t i = 0; i < values; ++i)
            sums[i] += isFloat ? ReadValue<float>(buffer, i)
                : isShort      ? ReadValue<short>(buffer, i)
                               : ReadValue<int32_t>(buffer, i);
    };
    std::fill(sums.begin(), sums.end(), 0.0);
    for (size_t k = 0; k < parallelLinks.Size(); ++k) {
        RotatingFixedBuffers& out = parallelLinks[k]->GetBuffers();
        // A parallel link with buffers too small, or with no packet ready, adds nothing but is
        // still counted in the divisor below.
        if (out.FixedBufferSize() < values * SampleBytes(sampleType))
            continue;
        if (unsigned char** result = out.BeginRead()) {
            add(*result);
            out.EndRead();
        }
    }
    unsigned char* mine = own.ForOverWrite();
    add(mine);
    // Two parallel links plus this packet divide by 3; integer samples are truncated toward zero.
    double const count = double(parallelLinks.Size() + 1);
    for (size_t i = 0; i < values; ++i) {
        double const mean = sums[i] / count;
        if (isFloat)
            WriteValue<float>(mine, i, mean);
        else if (isShort)
            WriteValue<short>(mine, i, std::trunc(mean));
        else
            WriteValue<int32_t>(mine, i, std::trunc(mean));
    }
}

} // namespace ZEP::zepaudio
