/*
 * Resamples a single channel of double samples with soxr at very high quality, with the kept band
 * set from transBand. process and flush each write output from the start of an object-owned
 * buffer, set the caller's pointer to it and return the sample count. flush drains what the
 * converter still holds and blocks further input until clear resets the converter.
 */
#include "resample/CDSPResampler24.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace r8b {

// ratio is output samples per input sample, and maxInLen is raised to at least 1.
CDSPResampler24::CDSPResampler24(double srcRate, double dstRate, int maxInLen_, double transBand)
    : converter(nullptr)
    , ratio(dstRate / srcRate)
    , maxInLen(std::max(maxInLen_, 1))
    , ended(false)
{
    if (!(srcRate > 0) || !(dstRate > 0))
        throw std::invalid_argument("resampler rates must be positive");
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    // The band kept ends transBand percent below the Nyquist rate of the narrower side.
    double const passband = 1.0 - std::clamp(transBand, 0.5, 45.0) / 100.0;
    quality.passband_end = passband;
    quality.stopband_begin = 1.0;
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    converter = soxr_create(srcRate, dstRate, 1, &error, &io, &quality, &runtime);
    if (error || !converter) {
        if (converter)
            soxr_delete(converter);
        throw std::runtime_error(std::string("resampler set-up failed: ") + (error ? error : "unknown"));
    }
    // For example, maxInLen 1000 at ratio 2 gives 2000 + 64 = 2064 slots. Run doubles the buffer
    // when fewer than 64 remain free.
    outBuf.resize(static_cast<size_t>(std::ceil(maxInLen * ratio)) + 64);
}

CDSPResampler24::~CDSPResampler24() { soxr_delete(converter); }

int CDSPResampler24::Run(double const* in, size_t len)
{
    // soxr takes only what fits its output, so the output grows until every input sample is taken.
    size_t produced = 0;
    size_t taken = 0;
    for (;;) {
        if (outBuf.size() - produced < 64)
            outBuf.resize(outBuf.size() * 2);
        size_t idone = 0, odone = 0;
        soxr_error_t error = soxr_process(converter, in ? in + taken : nullptr, len - taken, &idone,
                                          outBuf.data() + produced, outBuf.size() - produced, &odone);
        if (error)
            throw std::runtime_error(std::string("resampling failed: ") + error);
        taken += idone;
        produced += odone;
        bool const room = produced < outBuf.size();
        // With input, stop once all of it is taken and the output did not fill the buffer. When
        // flushing with null input, repeat until soxr yields nothing more.
        if (in ? (taken == len && room) : (odone == 0))
            break;
    }
    return static_cast<int>(produced);
}

int CDSPResampler24::process(double* in, int l, double*& out)
{
    out = outBuf.data();
    // After flush, input is ignored until clear, and the zero count still comes with a valid
    // pointer.
    if (ended || l <= 0 || !in)
        return 0;
    int const n = Run(in, static_cast<size_t>(l));
    out = outBuf.data();
    return n;
}

int CDSPResampler24::flush(double*& out)
{
    out = outBuf.data();
    if (ended)
        return 0;
    ended = true;
    int const n = Run(nullptr, 0);
    out = outBuf.data();
    return n;
}

void CDSPResampler24::clear()
{
    // Resets the converter's internal history so a new stream can start.
    soxr_clear(converter);
    ended = false;
}

} // namespace r8b
