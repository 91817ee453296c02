// Recording a take and writing it, each next to a peer doing the same work, in interleaved
// rounds (the side that goes first alternating, so both meet the allocator in the same state),
// each side's median and ours ÷ peer given as counters:
// - appending a take in 60 ms packets of 16 kHz mono (960 samples) for 1, 2, 5 and 10 minutes,
//   (and 20, the signal repeating) against std::vector<int16_t> appending the same packets; the
//   take made and freed inside the timing on both sides; the cost per minute of audio must stay
//   flat as the take grows;
// - WriteOut of a ten-minute take (a new file beside the target, synced, renamed over it; the
//   samples freed after), against write(2) of the same 44 + 19,200,000 bytes with the same fsync
//   and rename (the folder synced when the name is new, as on our side); the take is filled
//   outside the timing.
// Both sides run with the allocator's settings as the program sets them (SetProgramHeap).
#include <zepsndconv/WavFile.h>

#include <benchmark/benchmark.h>

#include "SpeechSignal.h"

#include <testsupport/BenchRounds.h>
#include <testsupport/TempFolder.h>
#include <testsupport/ZepText.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace {

constexpr size_t kPacketSamples = 960; // 60 ms at 16 kHz
constexpr size_t kPacketsPerMinute = 1000;

std::vector<short> const& TenMinutes()
{
    static std::vector<short> const samples = sndbench::SpeechSignal(600.0);
    return samples;
}

// Packet p of a take, the ten minutes of signal repeating for longer takes.
short const* Packet(std::vector<short> const& source, size_t p)
{
    return source.data() + (p % (10 * kPacketsPerMinute)) * kPacketSamples;
}

constexpr int kRounds = 9;

// The medians of interleaved rounds as counters, in milliseconds per unit.
void ReportRounds(benchmark::State& state, testsupport::RoundMedians const& m, double units)
{
    state.counters["ours_ms"] = m.ours * 1000 / units;
    state.counters["peer_ms"] = m.peer * 1000 / units;
    state.counters["ours/peer"] = m.Ratio();
}

void BM_AppendTake(benchmark::State& state)
{
    std::vector<short> const& source = TenMinutes();
    size_t const packets = static_cast<size_t>(state.range(0)) * kPacketsPerMinute;
    auto ours = [&] {
        ZEP::WavFile wav(1, 16000);
        for (size_t p = 0; p < packets; ++p)
            wav.AppendAudio(Packet(source, p), kPacketSamples * 2);
        benchmark::DoNotOptimize(wav.data);
    };
    auto peer = [&] {
        std::vector<int16_t> take;
        for (size_t p = 0; p < packets; ++p) {
            short const* packet = Packet(source, p);
            take.insert(take.end(), packet, packet + kPacketSamples);
        }
        benchmark::DoNotOptimize(take.data());
    };
    testsupport::RoundMedians m;
    for (auto _ : state)
        m = testsupport::InterleavedRounds(kRounds, ours, peer);
    // A minute of audio.
    ReportRounds(state, m, static_cast<double>(state.range(0)));
}
BENCHMARK(BM_AppendTake)
    ->Arg(1)
    ->Arg(2)
    ->Arg(5)
    ->Arg(10)
    ->Arg(20)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

testsupport::TempFolder& Folder()
{
    static testsupport::TempFolder folder("sndconv-bench");
    return folder;
}

bool WriteAll(int fd, void const* data, size_t size)
{
    auto const* at = static_cast<unsigned char const*>(data);
    while (size) {
        ssize_t const n = ::write(fd, at, size);
        if (n <= 0)
            return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The same bytes and the same steps to disc, straight on the system calls.
bool PlainWrite(std::string const& target, std::vector<short> const& source)
{
    std::string const temporary = target + ".tmp";
    unsigned char header[44] = {};
    std::memcpy(header, "RIFF", 4);
    std::memcpy(header + 36, "data", 4);
    int const fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    bool ok = fd >= 0 && WriteAll(fd, header, sizeof header) &&
        WriteAll(fd, source.data(), source.size() * 2) && ::fsync(fd) == 0;
    bool const existed = ::access(target.c_str(), F_OK) == 0;
    ok = ::close(fd) == 0 && ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (ok && !existed) {
        int const dir = ::open(Folder().Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok = dir >= 0 && ::fsync(dir) == 0;
        ::close(dir);
    }
    return ok;
}

void BM_WriteOutTenMinutes(benchmark::State& state)
{
    std::vector<short> const& source = TenMinutes();
    ZEP::String const path = testsupport::ZPath(Folder().Path("take.wav"));
    std::string const plain = Folder().Path("plain.wav");
    ZEP::WavFile wav(1, 16000);
    bool ok = true;
    auto ours = [&] {
        wav.AppendAudio(source.data(), source.size() * 2);
        return testsupport::WallSeconds([&] {
            ZEP::ErrorInfo* error = wav.WriteOut(path);
            ok = ok && !error;
            delete error;
        });
    };
    auto peer = [&] { return testsupport::WallSeconds([&] { ok = PlainWrite(plain, source) && ok; }); };
    std::vector<double> a, b;
    for (auto _ : state) {
        for (int r = 0; r < kRounds; ++r) {
            if (r % 2 == 0) {
                a.push_back(ours());
                b.push_back(peer());
            } else {
                b.push_back(peer());
                a.push_back(ours());
            }
        }
    }
    if (!ok)
        state.SkipWithError("a write failed");
    ReportRounds(state, {testsupport::Median(a), testsupport::Median(b)}, 1);
    state.counters["MB"] = static_cast<double>(44 + source.size() * 2) / 1e6;
}
BENCHMARK(BM_WriteOutTenMinutes)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
