// Rate conversion of rendered speech, 16-bit samples in and out. Rates in a ratio of at most
// 1,024 output phases (22,050 to 16,000 Hz is 320 to 441) go through a polyphase windowed-sinc
// filter made once per pair of rates: a phrase then costs its samples times the taps and no
// set-up. Other ratios go through libsoxr at the 20-bit quality.
#include "platform/speech/SpeechEngine.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace platform::speech {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kKaiserBeta = 8.0; // about 80 dB of stop-band attenuation
constexpr double kAttenuationDb = 80.0;
constexpr uint64_t kMostPhases = 1024;
constexpr size_t kTapStep = 8; // taps a phase holds come in whole steps of this many

// The zeroth-order modified Bessel function of the first kind, for the Kaiser window.
double BesselI0(double x)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 64; ++k) {
        double const f = x / (2.0 * k);
        term *= f * f;
        sum += term;
        if (term < sum * 1e-15)
            break;
    }
    return sum;
}

using Float4 = float __attribute__((vector_size(16)));

Float4 Load(float const* at)
{
    Float4 v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// The dot product of width (a multiple of kTapStep) samples and taps.
float Dot(float const* samples, float const* taps, size_t width)
{
    Float4 a = {0, 0, 0, 0}, b = a;
    for (size_t j = 0; j < width; j += kTapStep) {
        a += Load(samples + j) * Load(taps + j);
        b += Load(samples + j + 4) * Load(taps + j + 4);
    }
    a += b;
    return (a[0] + a[1]) + (a[2] + a[3]);
}

int16_t ToSample(float v)
{
    float const c = std::clamp(v, -32768.0f, 32767.0f);
    return static_cast<int16_t>(c < 0 ? c - 0.5f : c + 0.5f); // to the nearest, halves away from 0
}

// The filter run over a whole phrase: output i lies at i × step / phases input samples, before
// whole ones and p phases on, and padded[before + 1] is the first input sample its taps meet.
struct FilterRun {
    float const* padded;
    float const* taps;
    size_t width, whole, rest, cycle;
};

template <class DotProduct>
__attribute__((always_inline)) inline void RunFilter(FilterRun const& run, int16_t* target, size_t length,
                                                     DotProduct dot)
{
    size_t before = 0, p = 0;
    float const* const end = run.taps + run.cycle * run.width;
    float const* row = run.taps;
    for (size_t i = 0; i < length; ++i) {
        target[i] = ToSample(dot(run.padded + before + 1, row, run.width));
        row += run.width;
        if (row == end)
            row = run.taps;
        before += run.whole;
        p += run.rest;
        if (p >= run.cycle) {
            p -= run.cycle;
            ++before;
        }
    }
}

void RunFilterPortable(FilterRun const& run, int16_t* target, size_t length)
{
    RunFilter(run, target, length, [](float const* samples, float const* taps, size_t width) {
        return Dot(samples, taps, width);
    });
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SPEECH_RESAMPLER_WIDE 1
using Float8 = float __attribute__((vector_size(32)));

__attribute__((target("avx2"), always_inline)) inline float DotWide(float const* samples, float const* taps,
                                                                    size_t width)
{
    Float8 a = {0, 0, 0, 0, 0, 0, 0, 0}, b = a, c = a;
    size_t j = 0;
    for (; j + 3 * kTapStep <= width; j += 3 * kTapStep) {
        Float8 s0, t0, s1, t1, s2, t2;
        std::memcpy(&s0, samples + j, sizeof s0);
        std::memcpy(&t0, taps + j, sizeof t0);
        std::memcpy(&s1, samples + j + 8, sizeof s1);
        std::memcpy(&t1, taps + j + 8, sizeof t1);
        std::memcpy(&s2, samples + j + 16, sizeof s2);
        std::memcpy(&t2, taps + j + 16, sizeof t2);
        a += s0 * t0;
        b += s1 * t1;
        c += s2 * t2;
    }
    for (; j < width; j += kTapStep) {
        Float8 s, t;
        std::memcpy(&s, samples + j, sizeof s);
        std::memcpy(&t, taps + j, sizeof t);
        a += s * t;
    }
    a += b + c;
    return ((a[0] + a[4]) + (a[1] + a[5])) + ((a[2] + a[6]) + (a[3] + a[7]));
}

// The same filter, eight taps at a time, on processors that have them.
__attribute__((target("avx2"))) void RunFilterWide(FilterRun const& run, int16_t* target, size_t length)
{
    RunFilter(
        run, target, length,
        [](float const* samples, float const* taps, size_t width)
            __attribute__((target("avx2"))) { return DotWide(samples, taps, width); });
}
#endif

using FilterRunner = void (*)(FilterRun const&, int16_t*, size_t);

FilterRunner ChooseFilterRunner()
{
#ifdef SPEECH_RESAMPLER_WIDE
    if (__builtin_cpu_supports("avx2"))
        return RunFilterWide;
#endif
    return RunFilterPortable;
}

} // namespace

SpeechResampler::SpeechResampler() = default;

SpeechResampler::~SpeechResampler()
{
    if (converter)
        soxr_delete(converter);
}

bool SpeechResampler::Prepare(unsigned fromRate, unsigned toRate, std::string* error)
{
    if (fromRate == from && toRate == to && (!taps.empty() || converter))
        return !converter || soxr_clear(converter) == nullptr || Fail(error);
    if (converter)
        soxr_delete(converter);
    converter = nullptr;
    taps.clear();
    from = to = 0;
    uint64_t const common = std::gcd(fromRate, toRate);
    phases = toRate / common;
    step = fromRate / common;
    if (phases <= kMostPhases) {
        MakeTaps(fromRate, toRate);
    } else {
        soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
        io.flags |= SOXR_NO_DITHER; // silence stays silence, and a text always gives the same samples
        soxr_quality_spec_t const quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_runtime_spec_t const runtime = soxr_runtime_spec(1);
        soxr_error_t why = nullptr;
        converter = soxr_create(fromRate, toRate, 1, &why, &io, &quality, &runtime);
        if (why || !converter)
            return Fail(error);
    }
    from = fromRate;
    to = toRate;
    return true;
}

void SpeechResampler::MakeTaps(unsigned fromRate, unsigned toRate)
{
    // Lengths are in input samples. The filter reaches further the more the rate falls, so that
    // its transition band stays the same share of the output's band; the stop band starts at the
    // lower of the two Nyquist frequencies.
    double const ratio = std::min(1.0, double(toRate) / double(fromRate));
    half = static_cast<size_t>(std::ceil(24.0 / ratio));
    size_t const n = 2 * half;
    width = (n + kTapStep - 1) / kTapStep * kTapStep;
    double const transition = (kAttenuationDb - 8.0) / (2.285 * 2.0 * kPi * double(n));
    double const cutoff = 0.5 * ratio - transition / 2.0; // cycles per input sample
    double const window = BesselI0(kKaiserBeta);
    taps.assign(static_cast<size_t>(phases) * width, 0.0f);
    std::vector<double> phase(n);
    std::vector<size_t> row(phases);
    for (uint64_t i = 0; i < phases; ++i)
        row[(i * step) % phases] = i;
    for (uint64_t p = 0; p < phases; ++p) {
        double sum = 0;
        for (size_t j = 0; j < n; ++j) {
            // Tap j meets the input sample j + 1 - half places from the one before the output.
            double const x = double(j) + 1.0 - double(half) - double(p) / double(phases);
            double const t = 2.0 * cutoff * x;
            double const sinc = x == 0 ? 1.0 : std::sin(kPi * t) / (kPi * t);
            double const r = x / double(half);
            double const w = r * r < 1.0 ? BesselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) / window : 0.0;
            phase[j] = sinc * w;
            sum += phase[j];
        }
        // Each phase passes a constant through unchanged.
        for (size_t j = 0; j < n; ++j)
            taps[row[p] * width + j] = static_cast<float>(phase[j] / sum);
    }
}

bool SpeechResampler::Fail(std::string* error)
{
    if (converter)
        soxr_delete(converter); // a failed filter is made anew for the next conversion
    converter = nullptr;
    taps.clear();
    from = to = 0;
    if (error)
        *error = "the speech could not be resampled";
    return false;
}

bool SpeechResampler::Convert(int16_t const* in, size_t count, unsigned fromRate, unsigned toRate,
                              std::vector<int16_t>& out, std::string* error)
{
    if (fromRate == 0 || toRate == 0)
        return Fail(error);
    if (count == 0)
        return true;
    if (fromRate == toRate) {
        out.insert(out.end(), in, in + count);
        return true;
    }
    if (!Prepare(fromRate, toRate, error))
        return false;
    size_t const start = out.size();
    size_t const length = static_cast<size_t>(std::llround(double(count) * toRate / fromRate));
    out.resize(start + length); // storage kept by the caller between phrases
    if (!converter) {
        // The input as floats with silence on both sides, so that every output reads whole taps.
        padded.assign(half + count + width + 1, 0.0f);
        for (size_t i = 0; i < count; ++i)
            padded[half + i] = in[i];
        static FilterRunner const runFilter = ChooseFilterRunner();
        FilterRun const run{padded.data(),
                            taps.data(),
                            width,
                            static_cast<size_t>(step / phases),
                            static_cast<size_t>(step % phases),
                            static_cast<size_t>(phases)};
        runFilter(run, out.data() + start, length);
        return true;
    }
    size_t taken = 0, made = 0;
    // All the input, then (null input) what the filter still holds; whatever it cannot
    // give stays silence.
    for (bool ending = false; made < length;) {
        ending = ending || taken == count;
        size_t took = 0, gave = 0;
        if (soxr_process(converter, ending ? nullptr : in + taken, ending ? 0 : count - taken, &took,
                         out.data() + start + made, length - made, &gave) != nullptr) {
            out.resize(start);
            return Fail(error);
        }
        taken += took;
        made += gave;
        if (ending && gave == 0)
            break;
    }
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(start + made), out.end(), 0);
    return true;
}

std::vector<int16_t> Resample(std::vector<int16_t> const& samples, unsigned fromRate, unsigned toRate)
{
    std::vector<int16_t> out;
    SpeechResampler resampler;
    if (!resampler.Convert(samples.data(), samples.size(), fromRate, toRate, out))
        out.clear();
    return out;
}

} // namespace platform::speech
