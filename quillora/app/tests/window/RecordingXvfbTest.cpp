// The recording page of the program Quillora on the X server named by DISPLAY, in each of its
// six languages (a test each, run by ctest one beside the other), by clicks: Ann walks the first
// run in her language, opens her job from the list, chooses
// the scene and the character in their lists on the Audio tab, "Begin Recording" starts the takes
// and becomes "Pause", "Pause" stops them and brings "Begin Recording" back, and the window
// closes; in a second start the recording is stopped by switching the mode to checking the
// lines, the take kept, and the window closes again. The production's commit and Ann's
// acceptance are prepared headless. Screenshots stay in APP_SCREENS.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "SpokenDevices.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WaitUntil.h"
// The X headers come last.
#include "RoadUnderX.h"

namespace fs = std::filesystem;
using windowtest::ProgramWindow;

namespace {

// The tag of the page's "Begin Recording" button up to its label's opening quote.
constexpr char kBeginTag[] =
    "id=\"begin\" class=\"standardbutton\" type=\"submit\" name=\"Decision\" value=\"";

// The label of the button as the installed page of that language writes it.
std::string InstalledBeginLabel(ProgramWindow const& program, std::string const& language)
{
    std::string const page =
        testsupport::ReadFile((program.LocalWeb() / ("line_record_" + language + ".htm")).string());
    size_t const at = page.find(kBeginTag);
    if (at == std::string::npos)
        return "(no begin button)";
    size_t const from = at + std::string(kBeginTag).size();
    return page.substr(from, page.find('"', from) - from);
}

// The takes recorded below folder, by name.
std::vector<fs::path> Takes(fs::path const& folder)
{
    std::vector<fs::path> found;
    std::error_code error;
    for (auto const& entry : fs::recursive_directory_iterator(folder, error))
        if (entry.path().extension() == ".wav" && fs::file_size(entry.path(), error) > 44)
            found.push_back(entry.path());
    return found;
}

// One language a test: each starts the program of its own.
struct Language {
    char const* name;
    char const* pause; // the label that takes the place of "Begin Recording"
};

class RecordingUnderX : public windowtest::RoadUnderX, public ::testing::WithParamInterface<Language> {
protected:
    // Ann's program started over the device file, from its start page to the Office page.
    void StartToOffice(ProgramWindow& ann, fs::path const& devices, std::string const& shot)
    {
        ASSERT_TRUE(ann.Start(devices)) << "no window";
        ASSERT_TRUE(
            ann.WaitForInstalledPage("start_" + std::string(GetParam().name) + ".htm", shot + "-start"));
        ann.ClickButton(0);
        ASSERT_TRUE(ann.WaitForPage("name=\"helpscreen\" value=\"7\"", shot + "-office", false));
    }
    // "Begin Recording" clicked on the record page shown: the button reads Pause and the bell
    // rings through the speakers of the device file of that stem.
    void Begin(ProgramWindow& ann, std::string const& stem, std::string const& shot)
    {
        ann.ClickButton(0);
        ASSERT_TRUE(ann.WaitForPage(kBeginTag + std::string(GetParam().pause) + "\"", shot));
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] { return windowtest::SpeakerRuns(ann.home / "out", stem) > 0; }, ProgramWindow::kStep))
            << "no bell";
    }
};

TEST_P(RecordingUnderX, BeginPauseAndStop)
{
    std::string const language = GetParam().name;
    testsupport::TempFolder folder("quillora-recording");
    fs::path const home = fs::path(folder.Root()) / "ann";
    testsupport::XScreen screen;
    ASSERT_TRUE(screen.Ok());
    ProgramWindow ann(screen, home, "recording-" + language);
    ASSERT_NE(CommitHamlet((fs::path(folder.Root()) / "director").string(),
                           [](ProductionStore& store) { store.editing.AddScene(u"Act 1"); }),
              "");
    ASSERT_TRUE(AcceptFirstInvitation(ann.Data().string()));

    // ---- Pause, with a quiet microphone: the bell rings again after a while without a take.
    fs::path const pause = windowtest::SpokenDevices(home, "pause", {}, "silence");
    // Only the service and the simulated devices set: the first run is hers.
    ann.Set({{u"Application", u"Service Host", service->Host()},
             {u"Application", u"AudioInputDevice", "Mic"},
             {u"Application", u"AudioOutputDevice", "Speakers"}});
    ASSERT_TRUE(ann.Start(pause)) << "no window";
    ASSERT_NO_FATAL_FAILURE(WalkFirstRun(ann, language, kActor, "Ann Lévesque"));
    ASSERT_NO_FATAL_FAILURE(OpenJob(ann, language, "Hamlet", "1"));
    // The Audio tab: the scene and the character chosen in their lists, then the record page.
    ann.Tab(0);
    ASSERT_TRUE(ann.WaitForPage("name=\"helpscreen\" value=\"8\"", "2-choose", false));
    ASSERT_TRUE(ann.Choose("scene_selector", "Act 1"));
    ASSERT_TRUE(ann.Choose("character_selector", "Hamlet"));
    ann.Click(ann.controls.back());
    ASSERT_TRUE(ann.WaitForPage("name=\"helpscreen\" value=\"9\"", "3-record"));
    std::string const begin = InstalledBeginLabel(ann, language);
    EXPECT_NE(ann.page.find(kBeginTag + begin + "\""), std::string::npos) << ann.page;
    ASSERT_NO_FATAL_FAILURE(Begin(ann, "pause", "4-recording"));
    // Pause: Begin Recording again; then the window closes, nothing held back.
    ann.ClickButton(0);
    ASSERT_TRUE(ann.WaitForPage(kBeginTag + begin + "\"", "5-paused"));
    ASSERT_TRUE(ann.Close()) << "the program did not end after Pause";

    // ---- Stop, with a microphone that speaks a line at each of its first three starts (a start
    // lost to a loaded machine leaves more): the mode switched to checking the lines ends the
    // recording and keeps the takes. The record page comes back as it was left.
    fs::path const takes = ann.Data() / "Recordings";
    std::vector<float> const line = apptest::Spoken();
    ASSERT_NO_FATAL_FAILURE(
        StartToOffice(ann, windowtest::SpokenDevices(home, "stop", {line, line, line}, "silence"), "6"));
    ann.Tab(0);
    ASSERT_TRUE(ann.WaitForPage("name=\"helpscreen\" value=\"9\"", "7-record"));
    ASSERT_NO_FATAL_FAILURE(Begin(ann, "stop", "8-recording"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !Takes(takes).empty(); }, ProgramWindow::kStep))
        << "no take after " << windowtest::SpeakerRuns(home / "out", "stop") << " speaker runs; error log:\n"
        << ann.ErrorLog();
    // "Check and edit lines": the fifth line of the form, after the two buttons, the word for
    // the mode and "Record lines".
    ann.ClickFormLine(4);
    ASSERT_TRUE(ann.WaitForPage("name=\"helpscreen\" value=\"10\"", "9-stopped", false));
    EXPECT_FALSE(Takes(takes).empty());
    ASSERT_TRUE(ann.Close()) << "the program did not end after Stop";
}

INSTANTIATE_TEST_SUITE_P(Languages, RecordingUnderX,
                         ::testing::Values(Language{"English", "Pause"}, Language{"Dutch", "Pauze"},
                                           Language{"French", "Pause"}, Language{"German", "Pause"},
                                           Language{"Italian", "Pausa"}, Language{"Spanish", "Pausa"}),
                         [](::testing::TestParamInfo<Language> const& info) {
                             return std::string(info.param.name);
                         });

} // namespace
