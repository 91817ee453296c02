// The actor's program Quillora on the X server named by DISPLAY, over simulated audio devices
// whose microphone speaks: on the audio screens, by real clicks and keys, the actor chooses the
// scene, records two lines after the bell, pauses, turns to the edit screen and submits the
// role; the service then holds the role as dispatched, which the director's collection reads.
// Screenshots stay in APP_SCREENS as road-*.png.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "../AudioScreensFixture.h"
#include "../ServiceUser.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Environment.h"
#include "testsupport/LocalService.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WaitUntil.h"
#include "testsupport/XInput.h"
#include "testsupport/XScreen.h"
#include "zeputil/AppConfig.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using apptest::Holds;
using testsupport::Env;
using testsupport::Screenshot;
using testsupport::WaitUntil;

namespace {

constexpr auto kStep = 20s;
constexpr char kDirector[] = "dir@example.com";
constexpr char kDirectorDevice[] = "11111111";
constexpr char kActor[] = "ann@example.com";
constexpr char kActorDevice[] = "22222222";

// The attribute's value inside one tag's text, or "".
std::string Attribute(std::string const& tag, std::string const& name)
{
    std::string const key = " " + name + "=\"";
    size_t const at = tag.find(key);
    if (at == std::string::npos)
        return std::string();
    size_t const from = at + key.size();
    return tag.substr(from, tag.find('"', from) - from);
}

// The number of Tab presses from the top of the page that reach the field whose tag holds key
// (as value="Pause" or name="RecordingMode"): every field that is not hidden is a stop, a radio
// group one stop, links too. 0 when the page has no such field.
int TabStop(std::string const& page, std::string const& key)
{
    std::set<std::string> groups;
    int stops = 0;
    for (size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
        std::string const tag = page.substr(at, page.find('>', at) - at);
        bool const input = tag.rfind("<input", 0) == 0;
        std::string const type = Attribute(tag, "type");
        if (input && type == "hidden")
            continue;
        if (input && type == "radio" && !groups.insert(Attribute(tag, "name")).second)
            continue;
        if (!input && tag.rfind("<select", 0) != 0 && tag.rfind("<textarea", 0) != 0 &&
            !(tag.rfind("<a ", 0) == 0 && Holds(tag, " href=")))
            continue;
        ++stops;
        if (Holds(tag, key))
            return stops;
    }
    return 0;
}

// The program's window, driven through the pages it writes: a button pressed by Tab and Return
// from the page's title band, the next page awaited by its text.
class Screens {
public:
    Screens(fs::path localWeb, fs::path screens, int x, int y)
        : localWeb(std::move(localWeb))
        , screens(std::move(screens))
        , x(x)
        , y(y)
    {
        Mark();
    }

    // The pages written so far are old.
    void Mark()
    {
        std::error_code error;
        for (auto const& entry : fs::directory_iterator(localWeb, error))
            seen.insert(entry.path().filename().string());
    }
    // A page written since the last mark that holds marker and is no wait page, a moment for the
    // browser to show it and a screenshot; its text, or "".
    std::string NextPage(std::string const& marker, std::string const& shot)
    {
        std::string found;
        WaitUntil(
            [&] {
                std::error_code error;
                for (auto const& entry : fs::directory_iterator(localWeb, error)) {
                    std::string const name = entry.path().filename().string();
                    if (seen.count(name) || name.rfind("tmp", 0) != 0)
                        continue;
                    std::string const text = testsupport::ReadFile(entry.path().string());
                    if (Holds(text, marker) && !Holds(text, "Please wait . . ."))
                        found = text;
                }
                return !found.empty();
            },
            kStep);
        if (found.empty())
            return found;
        std::this_thread::sleep_for(1500ms);
        Screenshot(screens / ("road-" + std::to_string(++shots) + "-" + shot + ".png"));
        return found;
    }
    // The page's button pressed; the next page that holds marker.
    std::string Press(std::string const& page, std::string const& button, std::string const& marker,
                      std::string const& shot)
    {
        int const stops = TabStop(page, "value=\"" + button + "\"");
        if (stops == 0) {
            ADD_FAILURE() << "no button " << button << " on " << page;
            return std::string();
        }
        Mark();
        FromTitle(stops);
        testsupport::PressKey("Return");
        return NextPage(marker, shot);
    }
    // The radio group's next choice, which sends its form.
    std::string NextChoice(std::string const& page, std::string const& group, std::string const& marker,
                           std::string const& shot)
    {
        int const stops = TabStop(page, "name=\"" + group + "\"");
        if (stops == 0) {
            ADD_FAILURE() << "no choice " << group << " on " << page;
            return std::string();
        }
        Mark();
        FromTitle(stops);
        testsupport::PressKey("Down");
        return NextPage(marker, shot);
    }
    // The title band clicked, then Tab pressed stops times.
    void FromTitle(int stops)
    {
        Click(30, 110);
        std::this_thread::sleep_for(300ms);
        for (int i = 0; i < stops; ++i)
            testsupport::PressKey("Tab");
    }
    // No waiting for the pointer to move: it may be there already.
    void Click(int dx, int dy)
    {
        std::string const command = "xdotool mousemove " + std::to_string(x + dx) + " " +
            std::to_string(y + dy) + " click 1 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

private:
    fs::path localWeb;
    fs::path screens;
    int x, y;
    int shots = 0;
    std::set<std::string> seen;
};

// The production the flows share.
struct Flow : apptest::ServiceFlowTest {
    using apptest::ServiceFlowTest::CreateHamlet;
};

TEST(RoadUnderX, AnActorRecordsAndSubmitsHisLinesByClicks)
{
    std::string const program = Env("QUILLORA_PROGRAM");
    ASSERT_FALSE(program.empty()) << "QUILLORA_PROGRAM names the program";
    ASSERT_FALSE(Env("DISPLAY").empty()) << "needs an X server (run under xvfb-run)";
    ASSERT_FALSE(Env("APP_SCREENS").empty());
    std::string const serviceProgram = Env("QUILLORA_SERVICE");
    if (serviceProgram.empty() || !fs::exists(serviceProgram))
        GTEST_SKIP() << "the local service is not built";
    fs::path const screens = Env("APP_SCREENS");
    fs::create_directories(screens);
    setenv("QUILLORA_SOURCE_DIR", QUILLORA_SOURCE, 1);

    testsupport::TempFolder home("quillora-road");
    fs::path const root = home.Root();
    fs::create_directories(root / "run");
    fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(root / "service");
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    testsupport::LocalService service((root / "service").string(), std::vector<std::string>{"--test-hooks"});
    for (auto const& [email, device] :
         {std::pair{kDirector, kDirectorDevice}, std::pair{kActor, kActorDevice}})
        ASSERT_TRUE(apptest::SeedAccount(service, email, device));
    fs::path const data = root / "share/Quillora";

    // The director commits Hamlet (Ann plays Hamlet); Ann accepts in the program's own folder.
    std::string code;
    {
        apptest::ServiceUser director(service, (root / "director").string(), kDirector, kDirectorDevice);
        ProductionStore& store = director.t.app->productionStore;
        Flow::CreateHamlet(store);
        store.AddScene(u"Act 1");
        bool committed = false;
        ASSERT_EQ(testsupport::ErrorText(store.CommitProduction(committed)), "");
        code = ZEP::ToStdUTF8(store.currentProduction->ProductionCode);
    }
    std::vector<testsupport::OutboxMail> const mails = testsupport::ReadOutbox((root / "service").string());
    ASSERT_FALSE(mails.empty());
    auto const [production, crew] = apptest::ShownCodes(mails.at(0).body);
    {
        apptest::ServiceUser ann(service, data.string(), kActor, kActorDevice);
        bool script = false;
        ASSERT_EQ(testsupport::ErrorText(ann.t.app->productionStore.AcceptInvitation(
                      ZEP::FromStdUTF8(apptest::Plain(production)), ZEP::FromStdUTF8(apptest::Plain(crew)),
                      script)),
                  "");
    }

    // The program's settings: the first run done, the job open on the recording side.
    {
        ZEP::AppConfig config(u"Quillora", u"Quillora", ZEP::FromStdUTF8(data.string()), false);
        ASSERT_EQ(config.CheckExists(false), nullptr);
        for (auto const& [section, entry, value] :
             std::vector<std::tuple<char16_t const*, char16_t const*, std::string>>{
                 {u"Application", u"Service Host", service.Host()},
                 {u"Application", u"Opening Screen", "9"},
                 {u"Application", u"Native", "English"},
                 {u"Application", u"Skipping Voices", "yes"},
                 {u"Application", u"MicPermissionGranted", "yes"},
                 {u"Application", u"AudioInputDevice", "Mic"},
                 {u"Application", u"AudioOutputDevice", "Speakers"},
                 {u"Application", u"LastViewed", "Job"},
                 {u"Application", u"Job", "Hamlet"},
                 {u"Application", u"RecordingScript", "yes"},
                 {u"Application", u"CurrentAudioScreen", "0"},
                 {u"Application", u"RecordingMode", "Recording"},
                 {u"Application", u"RecordingPlayback", "Off"},
                 {u"UserDetails", u"Email", kActor},
                 {u"UserDetails", u"DeviceID", kActorDevice},
                 {u"UserDetails", u"Name", "Ann"}})
            ASSERT_EQ(config.WriteProfileStr(section, entry, ZEP::FromStdUTF8(value)), nullptr);
    }
    // Simulated devices: the microphone speaks in its first two runs, then stays quiet.
    apptest::SimulatedAudio devices(2, 4.0);
    for (int run : {1, 2})
        devices.Mic(run, apptest::Spoken());
    fs::path const deviceFile = devices.folder.Path("devices.cfg");
    std::vector<std::string> const environment = {
        "HOME=" + root.string(), "XDG_DATA_HOME=" + (root / "share").string(),
        "XDG_CONFIG_HOME=" + (root / "config").string(), "XDG_RUNTIME_DIR=" + (root / "run").string(),
        "QUILLORA_AUDIO_DEVICES=" + deviceFile.string()};

    testsupport::XScreen screen(
        {"WM_STATE", "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING"});
    ASSERT_TRUE(screen.Ok());
    testsupport::ChildProcess app({program}, environment);
    ASSERT_TRUE(app.Started());
    Window window = screen.FindWindow("Quillora", 640, 950, kStep);
    ASSERT_NE(window, 0u) << "no window";
    int x = 0, y = 0, width = 0, height = 0;
    screen.Geometry(window, x, y, width, height);
    fs::path const web = data / "Local Web";
    Screens ui(web, screens, x, y);

    // The start page's button (the first stop), until the office page follows.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(web / "displaywait1.htm"); }, kStep))
        << "no please-wait page";
    std::this_thread::sleep_for(2s);
    std::string page;
    ASSERT_TRUE(WaitUntil(
        [&] {
            ui.Mark();
            ui.FromTitle(1);
            testsupport::PressKey("Return");
            page = ui.NextPage("Office Report", "office");
            return !page.empty();
        },
        3 * kStep))
        << "no office page";

    // The Audio tab: the recording selection with the scene and the character chosen.
    ui.Mark();
    ui.Click(width / 8, 20);
    page = ui.NextPage("value=\"Go To Scene\"", "choose");
    ASSERT_NE(page, "");
    page = ui.Press(page, "Go To Scene", "value=\"Begin Recording\"", "record");
    ASSERT_NE(page, "");

    // Begin Recording: the bell, the microphone speaks two takes, the third stays quiet.
    fs::path const takes = data / "Recordings" / code;
    page = ui.Press(page, "Begin Recording", "value=\"Pause\"", "recording");
    ASSERT_NE(page, "");
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(takes / "2.wav") && devices.Runs() >= 3; }, kStep))
        << devices.Runs() << " speaker runs";
    std::this_thread::sleep_for(1s);
    page = ui.Press(page, "Pause", "value=\"Begin Recording\"", "paused");
    ASSERT_NE(page, "");
    EXPECT_TRUE(fs::exists(takes / "1.wav"));

    // The edit screen, then Submit All Scenes For Character, Yes and OK.
    page = ui.NextChoice(page, "RecordingMode", "value=\"Submit All Scenes For Character\"", "edit");
    ASSERT_NE(page, "");
    page = ui.Press(page, "Submit All Scenes For Character", "Click Yes to dispatch all recorded scenes",
                    "submit");
    ASSERT_NE(page, "");
    page = ui.Press(page, "Yes", "upload successful", "uploaded");
    ASSERT_NE(page, "");
    ui.Press(page, "OK", "value=\"Submit All Scenes For Character\"", "submitted");

    // The director's collection finds Hamlet's recordings.
    {
        apptest::ServiceUser director(service, (root / "director").string(), kDirector, kDirectorDevice);
        ASSERT_EQ(testsupport::ErrorText(director.t.app->productionStore.OpenProduction(u"Hamlet")), "");
        std::string const progress =
            director.Press("Get Recordings And Send Reminders", {}, "name=\"updated1\"");
        EXPECT_TRUE(Holds(progress, "value=\"Hamlet\"")) << progress;
    }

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
