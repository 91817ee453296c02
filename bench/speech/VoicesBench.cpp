// Rendering the character names of a production of 30 characters, with "Stage Directions" and
// "Prompt", as "Done Choosing" does (Speakers::SpeakLineToWav: the speech object renders each
// text to a WAV file, which is then rewritten as 16-bit stereo at 48 kHz), beside libespeak-ng
// called in the same process writing the same texts with the same voice to WAV files: plainly,
// and synced and renamed into place as the program's WAV files are; and the espeak-ng command
// run once per text with "-w". Rounds alternate the sides; the median of each is reported with
// the ratios (ours / peer, goal at most 1.2). Start-up (the speech objects and their voice;
// loading the library) is timed apart and charged to neither; the command's is its own.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "EspeakPeer.h"
#include "app/TessaryApp.h"
#include "framework/testing/HeadlessImp.h"
#include "testsupport/TempFolder.h"
#include "testsupport/ZepText.h"
#include "zeputil/AppConfig.h"

namespace {

char const* const kNames[] = {"Hamlet",
                              "Claudius",
                              "Gertrude",
                              "Polonius",
                              "Ophelia",
                              "Laertes",
                              "Horatio",
                              "Ghost",
                              "Fortinbras",
                              "Rosencrantz",
                              "Guildenstern",
                              "Osric",
                              "Marcellus",
                              "Bernardo",
                              "Francisco",
                              "Reynaldo",
                              "Voltemand",
                              "Cornelius",
                              "First Player",
                              "Second Player",
                              "First Gravedigger",
                              "Second Gravedigger",
                              "Priest",
                              "Captain",
                              "First Sailor",
                              "Messenger",
                              "English Ambassador",
                              "Lady Macbeth",
                              "Lord Chamberlain",
                              "Lucianus",
                              "Stage Directions",
                              "Prompt"};
constexpr char kVoice[] = "English (Great Britain)";
constexpr char kCode[] = "P123456789";
constexpr int kRounds = 7;

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

struct Ours {
    explicit Ours(testsupport::TempFolder& folder)
        : app(new TessaryApp([](ZEP::ProxyApp& owner) { return new ZEP::testing::HeadlessImp(owner); }))
    {
        app->dataFolder = testsupport::ZPath(folder.Root());
        app->appConfig = new ZEP::AppConfig(u"QuilloraVoicesBench", u"QuilloraVoicesBench",
                                            testsupport::ZPath(folder.Root()), false);
        delete app->appConfig->CheckExists(false);
        delete app->appConfig->WriteProfileStr(u"Application", u"EnglishVoice",
                                               u"UK,English (Great Britain)");
        app->productionStore.currentJob =
            std::make_unique<ProductionRecord>(u"Hamlet", u"Hamlet", u"W", u"B");
        app->productionStore.currentJob->ProductionCode = ZEP::FromStdUTF8(kCode);
        std::filesystem::create_directories(folder.Dir() / "Playbacks" / kCode);
        auto const start = Clock::now();
        app->speakers.GetSpeaker(u"English");
        startUp = Ms(start);
    }
    ~Ours() { app->Destroy(); }

    double Render()
    {
        auto const start = Clock::now();
        for (char const* name : kNames)
            delete app->speakers.SpeakLineToWav(ZEP::FromStdUTF8(name), u"English");
        return Ms(start);
    }

    TessaryApp* app;
    double startUp = 0;
};

// The espeak-ng command once per text; negative when it cannot run.
double Command(testsupport::TempFolder& folder)
{
    double all = 0;
    for (char const* name : kNames) {
        double const one = benchpeer::RunEspeak(
            {"-v", kVoice, "-w", folder.Path(std::string("command_") + name + ".wav"), name});
        if (one < 0)
            return -1;
        all += one;
    }
    return all;
}

} // namespace

int main()
{
    testsupport::TempFolder folder("voicesbench");
    std::vector<double> ours, plain, synced, command, oursStart, peerStart;
    for (int round = 0; round < kRounds; ++round) {
        {
            Ours o(folder);
            oursStart.push_back(o.startUp);
            ours.push_back(o.Render());
        }
        benchpeer::EspeakLibrary peer(kVoice);
        if (!peer.Loaded()) {
            std::printf("libespeak-ng cannot be loaded\n");
            return 1;
        }
        peerStart.push_back(peer.startUp);
        for (bool durably : {false, true}) {
            auto const start = Clock::now();
            for (char const* name : kNames)
                peer.Render(name, folder.Path(std::string("peer_") + name + ".wav"), durably);
            (durably ? synced : plain).push_back(Ms(start));
        }
        command.push_back(Command(folder));
    }
    size_t const texts = std::size(kNames);
    std::printf(
        "%zu texts (30 character names, \"Stage Directions\", \"Prompt\") to WAV, median of %d rounds\n",
        texts, kRounds);
    std::printf("%-44s start-up %7.2f ms   rendering %8.2f ms (%.2f ms a text)\n",
                "ours (SpeakLineToWav, 48 kHz stereo)", Median(oursStart), Median(ours),
                Median(ours) / texts);
    std::printf("%-44s start-up %7.2f ms   rendering %8.2f ms (%.2f ms a text)\n",
                "libespeak-ng, plain files", Median(peerStart), Median(plain), Median(plain) / texts);
    std::printf("%-44s start-up %7.2f ms   rendering %8.2f ms (%.2f ms a text)\n",
                "libespeak-ng, files synced", Median(peerStart), Median(synced), Median(synced) / texts);
    std::printf("%-44s                      rendering %8.2f ms (%.2f ms a text)\n",
                "espeak-ng command, once a text", Median(command), Median(command) / texts);
    std::printf("ratio ours / libespeak-ng plain: %.2f (goal at most 1.2)\n", Median(ours) / Median(plain));
    std::printf("ratio ours / libespeak-ng synced as ours are: %.2f\n", Median(ours) / Median(synced));
    if (Median(command) > 0)
        std::printf("ratio ours / espeak-ng command: %.2f\n", Median(ours) / Median(command));
    return 0;
}
