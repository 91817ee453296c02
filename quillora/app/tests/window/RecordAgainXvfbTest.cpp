// The program Quillora on the X server named by DISPLAY, in Dutch, by clicks: Ann, whose job's
// mix is downloaded, walks the first run and opens her job, whose office page offers to record
// the roles; on the Audio tab she chooses the scene and her role for the player, and the
// player's "Record Roles" takes her back to the recording: she chooses the scene and the
// character, records a line after the bell, pauses, checks the lines and sends them to the
// director. The production's commit and Ann's acceptance are prepared headless. Screenshots stay
// in APP_SCREENS.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../DownloadedMix.h"
#include "SpokenDevices.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WaitUntil.h"
// The X headers come last.
#include "RoadUnderX.h"

namespace fs = std::filesystem;
using windowtest::ProgramWindow;
using windowtest::Said;

namespace {

using RecordAgainUnderX = windowtest::RoadUnderX;

TEST_F(RecordAgainUnderX, WithTheMixDownloadedALineIsRecordedAgainAndSentByClicks)
{
    std::string const language = "Dutch";
    auto said = [&](std::string const& english) { return Said(language, english); };
    testsupport::TempFolder folder("quillora-again");
    fs::path const home = fs::path(folder.Root()) / "ann";
    testsupport::XScreen screen;
    ASSERT_TRUE(screen.Ok());
    ProgramWindow ann(screen, home, "again");
    std::string const code = CommitHamlet((fs::path(folder.Root()) / "director").string(),
                                          [](ProductionStore& store) { store.AddScene(u"Act 1"); });
    ASSERT_NE(code, "");
    ASSERT_TRUE(AcceptFirstInvitation(ann.Data().string()));
    apptest::WriteDownloadedMix(ann.Data(), code, "Act 1", {"Ophelia", "Hamlet"});

    // Only the service and the simulated devices set: the first run is hers. The microphone
    // speaks one line, then stays silent.
    ann.Set({{u"Application", u"Service Host", service->Host()},
             {u"Application", u"AudioInputDevice", "Mic"},
             {u"Application", u"AudioOutputDevice", "Speakers"}});
    ASSERT_TRUE(ann.Start(windowtest::SpokenDevices(home, "again", {apptest::Spoken()}, "silence")));
    ASSERT_NO_FATAL_FAILURE(WalkFirstRun(ann, language, kActor, "Ann Lévesque"));
    ASSERT_NO_FATAL_FAILURE(OpenJob(ann, language, "Hamlet", "1"));
    EXPECT_NE(ann.page.find("value=\"" + said("Record Roles") + "\""), std::string::npos) << ann.page;

    // The Audio tab shows the player: the scene and the role chosen in their lists.
    ann.Tab(0);
    ASSERT_TRUE(ann.WaitForPage("name=\"helpscreen\" value=\"18\"", "2-choose", false));
    ASSERT_TRUE(ann.Choose("scene_selector", "Act 1"));
    ASSERT_TRUE(ann.Choose("character_selector", "Hamlet"));
    ann.Click(ann.controls.back());
    ASSERT_TRUE(ann.WaitForPage(said("Role: ") + "Hamlet, Act 1", "3-player", false));

    // Back to the recording.
    ann.Click(said("Record Roles"));
    ASSERT_TRUE(ann.WaitForPage("name=\"helpscreen\" value=\"8\"", "4-record-choose", false));
    ASSERT_TRUE(ann.Choose("scene_selector", "Act 1"));
    ASSERT_TRUE(ann.Choose("character_selector", "Hamlet"));
    ann.Click(ann.controls.back());
    ASSERT_TRUE(ann.WaitForPage("name=\"helpscreen\" value=\"9\"", "5-record"));
    fs::path const take = ann.Data() / "Recordings" / code / "1.wav";
    ann.Click(said("Begin Recording"));
    ASSERT_TRUE(ann.WaitForPage("value=\"" + said("Pause") + "\"", "6-recording"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return fs::exists(take); }, ProgramWindow::kStep))
        << "no take; error log:\n"
        << ann.ErrorLog();
    ann.Click(said("Pause"));
    ASSERT_TRUE(ann.WaitForPage("value=\"" + said("Begin Recording") + "\"", "7-paused"));
    // "Check and edit lines": the fifth line of the form, after the two buttons, the word for
    // the mode and "Record lines".
    ann.ClickFormLine(4);
    std::string const submit = said("Submit All Scenes For Character");
    ASSERT_TRUE(ann.WaitForPage("value=\"" + submit + "\"", "8-edit", false));
    ASSERT_NO_FATAL_FAILURE(SubmitRole(ann, language, 9));
    ASSERT_TRUE(ann.Close()) << "the program did not end";
}

} // namespace
