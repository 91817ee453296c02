// A streaming one-channel sample-rate converter over libsoxr, fed with blocks of doubles.
// Everything it needs is allocated by Create; Process, Flush and Clear neither allocate
// in this layer nor throw.
#pragma once

#include <cstddef>
#include <memory>

struct soxr;

namespace platform::resample {

class SoxrResampler {
public:
    // srcRate and dstRate in Hz; maxInLen is the largest block one Process call gets;
    // transBand is the transition band in percent of the narrower band. Null, with the
    // reason in *why, when the rates are unusable or libsoxr or memory refuse.
    static std::unique_ptr<SoxrResampler> Create(double srcRate, double dstRate, size_t maxInLen,
                                                 double transBand, char const** why) noexcept;
    ~SoxrResampler();
    SoxrResampler(SoxrResampler const&) = delete;
    SoxrResampler& operator=(SoxrResampler const&) = delete;

    // Takes all length input samples (at most maxInLen) and returns the number of output samples
    // ready; out then points to them, inside the resampler, valid until the next call. Returns 0
    // while the filter's latency fills, -1 when libsoxr fails or the block is too long.
    int Process(double const* in, size_t length, double const*& out) noexcept;

    // Ends the stream and returns what the filter still holds; call it until it returns 0 (or -1),
    // after which the whole stream has given round(input length × dstRate / srcRate) samples.
    // Then the resampler takes no more input until Clear.
    int Flush(double const*& out) noexcept;

    // Back to the start of a stream with the same rates.
    void Clear() noexcept;

private:
    SoxrResampler(soxr* converter, size_t maxInLen, std::unique_ptr<double[]> outBuf, size_t outCapacity);
    int Run(double const* in, size_t length, double const*& out) noexcept;

    soxr* converter;
    size_t maxInLen;
    bool ended;
    std::unique_ptr<double[]> outBuf;
    size_t outCapacity;
};

} // namespace platform::resample
