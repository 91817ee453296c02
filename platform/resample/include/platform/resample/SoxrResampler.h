// A streaming one-channel sample-rate converter over libsoxr, fed with blocks of doubles.
// Everything it needs is allocated by Create, libsoxr's own state included (it is primed with
// silence, whose output the stream never shows): Process, with blocks of up to
// kLongestPrimedBlock samples, and Flush allocate nothing, neither here nor in libsoxr, so that a
// device's thread may call them. Nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct soxr;

namespace platform::resample {

class SoxrResampler {
public:
    // Longer blocks may make libsoxr grow its input queue as they come.
    static constexpr size_t kLongestPrimedBlock = 8192;
    // The rates taken, those of the sound that playback takes: outside them a conversion would
    // only make the blocks huge.
    static constexpr double kLowestRate = 1000.0;
    static constexpr double kHighestRate = 384000.0;
    static bool UsableRate(double rate) { return rate >= kLowestRate && rate <= kHighestRate; }

    // srcRate and dstRate in Hz; maxInLen is the largest block one Process call gets;
    // transBand is the transition band in percent of the narrower band. Null, with the
    // reason in *why, when a rate is outside kLowestRate to kHighestRate or libsoxr or memory
    // refuse.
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

    // Back to the start of a stream with the same rates. libsoxr makes its state anew, so this
    // allocates, as Create does: not for a device's thread. False when that failed; the
    // resampler then still works, but may allocate as it runs.
    bool Clear() noexcept;

private:
    SoxrResampler(soxr* converter, double ratio, size_t wholeStep, size_t maxInLen,
                  std::unique_ptr<double[]> outBuf, size_t outCapacity, std::unique_ptr<double[]> zeros,
                  size_t zeroLength);
    bool Prime() noexcept;
    int Run(double const* in, size_t length, double const*& out) noexcept;

    soxr* converter;
    double ratio; // dstRate / srcRate
    size_t wholeStep; // an input of a multiple of this many samples gives whole output samples
    size_t maxInLen;
    bool ended;
    size_t skip; // output samples of the priming silence still to drop
    size_t leadIn; // silence fed before libsoxr's first output
    uint64_t streamIn; // samples taken since the stream began
    uint64_t streamOut; // samples given since the stream began
    std::unique_ptr<double[]> outBuf;
    size_t outCapacity;
    std::unique_ptr<double[]> zeros; // silence for priming and for the end of the stream
    size_t zeroLength;
};

} // namespace platform::resample
