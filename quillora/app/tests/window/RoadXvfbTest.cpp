// The road on the X server named by DISPLAY, through the audio screens of the program Quillora
// over simulated audio devices, by real clicks and keys: the actor records two lines after the
// bell (the microphone speaks them), pauses and submits the role; the director collects the
// recordings, mixes both lines into the scene and sends the mix; the actor gets the mix and
// starts the scene, which stops at each of the actor's lines. The production's commit and the
// actor's acceptance are prepared headless. Screenshots stay in APP_SCREENS as road-*.png.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../AudioScreensFixture.h"
#include "ProgramUnderX.h"
#include "ServiceUnderX.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Environment.h"
#include "testsupport/LocalService.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WaitUntil.h"
#include "testsupport/XInput.h"
#include "testsupport/XScreen.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using apptest::Holds;
using testsupport::Env;
using testsupport::Screenshot;
using testsupport::WaitUntil;

namespace {

constexpr auto kStep = 20s;
// Screenshots of every program on the road, numbered in turn.
int shotsTaken = 0;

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
        if (!input && tag.rfind("<button", 0) != 0 && tag.rfind("<select", 0) != 0 &&
            tag.rfind("<textarea", 0) != 0 && !(tag.rfind("<a ", 0) == 0 && Holds(tag, " href=")))
            continue;
        ++stops;
        if (Holds(tag, key))
            return stops;
    }
    return 0;
}

// Whether the title band of the page in a screenshot of the window at (x, y) holds its text: the
// rows either side of the band's lower edge are each of one colour, no text running across it.
// The page starts below the row of tabs; its left edge is the band's colour, its right edge may
// hold a scroll bar.
inline bool TitleBandHoldsItsText(std::filesystem::path const& shot, int x, int y)
{
    int const width = 640, height = 400, top = 40, rows = 4;
    std::vector<testsupport::Rgb> const pixels = testsupport::Pixels(shot, x, y + top, width, height);
    if (pixels.size() != size_t(width) * height)
        return false;
    auto at = [&](int row, int column) { return pixels[size_t(row) * width + column]; };
    auto same = [](testsupport::Rgb a, testsupport::Rgb b) {
        return std::abs(a.r - b.r) < 12 && std::abs(a.g - b.g) < 12 && std::abs(a.b - b.b) < 12;
    };
    testsupport::Rgb const band = at(0, 2);
    int edge = 0;
    while (edge < height && same(at(edge, 2), band))
        ++edge;
    if (edge < rows || edge + rows > height)
        return false;
    for (int row = edge - rows; row < edge + rows; ++row)
        for (int column = 2; column < width - 24; ++column)
            if (!same(at(row, column), at(row, 2)))
                return false;
    return true;
}

// The program's window, driven through the pages it writes: a button pressed by Tab and Return
// from the page's title band, the next page awaited by its text.
class Screens {
public:
    Screens(fs::path localWeb, fs::path screens, int x, int y)
        : localWeb(std::move(localWeb))
        , pages(this->localWeb)
        , screens(std::move(screens))
        , x(x)
        , y(y)
    {
    }

    // The pages written so far are old.
    void Mark() { pages.Mark(); }
    // A page written since the last mark that holds marker and is no wait page, a moment for the
    // browser to show it and a screenshot; its text, or "".
    std::string NextPage(std::string const& marker, std::string const& shot)
    {
        std::string found;
        WaitUntil(
            [&] {
                found = pages.NewPage(marker);
                return !found.empty();
            },
            kStep);
        if (found.empty())
            return found;
        fs::path const file = screens / ("road-" + std::to_string(++shotsTaken) + "-" + shot + ".png");
        Settle(file);
        EXPECT_TRUE(TitleBandHoldsItsText(file, x, y)) << "text runs out of the title band: " << file;
        return found;
    }
    // Screenshots into file until the window shows something other than it showed when it last
    // settled, the same in two shots in a row (a page still loading would take the keys meant
    // for the next); at most a while, as two pages may look alike down the middle.
    void Settle(fs::path const& file)
    {
        std::string previous;
        WaitUntil(
            [&] {
                std::string const now = Middle(file);
                bool const settled = !now.empty() && now != shown && now == previous;
                previous = now;
                return settled;
            },
            10s);
        shown = previous;
    }
    // The input (a key, a click) given until the program writes a page, at most three times: an
    // input the window did not take yet (a page still loading) leaves nothing written. The next
    // page that holds marker, or "".
    std::string Act(std::function<void()> const& input, std::string const& marker, std::string const& shot)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            Mark();
            input();
            if (WaitUntil([&] { return pages.WroteSinceMark(); }, 15s))
                return NextPage(marker, shot);
        }
        std::string log;
        std::error_code error;
        for (auto const& entry : fs::directory_iterator(localWeb.parent_path() / "ErrLogs", error))
            log += testsupport::ReadFile(entry.path().string());
        ADD_FAILURE() << "the window took no input for " << shot << "; error log:\n" << log;
        return std::string();
    }
    // The page's button pressed; the next page that holds marker.
    std::string Press(std::string const& page, std::string const& button, std::string const& marker,
                      std::string const& shot)
    {
        return Input(page, "value=\"" + button + "\"", "Return", marker, shot);
    }
    // A button whose next page is an installed page (nothing is written for it) pressed until the
    // window shows something else, at most three times; whether it did.
    bool PressToInstalledPage(std::string const& page, std::string const& button, std::string const& shot)
    {
        fs::path const file = screens / ("road-" + std::to_string(++shotsTaken) + "-" + shot + ".png");
        int const stops = TabStop(page, "value=\"" + button + "\"");
        for (int attempt = 0; stops > 0 && attempt < 3; ++attempt) {
            FromTitle(stops);
            testsupport::PressKey("Return");
            if (WaitUntil([&] { return Middle(file) != shown; }, 15s)) {
                Settle(file);
                return true;
            }
        }
        return false;
    }
    // The radio group's next choice, which sends its form.
    std::string NextChoice(std::string const& page, std::string const& group, std::string const& marker,
                           std::string const& shot)
    {
        return Input(page, "name=\"" + group + "\"", "Down", marker, shot);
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
    // The key given to the field whose tag holds field.
    std::string Input(std::string const& page, std::string const& field, std::string const& key,
                      std::string const& marker, std::string const& shot)
    {
        int const stops = TabStop(page, field);
        if (stops == 0) {
            ADD_FAILURE() << "no " << field << " on " << page;
            return std::string();
        }
        return Act(
            [&] {
                FromTitle(stops);
                testsupport::PressKey(key);
            },
            marker, shot);
    }
    // The colours down the middle of the window's page in a screenshot into file; "" when none.
    std::string Middle(fs::path const& file) const
    {
        std::string colours;
        if (!Screenshot(file))
            return colours;
        for (auto const& pixel : testsupport::Column(file, x + 320, y + 100, 800))
            colours +=
                std::to_string(pixel.r) + "," + std::to_string(pixel.g) + "," + std::to_string(pixel.b) + ";";
        return colours;
    }

    fs::path localWeb;
    windowtest::PageWatch pages;
    fs::path screens;
    int x, y;
    std::string shown; // the middle of the page as it last settled
};

using windowtest::ProgramSettings;

// One user's program on the screen: its own home, data and settings folders under root/name,
// simulated devices from a device file there; started up to its office page, then closed.
class Program {
public:
    Program(testsupport::XScreen& screen, fs::path const& root, std::string const& name, fs::path screens)
        : screen(screen)
        , home(root / name)
        , data(home / "share/Quillora")
        , screens(std::move(screens))
    {
        fs::create_directories(home / "out");
    }
    ~Program() { Close(); }

    // The settings written into the program's own settings store.
    void Set(ProgramSettings const& settings) const { windowtest::WriteSettings(home, settings); }
    // A device file: the microphone gives the WAVs, then room noise only; the speakers write
    // out/<stem>-<n>.wav.
    fs::path Devices(std::string const& stem, std::vector<std::vector<float>> const& takes) const
    {
        std::string text = "speed = 4\n[capture Mic]\n";
        for (size_t i = 0; i < takes.size(); ++i) {
            std::string const wav = stem + "-mic" + std::to_string(i + 1) + ".wav";
            apptest::WriteMonoWav((home / wav).string(), 16000, takes[i]);
            text += "wav = " + wav + "\n";
        }
        text += "after = noise\n[playback Speakers]\nrecord = out/" + stem + "\n";
        fs::path const file = home / (stem + ".cfg");
        testsupport::WriteFile(file.string(), text);
        return file;
    }

    // Started with the device file; the office page shown; "" or what went wrong.
    std::string Start(std::string const& program, fs::path const& devices)
    {
        app = std::make_unique<testsupport::ChildProcess>(std::vector<std::string>{program},
                                                          windowtest::UserEnvironment(home, devices));
        if (!app->Started())
            return "not started";
        window = screen.FindWindow("Quillora", 640, 950, kStep);
        if (window == 0)
            return "no window";
        int x = 0, y = 0, height = 0;
        screen.Geometry(window, x, y, width, height);
        fs::path const web = data / "Local Web";
        ui = std::make_unique<Screens>(web, screens, x, y);
        if (!WaitUntil([&] { return fs::exists(web / "displaywait1.htm"); }, kStep))
            return "no please-wait page";
        std::this_thread::sleep_for(2s);
        // The start page's button (the first stop), until the office page follows.
        bool const shown = WaitUntil(
            [&] {
                ui->Mark();
                ui->FromTitle(1);
                testsupport::PressKey("Return");
                office = ui->NextPage("Office Report", "office");
                return !office.empty();
            },
            3 * kStep);
        if (shown)
            return std::string();
        Screenshot(screens / "road-no-office.png");
        std::string pages;
        std::error_code error;
        for (auto const& entry : fs::directory_iterator(web, error))
            if (entry.path().filename().string().rfind("tmp", 0) == 0)
                pages += "\n" + testsupport::ReadFile(entry.path().string()).substr(0, 1500);
        return "no office page" + pages;
    }
    // The tab of the row above the page: 0 Audio ... 3 More; the next page that holds marker.
    std::string Tab(int tab, std::string const& marker, std::string const& shot)
    {
        return ui->Act([&] { ui->Click(width * (2 * tab + 1) / 8, 20); }, marker, shot);
    }
    // The window closed (refused while audio plays: asked again); whether the program ended.
    bool Close()
    {
        if (!app)
            return true;
        std::optional<int> status;
        WaitUntil(
            [&] {
                screen.Close(window);
                status = app->WaitForExit(5s);
                return status.has_value();
            },
            kStep);
        bool const gone = status.has_value() && app->WaitForGroupGone(kStep);
        if (!gone) {
            Screenshot(screens / "road-not-closed.png");
            std::string log;
            std::error_code error;
            for (auto const& entry : fs::directory_iterator(data / "ErrLogs", error))
                log += testsupport::ReadFile(entry.path().string());
            for (auto const& entry : fs::directory_iterator(home / "out", error))
                log += "\n" + entry.path().filename().string() + " " + std::to_string(entry.file_size());
            ADD_FAILURE() << (status.has_value() ? "processes left behind"
                                                 : "no exit after the window closed")
                          << "; error log:\n"
                          << log;
        }
        app.reset();
        return gone;
    }

    testsupport::XScreen& screen;
    fs::path const home;
    fs::path const data;
    fs::path const screens;
    std::unique_ptr<testsupport::ChildProcess> app;
    std::unique_ptr<Screens> ui;
    std::string office; // the office page it opened on
    Window window = 0;
    int width = 0;
};

// The page's first button pressed for each question that comes, until a page holds marker.
std::string AnswerUntil(Screens& ui, std::string page, std::string const& marker, std::string const& shot)
{
    for (int i = 0; i < 5 && !page.empty() && !Holds(page, marker); ++i) {
        if (!Holds(page, "askbox_placeholder"))
            return std::string();
        page = ui.Press(page, TabStop(page, "value=\"Yes\"") ? "Yes" : "OK", "", shot);
    }
    return Holds(page, marker) ? page : std::string();
}

using RoadUnderX = windowtest::ServiceUnderX;

TEST_F(RoadUnderX, RecordedSubmittedMixedSentAndRehearsedByClicks)
{
    std::string const program = Env("QUILLORA_PROGRAM");
    fs::path const screens = Env("APP_SCREENS");

    testsupport::TempFolder folder("quillora-road");
    fs::path const root = folder.Root();
    testsupport::XScreen screen;
    ASSERT_TRUE(screen.Ok());
    Program director(screen, root, "director", screens);
    Program ann(screen, root, "ann", screens);

    // Headless: the director commits Hamlet (Ann plays Hamlet, Bob plays Ophelia and is stage
    // manager); Ann accepts.
    std::string const code = CommitHamlet(director.data.string(), [](ProductionStore& store) {
        store.ToggleRole(u"Ophelia", 1);
        store.ToggleRole(u"SM", 1);
        store.AddScene(u"Act 1");
    });
    ASSERT_NE(code, "");
    ASSERT_TRUE(AcceptFirstInvitation(ann.data.string()));

    // ---- Ann records two lines of Hamlet and submits them.
    ProgramSettings settings = windowtest::FirstRunDone(service->Host(), kActor, kActorDevice, "Ann");
    settings.insert(settings.end(),
                    {{u"Application", u"LastViewed", "Job"},
                     {u"Application", u"Job", "Hamlet"},
                     {u"Application", u"RecordingScript", "yes"},
                     {u"Application", u"CurrentAudioScreen", "0"},
                     {u"Application", u"RecordingMode", "Recording"},
                     {u"Application", u"RecordingPlayback", "Off"}});
    ann.Set(settings);
    ASSERT_EQ(ann.Start(program, ann.Devices("record", {apptest::Spoken(), apptest::Spoken()})), "");
    Screens& actor = *ann.ui;
    std::string page = ann.Tab(0, "value=\"Go To Scene\"", "choose");
    ASSERT_NE(page, "");
    page = actor.Press(page, "Go To Scene", "value=\"Begin Recording\"", "record");
    ASSERT_NE(page, "");
    // Begin Recording: the bell, the microphone speaks two takes, the third stays quiet.
    fs::path const takes = ann.data / "Recordings" / code;
    page = actor.Press(page, "Begin Recording", "value=\"Pause\"", "recording");
    ASSERT_NE(page, "");
    ASSERT_TRUE(WaitUntil(
        [&] {
            return fs::exists(takes / "2.wav") && windowtest::SpeakerRuns(ann.home / "out", "record") >= 3;
        },
        kStep))
        << windowtest::SpeakerRuns(ann.home / "out", "record") << " speaker runs";
    std::this_thread::sleep_for(1s);
    page = actor.Press(page, "Pause", "value=\"Begin Recording\"", "paused");
    ASSERT_NE(page, "");
    EXPECT_TRUE(fs::exists(takes / "1.wav"));
    // The edit screen, then Submit All Scenes For Character, Yes and OK.
    page = actor.NextChoice(page, "RecordingMode", "value=\"Submit All Scenes For Character\"", "edit");
    ASSERT_NE(page, "");
    page = actor.Press(page, "Submit All Scenes For Character", "Click Yes to dispatch all recorded scenes",
                       "submit");
    ASSERT_NE(page, "");
    page = actor.Press(page, "Yes", "upload successful", "uploaded");
    ASSERT_NE(page, "");
    actor.Press(page, "OK", "value=\"Submit All Scenes For Character\"", "submitted");
    ASSERT_TRUE(ann.Close()) << "the actor's program did not end";

    // ---- The director collects the recordings, mixes both lines and sends the mix.
    settings = windowtest::FirstRunDone(service->Host(), kDirector, kDirectorDevice, "Dir");
    settings.insert(
        settings.end(),
        {{u"Application", u"LastViewed", "Production"}, {u"Application", u"OriginalProduction", "Hamlet"}});
    for (char16_t const* finished : {u"CharactersFinished", u"PersonnelFinished", u"RolesFinished",
                                     u"PrincipalsFinished", u"ScenesFinished"})
        settings.emplace_back(u"Application", finished, "yes");
    director.Set(settings);
    ASSERT_EQ(director.Start(program, director.Devices("mix", {})), "");
    Screens& desk = *director.ui;
    page = director.office;
    page = desk.Press(page, "Get Recordings And Send Reminders", "name=\"updated1\"", "progress");
    ASSERT_TRUE(Holds(page, "value=\"Hamlet\"")) << page;
    page = desk.Press(page, "Update Recordings And Reminders", "reminders done", "collected");
    ASSERT_NE(page, "");
    ASSERT_TRUE(desk.PressToInstalledPage(page, "OK", "more"));
    page = director.Tab(0, "value=\"Mix Scene Audio\"", "mix");
    ASSERT_NE(page, "");
    page = desk.Press(page, "Mix Scene Audio", "value=\"Hamlet\" /> &nbsp; &nbsp;", "characters");
    ASSERT_NE(page, "");
    for (int line = 0; line < 2; ++line) {
        page = desk.Press(page, "Hamlet", "value=\"Use Line\"", "line");
        ASSERT_NE(page, "");
        page = desk.Press(page, "Use Line", "name=\"helpscreen\" value=\"13\"", "used");
        ASSERT_NE(page, "");
    }
    page = desk.Press(page, "Edit / Distribute", "name=\"helpscreen\" value=\"15\"", "mixed");
    ASSERT_NE(page, "");
    page = desk.Press(page, "Distribute Mixed Recording", "Hit Yes to dispatch your finished mix", "send");
    ASSERT_NE(page, "");
    EXPECT_NE(AnswerUntil(desk, page, "name=\"helpscreen\" value=\"15\"", "sent"), "");
    ASSERT_TRUE(director.Close()) << "the director's program did not end";

    // ---- Ann gets the mix and rehearses Hamlet: the scene stops at each own line.
    settings = windowtest::FirstRunDone(service->Host(), kActor, kActorDevice, "Ann");
    for (auto const& entry : windowtest::RehearsingHamlet())
        settings.push_back(entry);
    ann.Set(settings);
    ASSERT_EQ(ann.Start(program, ann.Devices("play", {})), "");
    Screens& rehearsal = *ann.ui;
    page = ann.Tab(0, "value=\"Get Job Mixed Audio\"", "missing");
    ASSERT_NE(page, "");
    page = rehearsal.Press(page, "Get Job Mixed Audio", "downloaded to your Quillora app", "got");
    ASSERT_NE(page, "");
    // The player, on the scene and role last chosen.
    page = AnswerUntil(rehearsal, page, "value=\"Start Scene\"", "player");
    ASSERT_TRUE(Holds(page, "Role: Hamlet, Act 1")) << page;
    rehearsal.Mark();
    rehearsal.FromTitle(TabStop(page, "value=\"Start Scene\""));
    testsupport::PressKey("Return");
    // The bell before the first own line, then (the microphone quiet) each of the two mixed
    // lines as its prompt; then the scene ends.
    EXPECT_TRUE(WaitUntil([&] { return windowtest::SpeakerRuns(ann.home / "out", "play") >= 3; }, 2 * kStep))
        << windowtest::SpeakerRuns(ann.home / "out", "play") << " speaker runs";
    Screenshot(screens / "road-rehearsed.png");
    EXPECT_TRUE(ann.Close()) << "the actor's program did not end";
    EXPECT_EQ(windowtest::SpeakerRuns(ann.home / "out", "play"), 3);
}

} // namespace
