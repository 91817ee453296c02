// Compressing and decompressing ten minutes of 16 kHz speech-like audio, as seconds of audio
// handled per second.
#include <zepsndconv/WavFile.h>

#include <benchmark/benchmark.h>

#include "SpeechSignal.h"

#include <testsupport/TempFolder.h>
#include <testsupport/ZepText.h>

namespace {

// Ten minutes of a speech-like 16 kHz mono signal as a WAV file, made once.
class Transfer {
public:
    static constexpr double kAudioSeconds = 600.0;

    Transfer()
    {
        ZEP::WavFile wav(1, 16000);
        std::vector<short> const samples = sndbench::SpeechSignal(kAudioSeconds);
        wav.AppendAudio(samples.data(), samples.size() * 2);
        delete wav.WriteOut(Path("speech.wav"));
        delete ZEP::WavFile::Compress(Path("speech.wav"), Path("speech.adp"));
    }
    ZEP::String Path(char const* name) const { return testsupport::ZPath(folder.Path(name)); }

private:
    testsupport::TempFolder folder{"sndconv-bench"};
};

Transfer& Files()
{
    static Transfer files;
    return files;
}

void ReportTransfer(benchmark::State& state)
{
    state.counters["x_realtime"] = benchmark::Counter(
        Transfer::kAudioSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_CompressTenMinutes(benchmark::State& state)
{
    Transfer& files = Files();
    for (auto _ : state) {
        ZEP::ErrorInfo* error = ZEP::WavFile::Compress(files.Path("speech.wav"), files.Path("out.adp"));
        if (error) {
            delete error;
            state.SkipWithError("compress failed");
            break;
        }
    }
    ReportTransfer(state);
}
BENCHMARK(BM_CompressTenMinutes)->Unit(benchmark::kMillisecond);

void BM_DecompressTenMinutes(benchmark::State& state)
{
    Transfer& files = Files();
    for (auto _ : state) {
        ZEP::ErrorInfo* error = ZEP::WavFile::Decompress(files.Path("speech.adp"), files.Path("out.wav"));
        if (error) {
            delete error;
            state.SkipWithError("decompress failed");
            break;
        }
    }
    ReportTransfer(state);
}
BENCHMARK(BM_DecompressTenMinutes)->Unit(benchmark::kMillisecond);

} // namespace
