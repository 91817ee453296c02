// CPU per second of audio of the engine's two paths, run through the simulated devices at 400
// times real time, beside libsoxr converting the same samples directly:
//   capture:  48 kHz stereo float device buffers of 10 ms -> 16 kHz mono 16-bit 60 ms packets
//   playback: 16 kHz mono 16-bit 60 ms packets -> 48 kHz stereo float device buffers of 10 ms
// cpu_share is CPU seconds per audio second: the share of one core the path takes at real time.
// The engine's figure also holds the simulated device's own work (pacing, microphone samples).
// Jitter: how far the simulated device's calls stray from their 10 ms period at real time.
#include <audio/AudioCaptureManager.h>
#include <audio/AudioManagerImp.h>
#include <audio/AudioOutputManager.h>
#include <audio/InOutDeviceManager.h>
#include <platform/audio/SoundDevice.h>
#include <testsupport/TempFolder.h>

#include <benchmark/benchmark.h>

#include <soxr.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

namespace {

// Each benchmark accumulates process CPU time across its iterations and `Report` divides that by
// the audio produced. The two engine benches write a device file through `Devices`, link a capture
// manager to a `CountingSink` or a `ToneSource` to an output manager, and set the back end's
// formats. `RunEnginePath` then starts the hardware, waits for the counting link to reach one
// iteration's worth of packets, and stops it. The soxr benches build a fresh resampler in every
// iteration and push the same number of blocks by hand. The jitter bench timestamps the first 200
// handler calls of a real-time device.
constexpr double kSeconds = 20.0; // audio per iteration
constexpr double kPi = 3.14159265358979323846;

// `CLOCK_PROCESS_CPUTIME_ID` sums every thread of the process, so the engine's and the simulated
// device's threads are counted, not just the benchmark thread.
double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

void Report(benchmark::State& state, double cpuSeconds)
{
    // Example: two iterations that used 0.4 CPU seconds in total give 0.4 / (20 × 2) = 0.01, one
    // hundredth of a core.
    state.counters["cpu_share"] = cpuSeconds / (kSeconds * static_cast<double>(state.iterations()));
}

class Devices {
public:
    // `folder` is a member initialiser, so it exists before this body writes into it, and it is
    // destroyed after the destructor body runs.
    explicit Devices(std::string const& body)
    {
        platform::audio::SoundContext::UseDeviceFile(folder.Write("devices.cfg", body));
    }
    ~Devices() { platform::audio::SoundContext::UseDeviceFile(std::string()); }

private:
    testsupport::TempFolder folder{"audio-bench"};
};

class BenchDeviceManager : public ZEP::InOutDeviceManager {
public:
    using InOutDeviceManager::InOutDeviceManager;
    ZEP::SafeItem<ZEP::ErrorInfo> InitSpeakerPhone() override { return {}; }
};

// Takes every packet the capture manager publishes.
class CountingSink : public ZEP::ChainLink {
public:
    // Each `TestRead`/`EndRead` pair releases one packet; draining everything available keeps the
    // ring from filling while `packets` is counted.
    void PushProcess() override
    {
        ZEP::RotatingFixedBuffers& ring = GetPreceeding()->GetBuffers();
        while (ring.TestRead()) {
            ring.EndRead();
            ++packets;
        }
    }
    void StopLinkedProcessing() override {}
    std::atomic<long> packets{0};

protected:
    void Process() override {}
};

// Keeps the output manager's preceding ring full of the same 60 ms packet of a tone.
class ToneSource : public ZEP::ExternalPushLink {
public:
    ToneSource()
        : packet(960)
    {
        // 960 samples are 60 ms at 16 kHz; this is a 440 Hz sine with amplitude 12000.
        for (size_t i = 0; i < packet.size(); ++i)
            packet[i] = static_cast<short>(12000 * std::sin(2 * kPi * 440 * i / 16000.0));
        // The second argument is the packet size in bytes, 960 × 2 = 1920.
        GetBuffers().SetProperties(16, packet.size() * sizeof(short));
    }
    void PullProcess() override
    {
        // `BeginWrite` yields null once no slot is free, so each call fills every free slot and
        // counts each one.
        while (unsigned char** slot = BeginWrite()) {
            std::memcpy(*slot, packet.data(), packet.size() * sizeof(short));
            GetBuffers().EndWrite();
            ++packets;
        }
    }
    void StopLinkedProcessing() override {}
    std::atomic<long> packets{0};

protected:
    void Process() override {}

private:
    std::vector<short> packet;
};

// Polls every millisecond and returns false after 60 s; at 400 times real time, 20 s of audio
// should take about 50 ms.
bool WaitFor(std::atomic<long> const& count, long target)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (count.load() < target) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs one engine path for kSeconds of audio per iteration: start, wait for the packets, stop.
template <typename Start, typename Stop>
void RunEnginePath(benchmark::State& state, std::atomic<long>& packets, Start const& start, Stop const& stop)
{
    // 20 × 1000 / 60 = 333.3, truncated to 333 packets of 60 ms.
    long const packetsPerIteration = static_cast<long>(kSeconds * 1000 / 60);
    double cpu = 0.0;
    for (auto _ : state) {
        double const before = ProcessCpuSeconds();
        // Resetting the count before the start keeps packets from the previous iteration out of
        // this target.
        packets = 0;
        // A non-null item means the start failed; breaking here leaves that iteration's CPU out of
        // the total.
        if (start().GetItem()) {
            state.SkipWithError("the device did not start");
            break;
        }
        bool const done = WaitFor(packets, packetsPerIteration);
        stop();
        // The measured span includes starting and stopping the device, and it is still added when
        // the wait timed out.
        cpu += ProcessCpuSeconds() - before;
        if (!done)
            state.SkipWithError("too few packets");
    }
    Report(state, cpu);
}

void BM_EngineCapturePath(benchmark::State& state)
{
    Devices devices("speed = 400\n[capture Mic]\nformat = 48000/2\nafter = noise\n");
    ZEP::AudioManagerImp* backEnd = ZEP::CreateAudioManagerImp();
    BenchDeviceManager deviceManager(backEnd);
    ZEP::AudioCaptureManager capture(&deviceManager);
    CountingSink sink;
    // 960 frames at 16 kHz is the same 60 ms the last field gives.
    capture.chainFormat = {ZEP::Mono, typeid(short), 16000.0, 960, 1, 60.0};
    capture.SetDeviceName(u"Mic");
    capture.LinkToFollowing(&sink);
    backEnd->SetCaptureManager(&capture);
    // 10 ms at 48 kHz means 480 frames per device buffer, three times each 16 kHz frame count.
    backEnd->SetCaptureFormat(typeid(short), 48000.0, 10.0, 2);
    RunEnginePath(
        state, sink.packets, [&] { return capture.StartAudioInputHardware(); },
        [&] { capture.StopAudioInputHardware(); });
}
BENCHMARK(BM_EngineCapturePath)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SoxrCaptureConversion(benchmark::State& state)
{
    // 480 frames are 10 ms at 48 kHz; `in` holds them interleaved as two channels.
    size_t const block = 480;
    std::vector<float> in(block * 2);
    // Downsampling by 3 gives about 160 frames per block; the extra 16 leave room for uneven
    // output.
    std::vector<float> mono(block / 3 + 16);
    std::vector<short> out(mono.size());
    // 20 × 100 = 2000 blocks of 10 ms, the same 20 s the engine path runs.
    size_t const blocks = static_cast<size_t>(kSeconds * 100);
    double cpu = 0.0;
    for (auto _ : state) {
        double const before = ProcessCpuSeconds();
        // The resampler is created and deleted inside the timed span, much as the engine path pays
        // for its start and stop.
        soxr_io_spec_t const io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        soxr_error_t error = nullptr;
        soxr_t soxr = soxr_create(48000, 16000, 2, &error, &io, nullptr, nullptr);
        std::vector<float> stereo(2 * (block / 3 + 16));
        for (size_t b = 0; b < blocks; ++b) {
            // The phase uses `b * block + f`, so the sine continues across block boundaries
            // instead of restarting.
            for (size_t f = 0; f < block; ++f)
                in[2 * f] = in[2 * f + 1] =
                    static_cast<float>(0.4 * std::sin(2 * kPi * 440 * (b * block + f) / 48000.0));
            size_t done = 0;
            // The capacity is given in frames (352 / 2 = 176); `done` can be fewer than 160 while
            // the resampler fills its delay.
            soxr_process(soxr, in.data(), block, nullptr, stereo.data(), stereo.size() / 2, &done);
            for (size_t f = 0; f < done; ++f)
                out[f] = static_cast<short>((stereo[2 * f] + stereo[2 * f + 1]) * 0.5f * 32767.0f);
            benchmark::DoNotOptimize(out.data());
        }
        soxr_delete(soxr);
        cpu += ProcessCpuSeconds() - before;
    }
    Report(state, cpu);
}
BENCHMARK(BM_SoxrCaptureConversion)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EnginePlaybackPath(benchmark::State& state)
{
    Devices devices("speed = 400\n[playback Speakers]\nformat = 48000/2\n");
    ZEP::AudioManagerImp* backEnd = ZEP::CreateAudioManagerImp();
    BenchDeviceManager deviceManager(backEnd);
    ZEP::AudioOutputManager output(&deviceManager);
    ToneSource source;
    output.chainFormat = {ZEP::Mono, typeid(short), 16000.0, 960, 1, 60.0};
    output.SetDeviceName(u"Speakers");
    source.LinkToFollowing(&output);
    backEnd->SetOutputManager(&output);
    backEnd->SetPlaybackFormat(typeid(float), 48000.0, 10.0, 2);
    RunEnginePath(
        state, source.packets, [&] { return output.StartAudioOutputHardware(nullptr); },
        [&] { output.StopAudioOutputHardware(nullptr); });
}
BENCHMARK(BM_EnginePlaybackPath)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SoxrPlaybackConversion(benchmark::State& state)
{
    // 960 samples make one 60 ms packet at 16 kHz, the same size `ToneSource` sends.
    size_t const packet = 960;
    std::vector<float> in(packet);
    // Upsampling by 3 gives 2880 frames per packet, plus 64 frames of margin.
    std::vector<float> up(packet * 3 + 64);
    std::vector<float> out(2 * up.size());
    size_t const packets = static_cast<size_t>(kSeconds * 1000 / 60);
    double cpu = 0.0;
    for (auto _ : state) {
        double const before = ProcessCpuSeconds();
        soxr_io_spec_t const io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        soxr_error_t error = nullptr;
        soxr_t soxr = soxr_create(16000, 48000, 1, &error, &io, nullptr, nullptr);
        for (size_t p = 0; p < packets; ++p) {
            for (size_t i = 0; i < packet; ++i)
                in[i] = static_cast<short>(12000 * std::sin(2 * kPi * 440 * i / 16000.0)) / 32768.0f;
            size_t done = 0;
            soxr_process(soxr, in.data(), packet, nullptr, up.data(), up.size(), &done);
            for (size_t f = 0; f < done; ++f)
                out[2 * f] = out[2 * f + 1] = up[f];
            benchmark::DoNotOptimize(out.data());
        }
        soxr_delete(soxr);
        cpu += ProcessCpuSeconds() - before;
    }
    Report(state, cpu);
}
BENCHMARK(BM_SoxrPlaybackConversion)->Unit(benchmark::kMillisecond)->UseRealTime();

// Two seconds of a 10 ms simulated microphone at real time: mean and largest distance of each
// call from its period, in microseconds.
void BM_FileDeviceJitterAtRealTime(benchmark::State& state)
{
    Devices devices("speed = 1\n[capture Mic]\nformat = 48000/2\n");
    platform::audio::SoundContext context;
    // 200 calls at a 10 ms period make the two seconds measured.
    std::vector<std::chrono::steady_clock::time_point> calls(200);
    std::atomic<size_t> count{0};
    double meanUs = 0.0, maxUs = 0.0;
    for (auto _ : state) {
        count = 0;
        platform::audio::SoundDevice device(context);
        platform::audio::StreamSettings settings;
        settings.deviceId = "Mic";
        settings.periodMs = 10;
        // Only the first 200 calls are timestamped; later calls find `count` full and do nothing.
        settings.handler = [&](float*, unsigned) {
            size_t const at = count.load();
            if (at < calls.size()) {
                calls[at] = std::chrono::steady_clock::now();
                count = at + 1;
            }
        };
        std::string error;
        // Short-circuiting means `Start` runs only after a successful `Open`; either failure
        // leaves its text in `error`.
        if (!device.Open(settings, error) || !device.Start(error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        while (count.load() < calls.size())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        device.Stop();
        double sum = 0.0;
        for (size_t i = 1; i < calls.size(); ++i) {
            // Each call is measured against call 0 plus i × 10 ms, so drift builds up. Example:
            // call 3 arriving 30,250 µs after call 0 counts as 250 µs.
            double const deviation = std::abs(
                std::chrono::duration<double, std::micro>(calls[i] - calls[0]).count() - 10000.0 * i);
            sum += deviation;
            maxUs = std::max(maxUs, deviation);
        }
        // The mean is taken over the 199 calls after the first.
        meanUs = sum / static_cast<double>(calls.size() - 1);
    }
    state.counters["mean_us"] = meanUs;
    state.counters["max_us"] = maxUs;
}
// A single iteration means `maxUs` covers just this one two-second run.
BENCHMARK(BM_FileDeviceJitterAtRealTime)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
