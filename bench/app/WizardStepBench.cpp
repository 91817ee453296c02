// One step of the production wizard without a screen, on a production of 50 characters, 80
// persons and 40 scenes: the form goes in through the navigation gate, the form queue hands it
// to the wizard, the production file is written and the next page is shown. Steps: "Move Down"
// and "Move Up" of a scene (the file rewritten from the record), "Add Character" (the file
// edited in place; both written through ReplaceFile: a new file beside, synced, renamed over the
// old one) and "Next Name" (no file, only the next page). Beside them, as the peer, the same file
// bytes written as durably (a new file beside, fsync, renamed over the old one; the name is never
// new, so neither side syncs the folder) and the same next page written as a temporary page and
// shown through the same headless interface; the peer replays what our step made, so it runs
// after it. Reports the medians and ours ÷ peer; the goal is a median under 20 ms a step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/TessaryApp.h"
#include "framework/testing/HeadlessImp.h"
#include "testsupport/DurableWrite.h"
#include "testsupport/TempFolder.h"
#include "testsupport/ZepText.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ErrorLog.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times.empty() ? 0.0 : times[times.size() / 2];
}

std::string Encoded(std::string const& text)
{
    std::string out;
    for (char c : text)
        out += c == ' ' ? std::string("%20") : std::string(1, c);
    return out;
}

bool IsWaitPage(std::string const& text) { return text.find("Please wait . . .") != std::string::npos; }

// The application with the wizard's templates, a profile of its own and the production open.
struct Wizard {
    Wizard()
    {
        BuiltInAddresses addresses;
        addresses.serviceHost = u"127.0.0.1:9";
        app.reset(new TessaryApp([](ZEP::ProxyApp& owner) { return new ZEP::testing::HeadlessImp(owner); },
                                 addresses));
        fs::create_directories(folder.Dir() / "Local Web");
        fs::create_directories(folder.Dir() / "ErrLogs");
        ZEP::SetErrLogPath(testsupport::ZPath(folder.Path("ErrLogs")));
        app->dataFolder = testsupport::ZPath(folder.Root());
        app->localWebFolder = testsupport::ZPath(folder.Path("Local Web"));
        for (auto const& entry : fs::directory_iterator(QUILLORA_WEB_DIR)) {
            if (entry.path().extension() == ".htm")
                fs::copy_file(entry.path(), folder.Dir() / "Local Web" / entry.path().filename());
        }
        app->appConfig =
            new ZEP::AppConfig(u"QuilloraWizardBench", ZEP::FromStdUTF8(folder.Dir().filename().string()),
                               testsupport::ZPath(folder.Root()), false);
        delete app->appConfig->CheckExists(false);
        app->OnSetUpCompleted(true);

        ProductionStore& store = app->productionStore;
        store.CreateProduction(u"Bench Play", u"Writer", u"Book");
        for (int i = 0; i < 50; ++i)
            store.AddCharacter(ZEP::FromStdUTF8("Character " + std::to_string(i)));
        for (int i = 0; i < 80; ++i) {
            std::string const n = std::to_string(100 + i);
            store.AddPerson(ZEP::FromStdUTF8("Person " + n), ZEP::FromStdUTF8("person" + n + "@example.org"));
            store.ToggleRole(ZEP::FromStdUTF8("Character " + std::to_string(i % 50)), i);
            store.ToggleRole(ZEP::FromStdUTF8("Character " + std::to_string((i + 7) % 50)), i);
        }
        for (int i = 0; i < 40; ++i)
            store.AddScene(ZEP::FromStdUTF8("Scene " + std::to_string(i)));
    }
    ~Wizard()
    {
        app.release()->Destroy();
        ZEP::SetErrLogPath(ZEP::String());
    }

    ZEP::testing::HeadlessImp& Ui() { return dynamic_cast<ZEP::testing::HeadlessImp&>(*app->imp); }

    // Sends the form and waits for the next page that holds marker; its path, or "".
    std::string Step(std::string const& query, std::string const& marker)
    {
        size_t const from = Ui().ShownTempPages().size();
        Ui().Submit(ZEP::FromStdUTF8(query));
        return Ui().WaitForTempPage(
            [&](std::string const& text) {
                return !IsWaitPage(text) && text.find(marker) != std::string::npos;
            },
            from);
    }

    testsupport::TempFolder folder{"quillora-wizard-bench"};
    std::unique_ptr<TessaryApp> app;
};

Wizard* wizard = nullptr;

struct Figures {
    double ours = 0;
    double peer = 0;
};
Figures moveScene, addCharacter, nextName;

// The peer of a step: the production file's bytes (for a step that writes it) and the page that
// the step showed, written and shown again without the wizard. The file is written as the program
// must write it: a new file beside, synced, renamed over the old one.
double PeerStep(bool writesFile, std::string const& fileBytes, std::string const& pageText)
{
    auto start = Clock::now();
    if (writesFile &&
        !testsupport::DurableWrite(ZEP::ToStdUTF8(wizard->app->productionStore.productionXmlPath), fileBytes))
        return 0;
    ZEP::String name, path;
    delete wizard->app->WriteTempPage(ZEP::FromStdUTF8(pageText), u"tmp", name, path);
    size_t const from = wizard->Ui().ShownTempPages().size();
    wizard->app->ShowTempPage(path);
    wizard->Ui().WaitForTempPage([](std::string const&) { return true; }, from);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <typename MakeStep>
void RunSteps(benchmark::State& state, Figures& figures, bool writesFile, MakeStep makeStep)
{
    std::vector<double> ours, peer;
    int i = 0;
    for (auto _ : state) {
        auto [query, marker] = makeStep(i++);
        auto start = Clock::now();
        std::string shown = wizard->Step(query, marker);
        double const took = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(took);
        ours.push_back(took * 1000.0);
        if (shown.empty()) {
            state.SkipWithError("no page was shown");
            break;
        }
        std::string const file = writesFile
            ? testsupport::ReadFile(ZEP::ToStdUTF8(wizard->app->productionStore.productionXmlPath))
            : std::string();
        double const peerTook = PeerStep(writesFile, file, testsupport::ReadFile(shown));
        if (peerTook <= 0) {
            state.SkipWithError("the peer could not write the production file");
            break;
        }
        peer.push_back(peerTook * 1000.0);
    }
    figures.ours = Median(ours);
    figures.peer = Median(peer);
    state.counters["median_ms"] = figures.ours;
    state.counters["peer_median_ms"] = figures.peer;
}

void BM_MoveScene(benchmark::State& state)
{
    wizard->app->ShowAddScenesPage(-1);
    RunSteps(state, moveScene, true, [](int i) {
        std::string const decision = i % 2 == 0 ? "Move Down" : "Move Up";
        return std::make_pair("http://officereport.htm?src=addscenes.htm&AddedScene=Scene%2020&Decision=" +
                                  Encoded(decision),
                              std::string("<option selected>Scene 20</option>"));
    });
}

void BM_AddCharacter(benchmark::State& state)
{
    RunSteps(state, addCharacter, true, [](int i) {
        std::string const name = "Extra " + std::to_string(1000 + i);
        return std::make_pair("http://addcastandcrew.htm?src=addcharacter.htm&ScriptName=" + Encoded(name) +
                                  "&Decision=Add%20Character",
                              ">" + name + "</option>");
    });
}

void BM_NextName(benchmark::State& state)
{
    RunSteps(state, nextName, false, [](int i) {
        std::string const person = "Person " + std::to_string(100 + i % 79);
        std::string const next = "Person " + std::to_string(101 + i % 79);
        return std::make_pair("http://assignprincipals.htm?src=assignroles.htm&Person=" + Encoded(person) +
                                  "&Decision=Next%20Name",
                              "value=\"" + next + "\"");
    });
}

BENCHMARK(BM_MoveScene)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddCharacter)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NextName)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

void Report(char const* step, Figures const& f)
{
    if (f.peer > 0)
        std::printf("%-14s median %.2f ms (goal under 20 ms); peer %.2f ms; ours/peer %.2f\n", step, f.ours,
                    f.peer, f.ours / f.peer);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    wizard = new Wizard;
    benchmark::RunSpecifiedBenchmarks();
    delete wizard;
    benchmark::Shutdown();
    Report("Move Down/Up", moveScene);
    Report("Add Character", addCharacter);
    Report("Next Name", nextName);
    return 0;
}
