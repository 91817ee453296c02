// The program Quillora on the X server named by DISPLAY, in Dutch, by clicks: Ann, whose job's
// mix is downloaded, walks the first run and opens her job, whose office page offers to record
// the roles; on the Audio tab she chooses the scene and her role for the player, and the
// player's "Record Roles" takes her back to the recording: she chooses the scene and the
// character, records lines after the bell, pauses, checks the lines (a line chosen with
// Next and Previous is the one the header names, the one Replace records again and the one
// Delete takes out) and sends them to the director. The production's commit and Ann's
// acceptance are prepared headless. Screenshots stay in APP_SCREENS.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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

// One language a test: each starts the program of its own.
class RecordAgainUnderX : public windowtest::RoadUnderX, public ::testing::WithParamInterface<char const*> {};

// The contents of the takes 1.wav to n.wav of folder ("" for a take that is not there).
std::vector<std::string> TakeContents(fs::path const& folder, size_t n)
{
    std::vector<std::string> contents;
    for (size_t i = 1; i <= n; ++i) {
        fs::path const take = folder / (std::to_string(i) + ".wav");
        contents.push_back(fs::exists(take) ? testsupport::ReadFile(take.string()) : std::string());
    }
    return contents;
}

TEST_P(RecordAgainUnderX, WithTheMixDownloadedALineIsRecordedAgainAndSentByClicks)
{
    std::string const language = GetParam();
    auto said = [&](std::string const& english) { return Said(language, english); };
    testsupport::TempFolder folder("quillora-again");
    fs::path const home = fs::path(folder.Root()) / "ann";
    testsupport::XScreen screen;
    ASSERT_TRUE(screen.Ok());
    ProgramWindow ann(screen, home, "again-" + language);
    std::string const code = CommitHamlet((fs::path(folder.Root()) / "director").string(),
                                          [](ProductionStore& store) { store.editing.AddScene(u"Act 1"); });
    ASSERT_NE(code, "");
    ASSERT_TRUE(AcceptFirstInvitation(ann.Data().string()));
    apptest::WriteDownloadedMix(ann.Data(), code, "Act 1", {"Ophelia", "Hamlet"});

    // Only the service and the simulated devices set: the first run is hers. The microphone
    // speaks a line at each of its first three starts, then is quiet. Each quiet take rings the
    // bell and starts the microphone again until Pause is taken, however many that is: the list
    // is long enough for all of them, and Replace makes every later start speak.
    ann.Set({{u"Application", u"Service Host", service->Host()},
             {u"Application", u"AudioInputDevice", "Mic"},
             {u"Application", u"AudioOutputDevice", "Speakers"}});
    std::vector<std::vector<float>> runs(3, apptest::Spoken());
    runs.resize(100, std::vector<float>(8000, 0.0f));
    ASSERT_TRUE(ann.Start(windowtest::SpokenDevices(home, "again", runs, "silence")));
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
    // Three takes whole: the bell of a fourth rung.
    fs::path const takes = ann.Data() / "Recordings" / code;
    ann.Click(said("Begin Recording"));
    ASSERT_TRUE(ann.WaitForPage("value=\"" + said("Pause") + "\"", "6-recording"));
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return fs::exists(takes / "3.wav") && windowtest::SpeakerRuns(home / "out", "again") >= 4; },
        2 * ProgramWindow::kStep))
        << "not three takes; error log:\n"
        << ann.ErrorLog();
    ann.Click(said("Pause"));
    ASSERT_TRUE(ann.WaitForPage("value=\"" + said("Begin Recording") + "\"", "7-paused"));
    size_t lines = 0;
    while (fs::exists(takes / (std::to_string(lines + 1) + ".wav")))
        ++lines;
    ASSERT_GE(lines, 3u);
    // "Check and edit lines": the fifth line of the form, after the two buttons, the word for
    // the mode and "Record lines".
    ann.ClickFormLine(4);
    std::string const submit = said("Submit All Scenes For Character");
    ASSERT_TRUE(ann.WaitForPage("value=\"" + submit + "\"", "8-edit", false));

    auto header = [&](size_t line, size_t of) {
        return said("Line ") + std::to_string(line) + said(" of ") + std::to_string(of);
    };
    EXPECT_NE(ann.page.find(header(1, lines)), std::string::npos) << ann.page;

    // Each button brings the page back with the header naming the line it plays. No line is
    // current yet: the first Next plays line 1.
    struct Step {
        char const* button;
        size_t line;
        char const* shot;
    } const steps[] = {{"Next", 1, "9-next"},
                       {"Next", 2, "10-next"},
                       {"Previous", 1, "11-previous"},
                       {"Next", 2, "12-next"}};
    for (Step const& step : steps) {
        ann.Click(said(step.button));
        ASSERT_TRUE(ann.WaitForPage(header(step.line, lines), step.shot, false))
            << step.button << ": no page naming line " << step.line;
    }
    // Replace records the line the header names again, and no other.
    std::vector<std::string> const before = TakeContents(takes, lines);
    // Words of their own: the same words would give the same take again.
    for (size_t run = 4; run <= runs.size(); ++run)
        apptest::WriteMonoWav((home / ("again-mic" + std::to_string(run) + ".wav")).string(), 16000,
                              apptest::Spoken("The rest is silence."));
    ann.Click(said("Replace"));
    // The take is changed and whole: its RIFF size is its length less eight.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            std::string const now = TakeContents(takes, lines)[1];
            if (now == before[1] || now.size() < 8)
                return false;
            uint32_t riff = 0;
            for (int i = 7; i >= 4; --i)
                riff = riff << 8 | static_cast<unsigned char>(now[i]);
            return riff + 8 == now.size();
        },
        ProgramWindow::kStep))
        << "the second take is not recorded again; error log:\n"
        << ann.ErrorLog();
    ASSERT_TRUE(ann.WaitForPage(header(2, lines), "13-replaced", false));
    std::vector<std::string> const replaced = TakeContents(takes, lines);
    for (size_t i = 0; i < lines; ++i)
        EXPECT_TRUE(i == 1 || replaced[i] == before[i]) << "take " << i + 1 << " changed";
    // Delete takes out the line chosen with Next, and no other.
    ann.Click(said("Next"));
    ASSERT_TRUE(ann.WaitForPage(header(3, lines), "14-next", false));
    ann.Click(said("Delete"));
    ASSERT_TRUE(ann.WaitForPage(said("Line deleted"), "15-deleted"));
    ann.Click("OK");
    ASSERT_TRUE(ann.WaitForPage(header(2, lines - 1), "16-after-delete", false));
    std::vector<std::string> const left = TakeContents(takes, lines);
    for (size_t i = 0; i < lines; ++i)
        EXPECT_EQ(left[i].empty(), i == 2) << "take " << i + 1;
    EXPECT_EQ(left[1], replaced[1]);
    ASSERT_NO_FATAL_FAILURE(SubmitRole(ann, language, 17));
    ASSERT_TRUE(ann.Close()) << "the program did not end";
}

INSTANTIATE_TEST_SUITE_P(Languages, RecordAgainUnderX, ::testing::Values("Dutch"),
                         [](::testing::TestParamInfo<char const*> const& info) {
                             return std::string(info.param);
                         });

} // namespace
