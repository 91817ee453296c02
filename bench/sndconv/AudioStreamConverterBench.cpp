// Sample conversion as a capture path does it (48 kHz stereo float device buffers of 10 ms to
// 16 kHz mono short packets of 20 ms), next to libsoxr called directly on the same data with
// the same filter. On a busy machine compare the two with
//   --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true
#include <zepsndconv/AudioStreamConverter.h>

#include <benchmark/benchmark.h>

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr size_t kInRate = 48000;
constexpr size_t kOutRate = 16000;
constexpr size_t kBlock = 480; // 10 ms device buffers
constexpr double kSeconds = 10.0; // audio per iteration

std::vector<float> const& StereoInput()
{
    static std::vector<float> const samples = [] {
        size_t const frames = static_cast<size_t>(kSeconds * kInRate);
        std::vector<float> v(2 * frames);
        std::mt19937 rng(3);
        std::normal_distribution<float> noise(0.0f, 0.02f);
        for (size_t i = 0; i < frames; ++i) {
            double const t = static_cast<double>(i) / kInRate;
            v[2 * i] = static_cast<float>(0.4 * std::sin(2 * kPi * 220 * t)) + noise(rng);
            v[2 * i + 1] = static_cast<float>(0.3 * std::sin(2 * kPi * 1330 * t)) + noise(rng);
        }
        return v;
    }();
    return samples;
}

void ReportRealTime(benchmark::State& state)
{
    // Seconds of audio handled per second of CPU, and the CPU share of one core at real time.
    state.counters["audio_s"] = benchmark::Counter(kSeconds * static_cast<double>(state.iterations()));
    state.counters["x_realtime"] =
        benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ConverterStereoFloat48kToMonoShort16k(benchmark::State& state)
{
    std::vector<float> const& in = StereoInput();
    size_t const frames = in.size() / 2;
    for (auto _ : state) {
        ZEP::AudioStreamConverter conv;
        ZEP::SafeItem<ZEP::ErrorInfo> init =
            conv.InitSampling(typeid(float), typeid(short), ZEP::StereoInterleaved, kInRate, kBlock,
                              ZEP::Mono, kOutRate, 20.0, false);
        if (init.GetItem())
            state.SkipWithError("converter set-up failed");
        ZEP::NonSortableVArray<ZEP::SafeBuffer> packets;
        ZEP::AudioStreamConverterOutput out(packets);
        for (size_t p = 0; p < frames; p += kBlock) {
            conv.DoSampleConversion(kBlock, in.data() + 2 * p, nullptr, out);
            if (packets.Size() > 64)
                packets.DestroyAll();
        }
        benchmark::DoNotOptimize(packets.Size());
    }
    ReportRealTime(state);
}
BENCHMARK(BM_ConverterStereoFloat48kToMonoShort16k)->Unit(benchmark::kMillisecond);

// The same stream through one two-channel libsoxr resampler with the converter's filter, in the
// converter's precision (each block taken as doubles, as the converter takes it), then mixed to
// mono short: what a caller of libsoxr alone would write.
void BM_SoxrDirectStereoFloat48kToMonoShort16k(benchmark::State& state)
{
    std::vector<float> const& in = StereoInput();
    size_t const frames = in.size() / 2;
    std::vector<double> block(2 * kBlock);
    std::vector<double> outBuf(2 * (kBlock / 3 + 64));
    std::vector<short> mono;
    mono.reserve(frames / 3 + 64);
    for (auto _ : state) {
        soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
        soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
        quality.passband_end = 0.98;
        quality.stopband_begin = 1.0;
        soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        soxr_error_t error = nullptr;
        soxr_t soxr = soxr_create(kInRate, kOutRate, 2, &error, &io, &quality, &runtime);
        if (error) {
            state.SkipWithError(error);
            break;
        }
        mono.clear();
        for (size_t p = 0; p < frames; p += kBlock) {
            size_t idone = 0, odone = 0;
            std::copy(in.begin() + static_cast<std::ptrdiff_t>(2 * p),
                      in.begin() + static_cast<std::ptrdiff_t>(2 * (p + kBlock)), block.begin());
            soxr_process(soxr, block.data(), kBlock, &idone, outBuf.data(), outBuf.size() / 2, &odone);
            for (size_t i = 0; i < odone; ++i)
                mono.push_back(static_cast<short>((outBuf[2 * i] + outBuf[2 * i + 1]) * 0.5 * 32767.0));
        }
        soxr_delete(soxr);
        benchmark::DoNotOptimize(mono.data());
    }
    ReportRealTime(state);
}
BENCHMARK(BM_SoxrDirectStereoFloat48kToMonoShort16k)->Unit(benchmark::kMillisecond);

} // namespace
