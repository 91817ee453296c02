// Rate conversion of rendered speech over libsoxr, 16-bit samples in and out. Speech is
// kept as 16-bit samples, so the filter is of the 20-bit quality, not the 24-bit one of
// the general resampler layer: it costs a third of that.
#include "platform/speech/SpeechEngine.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace platform::speech {

SpeechResampler::SpeechResampler() = default;

SpeechResampler::~SpeechResampler()
{
    if (converter)
        soxr_delete(converter);
}

bool SpeechResampler::Prepare(unsigned fromRate, unsigned toRate, std::string* error)
{
    if (converter && fromRate == from && toRate == to)
        return soxr_clear(converter) == nullptr || Fail(error);
    if (converter)
        soxr_delete(converter);
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER; // silence stays silence, and a text always gives the same samples
    soxr_quality_spec_t const quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_runtime_spec_t const runtime = soxr_runtime_spec(1);
    soxr_error_t why = nullptr;
    converter = soxr_create(fromRate, toRate, 1, &why, &io, &quality, &runtime);
    if (why || !converter) {
        if (converter)
            soxr_delete(converter);
        converter = nullptr;
        return Fail(error);
    }
    from = fromRate;
    to = toRate;
    return true;
}

bool SpeechResampler::Fail(std::string* error)
{
    if (converter)
        soxr_delete(converter); // a failed filter is made anew for the next conversion
    converter = nullptr;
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
