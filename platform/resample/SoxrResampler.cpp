#include "platform/resample/SoxrResampler.h"

#include <soxr.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <numeric>
#include <vector>

namespace platform::resample {

namespace {

// Room beyond the block's own share of output: libsoxr hands its output out in bursts of up to
// about 16k samples at the input's rate, however short the blocks it is fed.
constexpr double kBurstRoom = 16384.0;

// The most output samples one call may give: blocks are short, so this takes even the widest
// ratio (a block of kLongestPrimedBlock samples) and refuses blocks that would take gigabytes.
constexpr double kLargestOutput = 1 << 24;

void Tell(char const** why, char const* reason)
{
    if (why)
        *why = reason;
}

// The shortest input whose output at these rates is a whole number of samples; 0 when the rates
// are not whole numbers of Hz (or their ratio needs an input too long to be worth it).
size_t WholeOutputStep(double srcRate, double dstRate)
{
    constexpr double kLargest = 1 << 20;
    if (srcRate != std::floor(srcRate) || dstRate != std::floor(dstRate) || srcRate > kLargest ||
        dstRate > kLargest)
        return 0;
    auto const src = static_cast<size_t>(srcRate), dst = static_cast<size_t>(dstRate);
    return src / std::gcd(src, dst);
}

} // namespace

std::unique_ptr<SoxrResampler> SoxrResampler::Create(double srcRate, double dstRate, size_t maxInLen,
                                                     double transBand, char const** why) noexcept
{
    if (!(srcRate > 0) || !(dstRate > 0) || !std::isfinite(srcRate) || !std::isfinite(dstRate)) {
        Tell(why, "resampler rates must be positive");
        return nullptr;
    }
    if (!UsableRate(srcRate) || !UsableRate(dstRate)) {
        Tell(why, "resampler rates must be from 1000 to 384000 Hz");
        return nullptr;
    }
    double const ratio = dstRate / srcRate;
    maxInLen = std::max<size_t>(maxInLen, 1);
    double const capacity =
        std::ceil(static_cast<double>(maxInLen) * ratio) + kBurstRoom * std::max(1.0, std::ceil(ratio));
    if (!(capacity <= kLargestOutput)) {
        Tell(why, "resampler blocks too long for these rates");
        return nullptr;
    }
    std::unique_ptr<double[]> outBuf(new (std::nothrow) double[static_cast<size_t>(capacity)]);
    if (!outBuf) {
        Tell(why, "not enough memory for the resampler");
        return nullptr;
    }

    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    // The band kept ends transBand percent below the Nyquist rate of the narrower side.
    quality.passband_end = 1.0 - std::clamp(transBand, 0.5, 45.0) / 100.0;
    quality.stopband_begin = 1.0;
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr* converter = soxr_create(srcRate, dstRate, 1, &error, &io, &quality, &runtime);
    if (error || !converter) {
        soxr_delete(converter);
        Tell(why, error ? error : "resampler set-up failed");
        return nullptr;
    }
    size_t const zeroLength = std::min(maxInLen, kLongestPrimedBlock);
    std::unique_ptr<double[]> zeros(new (std::nothrow) double[zeroLength]());
    std::unique_ptr<SoxrResampler> resampler(
        zeros ? new (std::nothrow) SoxrResampler(converter, ratio, WholeOutputStep(srcRate, dstRate),
                                                 maxInLen, std::move(outBuf), static_cast<size_t>(capacity),
                                                 std::move(zeros), zeroLength)
              : nullptr);
    if (!resampler) {
        soxr_delete(converter);
        Tell(why, "not enough memory for the resampler");
        return nullptr;
    }
    if (!resampler->Prime()) {
        Tell(why, "the resampler could not be prepared");
        return nullptr;
    }
    return resampler;
}

SoxrResampler::SoxrResampler(soxr* converter_, double ratio_, size_t wholeStep_, size_t maxInLen_,
                             std::unique_ptr<double[]> outBuf_, size_t outCapacity_,
                             std::unique_ptr<double[]> zeros_, size_t zeroLength_)
    : converter(converter_)
    , ratio(ratio_)
    , wholeStep(wholeStep_)
    , maxInLen(maxInLen_)
    , ended(false)
    , skip(0)
    , leadIn(0)
    , streamIn(0)
    , streamOut(0)
    , outBuf(std::move(outBuf_))
    , outCapacity(outCapacity_)
    , zeros(std::move(zeros_))
    , zeroLength(zeroLength_)
{
}

// libsoxr makes its filters and grows its queues on the first calls that reach them, and hands its
// output out in bursts: silence is fed until two bursts have come, the last of them in one call as
// long as all the input before it, so that its queues have room for every later block. The
// silence's output is then dropped from the stream: the primed input is a whole number of output
// samples long whenever the rates are whole numbers of Hz.
bool SoxrResampler::Prime() noexcept
{
    constexpr size_t kMostPrimed = size_t(1) << 23;
    skip = 0;
    streamIn = 0;
    streamOut = 0;
    size_t primed = 0;
    size_t produced = 0;
    try {
        std::vector<double> silence;
        auto feed = [&](size_t length) {
            double const* from = zeros.get();
            if (length > zeroLength) {
                silence.assign(length, 0.0);
                from = silence.data();
            }
            for (size_t taken = 0; taken < length;) {
                size_t idone = 0, odone = 0;
                if (soxr_process(converter, from + taken, length - taken, &idone, outBuf.get(), outCapacity,
                                 &odone))
                    return false;
                taken += idone;
                produced += odone;
            }
            primed += length;
            return true;
        };
        while (produced == 0 && primed < kMostPrimed)
            if (!feed(zeroLength))
                return false;
        leadIn = primed;
        if (!feed(primed + zeroLength))
            return false;
        if (wholeStep && primed % wholeStep && !feed(wholeStep - primed % wholeStep))
            return false;
    } catch (...) {
        return false;
    }
    double const owed = std::round(static_cast<double>(primed) * ratio) - static_cast<double>(produced);
    skip = owed > 0 ? static_cast<size_t>(owed) : 0;
    return true;
}

SoxrResampler::~SoxrResampler() { soxr_delete(converter); }

int SoxrResampler::Run(double const* in, size_t length, double const*& out) noexcept
{
    // The first call takes the whole block, as the buffer has room for all it can give; what
    // does not fit the buffer stays inside libsoxr for the next call.
    size_t produced = 0;
    size_t taken = 0;
    while (produced < outCapacity) {
        size_t idone = 0, odone = 0;
        if (soxr_process(converter, in + taken, length - taken, &idone, outBuf.get() + produced,
                         outCapacity - produced, &odone))
            return -1;
        taken += idone;
        produced += odone;
        if (taken == length && odone == 0)
            break;
    }
    // What the priming silence still owes the stream is dropped from its start.
    size_t const dropped = std::min(skip, produced);
    skip -= dropped;
    out = outBuf.get() + dropped;
    return taken == length ? static_cast<int>(produced - dropped) : -1;
}

int SoxrResampler::Process(double const* in, size_t length, double const*& out) noexcept
{
    out = outBuf.get();
    if (ended || !in || length == 0)
        return 0;
    if (length > maxInLen)
        return -1;
    int const given = Run(in, length, out);
    streamIn += length;
    if (given > 0)
        streamOut += static_cast<uint64_t>(given);
    return given;
}

// The end is pushed out with the same silence the priming used, through the queues it sized, until
// the stream has given all its input's worth; libsoxr's own flush would grow them.
int SoxrResampler::Flush(double const*& out) noexcept
{
    ended = true;
    out = outBuf.get();
    auto const expected = static_cast<uint64_t>(std::llround(static_cast<double>(streamIn) * ratio));
    if (streamOut >= expected)
        return 0;
    uint64_t const owed = expected - streamOut;
    size_t const rounds = 2 * (leadIn / zeroLength + 1) + 16;
    for (size_t round = 0; round < rounds; ++round) {
        int const given = Run(zeros.get(), zeroLength, out);
        if (given < 0)
            return -1;
        if (given > 0) {
            auto const kept = static_cast<int>(std::min<uint64_t>(owed, static_cast<uint64_t>(given)));
            streamOut += static_cast<uint64_t>(kept);
            return kept;
        }
    }
    return -1;
}

bool SoxrResampler::Clear() noexcept
{
    soxr_clear(converter);
    ended = false;
    return Prime();
}

} // namespace platform::resample
