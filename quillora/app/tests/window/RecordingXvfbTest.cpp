// The recording page of the program Quillora on the X server named by DISPLAY, in each of its
// six languages (a test each, run by ctest one beside the other), by clicks: the actor's job opens on it from
// the Audio tab, "Begin Recording" starts the takes and becomes "Pause", "Pause" stops them and brings "Begin
// Recording" back, and the window then closes. The job is prepared headless. Screenshots stay in APP_SCREENS.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ServiceUnderX.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WaitUntil.h"
// The X headers come last.
#include "ProgramWindow.h"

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

// One language a test: each starts the program of its own.
struct Language {
    char const* name;
    char const* pause; // the label that takes the place of "Begin Recording"
};

class RecordingUnderX : public windowtest::ServiceUnderX, public ::testing::WithParamInterface<Language> {};

TEST_P(RecordingUnderX, BeginPauseAndStop)
{
    std::string const language = GetParam().name;
    testsupport::TempFolder folder("quillora-recording");
    fs::path const home = fs::path(folder.Root()) / "ann";
    testsupport::XScreen screen;
    ASSERT_TRUE(screen.Ok());
    ProgramWindow ann(screen, home, "recording-" + language);
    ASSERT_NE(CommitHamlet((fs::path(folder.Root()) / "director").string(),
                           [](ProductionStore& store) { store.AddScene(u"Act 1"); }),
              "");
    ASSERT_TRUE(AcceptFirstInvitation(ann.Data().string()));
    // A quiet microphone: the bell rings again after a while without a take.
    fs::create_directories(home / "out");
    testsupport::WriteFile((home / "devices.cfg").string(),
                           "[capture Mic]\nafter = silence\n[playback Speakers]\nrecord = out/bell\n");
    windowtest::ProgramSettings settings =
        windowtest::FirstRunDone(service->Host(), kActor, kActorDevice, "Ann");
    settings.insert(settings.end(),
                    {{u"Application", u"Native", language},
                     {u"Application", u"LastViewed", "Job"},
                     {u"Application", u"Job", "Hamlet"},
                     {u"Application", u"RecordingScript", "yes"},
                     {u"Application", u"CurrentAudioScreen", "1"},
                     {u"Application", u"AudioScene", "Act 1"},
                     {u"Application", u"AudioCharacter", "Hamlet"},
                     {u"Application", u"RecordingMode", "Recording"},
                     {u"Application", u"RecordingPlayback", "Off"}});
    ann.Set(settings);
    ASSERT_TRUE(ann.Start(home / "devices.cfg")) << "no window";
    ASSERT_TRUE(ann.WaitForInstalledPage("start_" + language + ".htm", "1-start"));
    ann.ClickButton(0);
    ASSERT_TRUE(ann.WaitForPage("", "2-office", false));

    // The Audio tab: the recording page of Hamlet's lines.
    ann.Tab(0);
    ASSERT_TRUE(ann.WaitForPage("name=\"helpscreen\" value=\"9\"", "3-record"));
    std::string const begin = InstalledBeginLabel(ann, language);
    EXPECT_NE(ann.page.find(kBeginTag + begin + "\""), std::string::npos) << ann.page;

    // Begin: the bell rings, the button reads Pause.
    ann.ClickButton(0);
    ASSERT_TRUE(ann.WaitForPage(kBeginTag + std::string(GetParam().pause) + "\"", "4-recording"));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return windowtest::SpeakerRuns(home / "out", "bell") > 0; },
                                       ProgramWindow::kStep))
        << "no bell";

    // Pause: Begin Recording again; then the window closes, nothing held back.
    ann.ClickButton(0);
    ASSERT_TRUE(ann.WaitForPage(kBeginTag + begin + "\"", "5-paused"));
    EXPECT_TRUE(ann.Close()) << "the program did not end";
}

INSTANTIATE_TEST_SUITE_P(Languages, RecordingUnderX,
                         ::testing::Values(Language{"English", "Pause"}, Language{"Dutch", "Pauze"},
                                           Language{"French", "Pause"}, Language{"German", "Pause"},
                                           Language{"Italian", "Pausa"}, Language{"Spanish", "Pausa"}),
                         [](::testing::TestParamInfo<Language> const& info) {
                             return std::string(info.param.name);
                         });

} // namespace
