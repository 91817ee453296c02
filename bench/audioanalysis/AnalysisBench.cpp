// CPU share of one core that the capture analyser takes per second of 16 kHz mono sound, with
// the denoiser off and on, beside the voice detector (and the noise suppressor) called directly
// on the same 20 ms frames with the same level measurement.
#include "audio/CaptureAnalyser.h"

#include <platform/denoise/NoiseSuppressor.h>
#include <platform/voice/VoiceDetector.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr size_t seconds = 10;
constexpr size_t packet = ZEP::CaptureAnalyser::packetFrames;

// Ten seconds of a buzzing voice-like sound that comes and goes in room noise.
std::vector<int16_t> const& Sound()
{
    static std::vector<int16_t> const sound = [] {
        std::mt19937 random(3);
        std::normal_distribution<double> noise(0.0, 300.0);
        std::vector<int16_t> s(16000 * seconds);
        for (size_t i = 0; i < s.size(); ++i) {
            double v = noise(random);
            if ((i / 8000) % 2)
                for (int h = 1; h <= 10; ++h)
                    v += 3000.0 / h * std::sin(2 * M_PI * 150.0 * h * double(i) / 16000.0);
            s[i] = static_cast<int16_t>(std::max(-32767.0, std::min(32767.0, v)));
        }
        return s;
    }();
    return sound;
}

class Feeder : public ZEP::ExternalPushLink {
protected:
    void Process() override {}
};

class Drain : public ZEP::ChainLink {
public:
    void PushProcess() override
    {
        ZEP::RotatingFixedBuffers& ring = GetPreceeding()->GetBuffers();
        while (ring.TestRead())
            ring.EndRead();
    }
    void StopLinkedProcessing() override {}

protected:
    void Process() override {}
};

// Seconds of CPU per second of sound, in percent of one core (the figure is printed with the
// unit of a time, "ms" meaning thousandths of a percent).
void SetCorePercent(benchmark::State& state)
{
    state.counters["core_percent"] =
        benchmark::Counter(double(state.iterations()) * seconds / 100.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Analyser(benchmark::State& state, bool denoise)
{
    Feeder feeder;
    feeder.GetBuffers().SetProperties(16, packet * 2);
    ZEP::CaptureAnalyser analyser;
    Drain drain;
    feeder.LinkToFollowing(&analyser);
    analyser.LinkToFollowing(&drain);
    analyser.CoupleToPredecessor();
    std::vector<int16_t> const& sound = Sound();
    for (auto _ : state) {
        analyser.Preprocessing().SetDenoiser(denoise);
        analyser.Initialise(typeid(short), 16000.0, 1);
        for (size_t at = 0; at + packet <= sound.size(); at += packet) {
            unsigned char** slot = feeder.BeginWrite();
            std::memcpy(*slot, sound.data() + at, packet * 2);
            feeder.EndWrite();
        }
    }
    SetCorePercent(state);
}

void Direct(benchmark::State& state, bool denoise)
{
    platform::voice::VoiceDetector* detector = platform::voice::NewVoiceDetector();
    platform::denoise::NoiseSuppressor suppressor;
    std::vector<int16_t> const& sound = Sound();
    std::vector<int16_t> frame(320);
    std::string error;
    for (auto _ : state) {
        platform::voice::ResetVoiceDetector(detector);
        platform::voice::SetVoiceDetectorMode(detector, 1);
        if (denoise)
            suppressor.Start(error);
        int voiced = 0;
        double levels = 0;
        for (size_t at = 0; at + 320 <= sound.size(); at += 320) {
            std::memcpy(frame.data(), sound.data() + at, 640);
            voiced += platform::voice::ProcessVoiceFrame(detector, frame.data(), 320);
            double sum = 0;
            for (int16_t v : frame)
                sum += double(v) * v;
            levels += std::sqrt(sum / 320);
            if (denoise)
                suppressor.Process(frame.data(), 320);
        }
        benchmark::DoNotOptimize(voiced);
        benchmark::DoNotOptimize(levels);
        benchmark::DoNotOptimize(frame.data());
    }
    platform::voice::FreeVoiceDetector(detector);
    SetCorePercent(state);
}

} // namespace

BENCHMARK_CAPTURE(Analyser, denoiser_off, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Direct, detector_alone, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Analyser, denoiser_on, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Direct, detector_and_suppressor, true)->Unit(benchmark::kMillisecond);
