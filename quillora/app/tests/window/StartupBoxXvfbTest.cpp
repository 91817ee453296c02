// The program started under the X server named by DISPLAY (a virtual one under xvfb-run) over a
// user's folder in which one file that the start reads is damaged: cut short or overwritten with
// garbage. Each box the start asks is seen on the screen and answered by a click on its button,
// as a user answers it, and the start goes on to its next page. Screenshots stay in APP_SCREENS.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ServiceUnderX.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WaitUntil.h"
// The X headers come last.
#include "ProgramWindow.h"

namespace fs = std::filesystem;
using windowtest::ProgramWindow;

namespace {

// The file found under folder whose name ends with tail; "" when there is none.
fs::path FileEndingWith(fs::path const& folder, std::string const& tail)
{
    std::error_code error;
    for (auto const& entry : fs::recursive_directory_iterator(folder, error)) {
        std::string const name = entry.path().filename().string();
        if (entry.is_regular_file() && name.size() >= tail.size() &&
            name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
            return entry.path();
    }
    return fs::path();
}

// Whether a file under folder holds exactly bytes.
bool Kept(fs::path const& folder, std::string const& bytes)
{
    std::error_code error;
    for (auto const& entry : fs::recursive_directory_iterator(folder, error))
        if (entry.is_regular_file() && testsupport::ReadFile(entry.path().string()) == bytes)
            return true;
    return false;
}

struct Damage {
    char const* what;
    std::function<std::string(std::string const&)> change;
};

Damage const kCutAtEndLine{"end-line-cut", [](std::string const& whole) {
                               return whole.substr(0, whole.rfind('\n', whole.size() - 2) + 1);
                           }};
Damage const kHalfCut{"half-cut", [](std::string const& whole) { return whole.substr(0, whole.size() / 2); }};
Damage const kGarbage{"garbage", [](std::string const& whole) {
                          std::string bytes = "\x89PNG\r\n\x1a\n";
                          for (size_t i = 0; bytes.size() < whole.size() + 64; ++i)
                              bytes += static_cast<char>((i * 131 + 7) % 251);
                          return bytes;
                      }};

struct StartCase {
    char const* file; // what the user would call it
    // The file in the user's home.
    std::function<fs::path(ProgramWindow const&)> path;
    char const* lastViewed; // "Production" or "Job": what the start opens
    Damage damage;
};

fs::path Store(ProgramWindow const& program)
{
    return program.home / "config/Quillora" / platform::registry::kStoreFileName;
}
fs::path ProductionListFile(ProgramWindow const& program) { return program.Data() / "ProductionNames.cfg"; }
fs::path JobListFile(ProgramWindow const& program) { return program.Data() / "JobNames.cfg"; }
fs::path ProductionFile(ProgramWindow const& program) { return program.Data() / "Hamlet_Production.xml"; }
fs::path JobFile(ProgramWindow const& program) { return FileEndingWith(program.Data(), "_Job.xml"); }
fs::path NextLinesFile(ProgramWindow const& program)
{
    return FileEndingWith(program.Data(), "nextlines.cfg");
}
fs::path MixFileOf(ProgramWindow const& program) { return FileEndingWith(program.Data(), "_mix.xml"); }

class StartUnderX : public windowtest::ServiceUnderX, public ::testing::WithParamInterface<StartCase> {};

std::string CaseName(::testing::TestParamInfo<StartCase> const& info)
{
    std::string name = std::string(info.param.file) + "_" + info.param.damage.what;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

} // namespace

// Every file the start reads, damaged in turn: each box asked is seen, answered by a click on
// its button, and the start goes on to its first page.
TEST_P(StartUnderX, EachBoxOfADamagedFileIsSeenAnsweredByAClickAndTheStartGoesOn)
{
    StartCase const& c = GetParam();
    testsupport::XScreen screen;
    ASSERT_TRUE(screen.Ok());
    testsupport::TempFolder home("quillora start Zoë");
    ProgramWindow program(screen, fs::path(home.Root()) / "Zoë Ærø",
                          std::string("damaged-") + CaseName({c, 0}));

    // The user's folder as the program leaves it: Hamlet directed, committed, a line mixed and a
    // place in the mixer; the actor's job of Hamlet accepted beside it.
    std::string const data = program.Data().string();
    ASSERT_NE(CommitHamlet(data,
                           [](ProductionStore& store) {
                               store.editing.ToggleRole(u"Ophelia", 0);
                               store.editing.AddScene(u"Act 1");
                           }),
              "");
    ASSERT_TRUE(AcceptFirstInvitation(data));
    {
        apptest::ServiceUser director(*service, data, kDirector, kDirectorDevice);
        ProductionStore& store = director.t.app->productionStore;
        ASSERT_EQ(testsupport::ErrorText(store.OpenProduction(u"Hamlet")), "");
        ZEP::String mixings;
        store.GetMixingsFolder(mixings);
        fs::create_directories(ZEP::ToStdUTF8(mixings));
        store.nextLines.SaveNextLine(u"Act 1", u"Hamlet", 1);
        ASSERT_EQ(testsupport::ErrorText(store.mix.AppendMixLine(u"Act 1", u"Hamlet", u"1")), "");
    }
    testsupport::WriteFile((program.home / "devices.cfg").string(),
                           "[capture Mic]\nafter = noise\n[playback Speakers]\n");
    windowtest::ProgramSettings settings =
        windowtest::FirstRunDone(service->Host(), kDirector, kDirectorDevice, "Zoë Ærø");
    for (auto const& [entry, value] :
         std::vector<std::pair<char16_t const*, std::string>>{{u"LastViewed", c.lastViewed},
                                                              {u"OriginalProduction", "Hamlet"},
                                                              {u"Job", "Hamlet"},
                                                              {u"RecordingScript", "no"},
                                                              {u"JustInstalled", "no"},
                                                              {u"PlayerScene", "Acte 1, scène 2 (la salle)"},
                                                              {u"AudioInputDevice", "Mic"}})
        settings.emplace_back(u"Application", entry, value);
    program.Set(settings);
    ASSERT_FALSE(HasFatalFailure());

    fs::path const file = c.path(program);
    ASSERT_FALSE(file.empty()) << c.file << " was not made";
    std::string const whole = testsupport::ReadFile(file.string());
    ASSERT_GT(whole.size(), 20u) << file;
    std::string const damaged = c.damage.change(whole);
    ASSERT_NE(damaged, whole);
    testsupport::WriteFile(file.string(), damaged);

    ASSERT_TRUE(program.Start(program.home / "devices.cfg")) << "no window";
    // Boxes, each answered by its button, until the start's first page: the start page, or the
    // language page of a first run when the settings that were lost held the first run's end.
    std::vector<std::string> boxes;
    bool onward = false;
    for (int asked = 0; asked < 6; ++asked) {
        bool box = false;
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] {
                box = program.NewPageShown("askbox_placeholder");
                onward = onward || program.InstalledPageShown("start_English.htm") ||
                    program.NewPageShown("value=\"Nederlands\"");
                return box || onward;
            },
            ProgramWindow::kStep))
            << "neither a box nor the start's first page; error log:\n"
            << program.ErrorLog();
        if (!box)
            break;
        ASSERT_TRUE(program.WaitForPage("askbox_placeholder", "box-" + std::to_string(asked + 1)));
        boxes.push_back(program.page);
        program.Click("OK");
        ASSERT_FALSE(HasFailure());
    }
    EXPECT_TRUE(onward) << "the start did not go on after " << boxes.size() << " boxes";
    testsupport::Screenshot(program.Screenshot("next"));

    // The damaged file is told by its name, and kept.
    bool named = false;
    for (std::string const& box : boxes)
        named = named || box.find(file.string()) != std::string::npos;
    EXPECT_TRUE(named) << "no box named " << file << " among " << boxes.size() << " boxes"
                       << (boxes.empty() ? std::string() : ":\n" + boxes.front());
    EXPECT_TRUE(Kept(program.home, damaged)) << "the damaged " << c.file << " is lost";
    EXPECT_TRUE(program.Close());
    EXPECT_EQ(program.exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(
    EveryFileOfTheStart, StartUnderX,
    ::testing::Values(StartCase{"settings store", Store, "Production", kCutAtEndLine},
                      StartCase{"settings store", Store, "Production", kHalfCut},
                      StartCase{"settings store", Store, "Production", kGarbage},
                      StartCase{"production list", ProductionListFile, "Production", kHalfCut},
                      StartCase{"production list", ProductionListFile, "Production", kGarbage},
                      StartCase{"job list", JobListFile, "Job", kHalfCut},
                      StartCase{"job list", JobListFile, "Job", kGarbage},
                      StartCase{"production file", ProductionFile, "Production", kHalfCut},
                      StartCase{"production file", ProductionFile, "Production", kGarbage},
                      StartCase{"job file", JobFile, "Job", kHalfCut},
                      StartCase{"job file", JobFile, "Job", kGarbage},
                      StartCase{"next lines", NextLinesFile, "Production", kHalfCut},
                      StartCase{"next lines", NextLinesFile, "Production", kGarbage},
                      StartCase{"mix file", MixFileOf, "Production", kHalfCut},
                      StartCase{"mix file", MixFileOf, "Production", kGarbage}),
    CaseName);
