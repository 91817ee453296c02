// The program Quillora on the X server named by DISPLAY, over simulated audio devices, as an
// actor whose job and downloaded mix are in the user folder: the start page's button, the Audio
// tab and the line player's "Start Scene" are pressed by real clicks and keys, and the scene
// plays through the simulated speakers, stopping at the actor's own line. Screenshots stay in
// APP_SCREENS.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ProgramUnderX.h"
#include "ServiceUnderX.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Environment.h"
#include "testsupport/LocalService.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WaitUntil.h"
#include "testsupport/XScreen.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Env;
using testsupport::Screenshot;
using testsupport::WaitUntil;

namespace {

constexpr auto kStep = 60s;

// A mono 16-bit WAV of a tone.
void WriteTone(fs::path const& path, double hz, double seconds)
{
    unsigned const rate = 48000;
    std::vector<int16_t> samples(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * hz * double(i) / rate));
    uint32_t const bytes = static_cast<uint32_t>(samples.size() * 2);
    std::ofstream out(path, std::ios::binary);
    auto put = [&](uint32_t value, int size) { out.write(reinterpret_cast<char const*>(&value), size); };
    out.write("RIFF", 4);
    put(36 + bytes, 4);
    out.write("WAVEfmt ", 8);
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(rate, 4);
    put(rate * 2, 4);
    put(2, 2);
    put(16, 2);
    out.write("data", 4);
    put(bytes, 4);
    out.write(reinterpret_cast<char const*>(samples.data()), bytes);
}

// The first temporary page of the folder, among those written since known, that holds text.
bool PageShown(fs::path const& folder, std::string const& text)
{
    std::error_code error;
    for (auto const& entry : fs::directory_iterator(folder, error))
        if (entry.path().extension() == ".htm" &&
            testsupport::ReadFile(entry.path().string()).find(text) != std::string::npos &&
            entry.path().filename().string().find("_English") == std::string::npos)
            return true;
    return false;
}

// The temporary pages written so far, with the start of their text, and the error logs.
std::string Shown(fs::path const& data)
{
    std::string out;
    std::error_code error;
    for (auto const& entry : fs::recursive_directory_iterator(data, error)) {
        std::string const name = entry.path().filename().string();
        bool const page = entry.path().extension() == ".htm" && name.find("_") == std::string::npos;
        bool const log = (entry.path().string().find("rrLog") != std::string::npos ||
                          entry.path().extension() == ".log") &&
            entry.is_regular_file();
        if (page || log) {
            std::string text = testsupport::ReadFile(entry.path().string());
            size_t const body = text.find("<body");
            out += "\n== " + name + ": " + text.substr(body == std::string::npos ? 0 : body, 600);
        }
    }
    return out;
}

void Shell(std::vector<std::string> const& command)
{
    std::string line;
    for (auto const& part : command)
        line += "'" + part + "' ";
    EXPECT_EQ(std::system(line.c_str()), 0) << line;
}

using RehearsalUnderX = windowtest::ServiceUnderX;

TEST_F(RehearsalUnderX, AnActorRehearsesAStartedSceneByClicks)
{
    std::string const program = Env("QUILLORA_PROGRAM");
    fs::path const screens = Env("APP_SCREENS");

    testsupport::TempFolder home("quillora-rehearsal");
    fs::path const root = home.Root();
    fs::path const data = root / "share/Quillora";

    // The director commits Hamlet (Ann plays Hamlet and Ophelia); Ann accepts in the program's
    // own folder.
    std::string const code = CommitHamlet((root / "director").string(), [](ProductionStore& store) {
        store.ToggleRole(u"Ophelia", 0);
        store.AddScene(u"Act 1");
    });
    ASSERT_NE(code, "");
    ASSERT_TRUE(AcceptFirstInvitation(data.string()));
    // The mix as downloaded: Ophelia, Hamlet, Ophelia.
    fs::path const playbacks = data / "Playbacks" / code;
    fs::create_directories(playbacks);
    std::string text =
        "<?xml version=\"1.0\"?>\r\n<" + code + "_mix>\r\n<Scenes>\r\n<Scene Name=\"Act 1\">\r\n";
    int number = 0;
    for (char const* character : {"Ophelia", "Hamlet", "Ophelia"}) {
        ++number;
        text += std::string("<Line Character=\"") + character + "\" File=\"" + std::to_string(number) +
            "\"/>\r\n";
        WriteTone(playbacks / (code + "_" + character + "_" + std::to_string(number) + ".wav"),
                  400.0 + 100 * number, 1.0);
    }
    testsupport::WriteFile((playbacks / (code + ".xml")).string(),
                           text + "</Scene>\r\n</Scenes>\r\n</" + code + "_mix>\r\n");

    // The program's settings: the first run done, the job open on the player side.
    windowtest::ProgramSettings settings =
        windowtest::FirstRunDone(service->Host(), kActor, kActorDevice, "Ann");
    for (auto const& entry : windowtest::RehearsingHamlet())
        settings.push_back(entry);
    windowtest::WriteSettings(root, settings);
    ASSERT_FALSE(HasFatalFailure());
    // Simulated devices: a quiet microphone, speakers that keep each run.
    fs::create_directories(root / "devices/out");
    testsupport::WriteFile(
        (root / "devices/devices.cfg").string(),
        "speed = 4\n[capture Mic]\nafter = noise\n[playback Speakers]\nrecord = out/spk\n");
    std::vector<std::string> const environment =
        windowtest::UserEnvironment(root, root / "devices/devices.cfg");

    testsupport::XScreen screen;
    ASSERT_TRUE(screen.Ok());
    testsupport::ChildProcess app({program}, environment);
    ASSERT_TRUE(app.Started());
    Window window = screen.FindWindow("Quillora", 640, 950, kStep);
    ASSERT_NE(window, 0u) << "no window";
    int x = 0, y = 0, width = 0, height = 0;
    screen.Geometry(window, x, y, width, height);
    fs::path const web = data / "Local Web";
    std::string const id = std::to_string(window);
    // The first button of the page: down the middle, the first thing that is not the green of
    // the form band, clicked.
    auto pressFirstButton = [&] {
        fs::path const shot = screens / "rehearsal-looking.png";
        if (!Screenshot(shot))
            return;
        std::vector<testsupport::Rgb> const column = testsupport::Column(shot, x + width / 2, y, height);
        auto green = [](testsupport::Rgb c) {
            return std::abs(c.r - 0x22) < 12 && std::abs(c.g - 0x88) < 12 && std::abs(c.b - 0x22) < 12;
        };
        size_t i = 0;
        while (i < column.size() && !green(column[i]))
            ++i;
        while (i < column.size() && green(column[i]))
            ++i;
        if (i >= column.size())
            return;
        Shell({"xdotool", "mousemove", std::to_string(x + width / 2),
               std::to_string(y + static_cast<int>(i) + 8), "click", "1"});
    };

    // The start page is the installed page itself: its button is pressed until the office
    // page follows.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(web / "displaywait1.htm"); }, kStep))
        << "no please-wait page";
    std::this_thread::sleep_for(3s);
    Screenshot(screens / "rehearsal-1-start.png");
    ASSERT_TRUE(WaitUntil(
        [&] {
            pressFirstButton();
            return WaitUntil([&] { return PageShown(web, "Office Report"); }, 3s);
        },
        kStep))
        << "no office page" << Shown(root);
    std::this_thread::sleep_for(1s);
    Screenshot(screens / "rehearsal-2-office.png");

    // Idle with the office page shown (settled for a while), the program and its browser use
    // under 2 % of a core.
    std::this_thread::sleep_for(10s);
    auto const before = windowtest::GroupProcessorSeconds(app.Pid());
    auto const start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(30s);
    auto const after = windowtest::GroupProcessorSeconds(app.Pid());
    double const elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double used = 0;
    std::string each;
    for (auto const& [process, seconds] : after) {
        double const own = seconds - (before.count(process) ? before.at(process) : 0.0);
        used += own;
        each += "\n  " + process + ": " + std::to_string(own) + " s";
    }
    std::printf("idle: %.4f of a core:%s\n", used / elapsed, each.c_str());
    EXPECT_LT(used / elapsed, 0.02) << used << " s of processor time in " << elapsed << " s idle:" << each;

    // The Audio tab, the first of the row above the page.
    Shell({"xdotool", "mousemove", std::to_string(x + width / 8), std::to_string(y + 20), "click", "1"});
    ASSERT_TRUE(WaitUntil([&] { return PageShown(web, "Role: Hamlet, Act 1"); }, kStep))
        << "no line player" << Shown(data);
    std::this_thread::sleep_for(1s);
    Screenshot(screens / "rehearsal-3-player.png");

    // "Start Scene": Ophelia's line, the bell before Hamlet's, Hamlet's line as the prompt once
    // the quiet microphone has given up on the actor, Ophelia's second line.
    pressFirstButton();
    EXPECT_TRUE(WaitUntil([&] { return windowtest::SpeakerRuns(root / "devices/out", "spk") >= 4; }, kStep))
        << windowtest::SpeakerRuns(root / "devices/out", "spk") << " speaker runs";
    Screenshot(screens / "rehearsal-4-rehearsed.png");

    // Closing is refused while the scene still plays: asked again until the scene has ended.
    std::optional<int> status;
    WaitUntil(
        [&] {
            screen.Close(window);
            status = app.WaitForExit(5s);
            return status.has_value();
        },
        kStep);
    ASSERT_TRUE(status.has_value()) << "the program did not end after its window was closed";
    EXPECT_TRUE(app.WaitForGroupGone(kStep)) << "processes left behind";
}

} // namespace
