// Rendering sentences to WAV files through the speech objects, beside the espeak-ng
// command line rendering the same sentences (espeak-ng -w). The counter "realtime" is
// seconds of speech rendered per second of wall time.
#include "zepspeech/TTS.h"

#include <benchmark/benchmark.h>

#include "testsupport/TempFolder.h"

#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

char const* const sentences[] = {
    "Places please, the curtain goes up in five minutes.",
    "Romeo enters from the left and crosses to the balcony.",
    "The lights fade slowly while the music swells.",
    "Juliet, wait for the second cue before you speak.",
    "Sound cue twelve: a distant storm, then rain on the window.",
    "Props table: the letter, the dagger and two candles.",
    "Stage manager calls the interval after scene four.",
    "Everyone on stage for the final bow, please.",
    "The understudy will rehearse the duel on Thursday evening.",
    "Mercutio falls, and the crowd draws back in silence.",
    "Hold the blackout for three seconds before the next scene.",
    "The nurse laughs and hurries off with the message.",
    "Please collect your costumes from the wardrobe before six.",
    "Friar Laurence kneels by the table and opens the book.",
    "Act two begins in the garden at midnight.",
    "Tybalt draws his sword as the servants scatter.",
    "The director would like to run the last scene again.",
    "Check the followspot before the prologue is spoken.",
    "Paris waits at the church door with flowers.",
    "Thank you all, that was a wonderful dress rehearsal.",
};

struct Folder : testsupport::TempFolder {
    Folder()
        : testsupport::TempFolder("speechbench")
    {
    }
    std::string const path = Root();
};

// Seconds of sound in a 16-bit mono WAV file of the given rate.
double Seconds(std::string const& file, double rate)
{
    struct stat st;
    if (::stat(file.c_str(), &st) != 0 || st.st_size < 44)
        return 0.0;
    return double(st.st_size - 44) / (2.0 * rate);
}

void BM_SpeakToWav(benchmark::State& state)
{
    Folder folder;
    ZEP::TTS::InitialiseSpeech();
    {
        ZEP::TTS tts(u"English");
        ZEP::TTS::RefreshAvailableVoices(u"English");
        if (ZEP::ErrorInfo* error = tts.SetVoice(u"UK,English (Great Britain)")) {
            state.SkipWithError("no British English voice");
            delete error;
        }
        double audio = 0.0;
        for (auto _ : state) {
            for (size_t i = 0; i < std::size(sentences); ++i) {
                std::string const file = folder.path + "/line" + std::to_string(i) + ".wav";
                delete tts.SpeakToWav(ZEP::FromStdUTF8(file), ZEP::FromStdUTF8(sentences[i]));
                audio += Seconds(file, 16000.0);
            }
        }
        state.counters["realtime"] = benchmark::Counter(audio, benchmark::Counter::kIsRate);
    }
    ZEP::TTS::TerminateSpeech();
}

void BM_EspeakCommandLine(benchmark::State& state)
{
    Folder folder;
    double audio = 0.0;
    for (auto _ : state) {
        for (size_t i = 0; i < std::size(sentences); ++i) {
            std::string const file = folder.path + "/line" + std::to_string(i) + ".wav";
            char const* argv[] = {"espeak-ng", "-w", file.c_str(), sentences[i], nullptr};
            pid_t pid;
            if (::posix_spawnp(&pid, "espeak-ng", nullptr, nullptr, const_cast<char* const*>(argv),
                               environ) != 0) {
                state.SkipWithError("espeak-ng is not installed");
                return;
            }
            int status = 0;
            ::waitpid(pid, &status, 0);
            audio += Seconds(file, 22050.0);
        }
    }
    state.counters["realtime"] = benchmark::Counter(audio, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_SpeakToWav)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EspeakCommandLine)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
