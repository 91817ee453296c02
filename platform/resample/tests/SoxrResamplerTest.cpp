/*
 * Tests SoxrResampler with the same tone, total and block-size checks, and adds that Process and
 * Flush call no allocator once Create has returned, and that bad set-ups come back null with a
 * reason rather than throwing. Make wraps Create with a 2% transition band and prints its reason
 * on failure. Drain calls Flush until it returns 0, failing on -1. Resample feeds blocks to
 * Process, then drains.
 */
#include "platform/resample/SoxrResampler.h"

#include <platform/sanitizers/Sanitizers.h>
#include <testsupport/AllocationCounter.h>
#include <testsupport/ToneFit.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace {

using platform::resample::SoxrResampler;

constexpr double kPi = 3.14159265358979323846;

std::vector<double> Tone(double freq, double rate, double amplitude, size_t frames)
{
    std::vector<double> v(frames);
    for (size_t i = 0; i < frames; ++i)
        v[i] = amplitude * std::sin(2 * kPi * freq * i / rate);
    return v;
}

std::unique_ptr<SoxrResampler> Make(double from, double to, size_t blockLen)
{
    char const* why = nullptr;
    auto rs = SoxrResampler::Create(from, to, blockLen, 2.0, &why);
    // EXPECT rather than ASSERT, so the null pointer is returned and the caller decides; why is
    // printed when Create refused.
    EXPECT_TRUE(rs) << why;
    return rs;
}

// Flushes until the resampler holds nothing more.
void Drain(SoxrResampler& rs, std::vector<double>& out)
{
    for (;;) {
        double const* o = nullptr;
        int const n = rs.Flush(o);
        // ASSERT returns from Drain on -1, so a failing Flush is never called again.
        ASSERT_GE(n, 0);
        if (n == 0)
            return;
        out.insert(out.end(), o, o + n);
    }
}

// Runs the whole signal through in blocks of blockLen and drains the end.
std::vector<double> Resample(std::vector<double> in, double from, double to, int blockLen)
{
    auto rs = Make(from, to, blockLen);
    std::vector<double> out;
    for (size_t p = 0; p < in.size(); p += blockLen) {
        double const* o = nullptr;
        int const n = rs->Process(in.data() + p, std::min<size_t>(blockLen, in.size() - p), o);
        EXPECT_GE(n, 0);
        // std::max keeps a -1 from making a negative range for insert.
        out.insert(out.end(), o, o + std::max(n, 0));
    }
    Drain(*rs, out);
    return out;
}

TEST(SoxrResampler, ToneKeepsFrequencyLevelAndPurity)
{
    double const amplitude = 0.5;
    auto out = Resample(Tone(1000, 48000, amplitude, 96000), 48000, 16000, 4800);
    ASSERT_EQ(out.size(), 32000u);
    testsupport::ToneFit fit = testsupport::FitTone(out, 1000, 16000, 1000, 31000);
    EXPECT_NEAR(20 * std::log10(fit.amplitude / amplitude), 0.0, 0.1);
    EXPECT_GT(fit.snrDb, 100.0);
}

TEST(SoxrResampler, DrainedTotalsFollowTheRatio)
{
    struct Case {
        double from, to;
        size_t frames;
        int block;
        size_t expected;
    };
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

TEST(SoxrResampler, BlockSizeDoesNotChangeTheResult)
{
    auto in = Tone(700, 16000, 0.4, 16000);
    auto whole = Resample(in, 16000, 48000, 16000);
    auto pieces = Resample(in, 16000, 48000, 97);
    ASSERT_EQ(whole.size(), pieces.size());
    for (size_t i = 0; i < whole.size(); ++i)
        ASSERT_NEAR(whole[i], pieces[i], 1e-9) << i;
}

TEST(SoxrResampler, ClearStartsAFreshStream)
{
    auto rs = Make(48000, 16000, 480);
    auto in = Tone(1000, 48000, 0.5, 480);
    std::vector<double> first, second;
    for (int round = 0; round < 2; ++round) {
        auto& out = round ? second : first;
        for (int k = 0; k < 10; ++k) {
            double const* o = nullptr;
            int n = rs->Process(in.data(), 480, o);
            out.insert(out.end(), o, o + n);
        }
        Drain(*rs, out);
        double const* none = nullptr;
        EXPECT_EQ(rs->Process(in.data(), 480, none), 0) << "input after the end is refused";
        rs->Clear();
    }
    EXPECT_EQ(first, second);
}

// Once made, the resampler runs on the buffers it was given, libsoxr included: short blocks whose
// output comes in bursts far larger than the block, long blocks, the devices' rates to and from the
// chains' in their 10 ms periods, and the end of the stream; every output sample is there.
TEST(SoxrResampler, ProcessAndFlushMakeNoHeapCall)
{
    struct Case {
        double from, to;
        size_t block;
    };
    // A block of 1 sample at 8000 → 48000 makes output come in bursts far longer than the block;
    // 384000 → 1000 in blocks of 8192 is the widest downward ratio at kLongestPrimedBlock.
    std::vector<Case> cases = {{16000, 48000, 97},
                               {8000, 48000, 1},
                               {48000, 16000, 4800},
                               {44100, 48000, 441},
                               {384000, 1000, 8192}};
#ifndef QUILLORA_SANITIZED_HEAP
    // libsoxr grows its queue step by step for this first burst of 2.6 million samples; a
    // sanitizer's realloc copies the queue at each step (55 s against 0.2 s), so it runs unsanitized.
    cases.push_back({1000, 384000, 16});
#endif
    for (double device : {8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 96000.0}) {
        // Device rates into 16 kHz in 10 ms blocks: 44100 gives 441, and 11025 gives 110 as the
        // cast truncates 110.25.
        cases.push_back({device, 16000, size_t(device / 100)});
        cases.push_back({48000, device, 480});
    }
    for (auto const& c : cases) {
        auto rs = Make(c.from, c.to, c.block);
        ASSERT_TRUE(rs);
        auto const in = Tone(440, c.from, 0.3, c.block);
        std::vector<double> out;
        // The output vector is reserved beforehand so its inserts make no allocation while
        // counting; twice the expected total plus 200000, e.g. 16000 → 48000 in blocks of 97
        // reserves 232800 + 200000.
        out.reserve(size_t(2 * 400 * c.block * c.to / c.from) + 200000);
        std::atomic<long> allocations{0}, frees{0};
        // Held in optionals so that reset() ends the counting before the checks below, and their
        // messages, run.
        std::optional<testsupport::CountFrees> countingFrees(frees);
        std::optional<testsupport::CountAllocations> counting(allocations);
        for (int k = 0; k < 400; ++k) {
            double const* o = nullptr;
            int const n = rs->Process(in.data(), c.block, o);
            if (n > 0)
                out.insert(out.end(), o, o + n);
        }
        // Flush is called until it returns 0; only positive counts are appended.
        for (double const* o = nullptr; int n = rs->Flush(o);)
            if (n > 0)
                out.insert(out.end(), o, o + n);
        countingFrees.reset();
        counting.reset();
        EXPECT_EQ(allocations.load(), 0) << c.from << " -> " << c.to << " in blocks of " << c.block;
        EXPECT_EQ(frees.load(), 0) << c.from << " -> " << c.to << " in blocks of " << c.block;
        // The total must be the rounded ratio of all input: 44100 → 48000 in blocks of 441 gives
        // 400 × 480 = 192000.
        EXPECT_EQ(out.size(), size_t(std::llround(400.0 * c.block * c.to / c.from)))
            << c.from << " -> " << c.to << " in blocks of " << c.block;
    }
}

TEST(SoxrResampler, BadSetUpAndBlocksAreRefusedWithoutThrowing)
{
    struct Case {
        double from, to;
        size_t block;
    };
    // Zero, negative, NaN and out-of-range rates are refused by the rate checks; 1000 → 384000 in
    // blocks of 100000 needs 38.4 million output samples per call, above the 2^24 limit.
    Case const cases[] = {{0, 16000, 10},        {16000, -1, 10},      {NAN, 16000, 10},
                          {1, 1e12, 1000},       {1, 48000, 4800},     {10, 48000, 4800},
                          {999, 48000, 100},     {48000, 384001, 100}, {48000, 4294967295.0, 100},
                          {1000, 384000, 100000}};
    for (auto const& c : cases) {
        char const* why = nullptr;
        EXPECT_FALSE(SoxrResampler::Create(c.from, c.to, c.block, 2.0, &why)) << c.from << " -> " << c.to;
        // Every refusal must give a reason, not only the rate errors.
        EXPECT_NE(why, nullptr);
    }
    auto rs = Make(16000, 48000, 10);
    std::vector<double> const tooLong(11, 0.1);
    double const* o = nullptr;
    // 11 samples against a maxInLen of 10 must give -1, with nothing thrown.
    EXPECT_EQ(rs->Process(tooLong.data(), tooLong.size(), o), -1);
}

} // namespace
