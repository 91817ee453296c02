// Rendering the same sentences to WAV files in rounds, with the median of each reported:
//  - the speech objects (ZEP::TTS::SpeakToWav, one 16 kHz file a sentence, each written
//    to a new file that is synced and renamed over the old one);
//  - libespeak-ng called directly in this process (one 22,050 Hz file a sentence), its
//    files written plainly and, apart, synced and renamed as the speech objects do;
//  - one espeak-ng process rendering all sentences into one file.
// Start-up (the service and its voice; loading the library; starting the process with
// an empty text) is timed apart from rendering and charged to neither side's rendering.
#include "zepspeech/TTS.h"

#include "testsupport/TempFolder.h"

#include "EspeakPeer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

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
constexpr char const* voiceName = "English (Great Britain)";
constexpr int rounds = 7;

using benchpeer::Clock;
using benchpeer::MillisecondsSince;

// Seconds of sound in a 16-bit mono WAV file of the given rate.
double Seconds(std::string const& file, double rate)
{
    struct stat st;
    if (::stat(file.c_str(), &st) != 0 || st.st_size < 44)
        return 0.0;
    return double(st.st_size - 44) / (2.0 * rate);
}

struct Timing {
    double startUp = 0; // ms
    double rendering = 0; // ms
    double audio = 0; // seconds rendered
};

Timing SpeechObjects(testsupport::TempFolder const& folder)
{
    Timing t;
    auto const start = Clock::now();
    ZEP::TTS::InitialiseSpeech();
    auto* tts = new ZEP::TTS(u"English");
    ZEP::TTS::RefreshAvailableVoices(u"English");
    if (ZEP::ErrorInfo* error = tts->SetVoice(u"UK,English (Great Britain)")) {
        std::fprintf(stderr, "no British English voice\n");
        delete error;
    }
    t.startUp = MillisecondsSince(start);
    auto const rendering = Clock::now();
    for (size_t i = 0; i < std::size(sentences); ++i) {
        std::string const file = folder.Path("ours" + std::to_string(i) + ".wav");
        delete tts->SpeakToWav(ZEP::FromStdUTF8(file), ZEP::FromStdUTF8(sentences[i]));
    }
    t.rendering = MillisecondsSince(rendering);
    delete tts;
    ZEP::TTS::TerminateSpeech();
    for (size_t i = 0; i < std::size(sentences); ++i)
        t.audio += Seconds(folder.Path("ours" + std::to_string(i) + ".wav"), 16000.0);
    return t;
}

Timing LibraryDirectly(testsupport::TempFolder const& folder, bool durably)
{
    Timing t;
    benchpeer::EspeakLibrary lib(voiceName);
    if (!lib.Loaded())
        return t;
    t.startUp = lib.startUp;
    auto const rendering = Clock::now();
    for (size_t i = 0; i < std::size(sentences); ++i)
        lib.Render(sentences[i], folder.Path("library" + std::to_string(i) + ".wav"), durably);
    t.rendering = MillisecondsSince(rendering);
    for (size_t i = 0; i < std::size(sentences); ++i)
        t.audio += Seconds(folder.Path("library" + std::to_string(i) + ".wav"), lib.rate);
    return t;
}

Timing OneProcess(testsupport::TempFolder const& folder)
{
    Timing t;
    std::string text;
    for (char const* s : sentences)
        text += std::string(s) + "\n";
    std::string const list = folder.Write("sentences.txt", text);
    std::string const file = folder.Path("process.wav");
    t.startUp = benchpeer::RunEspeak({"-v", voiceName, "-w", folder.Path("empty.wav"), ""});
    double const all = benchpeer::RunEspeak({"-v", voiceName, "-w", file, "-f", list});
    if (t.startUp < 0 || all < 0)
        return Timing{-1, -1, 0};
    t.rendering = all - t.startUp;
    t.audio = Seconds(file, 22050.0);
    return t;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Series {
    std::vector<double> startUp, rendering, audio;
    void Add(Timing const& t)
    {
        startUp.push_back(t.startUp);
        rendering.push_back(t.rendering);
        audio.push_back(t.audio);
    }
    void Print(char const* name) const
    {
        std::printf("%-30s start-up %7.2f ms   rendering %7.2f ms (%.2f ms a sentence, %.1f s of speech)\n",
                    name, Median(startUp), Median(rendering),
                    Median(rendering) / double(std::size(sentences)), Median(audio));
    }
};

} // namespace

int main()
{
    testsupport::TempFolder folder("speechbench");
    Series ours, library, durable, process;
    bool processRuns = true;
    // Rounds alternate the three, so a busy machine weighs on all of them alike.
    for (int round = 0; round < rounds; ++round) {
        ours.Add(SpeechObjects(folder));
        library.Add(LibraryDirectly(folder, false));
        durable.Add(LibraryDirectly(folder, true));
        Timing const p = OneProcess(folder);
        processRuns = processRuns && p.rendering >= 0;
        if (processRuns)
            process.Add(p);
    }
    std::printf("%zu sentences to WAV, median of %d rounds\n", std::size(sentences), rounds);
    ours.Print("speech objects (16 kHz)");
    library.Print("libespeak-ng in process");
    durable.Print("libespeak-ng, files synced");
    if (processRuns)
        process.Print("one espeak-ng process");
    else
        std::printf("one espeak-ng process: espeak-ng cannot be run\n");

    // Speed ratios: the peer's rendering time over ours (1.0 is as fast; goal at least 0.8).
    std::printf("ratio speech/libespeak-ng (same process, rendering only): %.2f\n",
                Median(library.rendering) / Median(ours.rendering));
    std::printf("ratio speech/libespeak-ng writing its files synced as the speech objects do: %.2f\n",
                Median(durable.rendering) / Median(ours.rendering));
    if (processRuns)
        std::printf("ratio speech/espeak-ng process (rendering, start-up apart): %.2f\n",
                    Median(process.rendering) / Median(ours.rendering));
    return 0;
}
