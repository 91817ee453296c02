// A streaming one-channel sample-rate converter of very high quality (about 24-bit
// transparency), fed with blocks of doubles. Built over libsoxr.
#pragma once

#include <cstddef>
#include <vector>

struct soxr;

namespace r8b {

class CDSPResampler24 {
public:
    // srcRate and dstRate in Hz; maxInLen is the largest block one process() call gets;
    // transBand is the transition band in percent of the narrower band.
    CDSPResampler24(double srcRate, double dstRate, int maxInLen, double transBand = 2.0);
    ~CDSPResampler24();
    CDSPResampler24(CDSPResampler24 const&) = delete;
    CDSPResampler24& operator=(CDSPResampler24 const&) = delete;

    // Takes all l input samples and returns the number of output samples ready;
    // out then points to them, inside the resampler, valid until the next call.
    // Returns 0 while the filter's latency fills.
    int process(double* in, int l, double*& out);

    // Ends the stream: returns what the filter still holds, so that the whole
    // stream gives round(input length × dstRate / srcRate) samples in all.
    // After it the resampler takes no more input until clear().
    int flush(double*& out);

    // Back to the start of a stream with the same rates.
    void clear();

private:
    int Run(double const* in, size_t len);

    soxr* converter;
    double ratio;
    int maxInLen;
    bool ended;
    std::vector<double> outBuf;
};

} // namespace r8b
