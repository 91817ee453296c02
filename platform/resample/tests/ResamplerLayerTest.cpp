/*
 * Checks the r8b::CDSPResampler24 interface against fixed expectations: a 1 kHz tone keeps its
 * level and purity, totals follow the rate ratio, block size does not change the samples, clear()
 * gives a repeatable stream, and bad rates throw. Resample feeds a whole signal in blocks to
 * process() and appends the one flush() result. FitTone then measures a sine of known frequency in
 * the output by least squares.
 */
#include "resample/CDSPResampler24.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<double> Tone(double freq, double rate, double amplitude, size_t frames)
{
    std::vector<double> v(frames);
    for (size_t i = 0; i < frames; ++i)
        v[i] = amplitude * std::sin(2 * kPi * freq * i / rate);
    return v;
}

// Runs the whole signal through in blocks of blockLen and drains the end.
std::vector<double> Resample(std::vector<double> in, double from, double to, int blockLen)
{
    r8b::CDSPResampler24 rs(from, to, blockLen);
    std::vector<double> out;
    // Every block is blockLen long except the last, which takes what remains: 96000 samples in
    // blocks of 4800 are 20 full blocks.
    for (size_t p = 0; p < in.size(); p += blockLen) {
        int const len = static_cast<int>(std::min<size_t>(blockLen, in.size() - p));
        double* o = nullptr;
        int const n = rs.process(in.data() + p, len, o);
        out.insert(out.end(), o, o + n);
    }
    double* o = nullptr;
    // Only one flush() call is made, as the header says it returns all the filter still holds.
    int const n = rs.flush(o);
    out.insert(out.end(), o, o + n);
    return out;
}

struct ToneFit {
    double amplitude;
    double snrDb;
};

// Least-squares fit of a sine of the given frequency plus offset over [from, to).
ToneFit FitTone(std::vector<double> const& v, double freq, double rate, size_t from, size_t to)
{
    // These sums are the normal equations of a·sin + b·cos fitted to v over [from, to).
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (size_t i = from; i < to; ++i) {
        double const s = std::sin(2 * kPi * freq * i / rate), c = std::cos(2 * kPi * freq * i / rate);
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += v[i] * s;
        yc += v[i] * c;
    }
    // Solving the 2×2 system by Cramer's rule gives a and b; det is near zero only when the span
    // is too short to tell sine from cosine.
    double const det = ss * cc - sc * sc;
    double const a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    double err = 0, sig = 0;
    for (size_t i = from; i < to; ++i) {
        double const model =
            a * std::sin(2 * kPi * freq * i / rate) + b * std::cos(2 * kPi * freq * i / rate);
        err += (v[i] - model) * (v[i] - model);
        sig += model * model;
    }
    // Amplitude is the length of (a, b); the SNR compares the model's energy with the residual
    // left once it is subtracted.
    return {std::hypot(a, b), 10 * std::log10(sig / err)};
}

TEST(ResamplerLayer, ToneKeepsFrequencyLevelAndPurity)
{
    double const amplitude = 0.5;
    // 96000 samples at 48 kHz are 2 s, so 16 kHz output must be 32000 samples.
    auto out = Resample(Tone(1000, 48000, amplitude, 96000), 48000, 16000, 4800);
    ASSERT_EQ(out.size(), 32000u);
    // Skipping 1000 samples at each end keeps the filter's start and end transients out of the
    // fit.
    ToneFit fit = FitTone(out, 1000, 16000, 1000, 31000);
    EXPECT_NEAR(20 * std::log10(fit.amplitude / amplitude), 0.0, 0.1);
    EXPECT_GT(fit.snrDb, 100.0);
}

TEST(ResamplerLayer, DrainedTotalsFollowTheRatio)
{
    struct Case {
        double from, to;
        size_t frames;
        int block;
        size_t expected;
    };
    // Each expected total is frames × to / from: 22050 × 16000 / 22050 = 16000, 441 × 48000 /
    // 44100 = 480.
    Case const cases[] = {
        {48000, 16000, 48000, 480, 16000},
        {16000, 48000, 1000, 256, 3000},
        {22050, 16000, 22050, 1000, 16000},
        {44100, 48000, 441, 441, 480},
    };
    for (auto const& c : cases) {
        auto out = Resample(Tone(440, c.from, 0.3, c.frames), c.from, c.to, c.block);
        EXPECT_EQ(out.size(), c.expected) << c.from << " -> " << c.to;
    }
}

TEST(ResamplerLayer, BlockSizeDoesNotChangeTheResult)
{
    auto in = Tone(700, 16000, 0.4, 16000);
    auto whole = Resample(in, 16000, 48000, 16000);
    // Blocks of 97 give 164 full blocks and a last one of 92, yet every sample must match the
    // single-block run within 1e-9.
    auto pieces = Resample(in, 16000, 48000, 97);
    ASSERT_EQ(whole.size(), pieces.size());
    for (size_t i = 0; i < whole.size(); ++i)
        ASSERT_NEAR(whole[i], pieces[i], 1e-9) << i;
}

TEST(ResamplerLayer, ClearStartsAFreshStream)
{
    r8b::CDSPResampler24 rs(48000, 16000, 480);
    auto in = Tone(1000, 48000, 0.5, 480);
    std::vector<double> first, second;
    for (int round = 0; round < 2; ++round) {
        auto& out = round ? second : first;
        for (int k = 0; k < 10; ++k) {
            double* o = nullptr;
            int n = rs.process(in.data(), 480, o);
            out.insert(out.end(), o, o + n);
        }
        double* o = nullptr;
        int n = rs.flush(o);
        out.insert(out.end(), o, o + n);
        double* none = nullptr;
        // After flush() the resampler refuses input until clear(), so process() returns 0.
        EXPECT_EQ(rs.process(in.data(), 480, none), 0) << "input after the end is refused";
        rs.clear();
    }
    // Exact equality: clear() must bring back the whole starting state.
    EXPECT_EQ(first, second);
}

TEST(ResamplerLayer, BadRatesAreRefused)
{
    EXPECT_THROW(r8b::CDSPResampler24(0, 16000, 10), std::invalid_argument);
    EXPECT_THROW(r8b::CDSPResampler24(16000, -1, 10), std::invalid_argument);
}

} // namespace
