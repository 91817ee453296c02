// One step of the production wizard without a screen, on productions of 80, 400 and 2,000
// persons (5/8 as many characters, half as many scenes): the form goes in through the navigation
// gate, the form queue hands it to the wizard, the production file is written and the next page
// is shown. Steps: "Move Down" and "Move Up" of a scene (the file rewritten from the record), "Add
// Character" (the file edited in place; both written through ReplaceFile: a new file beside,
// synced, renamed over the old one) and "Next Name" (no file, only the next page). The peer
// replays a step of ours: the same file bytes written as durably (a new file beside, fsync,
// renamed over the old one; the name is never new, so neither side syncs the folder) and the same
// next page written as a temporary page and shown through the same headless interface. The sides
// take turns going first: the peer going first replays our step before (the file's bytes are then
// those already on disc). Prints ours ÷ peer, medians of 40 steps each; the goal is a median under
// 20 ms a step at 80 persons.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/TessaryApp.h"
#include "framework/testing/HeadlessImp.h"
#include "testsupport/BenchRounds.h"
#include "testsupport/DurableWrite.h"
#include "testsupport/TempFolder.h"
#include "testsupport/ZepText.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ErrorLog.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFirstPerson = 10000;
constexpr int kSteps = 40;

std::string CharacterName(int i) { return "Character " + std::to_string(i); }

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
    explicit Wizard(int persons)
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

        // The production built in its record and written once.
        ProductionStore& store = app->productionStore;
        store.CreateProduction(u"Bench Play", u"Writer", u"Book");
        ProductionRecord& record = *store.currentProduction;
        int const characters = persons * 5 / 8, scenes = persons / 2;
        for (int i = 0; i < characters; ++i)
            record.Characters.AddWithSort(ZEP::FromStdUTF8(CharacterName(i)));
        for (int i = 0; i < persons; ++i) {
            std::string const n = std::to_string(kFirstPerson + i);
            PersonnelEntry& person = record.AddPerson(ZEP::FromStdUTF8("Person " + n),
                                                      ZEP::FromStdUTF8("person" + n + "@example.org"));
            person.SetActingRole(ZEP::FromStdUTF8(CharacterName(i % characters)), false, false);
            person.SetActingRole(ZEP::FromStdUTF8(CharacterName((i + 7) % characters)), false, false);
        }
        for (int i = 0; i < scenes; ++i)
            record.AppendScene(ZEP::FromStdUTF8("Scene " + std::to_string(i)));
        ZEP::ErrorInfo* error = store.WriteProductionXml();
        made = error == nullptr;
        delete error;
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
    bool made = false;
};

// The peer of a step: the production file's bytes (for a step that writes it) and the page that
// the step showed, written and shown again without the wizard; its time, or 0 when the file could
// not be written.
double PeerStep(Wizard& wizard, bool writesFile, std::string const& fileBytes, std::string const& pageText)
{
    bool written = true;
    double const took = testsupport::WallSeconds([&] {
        if (writesFile)
            written = testsupport::DurableWrite(ZEP::ToStdUTF8(wizard.app->productionStore.productionXmlPath),
                                                fileBytes);
        ZEP::String name, path;
        delete wizard.app->WriteTempPage(ZEP::FromStdUTF8(pageText), u"tmp", name, path);
        size_t const from = wizard.Ui().ShownTempPages().size();
        wizard.app->ShowTempPage(path);
        wizard.Ui().WaitForTempPage([](std::string const&) { return true; }, from);
    });
    return written ? took : 0;
}

using MakeStep = std::pair<std::string, std::string> (*)(int step, int persons);

// Runs the steps, ours and the peer's replay taking turns going first; false when one failed.
bool RunSteps(Wizard& wizard, int persons, char const* what, bool writesFile, MakeStep makeStep)
{
    std::vector<double> ours, peer;
    std::string file, page; // what our last step made
    for (int i = 0; i < kSteps; ++i) {
        bool const peerFirst = i % 2 == 1;
        if (peerFirst)
            peer.push_back(PeerStep(wizard, writesFile, file, page));
        auto const [query, marker] = makeStep(i, persons);
        std::string shown;
        ours.push_back(testsupport::WallSeconds(
            [&, query = query, marker = marker] { shown = wizard.Step(query, marker); }));
        if (shown.empty())
            return false;
        file = writesFile
            ? testsupport::ReadFile(ZEP::ToStdUTF8(wizard.app->productionStore.productionXmlPath))
            : std::string();
        page = testsupport::ReadFile(shown);
        if (!peerFirst)
            peer.push_back(PeerStep(wizard, writesFile, file, page));
        if (peer.back() <= 0)
            return false;
    }
    char size[32];
    std::snprintf(size, sizeof size, "%d persons", persons);
    testsupport::PrintRatio(what, size, {testsupport::Median(ours), testsupport::Median(peer)}, kSteps);
    return true;
}

std::pair<std::string, std::string> MoveScene(int i, int)
{
    std::string const decision = i % 2 == 0 ? "Move Down" : "Move Up";
    return {"http://officereport.htm?src=addscenes.htm&AddedScene=Scene%2020&Decision=" + Encoded(decision),
            "<option selected>Scene 20</option>"};
}

std::pair<std::string, std::string> AddCharacter(int i, int)
{
    std::string const name = "Extra " + std::to_string(1000 + i);
    return {"http://addcastandcrew.htm?src=addcharacter.htm&ScriptName=" + Encoded(name) +
                "&Decision=Add%20Character",
            ">" + name + "</option>"};
}

std::pair<std::string, std::string> NextName(int i, int persons)
{
    std::string const person = "Person " + std::to_string(kFirstPerson + i % (persons - 1));
    std::string const next = "Person " + std::to_string(kFirstPerson + 1 + i % (persons - 1));
    return {"http://assignprincipals.htm?src=assignroles.htm&Person=" + Encoded(person) +
                "&Decision=Next%20Name",
            "value=\"" + next + "\""};
}

} // namespace

int main()
{
    std::printf(
        "production wizard steps; ours / peer, medians of %d steps each, the side going first alternating\n",
        kSteps);
    for (int persons : {80, 400, 2000}) {
        Wizard wizard(persons);
        wizard.app->editingPages.ShowAddScenesPage(-1);
        if (!wizard.made || !RunSteps(wizard, persons, "Move Down/Up: ours vs replay", true, MoveScene) ||
            !RunSteps(wizard, persons, "Add Character: ours vs replay", true, AddCharacter) ||
            !RunSteps(wizard, persons, "Next Name: ours vs replay", false, NextName)) {
            std::fprintf(stderr, "a step failed at %d persons\n", persons);
            return 1;
        }
    }
    return 0;
}
