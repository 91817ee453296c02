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

// Runs one file-to-file operation over the ten minutes of speech, as seconds of audio a second.
void RunTransfer(benchmark::State& state, ZEP::ErrorInfo* (*operation)(ZEP::String, ZEP::String),
                 char const* from, char const* to)
{
    Transfer& files = Files();
    for (auto _ : state) {
        if (ZEP::ErrorInfo* error = operation(files.Path(from), files.Path(to))) {
            delete error;
            state.SkipWithError("the transfer file operation failed");
            break;
        }
    }
    state.counters["x_realtime"] = benchmark::Counter(
        Transfer::kAudioSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_CompressTenMinutes(benchmark::State& state)
{
    RunTransfer(state, ZEP::WavFile::Compress, "speech.wav", "out.adp");
}
BENCHMARK(BM_CompressTenMinutes)->Unit(benchmark::kMillisecond);

void BM_DecompressTenMinutes(benchmark::State& state)
{
    RunTransfer(state, ZEP::WavFile::Decompress, "speech.adp", "out.wav");
}
BENCHMARK(BM_DecompressTenMinutes)->Unit(benchmark::kMillisecond);

} // namespace
