// Failing sound devices in the program Quillora on the X server named by DISPLAY, in French and in
// German (a test each): a microphone whose file is a folder, met at "Begin Recording", and
// speakers pulled out during a scene of the player are told in a box in the user's language with
// the device's own words; the box answered, the program still answers clicks and keeps its
// takes. The production's commit, Ann's acceptance and her settings are prepared headless.
// Screenshots stay in APP_SCREENS.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "../DownloadedMix.h"
#include "SpokenDevices.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WaitUntil.h"
// The X headers come last.
#include "RoadUnderX.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using windowtest::ProgramWindow;

namespace {

// The takes recorded below folder, with their sizes.
std::map<fs::path, uintmax_t> Takes(fs::path const& folder)
{
    std::map<fs::path, uintmax_t> found;
    std::error_code error;
    for (auto const& entry : fs::recursive_directory_iterator(folder, error))
        if (entry.path().extension() == ".wav")
            found[entry.path()] = fs::file_size(entry.path(), error);
    return found;
}

// The texts the user reads on the page, one a line.
std::string Read(std::string const& page)
{
    std::string text;
    for (std::string const& shown : windowtest::ShownTexts(page))
        text += shown + "\n";
    return text;
}

class DeviceFailuresUnderX : public windowtest::RoadUnderX,
                             public ::testing::WithParamInterface<char const*> {
protected:
    std::string Said(std::string const& english) const { return windowtest::Said(GetParam(), english); }

    // Started over the device file, from the start page to the Audio tab (its page of choice
    // of that help screen), Act 1 and Hamlet chosen in its lists and taken.
    void StartAndChoose(ProgramWindow& ann, fs::path const& devices, std::string const& screen,
                        std::string const& shot)
    {
        ASSERT_TRUE(ann.Start(devices)) << "no window";
        ASSERT_TRUE(ann.WaitForInstalledPage("start_" + std::string(GetParam()) + ".htm", shot + "-start"));
        ann.ClickButton(0);
        ASSERT_TRUE(ann.WaitForPage("name=\"helpscreen\" value=\"7\"", shot + "-office", false));
        ann.Tab(0);
        ASSERT_TRUE(ann.WaitForPage("name=\"helpscreen\" value=\"" + screen + "\"", shot + "-choose", false));
        ASSERT_TRUE(ann.Choose("scene_selector", "Act 1"));
        ASSERT_TRUE(ann.Choose("character_selector", "Hamlet"));
        ann.Click(ann.controls.back());
    }

    // The box now shown: each part among its texts; answered with OK, the box is gone and the
    // program still runs.
    void AnswerBox(ProgramWindow& ann, std::vector<std::string> const& parts, std::string const& shot)
    {
        ASSERT_TRUE(ann.WaitForPage("askbox_placeholder", shot)) << "no box; error log:\n" << ann.ErrorLog();
        std::string const read = Read(ann.page);
        for (std::string const& part : parts)
            EXPECT_NE(read.find(part), std::string::npos) << "\"" << part << "\" not in the box:\n" << read;
        ann.Click("OK");
        EXPECT_FALSE(ann.process->Ended()) << "the program ended after the box";
    }
};

TEST_P(DeviceFailuresUnderX, AreToldAndTheProgramGoesOn)
{
    std::string const language = GetParam();
    testsupport::TempFolder folder("quillora-device-failures");
    fs::path const home = fs::path(folder.Root()) / "ann";
    testsupport::XScreen screen;
    ASSERT_TRUE(screen.Ok());
    ProgramWindow ann(screen, home, "devices-" + language);
    fs::path const data = ann.Data();
    std::string const code = AnnHoldsTheMixOfAct1((fs::path(folder.Root()) / "director").string(), data);
    ASSERT_NE(code, "");
    windowtest::ProgramSettings settings =
        windowtest::FirstRunDone(service->Host(), kActor, kActorDevice, "Ann");
    settings.insert(settings.end(),
                    {{u"Application", u"Native", language},
                     {u"Application", u"LastViewed", "Job"},
                     {u"Application", u"Job", "Hamlet"},
                     {u"Application", u"RecordingScript", "yes"}});
    ann.Set(settings);
    ASSERT_FALSE(HasFatalFailure());
    ReadsOnly(ann, language);

    // ---- A microphone that speaks a line, then whose file is a folder: the take of the line
    // (when the loaded machine let the microphone's first start record it) is kept, the folder is
    // told at the microphone's next start.
    fs::path const takes = data / "Recordings";
    fs::path const takesFolder = home / "Zoë's takes";
    fs::create_directories(takesFolder);
    fs::path const line = home / "line.wav";
    apptest::WriteMonoWav(line.string(), 16000, apptest::Spoken());
    fs::create_directories(home / "out");
    testsupport::WriteFile((home / "folder.cfg").string(),
                           "speed = 4\n[capture Mic]\nwav = line.wav\nwav = Zoë's takes\nafter = silence\n"
                           "[playback Speakers]\nrecord = out/folder\n");
    ASSERT_NO_FATAL_FAILURE(StartAndChoose(ann, home / "folder.cfg", "8", "1"));
    ASSERT_TRUE(ann.WaitForPage("name=\"helpscreen\" value=\"9\"", "4-record"));
    // The button's label as the page writes it ("Commencer l&#39;enregistrement").
    std::string const tag =
        "id=\"begin\" class=\"standardbutton\" type=\"submit\" name=\"Decision\" value=\"";
    size_t const at = ann.page.find(tag);
    ASSERT_NE(at, std::string::npos) << ann.page;
    std::string const begin =
        ann.page.substr(at + tag.size(), ann.page.find('"', at + tag.size()) - at - tag.size());
    EXPECT_NE(Read(ann.page).find(Said("Begin Recording")), std::string::npos);
    ann.Click(begin);
    // A microphone that runs on from the line's take to the next one without a new start meets
    // the folder at the next "Begin Recording".
    if (!testsupport::WaitUntil([&] { return ann.NewPageShown("askbox_placeholder"); }, 60s)) {
        ASSERT_FALSE(Takes(takes).empty()) << "neither a take nor a box; error log:\n" << ann.ErrorLog();
        ann.ClickButton(0);
        ASSERT_TRUE(ann.WaitForPage("value=\"" + begin + "\"", "5-paused"));
        ann.Click(begin);
    }
    std::map<fs::path, uintmax_t> const kept = Takes(takes);
    std::printf("%s: %zu take(s) before the folder was met\n", language.c_str(), kept.size());
    ASSERT_NO_FATAL_FAILURE(AnswerBox(ann,
                                      {takesFolder.string() + ": ", Said("Failed to start microphone:"),
                                       Said("The recording could not start.")},
                                      "6-folder-box"));
    // The record page answers: "Check and edit lines" (the fifth line of the form) ends the
    // recording; the takes are kept as they were.
    ASSERT_TRUE(ann.WaitForPage("value=\"" + begin + "\"", "7-record-again"));
    ann.ClickFormLine(4);
    ASSERT_TRUE(ann.WaitForPage("name=\"helpscreen\" value=\"10\"", "8-check", false));
    for (auto const& [take, size] : kept)
        EXPECT_EQ(Takes(takes).count(take) ? Takes(takes).at(take) : 0, size) << take;
    ASSERT_TRUE(ann.Close()) << "the program did not end after the microphone's box";

    // ---- Speakers pulled out after their first period, during a scene of the player.
    ann.Set({{u"Application", u"RecordingScript", "no"}});
    testsupport::WriteFile(
        (home / "unplug.cfg").string(),
        "speed = 4\n[capture Mic]\nafter = noise\n[playback Speakers]\nrecord = out/unplug\n"
        "fault = unplug\n");
    ASSERT_NO_FATAL_FAILURE(StartAndChoose(ann, home / "unplug.cfg", "18", "9"));
    std::string const start = Said("Start Scene");
    ASSERT_TRUE(ann.WaitForPage("value=\"" + start + "\"", "12-player", false));
    ann.Click(start);
    ASSERT_NO_FATAL_FAILURE(
        AnswerBox(ann,
                  {Said("Playing and recording have stopped because a sound device failed. "
                        "Check that it is connected, or choose another under Audio Devices."),
                   Said("The speakers stopped working:"), "Speakers was unplugged"},
                  "13-unplug-box"));
    // The scene stopped: the speakers start no more; the window closes at once.
    int const runs = windowtest::SpeakerRuns(home / "out", "unplug");
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(windowtest::SpeakerRuns(home / "out", "unplug"), runs) << "the scene went on";
    EXPECT_FALSE(ann.process->Ended()) << "the program ended after the box";
    ASSERT_TRUE(ann.Close()) << "the program did not end after the speakers' box";
}

INSTANTIATE_TEST_SUITE_P(Languages, DeviceFailuresUnderX, ::testing::Values("French", "German"),
                         [](::testing::TestParamInfo<char const*> const& info) {
                             return std::string(info.param);
                         });

} // namespace
