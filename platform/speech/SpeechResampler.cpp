// Rate conversion of rendered speech, 16-bit samples in and out. Rates in a ratio of at most
// 1,024 output phases (22,050 to 16,000 Hz is 320 to 441) go through a polyphase windowed-sinc
// filter made once per pair of rates: a phrase then costs its samples times the taps and no
// set-up; its taps are 16-bit fixed-point numbers, so the same input gives the same samples on
// every processor. Other ratios go through libsoxr at the 20-bit quality.
#include "platform/speech/SpeechEngine.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace platform::speech {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kKaiserBeta = 8.0; // about 80 dB of stop-band attenuation
constexpr double kAttenuationDb = 80.0;
constexpr uint64_t kMostPhases = 1024;
constexpr size_t kTapStep = 16; // taps a phase holds come in whole steps of this many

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

// The filter run over a whole phrase. Output i lies at i × step / phases input samples, before
// whole ones and p phases on; padded[before + 1] is the first input sample its taps meet, and
// its taps are the next row, rows being laid out in the order a cycle's outputs use them. Taps
// are fixed-point numbers of shift fraction bits, so a dot product is a sum of 32-bit products.
struct FilterRun {
    int16_t const* padded;
    int16_t const* taps;
    size_t width, whole, rest, cycle;
    int shift;
};

int16_t ToSample(int32_t sum, int shift)
{
    // To the nearest, halves away from 0.
    int64_t const half = int64_t(1) << (shift - 1);
    int64_t const v = sum < 0 ? -((-int64_t(sum) + half) >> shift) : (int64_t(sum) + half) >> shift;
    return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
}

template <class DotProduct>
__attribute__((always_inline)) inline void RunFilter(FilterRun const& run, int16_t* target, size_t length,
                                                     DotProduct dot)
{
    size_t before = 0, p = 0;
    int16_t const* const end = run.taps + run.cycle * run.width;
    int16_t const* row = run.taps;
    for (size_t i = 0; i < length; ++i) {
        target[i] = ToSample(dot(run.padded + before + 1, row, run.width), run.shift);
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

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SPEECH_RESAMPLER_WIDE 1

int32_t Sum(__m128i v)
{
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4e));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xb1));
    return _mm_cvtsi128_si32(v);
}

// The dot product of width (a multiple of kTapStep) samples and taps, eight at a time.
int32_t Dot(int16_t const* samples, int16_t const* taps, size_t width)
{
    __m128i a = _mm_setzero_si128(), b = a;
    for (size_t j = 0; j < width; j += kTapStep) {
        auto const* s = reinterpret_cast<__m128i const*>(samples + j);
        auto const* t = reinterpret_cast<__m128i const*>(taps + j);
        a = _mm_add_epi32(a, _mm_madd_epi16(_mm_loadu_si128(s), _mm_loadu_si128(t)));
        b = _mm_add_epi32(b, _mm_madd_epi16(_mm_loadu_si128(s + 1), _mm_loadu_si128(t + 1)));
    }
    return Sum(_mm_add_epi32(a, b));
}

// The same, sixteen at a time, on processors that have it.
__attribute__((target("avx2"), always_inline)) inline int32_t DotWide(int16_t const* samples,
                                                                      int16_t const* taps, size_t width)
{
    __m256i a = _mm256_setzero_si256();
    for (size_t j = 0; j < width; j += kTapStep) {
        __m256i const s = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(samples + j));
        __m256i const t = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(taps + j));
        a = _mm256_add_epi32(a, _mm256_madd_epi16(s, t));
    }
    return Sum(_mm_add_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1)));
}

__attribute__((target("avx2"))) void RunFilterWide(FilterRun const& run, int16_t* target, size_t length)
{
    RunFilter(
        run, target, length,
        [](int16_t const* samples, int16_t const* taps, size_t width)
            __attribute__((target("avx2"))) { return DotWide(samples, taps, width); });
}
#else
int32_t Dot(int16_t const* samples, int16_t const* taps, size_t width)
{
    int32_t sum = 0;
    for (size_t j = 0; j < width; ++j)
        sum += int32_t(samples[j]) * taps[j];
    return sum;
}
#endif

void RunFilterPortable(FilterRun const& run, int16_t* target, size_t length)
{
    RunFilter(run, target, length, [](int16_t const* samples, int16_t const* taps, size_t width) {
        return Dot(samples, taps, width);
    });
}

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
    std::vector<double> exact(static_cast<size_t>(phases) * n);
    double largest = 0, most = 0; // the largest tap and the largest sum of a phase's magnitudes
    for (uint64_t p = 0; p < phases; ++p) {
        double* const phase = exact.data() + p * n;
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
        double magnitudes = 0;
        for (size_t j = 0; j < n; ++j) {
            phase[j] /= sum;
            largest = std::max(largest, std::abs(phase[j]));
            magnitudes += std::abs(phase[j]);
        }
        most = std::max(most, magnitudes);
    }
    // As many fraction bits as let every tap fit 16 bits and no sum of products leave 32 bits.
    shift = 15;
    while (shift > 1 &&
           (largest * double(1 << shift) > 32767.0 || most * double(1 << shift) * 32768.0 > 2.1e9))
        --shift;
    std::vector<size_t> row(phases);
    for (uint64_t i = 0; i < phases; ++i)
        row[(i * step) % phases] = i;
    taps.assign(static_cast<size_t>(phases) * width, 0);
    for (uint64_t p = 0; p < phases; ++p) {
        int16_t* const rowTaps = taps.data() + row[p] * width;
        int32_t sum = 0;
        size_t peak = 0;
        for (size_t j = 0; j < n; ++j) {
            rowTaps[j] = static_cast<int16_t>(std::lround(exact[p * n + j] * double(1 << shift)));
            sum += rowTaps[j];
            if (std::abs(rowTaps[j]) > std::abs(rowTaps[peak]))
                peak = j;
        }
        // Rounding must not change what a constant comes out as.
        rowTaps[peak] = static_cast<int16_t>(rowTaps[peak] + ((1 << shift) - sum));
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
        // The input with silence on both sides, so that every output reads whole taps.
        padded.assign(half + count + width + 1, 0);
        std::copy(in, in + count, padded.begin() + static_cast<std::ptrdiff_t>(half));
        static FilterRunner const runFilter = ChooseFilterRunner();
        FilterRun const run{padded.data(),
                            taps.data(),
                            width,
                            static_cast<size_t>(step / phases),
                            static_cast<size_t>(step % phases),
                            static_cast<size_t>(phases),
                            shift};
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
