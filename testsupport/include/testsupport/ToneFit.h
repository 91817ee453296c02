// Measuring a sine in a run of samples: its level and how clean it is, for tests of resamplers
// and converters.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace testsupport {

struct ToneFit {
    double amplitude;
    double snrDb; // the fitted sine against everything else
};

// Least-squares fit of a sine of freq Hz, any phase, to the frames [from, to) of a signal at rate Hz
// whose frame i is v[i * stride + offset].
inline ToneFit FitTone(std::vector<double> const& v, double freq, double rate, size_t from, size_t to,
                       size_t stride = 1, size_t offset = 0)
{
    constexpr double kPi = 3.14159265358979323846;
    auto const sine = [&](size_t i) { return std::sin(2 * kPi * freq * i / rate); };
    auto const cosine = [&](size_t i) { return std::cos(2 * kPi * freq * i / rate); };
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (size_t i = from; i < to; ++i) {
        double const s = sine(i), c = cosine(i), y = v[i * stride + offset];
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += y * s;
        yc += y * c;
    }
    double const det = ss * cc - sc * sc;
    double const a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    double err = 0, sig = 0;
    for (size_t i = from; i < to; ++i) {
        double const model = a * sine(i) + b * cosine(i);
        double const y = v[i * stride + offset];
        err += (y - model) * (y - model);
        sig += model * model;
    }
    return {std::hypot(a, b), 10 * std::log10(sig / err)};
}

} // namespace testsupport
