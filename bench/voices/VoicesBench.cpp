// Rendering the character names of a production of 30 characters, with "Stage Directions" and
// "Prompt", as "Done Choosing" does (Speakers::SpeakLineToWav: the speech object renders each
// text to a WAV file, which is then rewritten as 16-bit stereo at 48 kHz), beside libespeak-ng
// called in the same process writing the same texts with the same voice to WAV files: plainly,
// and synced and renamed into place as the program's WAV files are. Rounds alternate the sides;
// the median of each is reported with the ratio (ours / peer, goal at most 1.2). Start-up (the
// speech objects and their voice; loading the library) is timed apart and charged to neither.
#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/TessaryApp.h"
#include "framework/testing/HeadlessImp.h"
#include "testsupport/TempFolder.h"
#include "testsupport/ZepText.h"
#include "zeputil/AppConfig.h"

namespace {

// Thirty character names plus the two fixed texts, 32 in all; both sides render this same list, in
// this order, on every pass.
char const* const kNames[] = {
    "Hamlet",      "Claudius",   "Gertrude",     "Polonius",      "Ophelia",          "Laertes",
    "Horatio",     "Ghost",      "Fortinbras",   "Rosencrantz",   "Guildenstern",     "Osric",
    "Marcellus",   "Bernardo",   "Francisco",    "Reynaldo",      "Voltemand",        "Cornelius",
    "First Player", "Second Player", "First Gravedigger", "Second Gravedigger", "Priest", "Captain",
    "First Sailor", "Messenger", "English Ambassador", "Lady Macbeth", "Lord Chamberlain", "Lucianus",
    "Stage Directions", "Prompt"};
// The espeak-ng voice name given to the peer; Ours names its voice through the profile entry its
// constructor writes.
constexpr char kVoice[] = "English (Great Britain)";
constexpr char kCode[] = "P123456789";
// An odd count of rounds, so Median takes the fourth of the seven sorted times.
constexpr int kRounds = 7;

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

// Takes the vector by value so sorting leaves the caller's times in round order; with seven values
// it returns index 3, and 0 when there are none.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Builds a headless program instance rooted in the temporary folder; a new one is made every
// round, so its speech start-up is paid and measured each round before Destroy tears it down.
struct Ours {
    explicit Ours(testsupport::TempFolder& folder)
        : app(new TessaryApp([](ZEP::ProxyApp& owner) { return new ZEP::testing::HeadlessImp(owner); }))
    {
        app->dataFolder = testsupport::ZPath(folder.Root());
        app->appConfig =
            new ZEP::AppConfig(u"QuilloraVoicesBench", u"QuilloraVoicesBench", testsupport::ZPath(folder.Root()), false);
        delete app->appConfig->CheckExists(false);
        delete app->appConfig->WriteProfileStr(u"Application", u"EnglishVoice", u"UK,English (Great Britain)");
        app->productionStore.currentJob = std::make_unique<ProductionRecord>(u"Hamlet", u"Hamlet", u"W", u"B");
        app->productionStore.currentJob->ProductionCode = ZEP::FromStdUTF8(kCode);
        // The playback folder named by the production code is made here, outside any timed span.
        std::filesystem::create_directories(folder.Dir() / "Playbacks" / kCode);
        // Only this first request for the English speaker counts as start-up; it is kept apart
        // from rendering.
        auto const start = Clock::now();
        app->speakers.GetSpeaker(u"English");
        startUp = Ms(start);
    }
    ~Ours() { app->Destroy(); }

    // Times one pass of all 32 texts through SpeakLineToWav.
    double Render()
    {
        auto const start = Clock::now();
        for (char const* name : kNames)
            app->speakers.SpeakLineToWav(ZEP::FromStdUTF8(name), u"English");
        return Ms(start);
    }

    TessaryApp* app;
    double startUp = 0;
};

// Synthesis callback: each event carries the vector that was passed to espeak_Synth as user data,
// and each chunk of samples is appended to it. A null or empty chunk adds nothing, and returning 0
// lets synthesis go on.
int Collect(short* wav, int count, espeak_EVENT* events)
{
    auto* samples = static_cast<std::vector<short>*>(events->user_data);
    if (wav && count > 0)
        samples->insert(samples->end(), wav, wav + count);
    return 0;
}

// Writes a 44-byte RIFF header and then the raw samples. When durably is set, the bytes go to the
// path plus .tmp, are flushed and data-synced, and are then renamed over the path.
void WriteWav(std::string const& path, std::vector<short> const& samples, unsigned rate, bool durably)
{
    auto const le32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s += char(v >> (8 * i));
    };
    // Two bytes per 16-bit sample: 1,000 samples give a data chunk of 2,000 bytes and a RIFF size
    // of 2,036.
    uint32_t const bytes = uint32_t(samples.size() * 2);
    std::string header = "RIFF";
    le32(header, 36 + bytes);
    header += "WAVEfmt ";
    le32(header, 16);
    // Format 1 (PCM) sits in the low half and one channel in the high half; the byte rate of
    // rate×2, block align 2 and 16 bits follow, all describing mono 16-bit audio.
    le32(header, 1 | (1u << 16));
    le32(header, rate);
    le32(header, rate * 2);
    le32(header, 2 | (16u << 16));
    header += "data";
    le32(header, bytes);
    std::string const target = durably ? path + ".tmp" : path;
    FILE* out = std::fopen(target.c_str(), "wb");
    if (!out)
        return;
    std::fwrite(header.data(), 1, header.size(), out);
    std::fwrite(samples.data(), 1, bytes, out);
    // The stdio buffer must reach the kernel before fdatasync runs, or the sync would miss the
    // unflushed tail.
    std::fflush(out);
    if (durably)
        ::fdatasync(::fileno(out));
    std::fclose(out);
    if (durably)
        std::rename(target.c_str(), path.c_str());
}

// Loads libespeak-ng at run time and binds five entry points by name; if the load fails, handle
// stays null, and main checks that before any pointer is used.
struct Peer {
    Peer()
    {
        auto const start = Clock::now();
        handle = ::dlopen("libespeak-ng.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return;
        Bind("espeak_Initialize", initialize);
        Bind("espeak_Terminate", terminate);
        Bind("espeak_SetVoiceByName", setVoice);
        Bind("espeak_SetSynthCallback", setCallback);
        Bind("espeak_Synth", synth);
        // With synchronous output, espeak_Synth returns only after every callback has run; the
        // return value is the sample rate in Hz, later written into each WAV header.
        rate = initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        setVoice(kVoice);
        setCallback(Collect);
        startUp = Ms(start);
    }
    ~Peer()
    {
        if (handle) {
            terminate();
            ::dlclose(handle);
        }
    }
    template <class F> void Bind(char const* name, F& f) { f = reinterpret_cast<F>(::dlsym(handle, name)); }

    double Render(testsupport::TempFolder& folder, bool durably)
    {
        auto const start = Clock::now();
        std::vector<short> samples;
        for (char const* name : kNames) {
            samples.clear();
            std::string const text = name;
            // The length counts the terminating null, and &samples reaches Collect as the events'
            // user data, so after the call the vector holds the whole text's audio.
            synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &samples);
            WriteWav(folder.Path(std::string("peer_") + name + ".wav"), samples, unsigned(rate), durably);
        }
        return Ms(start);
    }

    void* handle = nullptr;
    decltype(&espeak_Initialize) initialize = nullptr;
    decltype(&espeak_Terminate) terminate = nullptr;
    decltype(&espeak_SetVoiceByName) setVoice = nullptr;
    decltype(&espeak_SetSynthCallback) setCallback = nullptr;
    decltype(&espeak_Synth) synth = nullptr;
    int rate = 0;
    double startUp = 0;
};

} // namespace

int main()
{
    testsupport::TempFolder folder("voicesbench");
    std::vector<double> ours, plain, synced, oursStart, peerStart;
    // Each round builds and destroys a fresh Ours before the library is loaded for the peer, then
    // renders the peer both plainly and synced, overwriting the same peer files.
    for (int round = 0; round < kRounds; ++round) {
        {
            Ours o(folder);
            oursStart.push_back(o.startUp);
            ours.push_back(o.Render());
        }
        Peer p;
        if (!p.handle) {
            std::printf("libespeak-ng cannot be loaded\n");
            return 1;
        }
        peerStart.push_back(p.startUp);
        plain.push_back(p.Render(folder, false));
        synced.push_back(p.Render(folder, true));
    }
    size_t const texts = std::size(kNames);
    std::printf("%zu texts (30 character names, \"Stage Directions\", \"Prompt\") to WAV, median of %d rounds\n",
                texts, kRounds);
    std::printf("%-44s start-up %7.2f ms   rendering %8.2f ms (%.2f ms a text)\n",
                "ours (SpeakLineToWav, 48 kHz stereo)", Median(oursStart), Median(ours), Median(ours) / texts);
    std::printf("%-44s start-up %7.2f ms   rendering %8.2f ms (%.2f ms a text)\n", "libespeak-ng, plain files",
                Median(peerStart), Median(plain), Median(plain) / texts);
    std::printf("%-44s start-up %7.2f ms   rendering %8.2f ms (%.2f ms a text)\n", "libespeak-ng, files synced",
                Median(peerStart), Median(synced), Median(synced) / texts);
    std::printf("ratio ours / libespeak-ng plain: %.2f (goal at most 1.2)\n", Median(ours) / Median(plain));
    std::printf("ratio ours / libespeak-ng synced as ours are: %.2f\n", Median(ours) / Median(synced));
    return 0;
}
