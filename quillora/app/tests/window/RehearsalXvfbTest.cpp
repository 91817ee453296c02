// The program Quillora on the X server named by DISPLAY, over simulated audio devices, as an
// actor whose job and downloaded mix are in the user folder: the start page's button and the Audio
// tab are clicked, the scene and the role chosen in their lists, "Start Scene" clicked, and the
// scene plays through the simulated speakers, stopping at the actor's own line; idle on the Office
// page the program uses next to no processor time. Screenshots stay in APP_SCREENS.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "ServiceUnderX.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WaitUntil.h"
// The X headers come last.
#include "ProgramWindow.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using windowtest::ProgramWindow;

namespace {

using RehearsalUnderX = windowtest::ServiceUnderX;

TEST_F(RehearsalUnderX, AnActorRehearsesAStartedSceneByClicks)
{
    testsupport::TempFolder home("quillora-rehearsal");
    fs::path const root = home.Root();
    testsupport::XScreen screen;
    ASSERT_TRUE(screen.Ok());
    ProgramWindow ann(screen, root, "rehearsal");
    fs::path const data = ann.Data();

    // The director commits Hamlet (Ann plays Hamlet and Ophelia); Ann accepts in the program's
    // own folder, which holds the mix as downloaded: Ophelia, Hamlet, Ophelia.
    std::string const code = AnnHoldsTheMixOfAct1((root / "director").string(), data);
    ASSERT_NE(code, "");

    // The program's settings: the first run done, the job open on the player side.
    windowtest::ProgramSettings settings =
        windowtest::FirstRunDone(service->Host(), kActor, kActorDevice, "Ann");
    settings.insert(settings.end(),
                    {{u"Application", u"LastViewed", "Job"},
                     {u"Application", u"Job", "Hamlet"},
                     {u"Application", u"RecordingScript", "no"}});
    ann.Set(settings);
    ASSERT_FALSE(HasFatalFailure());
    // Simulated devices: a quiet microphone, speakers that keep each run.
    fs::create_directories(root / "devices/out");
    testsupport::WriteFile(
        (root / "devices/devices.cfg").string(),
        "speed = 4\n[capture Mic]\nafter = noise\n[playback Speakers]\nrecord = out/spk\n");

    ASSERT_TRUE(ann.Start(root / "devices/devices.cfg")) << "no window";
    ASSERT_TRUE(ann.WaitForInstalledPage("start_English.htm", "1-start"));
    ann.ClickButton(0);
    ASSERT_TRUE(ann.WaitForPage("Office Report", "2-office", false));

    // Idle with the office page shown, the program and its browser use under 2 % of a core once
    // they have settled: a 3 s look at a time until one is quiet, then 30 s measured.
    auto use = [&](std::chrono::seconds span, std::string* each) {
        auto const before = windowtest::GroupProcessorSeconds(ann.process->Pid());
        auto const start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(span);
        auto const after = windowtest::GroupProcessorSeconds(ann.process->Pid());
        double const elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double used = 0;
        for (auto const& [process, seconds] : after) {
            double const own = seconds - (before.count(process) ? before.at(process) : 0.0);
            used += own;
            if (each)
                *each += "\n  " + process + ": " + std::to_string(own) + " s";
        }
        return used / elapsed;
    };
    EXPECT_TRUE(testsupport::WaitUntil([&] { return use(3s, nullptr) < 0.02; }, ProgramWindow::kStep))
        << "the program did not settle";
    // Up to three 30 s looks, the quietest kept: on a loaded machine one look can cost more of a
    // core for the same work, while a steady use shows in every look.
    std::string each;
    double idle = 1.0;
    for (int look = 0; look < 3 && idle >= 0.02; ++look) {
        std::string seen;
        if (double const used = use(30s, &seen); used < idle) {
            idle = used;
            each = seen;
        }
    }
    std::printf("idle: %.4f of a core:%s\n", idle, each.c_str());
    EXPECT_LT(idle, 0.02) << "of a core idle:" << each;

    // The Audio tab: the scene and the role chosen in their lists (the role's starts at
    // Audience), then the line player.
    ann.Tab(0);
    ASSERT_TRUE(ann.WaitForPage("name=\"helpscreen\" value=\"18\"", "3-choose", false));
    ASSERT_TRUE(ann.Choose("scene_selector", "Act 1"));
    ASSERT_TRUE(ann.Choose("character_selector", "Hamlet"));
    ann.Click(ann.controls.back());
    ASSERT_TRUE(ann.WaitForPage("Role: Hamlet, Act 1", "4-player", false));

    // "Start Scene": Ophelia's line, the bell before Hamlet's, Hamlet's line as the prompt once
    // the quiet microphone has given up on the actor, Ophelia's second line.
    ann.Click("Start Scene");
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return windowtest::SpeakerRuns(root / "devices/out", "spk") >= 4; }, ProgramWindow::kStep))
        << windowtest::SpeakerRuns(root / "devices/out", "spk") << " speaker runs";
    testsupport::Screenshot(ann.Screenshot("5-rehearsed"));

    // Closing is refused while the scene still plays: asked again until the scene has ended.
    EXPECT_TRUE(ann.Close()) << "the program did not end after its window was closed";
}

} // namespace
