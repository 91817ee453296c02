// Feeds arbitrary text as each of the mix exchange's files at once: the production's mix file,
// nextlines.cfg, a received role recording and a job's playback description. Every wave path
// given out lies in its folder and is named by safe parts, the play lists keep to the scene, and
// no file outside the folders changes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "framework/testing/TestApp.h"
#include "store/ProductionStore.h"
#include "testsupport/FuzzCheck.h"
#include "testsupport/TempFolder.h"
#include "testsupport/ZepText.h"
#include "zeputil/AppConfig.h"
#include "zepxml/XML.h"

namespace {

// This production code names both production folders and is the prefix of every file name in them.
constexpr char kCode[] = "P123456789";
// These files sit outside the production's folders, one of them a nextlines.cfg beside the
// playback folder. Each holds "keep", and OutsideKept compares them after every input.
char const* const kOutside[] = {"outside.wav", "Mixings/outside.wav", "Playbacks/nextlines.cfg"};

struct Folders {
    Folders()
    {
        app.dataFolder = testsupport::ZPath(dir.Root());
        app.appConfig = new ZEP::AppConfig(u"QuilloraMixFilesFuzz", u"QuilloraMixFilesFuzz",
                                           testsupport::ZPath(dir.Root()), false);
        delete app.appConfig->CheckExists(false);
        // Stores the mixer scene and character under Application, matching the scene Open adds and
        // the character used in the calls below.
        for (auto const& [entry, value] :
             {std::pair<char16_t const*, char16_t const*>{u"MixerScene", u"Act 1"},
              {u"MixerCharacter", u"Hamlet"}})
            delete app.appConfig->WriteProfileStr(u"Application", entry, value);
        std::filesystem::create_directories(dir.Dir() / "Mixings" / kCode);
        std::filesystem::create_directories(dir.Dir() / "Playbacks" / kCode);
        for (char const* outside : kOutside)
            testsupport::WriteFile(dir.Path(outside), "keep");
    }

    // The production open, or the job.
    void Open(bool production)
    {
        // The record has the one scene "Act 1". Both current slots are emptied first, so only the
        // production or only the job is open.
        auto record = std::make_unique<ProductionRecord>(u"Hamlet", u"Hamlet", u"W", u"B");
        record->ProductionCode = ZEP::FromStdUTF8(kCode);
        record->Scenes.Add(ZEP::String(u"Act 1"));
        store.currentProduction.reset();
        store.currentJob.reset();
        (production ? store.currentProduction : store.currentJob) = std::move(record);
    }

    bool OutsideKept() const
    {
        for (char const* outside : kOutside)
            if (testsupport::ReadFile(dir.Path(outside)) != "keep")
                return false;
        return true;
    }

    // A wave of folder named code_<safe>_<safe>.wav, or empty.
    bool InFolder(ZEP::String const& path, char const* folder) const
    {
        // An empty path passes, since a step may yield none.
        if (path.IsEmpty())
            return true;
        std::string const wave = ZEP::ToStdUTF8(path);
        // With folder "Mixings" the prefix is "<root>/Mixings/P123456789/P123456789_". A path
        // "…P123456789_a_b.wav" then leaves "a_b" as the rest.
        std::string const prefix = dir.Path(std::string(folder) + "/" + kCode + "/" + kCode + "_");
        if (wave.compare(0, prefix.size(), prefix) != 0 || wave.size() < prefix.size() + 4 ||
            wave.substr(wave.size() - 4) != ".wav")
            return false;
        std::string const rest = wave.substr(prefix.size(), wave.size() - prefix.size() - 4);
        // The cut is at the first underscore, so any later underscores stay in the second part,
        // which must still come through MakeFileSafeName unchanged.
        size_t const cut = rest.find('_');
        if (cut == std::string::npos)
            return false;
        for (std::string const& part : {rest.substr(0, cut), rest.substr(cut + 1)})
            if (ZEP::ToStdUTF8(MakeFileSafeName(ZEP::FromStdUTF8(part))) != part)
                return false;
        return true;
    }

    testsupport::TempFolder dir{"quillora-mixfiles-fuzz"};
    ZEP::testing::TestApp app;
    ZEP::String const noUser;
    ProductionStore store{app, noUser, noUser};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // The fixture is built once, and every input then overwrites the same four files.
    static Folders f;
    ProductionStore& store = f.store;
    std::string const text(reinterpret_cast<char const*>(data), size);
    std::string const mixings = f.dir.Path(std::string("Mixings/") + kCode + "/");
    std::string const mixFile = mixings + kCode + "_mix.xml";
    // Files set aside by an earlier input would give this one's another name.
    std::remove((mixFile + ".damaged").c_str());
    std::remove((mixings + "nextlines.cfg.damaged").c_str());
    // The same text becomes the mix file, nextlines.cfg, the Hamlet role recording and the job's
    // playback description.
    for (std::string const& file : {mixFile, mixings + "nextlines.cfg", mixings + kCode + "_Hamlet.xml",
                                    f.dir.Path(std::string("Playbacks/") + kCode + "/" + kCode + ".xml")})
        testsupport::WriteFile(file, text);

    // The director's side.
    f.Open(true);
    // Dropping any held mix document makes later mix calls work from this input's file.
    store.mix.document.reset();
    store.nextLines.LoadNextLines();
    // A damaged next-lines list is set aside whole.
    std::string const nextLinesAside = mixings + "nextlines.cfg.damaged";
    Check(!std::filesystem::exists(nextLinesAside) || testsupport::ReadFile(nextLinesAside) == text);
    ZEP::String path;
    // Steps 0, forward twice and back once, then takes the current line with GetUnmixedLinePath.
    // Every path given must lie in Mixings or be empty.
    for (int step : {0, 1, 1, -1, 2}) {
        if (step == 2)
            store.nextLines.GetUnmixedLinePath(path);
        else
            store.nextLines.StepUnmixedLine(path, step);
        Check(f.InFolder(path, "Mixings"));
    }
    store.nextLines.UseUnmixedLine();
    Check(store.nextLines.CountUnmixedLines() >= 0);
    // The count taken with an empty scene is also the upper bound for the index sweep below.
    int const mixed = store.mix.CountMixLines(ZEP::String());
    Check(mixed >= 0);
    // The index runs from -1 to the count inclusive, one past each end. A refused index must leave
    // the "untouched" marker in place.
    for (int i = -1; i <= mixed; ++i) {
        path = u"untouched";
        if (store.mix.GetMixLinePath(i, path))
            Check(f.InFolder(path, "Mixings") && !path.IsEmpty());
        else
            Check(path == u"untouched");
    }
    // Decides whether the XML reader alone accepts the mix file, before AppendMixLine can touch
    // it. Reading counts as a success when no error object comes back.
    bool const readable = [&] {
        ZEP::XML mix;
        ZEP::ErrorInfo* error = mix.ReadFile(ZEP::FromStdUTF8(mixFile));
        delete error;
        return !error;
    }();
    // The append may succeed or fail. Its error is only freed, and RemoveMixLine then runs either
    // way.
    ZEP::ErrorInfo* error = store.mix.AppendMixLine(u"Act 1", u"Hamlet", u"1");
    // An unreadable mix file is set aside whole and the mix goes on.
    if (!readable)
        Check(testsupport::ReadFile(mixFile + ".damaged") == text);
    delete error;
    store.mix.RemoveMixLine();
    Check(store.mix.CountMixLines(ZEP::String()) >= 0);

    // The member's side.
    f.Open(false);
    // Dropping the held playback document makes the member's calls read this input's description.
    store.playback.document.reset();
    ZEP::VArray<ZEP::String> characters;
    store.playback.ListPlaybackCharacters(characters);
    for (size_t i = 0; i < characters.Size(); ++i) {
        Check(characters[i] != u"Stage Manager");
        Check(i == 0 || characters[i - 1] < characters[i]);
    }
    // Every cue count is tried with and without the mathetic form. Stage Manager lines are allowed
    // only with zero cues and no mathetic form, and otherwise a non-empty list must end on Hamlet.
    for (int cues : {0, 1, 2})
        for (bool mathetic : {false, true}) {
            PlaybackScript::PlaybackList list;
            store.playback.BuildPlaybackList(list, u"Act 1", u"Hamlet", cues, mathetic);
            for (size_t i = 0; i < list.Size(); ++i) {
                Check(f.InFolder(list[i].second, "Playbacks"));
                Check(cues == 0 && !mathetic ? true : list[i].first != u"Stage Manager");
            }
            if ((cues > 0 || mathetic) && list.Size() > 0)
                Check(list[list.Size() - 1].first == u"Hamlet");
        }
    // Neither side may have written any file outside the production's folders.
    Check(f.OutsideKept());
    return 0;
}
