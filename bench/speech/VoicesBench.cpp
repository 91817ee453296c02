// The voices "Done Choosing" writes for a production of 10, 30 and 100 characters, with "Stage
// Directions" and "Prompt" (12, 32 and 102 texts), in interleaved rounds, the side that goes first
// turning each round; the median of each side and ours ÷ peer (goal at most 1.5).
//  - ours: Speakers::SpeakLineToWav, the speech object rendering each text into memory at 48 kHz
//    and the file written once as 16-bit stereo at 48 kHz with ReplaceFile (a new file beside the
//    target, synced, renamed over it, the folder synced);
//  - peer: libespeak-ng in the same process synthesising the same text with the same voice at its
//    22,050 Hz, libsoxr (one call, high quality) converting the samples to 48 kHz, each sample
//    written to both channels, the 16-bit stereo WAV written to a new file beside the target,
//    fsync, renamed over it, the folder synced.
// Each side writes the same number of new files in the same format: the files of the round before
// are removed first. Start-up (the application object and its speech object; loading the
// library) and a first short word on each side are outside the timing and charged to neither.
#include <soxr.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "EspeakPeer.h"
#include "app/TessaryApp.h"
#include "framework/testing/HeadlessImp.h"
#include "testsupport/BenchRounds.h"
#include "testsupport/TempFolder.h"
#include "testsupport/ZepText.h"
#include "zeputil/AppConfig.h"

namespace {

char const* const kCast[] = {"Hamlet",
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
                             "Lucianus"};
constexpr char kVoice[] = "English (Great Britain)";
constexpr char kCode[] = "P123456789";
constexpr int kRounds = 7;

// The texts of a production of that many characters, then the two stage words.
std::vector<std::string> Texts(size_t characters)
{
    std::vector<std::string> texts;
    for (size_t i = 0; i < characters; ++i)
        texts.push_back(i < std::size(kCast) ? kCast[i]
                                             : "Citizen " + std::to_string(i - std::size(kCast) + 1));
    texts.push_back("Stage Directions");
    texts.push_back("Prompt");
    return texts;
}

void Empty(std::filesystem::path const& folder)
{
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
}

struct Ours {
    explicit Ours(testsupport::TempFolder& folder)
        : app(new TessaryApp([](ZEP::ProxyApp& owner) { return new ZEP::testing::HeadlessImp(owner); }))
        , playbacks(folder.Dir() / "Playbacks" / kCode)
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
        Empty(playbacks);
        delete app->speakers.SpeakLineToWav(u"Ready", u"English");
        Empty(playbacks);
    }
    ~Ours() { app->Destroy(); }
    Ours(Ours const&) = delete;
    Ours& operator=(Ours const&) = delete;

    void Render(std::vector<std::string> const& texts)
    {
        for (std::string const& text : texts)
            delete app->speakers.SpeakLineToWav(ZEP::FromStdUTF8(text), u"English");
    }

    TessaryApp* app;
    std::filesystem::path playbacks;
};

struct Peer {
    explicit Peer(testsupport::TempFolder& folder)
        : library(kVoice)
        , folder(folder.Dir() / "peer")
    {
        Empty(this->folder);
        library.Synthesise("Ready");
    }

    void Render(std::vector<std::string> const& texts)
    {
        soxr_io_spec_t const io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
        soxr_quality_spec_t const quality = soxr_quality_spec(SOXR_HQ, 0);
        for (std::string const& text : texts) {
            std::vector<short> const& spoken = library.Synthesise(text);
            mono.resize(spoken.size() * 48000 / size_t(library.rate) + 1);
            size_t made = 0;
            soxr_oneshot(library.rate, 48000, 1, spoken.data(), spoken.size(), nullptr, mono.data(),
                         mono.size(), &made, &io, &quality, nullptr);
            stereo.resize(made * 2);
            for (size_t i = 0; i < made; ++i)
                stereo[2 * i] = stereo[2 * i + 1] = mono[i];
            benchpeer::WriteWav((folder / (text + ".wav")).string(), stereo, 48000, true, 2);
        }
    }

    benchpeer::EspeakLibrary library;
    std::filesystem::path folder;
    std::vector<short> mono, stereo;
};

} // namespace

int main()
{
    testsupport::TempFolder folder("voicesbench");
    std::printf("voices of a production written as 16-bit stereo at 48 kHz, new files synced and renamed\n");
    for (size_t characters : {10, 30, 100}) {
        std::vector<std::string> const texts = Texts(characters);
        std::vector<double> ours, peer;
        for (int round = 0; round < kRounds; ++round) {
            for (int side = 0; side < 2; ++side) {
                if ((side == 0) == (round % 2 == 0)) {
                    Ours o(folder);
                    ours.push_back(testsupport::WallSeconds([&] { o.Render(texts); }));
                } else {
                    Peer p(folder);
                    if (!p.library.Loaded()) {
                        std::printf("libespeak-ng cannot be loaded\n");
                        return 1;
                    }
                    peer.push_back(testsupport::WallSeconds([&] { p.Render(texts); }));
                }
            }
        }
        testsupport::RoundMedians const m{testsupport::Median(ours), testsupport::Median(peer)};
        std::string const size = std::to_string(texts.size()) + " texts";
        testsupport::PrintRatio("SpeakLineToWav / libespeak-ng + libsoxr", size.c_str(), m, kRounds);
        std::printf("%-40s %-14s ours %8.3f ms a text  peer %8.3f ms a text\n", "", "",
                    m.ours * 1000 / texts.size(), m.peer * 1000 / texts.size());
    }
    std::printf("goal: ours / peer at most 1.5\n");
    return 0;
}
