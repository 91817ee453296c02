// Recording a take and writing it, each next to a peer doing the same work:
// - appending a take in 60 ms packets of 16 kHz mono (960 samples) for 1, 2, 5 and 10 minutes,
//   (and 20, the signal repeating) against std::vector<int16_t> appending the same packets; the
//   cost per minute of audio must stay flat as the take grows;
// - WriteOut of a ten-minute take (a new file beside the target, on disc, renamed over it),
//   against write(2) of the same 44 + 19,200,000 bytes with the same fdatasync and rename.
// Both sides run with the allocator's settings as the program has them (its defaults).
#include <zepsndconv/WavFile.h>

#include <benchmark/benchmark.h>

#include "SpeechSignal.h"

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

void ReportPerMinute(benchmark::State& state, double minutes)
{
    // Time of work per minute of audio.
    state.counters["per_audio_minute"] =
        benchmark::Counter(minutes * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_WavFileAppendTake(benchmark::State& state)
{
    std::vector<short> const& source = TenMinutes();
    size_t const packets = static_cast<size_t>(state.range(0)) * kPacketsPerMinute;
    for (auto _ : state) {
        ZEP::WavFile wav(1, 16000);
        for (size_t p = 0; p < packets; ++p)
            wav.AppendAudio(Packet(source, p), kPacketSamples * 2);
        benchmark::DoNotOptimize(wav.data);
    }
    ReportPerMinute(state, static_cast<double>(state.range(0)));
}
BENCHMARK(BM_WavFileAppendTake)->Arg(1)->Arg(2)->Arg(5)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_VectorAppendTake(benchmark::State& state)
{
    std::vector<short> const& source = TenMinutes();
    size_t const packets = static_cast<size_t>(state.range(0)) * kPacketsPerMinute;
    for (auto _ : state) {
        std::vector<int16_t> take;
        for (size_t p = 0; p < packets; ++p) {
            short const* packet = Packet(source, p);
            take.insert(take.end(), packet, packet + kPacketSamples);
        }
        benchmark::DoNotOptimize(take.data());
    }
    ReportPerMinute(state, static_cast<double>(state.range(0)));
}
BENCHMARK(BM_VectorAppendTake)->Arg(1)->Arg(2)->Arg(5)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

testsupport::TempFolder& Folder()
{
    static testsupport::TempFolder folder("sndconv-bench");
    return folder;
}

void ReportBytes(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(44 + TenMinutes().size() * 2));
}

void BM_WavFileWriteOutTenMinutes(benchmark::State& state)
{
    std::vector<short> const& source = TenMinutes();
    ZEP::String const path = testsupport::ZPath(Folder().Path("take.wav"));
    ZEP::WavFile wav(1, 16000);
    for (auto _ : state) {
        state.PauseTiming();
        wav.AppendAudio(source.data(), source.size() * 2);
        state.ResumeTiming();
        if (ZEP::ErrorInfo* error = wav.WriteOut(path)) {
            delete error;
            state.SkipWithError("WriteOut failed");
            break;
        }
    }
    ReportBytes(state);
}
BENCHMARK(BM_WavFileWriteOutTenMinutes)->Unit(benchmark::kMillisecond);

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
void BM_WriteSyscallTenMinutes(benchmark::State& state)
{
    std::vector<short> const& source = TenMinutes();
    std::string const target = Folder().Path("plain.wav");
    std::string const temporary = target + ".tmp";
    std::string const folder = Folder().Root();
    unsigned char header[44] = {};
    std::memcpy(header, "RIFF", 4);
    std::memcpy(header + 36, "data", 4);
    for (auto _ : state) {
        int const fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        bool ok = fd >= 0 && WriteAll(fd, header, sizeof header) &&
            WriteAll(fd, source.data(), source.size() * 2) && ::fdatasync(fd) == 0;
        ok = ::close(fd) == 0 && ok && ::rename(temporary.c_str(), target.c_str()) == 0;
        int const dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::fsync(dir);
        ::close(dir);
        if (!ok) {
            state.SkipWithError("write failed");
            break;
        }
    }
    ReportBytes(state);
}
BENCHMARK(BM_WriteSyscallTenMinutes)->Unit(benchmark::kMillisecond);

} // namespace
