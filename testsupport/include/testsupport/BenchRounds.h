// Timing for the benches: our work and a peer's in interleaved rounds, the side that goes first
// alternating from round to round, with the median of each side and their ratio.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace testsupport {

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t const n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Wall time of work in seconds.
inline double WallSeconds(std::function<void()> const& work)
{
    auto const start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct RoundMedians {
    double ours = 0; // seconds
    double peer = 0;
    double Ratio() const { return peer > 0 ? ours / peer : 0; }
};

// Runs ours and peer rounds times each, alternating which goes first; each call is timed alone.
inline RoundMedians InterleavedRounds(int rounds, std::function<void()> const& ours,
                                      std::function<void()> const& peer)
{
    std::vector<double> a, b;
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            a.push_back(WallSeconds(ours));
            b.push_back(WallSeconds(peer));
        } else {
            b.push_back(WallSeconds(peer));
            a.push_back(WallSeconds(ours));
        }
    }
    return {Median(a), Median(b)};
}

// As InterleavedRounds, for work that times only part of what it does: each call gives the
// seconds it measured.
inline RoundMedians InterleavedTimedRounds(int rounds, std::function<double()> const& ours,
                                           std::function<double()> const& peer)
{
    std::vector<double> a, b;
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            a.push_back(ours());
            b.push_back(peer());
        } else {
            b.push_back(peer());
            a.push_back(ours());
        }
    }
    return {Median(a), Median(b)};
}

// One line of a bench's report: the size, both medians in milliseconds and ours ÷ peer.
inline void PrintRatio(char const* what, char const* size, RoundMedians const& m, int rounds)
{
    std::printf("%-40s %-14s ours %10.3f ms  peer %10.3f ms  ours/peer %6.2f  (median of %d)\n", what, size,
                m.ours * 1000, m.peer * 1000, m.Ratio(), rounds);
}

} // namespace testsupport
