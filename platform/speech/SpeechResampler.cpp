// Rate conversion of rendered speech, over the platform's resampler.
#include "platform/resample/SoxrResampler.h"
#include "platform/speech/SpeechEngine.h"

#include <algorithm>
#include <cmath>

namespace platform::speech {

namespace {

// The largest block handed to the filter at once.
constexpr size_t blockLength = 4096;
// The transition band in percent of the narrower band.
constexpr double transitionBand = 2.0;

int16_t ToSample(double v)
{
    return static_cast<int16_t>(std::clamp(std::lround(v * 32768.0), -32768L, 32767L));
}

} // namespace

SpeechResampler::SpeechResampler() = default;
SpeechResampler::~SpeechResampler() = default;

bool SpeechResampler::Prepare(unsigned fromRate, unsigned toRate, std::string* error)
{
    if (converter && fromRate == from && toRate == to) {
        converter->Clear();
        return true;
    }
    converter.reset();
    char const* why = nullptr;
    converter = resample::SoxrResampler::Create(fromRate, toRate, blockLength, transitionBand, &why);
    if (!converter) {
        if (error)
            *error = std::string("the speech could not be resampled: ") + (why ? why : "no resampler");
        return false;
    }
    from = fromRate;
    to = toRate;
    block.resize(blockLength);
    return true;
}

bool SpeechResampler::Convert(int16_t const* in, size_t count, unsigned fromRate, unsigned toRate,
                              std::vector<int16_t>& out, std::string* error)
{
    if (fromRate == 0 || toRate == 0) {
        if (error)
            *error = "the speech could not be resampled: no sample rate";
        return false;
    }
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
    out.reserve(start + length);
    auto const take = [&](double const* produced, int n) {
        size_t const room = start + length - out.size();
        for (size_t i = 0; i < std::min(room, size_t(n)); ++i)
            out.push_back(ToSample(produced[i]));
    };
    auto const failed = [&] {
        out.resize(start);
        converter.reset(); // a failed filter is made anew for the next conversion
        if (error)
            *error = "the speech could not be resampled";
        return false;
    };
    double const* produced = nullptr;
    for (size_t done = 0; done < count;) {
        size_t const n = std::min(blockLength, count - done);
        std::transform(in + done, in + done + n, block.begin(), [](int16_t s) { return s / 32768.0; });
        int const got = converter->Process(block.data(), n, produced);
        if (got < 0)
            return failed();
        take(produced, got);
        done += n;
    }
    for (;;) {
        int const got = converter->Flush(produced);
        if (got < 0)
            return failed();
        if (got == 0)
            break;
        take(produced, got);
    }
    out.resize(start + length, 0);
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
