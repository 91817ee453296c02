// Simulated devices described by a device file: a microphone that plays WAV files, speakers that
// write them, paced by a clock with absolute deadlines and a speed factor.
#include "DeviceBackend.h"
#include "platform/audio/FileDeviceConfig.h"
#include "platform/audio/WavStream.h"
#include "platform/locks/Mutex.h"
#include "platform/resample/SoxrResampler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace platform::audio {

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned defaultRate = 48000;
constexpr unsigned defaultChannels = 2;
constexpr unsigned defaultPeriodMs = 10;
constexpr float noiseLevel = 0.001f;

// A plain function pointer that is set and read on different threads; null means no probe.
std::atomic<PeriodProbe> periodProbe{nullptr};

} // namespace

void ProbePeriod(bool entering)
{
    // Loaded once per call, so a probe that is cleared after this load is still called this one
    // time.
    if (PeriodProbe const probe = periodProbe.load(std::memory_order_acquire))
        probe(entering);
}

namespace {

// Hands one period to the program, between the probe's two calls.
bool DeliverProbed(PeriodDelivery const& deliver, float* buffer, unsigned frames)
{
    // The probe brackets only the handler's work on the period, not the waiting or pacing around
    // it.
    ProbePeriod(true);
    bool const delivered = deliver(buffer, frames);
    ProbePeriod(false);
    return delivered;
}

// The samples of wav at rate, each channel through the project's resampler. False, with the
// reason and the file in error, for a file rate no recording has.
bool ConvertRate(WavSamples& wav, unsigned rate, std::string const& path, std::string& error)
{
    // Nothing to do when the rates match or the WAV has no channels; the second case also keeps
    // the division below from dividing by zero.
    if (wav.rate == rate || wav.channels == 0)
        return true;
    if (!resample::SoxrResampler::UsableRate(wav.rate)) {
        error = "The WAV file's rate of " + std::to_string(wav.rate) +
            " Hz is not between 1000 and 384000 Hz: " + path;
        return false;
    }
    // Each channel is fed to the resampler in blocks of 4096 frames, e.g. 10000 frames as 4096,
    // 4096 and 1808.
    constexpr size_t block = 4096;
    size_t const frames = wav.samples.size() / wav.channels;
    std::vector<float> converted;
    size_t outFrames = 0;
    // Each channel gets its own resampler and passes through the whole file; the results are
    // interleaved into converted afterwards.
    for (unsigned c = 0; c < wav.channels; ++c) {
        char const* why = "";
        auto resampler = resample::SoxrResampler::Create(wav.rate, rate, block, 2.0, &why);
        if (!resampler) {
            error = "Cannot convert " + std::to_string(wav.rate) + " Hz to " + std::to_string(rate) +
                " Hz (" + why + "): " + path;
            return false;
        }
        std::vector<float> channel;
        // Reserves the expected output plus one block: 44100 frames going from 44100 Hz to 48000
        // Hz reserve 48000 + 4096.
        channel.reserve(static_cast<size_t>(static_cast<double>(frames) * rate / wav.rate) + block);
        double in[block];
        double const* out = nullptr;
        // Copies what out points at after each call; a negative count marks a failure.
        auto keep = [&](int count) {
            for (int i = 0; i < count; ++i)
                channel.push_back(static_cast<float>(out[i]));
            return count >= 0;
        };
        bool ok = true;
        // Copies channel c out of the interleaved samples into the double block.
        for (size_t from = 0; ok && from < frames; from += block) {
            size_t const length = std::min(block, frames - from);
            for (size_t i = 0; i < length; ++i)
                in[i] = wav.samples[(from + i) * wav.channels + c];
            ok = keep(resampler->Process(in, length, out));
        }
        // Flush is called until it returns no frames, collecting the tail still held in the
        // resampler.
        for (int count = 1; ok && count > 0;) {
            count = resampler->Flush(out);
            ok = keep(count);
        }
        if (!ok) {
            error = "Cannot convert " + std::to_string(wav.rate) + " Hz to " + std::to_string(rate) +
                " Hz: " + path;
            return false;
        }
        // Channel 0 fixes the output length. Later channels are written only up to that length,
        // and a shorter one leaves zeros at its end.
        if (c == 0) {
            outFrames = channel.size();
            converted.assign(outFrames * wav.channels, 0.0f);
        }
        for (size_t i = 0; i < std::min(outFrames, channel.size()); ++i)
            converted[i * wav.channels + c] = channel[i];
    }
    // wav changes only after every channel has converted, so it keeps its samples when false is
    // returned.
    wav.samples = std::move(converted);
    wav.rate = rate;
    return true;
}

// How many runs each device has made, shared by its streams.
struct RunCounts {
    platform::locks::Mutex lock;
    std::vector<unsigned> runs ZEP_GUARDED_BY(lock); // per device of the config

    // Returns the run number before the increment: 0 on a device's first Begin, 1 on the next.
    // device is the device's position in the config.
    unsigned Next(size_t device)
    {
        platform::locks::MutexLock hold(lock);
        return runs[device]++;
    }
};

// Its periods fall due at absolute deadlines, so time spent in the handler does not add up to
// drift.
class FileStream : public DeviceStream {
public:
    // 480 frames at 48000 Hz are 10 ms; a speed of 2 makes it 5 ms, so the simulated device runs
    // twice as fast as the clock.
    FileStream(FileDevice const& device, size_t index, double speed, unsigned rate, unsigned channels,
               unsigned periodFrames, std::shared_ptr<RunCounts> counts)
        : DeviceStream(rate, channels, periodFrames)
        , device(device)
        , index(index)
        , counts(std::move(counts))
        , period(std::chrono::duration_cast<Clock::duration>(
              std::chrono::duration<double>(periodFrames / static_cast<double>(rate) / speed)))
    {
    }

    bool Begin(std::string& error) override
    {
        if (device.startFails) {
            error = "Simulated start failure of " + device.name;
            return false;
        }
        // Begin is the only caller of Next, so each start of a stream counts as one run of its
        // device.
        unsigned const run = counts->Next(index);
        periods = 0;
        // Capture loads the run's WAV. A run beyond the list leaves wav empty, so the microphone
        // gives only silence or noise.
        if (device.kind == StreamKind::Capture) {
            wav = WavSamples();
            position = 0;
            leadLeft = 0;
            // The file's own rate is played at the device's rate, as a microphone hears it.
            if (run < device.wavs.size()) {
                if (!(ReadWavFile(device.wavs[run], wav, error) &&
                      ConvertRate(wav, Rate(), device.wavs[run], error)))
                    return false;
                // The lead in frames: 250 ms at 48000 Hz is 12000.
                leadLeft = static_cast<size_t>(uint64_t{device.leadMs} * Rate() / 1000);
            }
        } else if (!device.record.empty()) {
            // Each playback run writes its own file, numbered from 1: a record of "out" gives
            // out-2.wav on the second run.
            std::string const path = device.record + "-" + std::to_string(run + 1) + ".wav";
            if (!writer.Open(path, Rate(), Channels(), error))
                return false;
        }
        // A speaker asks for its first period at once, as a real device fills its buffer when it
        // starts; a microphone has its first period only once it has been recorded.
        deadline = Clock::now() + (device.kind == StreamKind::Playback ? Clock::duration::zero() : period);
        return true;
    }

    PeriodOutcome RunPeriod(float* buffer, PeriodDelivery const& deliver, int waitMs) override
    {
        auto const wait = std::chrono::milliseconds(waitMs);
        // An unplugged device delivers its first period and fails on every later call.
        if (device.unplugged && periods > 0)
            return PeriodOutcome::Failed;
        // A silent device never delivers, and a deadline further off than waitMs is not waited
        // for. Both sleep the whole wait and report TimedOut.
        if (device.silent || deadline - Clock::now() > wait) {
            std::this_thread::sleep_for(wait);
            return PeriodOutcome::TimedOut;
        }
        // The deadline moves by one period from its old value, not from now, so a late wake-up is
        // made up over the next periods.
        std::this_thread::sleep_until(deadline);
        deadline += period;
        ++periods;
        // Once per run, on the second period, before the buffer is filled.
        if (device.kind == StreamKind::Capture && device.overrunMs && periods == 2)
            Overrun();
        unsigned const frames = PeriodFrames();
        if (device.kind == StreamKind::Capture)
            FillFromMicrophone(buffer, frames);
        // On a stop the handler did not fill the buffer, so it is neither delayed by slowMs nor
        // written.
        if (!DeliverProbed(deliver, buffer, frames))
            return PeriodOutcome::Delivered;
        // Simulates slow work on the period after the handler returns.
        if (device.slowMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(device.slowMs));
        if (device.kind == StreamKind::Playback)
            writer.Append(buffer, frames);
        return PeriodOutcome::Delivered;
    }

    void End() override { writer.Finish(); }

    std::string FailureText() const override { return device.name + " was unplugged"; }

private:
    // The sound of overrunMs passes unheard once, as a device that fell behind and was restarted,
    // and the loss is told as the back end tells it.
    void Overrun()
    {
        // 20 ms lost at 48000 Hz are 960 frames. They come first out of the lead that is left, and
        // the rest skips the file: 960 lost with 300 lead frames left uses up the lead and moves
        // position by 660.
        uint64_t const lost = uint64_t{device.overrunMs} * Rate() / 1000;
        uint64_t const fromLead = std::min<uint64_t>(lost, leadLeft);
        leadLeft -= static_cast<size_t>(fromLead);
        position += static_cast<size_t>(lost - fromLead);
        // The loss is noted between the probe's calls, as work done for the program.
        ProbePeriod(true);
        NoteLost(lost);
        ProbePeriod(false);
    }

    void FillFromMicrophone(float* buffer, unsigned frames)
    {
        unsigned const channels = Channels();
        // An empty wav counts as zero frames, so every frame is silence or noise.
        size_t const wavFrames = wav.channels ? wav.samples.size() / wav.channels : 0;
        for (unsigned f = 0; f < frames; ++f) {
            float* out = buffer + static_cast<size_t>(f) * channels;
            bool const lead = leadLeft > 0;
            if (lead)
                --leadLeft;
            // Lead frames come first, then the file, then silence or noise once it has ended.
            if (lead || position >= wavFrames) {
                for (unsigned c = 0; c < channels; ++c)
                    out[c] = device.noiseAfter ? Noise() : 0.0f;
                continue;
            }
            float const* in = wav.samples.data() + position++ * wav.channels;
            // A file with several channels is averaged into a mono device. A mono file goes to
            // every channel; otherwise channel c takes file channel c, device channels the file
            // lacks are zero and extra file channels are left out.
            if (channels == 1 && wav.channels > 1) {
                float sum = 0.0f;
                for (unsigned c = 0; c < wav.channels; ++c)
                    sum += in[c];
                out[0] = sum / static_cast<float>(wav.channels);
            } else {
                for (unsigned c = 0; c < channels; ++c)
                    out[c] = wav.channels == 1 ? in[0] : c < wav.channels ? in[c] : 0.0f;
            }
        }
    }

    float Noise()
    {
        // A linear congruential step. The top 24 bits divided by 2^23 lie in [0, 2), minus 1 gives
        // [-1, 1), scaled to ±noiseLevel; each stream starts from the same state.
        noiseState = noiseState * 1664525u + 1013904223u;
        return (static_cast<float>(noiseState >> 8) / 8388608.0f - 1.0f) * noiseLevel;
    }

    // A copy, so the stream does not depend on the back end's config after it is opened.
    FileDevice const device;
    size_t const index;
    std::shared_ptr<RunCounts> counts;
    Clock::duration const period;
    Clock::time_point deadline;
    WavSamples wav;
    size_t position = 0;
    uint64_t periods = 0; // of this run
    size_t leadLeft = 0; // frames of the after sound before the file
    uint32_t noiseState = 1;
    WavStreamWriter writer;
};

class FileBackend : public DeviceBackend {
public:
    explicit FileBackend(FileDeviceConfig config)
        : config(std::move(config))
        , counts(std::make_shared<RunCounts>())
    {
        // One counter per device, indexed by position as OpenStream passes it.
        counts->runs.assign(this->config.devices.size(), 0);
    }

    std::string Name() const override { return "file"; }

    bool ListDevices(std::vector<DeviceEntry>& capture, std::vector<DeviceEntry>& playback,
                     std::string&) override
    {
        // The name is also the id that OpenStream matches.
        for (FileDevice const& device : config.devices)
            (device.kind == StreamKind::Capture ? capture : playback).push_back({device.name, device.name});
        return true;
    }

    std::unique_ptr<DeviceStream> OpenStream(StreamSettings const& settings, std::string& error) override
    {
        auto const found =
            std::find_if(config.devices.begin(), config.devices.end(), [&](FileDevice const& d) {
                // Kind and name must both match, so a microphone and speakers may share a name.
                return d.kind == settings.kind && d.name == settings.deviceId;
            });
        if (found == config.devices.end()) {
            error = "No such device: " + settings.deviceId;
            return nullptr;
        }
        FileDevice const& device = *found;
        if (device.initFails) {
            error = "Simulated open failure of " + device.name;
            return nullptr;
        }
        // The device's first format is its own; a device without formats takes the defaults.
        auto const own =
            device.formats.empty() ? std::make_pair(defaultRate, defaultChannels) : device.formats[0];
        unsigned const rate = settings.rate ? settings.rate : own.first;
        unsigned const channels = settings.channels ? settings.channels : own.second;
        // A device with no formats takes any pair. Otherwise the pair, after defaults are filled
        // in, must be listed: with formats {48000, 2}, a request of 44100 Hz and 0 channels tests
        // 44100/2 and fails.
        bool const accepted = device.formats.empty() ||
            std::find(device.formats.begin(), device.formats.end(), std::make_pair(rate, channels)) !=
                device.formats.end();
        if (!accepted) {
            error = device.name + " does not take " + std::to_string(rate) + " Hz with " +
                std::to_string(channels) + " channels";
            return nullptr;
        }
        unsigned const periodMs = settings.periodMs ? settings.periodMs : defaultPeriodMs;
        // Computed in 64 bits, at least 1: 48000 Hz × 10 ms / 1000 = 480.
        unsigned const periodFrames = std::max(1u, static_cast<unsigned>(uint64_t{rate} * periodMs / 1000));
        return std::make_unique<FileStream>(device, static_cast<size_t>(found - config.devices.begin()),
                                            config.speed, rate, channels, periodFrames, counts);
    }

private:
    FileDeviceConfig const config;
    std::shared_ptr<RunCounts> counts;
};

} // namespace

// The release store pairs with the acquire load in ProbePeriod.
void SetPeriodProbe(PeriodProbe probe) { periodProbe.store(probe, std::memory_order_release); }

std::unique_ptr<DeviceBackend> MakeFileBackend(std::string const& deviceFile, std::string& error)
{
    FileDeviceConfig config;
    // The config's errors go to the caller unchanged.
    if (!LoadFileDeviceConfig(deviceFile, config, error))
        return nullptr;
    return std::make_unique<FileBackend>(std::move(config));
}

} // namespace platform::audio
