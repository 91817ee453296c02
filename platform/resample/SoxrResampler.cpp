#include "platform/resample/SoxrResampler.h"

#include <soxr.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

namespace platform::resample {

namespace {

// Room beyond the block's own share of output: libsoxr hands its output out in bursts of up to
// about 16k samples at the input's rate, however short the blocks it is fed.
constexpr double kBurstRoom = 16384.0;

void Tell(char const** why, char const* reason)
{
    if (why)
        *why = reason;
}

} // namespace

std::unique_ptr<SoxrResampler> SoxrResampler::Create(double srcRate, double dstRate, size_t maxInLen,
                                                     double transBand, char const** why) noexcept
{
    if (!(srcRate > 0) || !(dstRate > 0) || !std::isfinite(srcRate) || !std::isfinite(dstRate)) {
        Tell(why, "resampler rates must be positive");
        return nullptr;
    }
    double const ratio = dstRate / srcRate;
    maxInLen = std::max<size_t>(maxInLen, 1);
    double const capacity =
        std::ceil(static_cast<double>(maxInLen) * ratio) + kBurstRoom * std::max(1.0, std::ceil(ratio));
    if (!(capacity < INT_MAX)) {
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
    std::unique_ptr<SoxrResampler> resampler(new (std::nothrow) SoxrResampler(
        converter, maxInLen, std::move(outBuf), static_cast<size_t>(capacity)));
    if (!resampler) {
        soxr_delete(converter);
        Tell(why, "not enough memory for the resampler");
    }
    return resampler;
}

SoxrResampler::SoxrResampler(soxr* converter_, size_t maxInLen_, std::unique_ptr<double[]> outBuf_,
                             size_t outCapacity_)
    : converter(converter_)
    , maxInLen(maxInLen_)
    , ended(false)
    , outBuf(std::move(outBuf_))
    , outCapacity(outCapacity_)
{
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
        if (soxr_process(converter, in ? in + taken : nullptr, length - taken, &idone,
                         outBuf.get() + produced, outCapacity - produced, &odone))
            return -1;
        taken += idone;
        produced += odone;
        if (taken == length && odone == 0)
            break;
    }
    out = outBuf.get();
    return taken == length ? static_cast<int>(produced) : -1;
}

int SoxrResampler::Process(double const* in, size_t length, double const*& out) noexcept
{
    out = outBuf.get();
    if (ended || !in || length == 0)
        return 0;
    if (length > maxInLen)
        return -1;
    return Run(in, length, out);
}

int SoxrResampler::Flush(double const*& out) noexcept
{
    ended = true;
    return Run(nullptr, 0, out);
}

void SoxrResampler::Clear() noexcept
{
    soxr_clear(converter);
    ended = false;
}

} // namespace platform::resample
