// Rendering the same sentences (5, 20 and 80 of them) in interleaved rounds, the order of the
// sides turning from round to round, with the median of each side and ours ÷ peer:
//  - speech to samples: a speech-layer voice rendering into a 16 kHz memory stream, against
//    libespeak-ng called directly in this process giving its 22,050 Hz samples;
//  - speech to files: the speech objects (ZEP::TTS::SpeakToWav, one 16 kHz WAV file a sentence,
//    written to a new file, synced, renamed over the old one and the folder synced), against
//    libespeak-ng writing one 22,050 Hz file a sentence the same way, and against one espeak-ng
//    process rendering the same sentences into one file, compared by time a second of speech.
// On every side the engine is started and the voice loaded (a short word rendered) before the
// timing starts; the process's start-up (the same command with an empty text) is subtracted.
// The seconds of speech each side made are printed, so that the lengths can be compared.
#include "zepspeech/TTS.h"

#include "platform/speech/SpeechEngine.h"
#include "testsupport/BenchRounds.h"
#include "testsupport/TempFolder.h"

#include "EspeakPeer.h"

#include <cstdio>
#include <functional>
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
constexpr int rounds = 5;

using benchpeer::Clock;
using benchpeer::MillisecondsSince;

std::string Sentence(size_t i) { return sentences[i % std::size(sentences)]; }

// Seconds of sound in a 16-bit mono WAV file of the given rate.
double Seconds(std::string const& file, double rate)
{
    struct stat st;
    if (::stat(file.c_str(), &st) != 0 || st.st_size < 44)
        return 0.0;
    return double(st.st_size - 44) / (2.0 * rate);
}

struct Timing {
    double rendering = 0; // ms
    double audio = 0; // seconds rendered
};

Timing ObjectsToFiles(testsupport::TempFolder const& folder, size_t count)
{
    Timing t;
    ZEP::TTS::InitialiseSpeech();
    auto* tts = new ZEP::TTS(u"English");
    ZEP::TTS::RefreshAvailableVoices(u"English");
    if (ZEP::ErrorInfo* error = tts->SetVoice(u"UK,English (Great Britain)")) {
        std::fprintf(stderr, "no British English voice\n");
        delete error;
    }
    delete tts->SpeakToWav(ZEP::FromStdUTF8(folder.Path("warm.wav")), u"Ready.");
    auto const rendering = Clock::now();
    for (size_t i = 0; i < count; ++i)
        delete tts->SpeakToWav(ZEP::FromStdUTF8(folder.Path("ours" + std::to_string(i) + ".wav")),
                               ZEP::FromStdUTF8(Sentence(i)));
    t.rendering = MillisecondsSince(rendering);
    delete tts;
    ZEP::TTS::TerminateSpeech();
    for (size_t i = 0; i < count; ++i)
        t.audio += Seconds(folder.Path("ours" + std::to_string(i) + ".wav"), 16000.0);
    return t;
}

Timing VoiceToSamples(size_t count)
{
    Timing t;
    platform::speech::Voice voice;
    platform::speech::VoiceToken token;
    if (!platform::speech::FindBestToken({{"Name", voiceName}}, token) || !voice.SetVoice(token)) {
        std::fprintf(stderr, "no British English voice\n");
        return t;
    }
    platform::speech::MemoryStream stream;
    stream.SetFormat(1, 16000, 16);
    voice.SetOutput(&stream);
    voice.Speak("Ready.");
    size_t samples = 0;
    auto const rendering = Clock::now();
    for (size_t i = 0; i < count; ++i) {
        stream.Clear();
        voice.Speak(Sentence(i));
        samples += stream.Samples().size();
    }
    t.rendering = MillisecondsSince(rendering);
    t.audio = double(samples) / 16000.0;
    return t;
}

Timing LibraryToSamples(size_t count)
{
    Timing t;
    benchpeer::EspeakLibrary lib(voiceName);
    if (!lib.Loaded())
        return t;
    lib.Synthesise("Ready.");
    size_t samples = 0;
    auto const rendering = Clock::now();
    for (size_t i = 0; i < count; ++i)
        samples += lib.Synthesise(Sentence(i)).size();
    t.rendering = MillisecondsSince(rendering);
    t.audio = double(samples) / lib.rate;
    return t;
}

Timing LibraryToFiles(testsupport::TempFolder const& folder, size_t count)
{
    Timing t;
    benchpeer::EspeakLibrary lib(voiceName);
    if (!lib.Loaded())
        return t;
    lib.Render("Ready.", folder.Path("warm-library.wav"), true);
    auto const rendering = Clock::now();
    for (size_t i = 0; i < count; ++i)
        lib.Render(Sentence(i), folder.Path("library" + std::to_string(i) + ".wav"), true);
    t.rendering = MillisecondsSince(rendering);
    for (size_t i = 0; i < count; ++i)
        t.audio += Seconds(folder.Path("library" + std::to_string(i) + ".wav"), lib.rate);
    return t;
}

// One espeak-ng process rendering the same sentences, one a line, into one file. Its start-up
// (the same command with an empty text) is taken off. The command pauses longer between
// sentences than a sentence rendered alone ends with, so its speech is longer: the two are
// compared by time a second of speech.
Timing OneProcess(testsupport::TempFolder const& folder, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += Sentence(i) + "\n";
    std::string const list = folder.Write("sentences.txt", text);
    std::string const file = folder.Path("process.wav");
    double const startUp = benchpeer::RunEspeak({"-v", voiceName, "-w", folder.Path("empty.wav"), ""});
    double const all = benchpeer::RunEspeak({"-v", voiceName, "-w", file, "-f", list});
    if (startUp < 0 || all < 0)
        return Timing{-1, 0};
    return Timing{std::max(all - startUp, 0.0), Seconds(file, 22050.0)};
}

struct Series {
    std::vector<double> rendering, audio;
    void Add(Timing const& t)
    {
        rendering.push_back(t.rendering);
        audio.push_back(t.audio);
    }
    double Ms() const { return testsupport::Median(rendering); }
    double Speech() const { return testsupport::Median(audio); }
};

void PrintRatio(char const* what, size_t count, Series const& ours, Series const& peer)
{
    std::printf("%-44s %3zu sentences  ours %8.2f ms (%5.1f s of speech)  peer %8.2f ms (%5.1f s)  "
                "ours/peer %5.2f\n",
                what, count, ours.Ms(), ours.Speech(), peer.Ms(), peer.Speech(), ours.Ms() / peer.Ms());
}

} // namespace

int main()
{
    testsupport::TempFolder folder("speechbench");
    std::printf("speech rendering, medians of %d interleaved rounds\n", rounds);
    for (size_t count : {5, 20, 80}) {
        Series voice, library, objects, libraryFiles;
        Series process;
        bool processRuns = true;
        std::function<void()> const sides[] = {
            [&] { voice.Add(VoiceToSamples(count)); },
            [&] { library.Add(LibraryToSamples(count)); },
            [&] { objects.Add(ObjectsToFiles(folder, count)); },
            [&] { libraryFiles.Add(LibraryToFiles(folder, count)); },
            [&] {
                Timing const p = OneProcess(folder, count);
                processRuns = processRuns && p.rendering >= 0;
                process.Add(p);
            },
        };
        size_t const n = std::size(sides);
        for (int round = 0; round < rounds; ++round)
            for (size_t k = 0; k < n; ++k)
                sides[(k + static_cast<size_t>(round)) % n]();
        PrintRatio("samples at 16 kHz vs libespeak-ng in process", count, voice, library);
        PrintRatio("WAV files vs libespeak-ng, same safe writes", count, objects, libraryFiles);
        if (processRuns) {
            // The speech alone on both sides: rendered into memory against one file written once,
            // unsynced; the synced file a sentence is compared above, with its like.
            double const ours = voice.Ms() / voice.Speech(), peer = process.Ms() / process.Speech();
            std::printf(
                "%-44s %3zu sentences  ours %8.2f ms a second of speech  peer %8.2f ms  ours/peer %5.2f "
                "(%.1f s against %.1f s of speech)\n",
                "samples at 16 kHz vs one espeak-ng process", count, ours, peer, ours / peer, voice.Speech(),
                process.Speech());
        } else
            std::printf("one espeak-ng process: espeak-ng cannot be run\n");
    }
    return 0;
}
