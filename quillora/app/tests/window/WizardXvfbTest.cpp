// A director sets up a production in the program Quillora on the X server named by DISPLAY (a
// virtual one under xvfb-run), by real clicks and typing: the profile says the first run is
// done and a new production without characters is open, so the start page's Start leads to the
// office page, which is the wizard's add-characters page. Two characters, three persons and two
// scenes are entered; the production file then holds them. Screenshots stay in APP_SCREENS.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ProgramUnderX.h"
#include "store/ProductionStore.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Environment.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WaitUntil.h"
#include "zepxml/XML.h"
// The X headers come last.
#include "PageControls.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Env;
using testsupport::Rgb;
using testsupport::Screenshot;
using testsupport::WaitUntil;

namespace {

constexpr auto kStep = 60s;

bool Has(std::string const& text, std::string const& part) { return text.find(part) != std::string::npos; }

std::string Quoted(std::string const& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool Xdo(std::string const& arguments) { return std::system(("xdotool " + arguments).c_str()) == 0; }

class Director {
public:
    Director(fs::path const& localWeb, fs::path shownLog, fs::path screens, int x, int y, int width,
             int height)
        : pages(localWeb)
        , shownLog(std::move(shownLog))
        , screens(std::move(screens))
        , x(x)
        , y(y)
        , width(width)
        , height(height)
    {
    }

    // The page's stop of that place in the Tab order reached as a user goes by keys: the title
    // band clicked, so that the next Tab reaches the page's first control, and Tab pressed. Under
    // load the click may be taken after the first keys, which then count from elsewhere or go
    // nowhere: given again (at most three times) until the screen shows the browser's focus ring
    // round the control of that place, twice running.
    void ClickTitleAndTab(int tabs)
    {
        std::vector<Rgb> const before = PagePixels();
        for (int attempt = 0; attempt < 3; ++attempt) {
            Xdo("mousemove " + std::to_string(x + width / 2) + " " + std::to_string(y + 75) + " click 1");
            Tabs(tabs);
            int last = 0;
            if (WaitUntil(
                    [&] {
                        int const ringed = RingedStop(before);
                        bool const still = ringed == tabs && last == tabs;
                        last = ringed;
                        return still;
                    },
                    10s))
                return;
        }
        ADD_FAILURE() << "no focus ring round stop " << tabs
                      << " of the page after its title band was clicked: "
                      << Screenshot(screens / "no-focus-ring.png");
    }
    void Tabs(int n)
    {
        for (int i = 0; i < n; ++i)
            Xdo("key Tab");
    }
    void Type(std::string const& text) { Xdo("type --delay 40 " + Quoted(text)); }
    void Key(char const* key) { Xdo(std::string("key ") + key); }

    // A page written since the last mark that holds marker, is no wait page and the browser has
    // shown, and a screenshot; its text, or "".
    std::string NextPage(std::string const& marker, std::string const& shot,
                         std::chrono::milliseconds timeout = kStep)
    {
        std::string found;
        std::string name;
        WaitUntil(
            [&] {
                found = pages.NewPage(marker, &name, [&](std::string const& file) {
                    return windowtest::PageShownInLog(shownLog, file);
                });
                return !found.empty();
            },
            timeout);
        if (found.empty())
            return found;
        Screenshot(screens / (std::to_string(++shots) + "-" + shot + ".png"));
        return found;
    }
    // The start page's Start, pressed again only while the program has taken no press (nothing
    // written): a second press would come after the office page.
    std::string Start(std::string const& marker, std::string const& shot)
    {
        for (int attempt = 0; attempt < 10; ++attempt) {
            pages.Mark();
            ClickTitleAndTab(1);
            Key("Return");
            if (WaitUntil([&] { return pages.WroteSinceMark(); }, 6s))
                break;
        }
        return NextPage(marker, shot);
    }

    // A box's first button, pressed as a user does.
    void AnswerBox()
    {
        pages.Mark();
        ClickTitleAndTab(1);
        Key("Return");
    }

    // The page's first field gets text and Enter (its form's first button).
    std::string Enter(std::vector<std::string> const& fields, std::string const& marker,
                      std::string const& shot)
    {
        pages.Mark();
        ClickTitleAndTab(1);
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i > 0)
                Tabs(1);
            Type(fields[i]);
        }
        Key("Return");
        return NextPage(marker, shot);
    }
    // The button that is the n-th stop of Tab from the top of the page.
    std::string Press(int tabs, std::string const& marker, std::string const& shot,
                      std::chrono::milliseconds timeout = kStep)
    {
        pages.Mark();
        ClickTitleAndTab(tabs);
        Key("Return");
        return NextPage(marker, shot, timeout);
    }

private:
    // The page below the row of tabs, as the screen shows it.
    std::vector<Rgb> PagePixels() const { return testsupport::ScreenPixels(x, y + 40, width, height - 40); }
    // The place (from 1) among the page's controls on the screen of the one that the browser's
    // focus ring, not there before, surrounds; 0 when the screen shows no such ring.
    int RingedStop(std::vector<Rgb> const& before) const
    {
        std::vector<Rgb> const now = PagePixels();
        if (now.size() != before.size() || width <= 0)
            return 0;
        long sumX = 0, sumY = 0, ring = 0;
        for (size_t i = 0; i < now.size(); ++i)
            if (windowtest::RingBlue(now[i]) && !windowtest::RingBlue(before[i])) {
                sumX += static_cast<long>(i % static_cast<size_t>(width));
                sumY += static_cast<long>(i / static_cast<size_t>(width));
                ++ring;
            }
        if (ring < 20)
            return 0;
        // The control whose centre is nearest the ring's.
        long const ringX = x + sumX / ring, ringY = y + 40 + sumY / ring;
        std::vector<windowtest::Control> const controls =
            windowtest::Controls(now, x, y + 40, width, height - 40);
        int stop = 0;
        long nearest = 0;
        for (size_t i = 0; i < controls.size(); ++i) {
            long const dx = controls[i].x - ringX, dy = controls[i].y - ringY;
            if (stop == 0 || dx * dx + dy * dy < nearest) {
                stop = static_cast<int>(i) + 1;
                nearest = dx * dx + dy * dy;
            }
        }
        return stop;
    }

    windowtest::PageWatch pages;
    fs::path shownLog;
    fs::path screens;
    int x, y, width, height;
    int shots = 0;
};

TEST(WizardUnderX, ADirectorCreatesAProductionByClicksAndTyping)
{
    ASSERT_NO_FATAL_FAILURE(windowtest::RequireProgramAndScreen());
    std::string const program = Env("QUILLORA_PROGRAM");
    fs::path const screens = fs::path(Env("APP_SCREENS")) / "wizard";
    fs::create_directories(screens);

    testsupport::TempFolder home("quillora-wizard");
    fs::path const root = home.Root();
    // No sound card here: ALSA's default device is one that takes and gives silence.
    std::ofstream(root / ".asoundrc") << "pcm.!default { type null }\nctl.!default { type hw card 0 }\n";
    std::vector<std::string> const environment = windowtest::UserEnvironment(root);

    // The first run done, a new production open: its list entry, its file and the profile.
    fs::path const data = root / "share/Quillora";
    fs::create_directories(data);
    std::ofstream(data / "ProductionNames.cfg") << "Twelfth Night+Twelfth Night\n";
    {
        ProductionRecord record(u"Twelfth Night", u"Twelfth Night", u"W. Shakespeare", u"Arden");
        ZEP::XML document(u"QuilloraProduction");
        WriteProductionRecord(record, document);
        ASSERT_EQ(document.Write(ZEP::FromStdUTF8((data / "TwelfthNight_Production.xml").string())), nullptr);
    }
    windowtest::WriteSettings(root,
                              {{u"Application", u"Opening Screen", "6"},
                               {u"Application", u"Native", "English"},
                               {u"Application", u"JustInstalled", "no"},
                               {u"Application", u"LastViewed", "Production"},
                               {u"Application", u"Production", "Twelfth Night"},
                               {u"Application", u"OriginalProduction", "Twelfth Night"},
                               {u"Application", u"CharactersFinished", "no"},
                               {u"Application", u"PersonnelFinished", "no"},
                               {u"Application", u"RolesFinished", "no"},
                               {u"Application", u"PrincipalsFinished", "no"},
                               {u"Application", u"ScenesFinished", "no"},
                               {u"Application", u"AudioInputDevice", "Default ALSA Input"},
                               {u"Application", u"AudioOutputDevice", "Default ALSA Output"},
                               {u"UserDetails", u"Email", "director@example.org"},
                               {u"UserDetails", u"DeviceID", "12345678"},
                               {u"UserDetails", u"Name", "Orsino"}});

    testsupport::XScreen screen;
    ASSERT_TRUE(screen.Ok());
    fs::path const shownLog = root / "shown.log";
    testsupport::ChildProcess app(windowtest::WithShownPages(program, shownLog), environment);
    ASSERT_TRUE(app.Started());
    Window window = screen.FindWindow("Quillora", 640, 950, kStep);
    ASSERT_NE(window, 0u) << "no window";
    int x = 0, y = 0, width = 0, height = 0;
    screen.Geometry(window, x, y, width, height);

    fs::path const localWeb = data / "Local Web";
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(localWeb); }, kStep));
    Director director(localWeb, shownLog, screens, x, y, width, height);
    // No service answers here: the start says in a box that the productions list could not be
    // fetched, and the director answers it.
    ASSERT_FALSE(director.NextPage("could not be fetched from the service", "list-not-fetched").empty())
        << "the box of the list not fetched did not come";
    director.AnswerBox();
    // The start page is a local page, shown once the start-up load has ended: Start leads to the
    // office page of the new production, the add-characters page.
    ASSERT_TRUE(WaitUntil([&] { return windowtest::PageShownInLog(shownLog, "start_English.htm"); }, kStep))
        << "the start page was not shown";
    std::string page = director.Start("Add Characters", "add-characters");
    ASSERT_FALSE(page.empty()) << "the office page did not come";
    page = director.Enter({"Viola"}, "<option selected>Viola</option>", "viola");
    ASSERT_FALSE(page.empty());
    page = director.Enter({"Olivia"}, "<option>Viola</option>", "olivia");
    ASSERT_FALSE(page.empty());
    EXPECT_TRUE(Has(page, "<option selected>Olivia</option>")) << page;

    // Go on to Cast and Crew: the sixth stop after the name field's.
    page = director.Press(6, "Add Cast and Crew", "cast-and-crew");
    ASSERT_FALSE(page.empty());
    page = director.Enter({"Ann", "Ann@Example.org"}, "Ann-ann@example.org", "ann");
    ASSERT_FALSE(page.empty());
    page = director.Enter({"Bob", "bob@example.org"}, "Bob-bob@example.org", "bob");
    ASSERT_FALSE(page.empty());
    page = director.Enter({"Mary-Jane", "mj@example.org"}, "Mary-Jane-mj@example.org", "mary-jane");
    ASSERT_FALSE(page.empty());

    // Finished Cast and Crew: the office report, whose fourth button adds scenes.
    page = director.Press(6, "Office Report", "office-report");
    ASSERT_FALSE(page.empty());
    page = director.Press(4, "Add Scenes", "add-scenes");
    ASSERT_FALSE(page.empty());
    page = director.Enter({"Act 1"}, "<option selected>Act 1</option>", "act-1");
    ASSERT_FALSE(page.empty());
    page = director.Enter({"Act 2"}, "<option>Act 2</option>", "act-2");
    ASSERT_FALSE(page.empty());
    // Finished Adding Scenes: the seventh stop.
    page = director.Press(7, "Office Report", "finished");
    ASSERT_FALSE(page.empty());

    ZEP::XML document;
    ASSERT_EQ(document.ReadFile(ZEP::FromStdUTF8((data / "TwelfthNight_Production.xml").string())), nullptr);
    ProductionRecord record;
    ASSERT_EQ(ReadProductionRecord(document, record), nullptr);
    EXPECT_EQ(record.Characters.Size(), 2u);
    EXPECT_EQ(record.Personnel.Size(), 3u);
    EXPECT_EQ(record.Scenes.Size(), 2u);
    EXPECT_GE(record.Personnel.Find(ZEP::String(u"Mary-Jane")), 0);
    if (record.Personnel.Find(ZEP::String(u"Ann")) >= 0) {
        EXPECT_EQ(ZEP::ToStdUTF8(record.Personnel[ZEP::String(u"Ann")].Email), "ann@example.org");
    }

    screen.Close(window);
    EXPECT_TRUE(app.WaitForExit(kStep).has_value()) << "the program did not end after its window was closed";
    EXPECT_TRUE(app.WaitForGroupGone(kStep)) << "processes left behind";
}

} // namespace
