// Two programs Quillora, each with a user folder of its own, against one local web service, driven
// by real clicks and typing on the X server named by DISPLAY: the director commits a production
// from its office report, and the invited actor registers for the job with the codes of the
// e-mail and gets the job's office report. Screenshots stay in APP_SCREENS.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "store/ProductionStore.h"
#include "zepxml/XML.h"
// The X headers come last.
#include "ProgramUnderX.h"
#include "ServiceUnderX.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Environment.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WaitUntil.h"
#include "testsupport/XInput.h"
#include "testsupport/XScreen.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Env;
using testsupport::Rgb;
using testsupport::WaitUntil;

namespace {

constexpr auto kStep = 60s;

bool Near(Rgb c, int r, int g, int b, int tolerance)
{
    return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance && std::abs(c.b - b) <= tolerance;
}

bool ButtonFace(Rgb c) { return Near(c, 0xF4, 0xF4, 0xF4, 7) || Near(c, 0xEE, 0xEE, 0xEE, 3); }
bool White(Rgb c) { return Near(c, 0xFF, 0xFF, 0xFF, 2); }
// White, black and the greys between: the faces of controls and their labels.
bool Grey(Rgb c) { return std::abs(c.r - c.g) < 10 && std::abs(c.g - c.b) < 10; }
bool FormGreen(Rgb c) { return Near(c, 0x22, 0x88, 0x22, 12); }

struct Control {
    bool input; // a text field, else a button
    int x, y; // its centre on the screen
};

// The buttons and text fields of the page in the window, top to bottom and left to right: bands
// of rows that start with a long run of the button face, or, inside the green form, of white,
// and go on while that stretch holds the face between grey letters.
std::vector<Control> Controls(fs::path const& shot, int left, int top, int width, int height)
{
    std::vector<Rgb> const pixels = testsupport::Pixels(shot, left, top, width, height);
    std::vector<Control> controls;
    if (pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        return controls;
    struct Band {
        bool input;
        int first, last, from, to;
    };
    std::vector<Band> open;
    auto close = [&](Band const& band) {
        if (band.last - band.first >= 14 && band.last - band.first <= 80)
            controls.push_back(
                {band.input, left + (band.from + band.to) / 2, top + (band.first + band.last) / 2});
    };
    for (int row = 0; row < height; ++row) {
        Rgb const* line = &pixels[static_cast<size_t>(row) * static_cast<size_t>(width)];
        bool const inForm = FormGreen(line[3]) && FormGreen(line[width - 4]);
        std::vector<Band> next;
        for (Band band : open) {
            int face = 0, grey = 0;
            for (int x = band.from; x < band.to; ++x) {
                face += (band.input ? White(line[x]) : ButtonFace(line[x])) ? 1 : 0;
                grey += Grey(line[x]) ? 1 : 0;
            }
            int const span = band.to - band.from;
            if (grey * 10 >= span * 9 && face * 10 >= span && (inForm || !band.input)) {
                band.last = row;
                next.push_back(band);
            } else {
                close(band);
            }
        }
        // A control is narrower than the page: a row all of one light colour is the page's own.
        for (bool input : {false, true}) {
            if (input && !inForm)
                continue;
            for (int x = 0; x < width;) {
                int end = x;
                while (end < width && (input ? White(line[end]) : ButtonFace(line[end])))
                    ++end;
                int const length = end - x;
                bool const taken = std::any_of(next.begin(), next.end(), [&](Band const& band) {
                    return x < band.to && end > band.from;
                });
                if (!taken && length >= (input ? 100 : 30) && length < width * 4 / 5)
                    next.push_back({input, row, row, x, end});
                x = end + 1;
            }
        }
        open = next;
    }
    for (Band const& band : open)
        close(band);
    std::sort(controls.begin(), controls.end(), [](Control const& a, Control const& b) {
        return std::abs(a.y - b.y) > 8 ? a.y < b.y : a.x < b.x;
    });
    return controls;
}

// A program with a user folder of its own, its profile written before it starts.
class Program {
public:
    Program(std::string const& name, std::string const& serviceHost, std::string const& email,
            std::string const& device, std::vector<std::pair<char16_t const*, std::string>> const& entries)
        : home("quillora-" + name)
        , name(name)
    {
        fs::path const root = home.Root();
        fs::create_directories(Data());
        // Simulated sound devices: this machine may have none.
        home.Write("devices.cfg", "[capture Mic]\nafter = noise\n[playback Speakers]\n");
        environment = windowtest::UserEnvironment(root, home.Path("devices.cfg"));

        // A registered user whose first run is over.
        windowtest::ProgramSettings settings = windowtest::FirstRunDone(serviceHost, email, device, name);
        for (auto const& [entry, value] : entries)
            settings.emplace_back(u"Application", entry, value);
        windowtest::WriteSettings(root, settings);
    }

    fs::path Data() const { return fs::path(home.Root()) / "share" / "Quillora"; }
    fs::path LocalWeb() const { return Data() / "Local Web"; }
    // The log that tells each page the browser has shown.
    fs::path ShownLog() const { return fs::path(home.Root()) / "shown.log"; }

    bool Start(testsupport::XScreen& screen)
    {
        process = std::make_unique<testsupport::ChildProcess>(
            windowtest::WithShownPages(Env("QUILLORA_PROGRAM"), ShownLog()), environment);
        if (!process->Started())
            return false;
        window = screen.FindWindow("Quillora", 640, 950, kStep);
        if (!window)
            return false;
        screen.Geometry(window, x, y, width, height);
        return true;
    }

    // The window's controls once a page written since the last mark holds mark and is shown (for
    // an empty mark, whatever the window shows) and count controls are on the screen (0: some, the same in
    // two screenshots in a row); a screenshot of it is kept as shot, the page's text as page.
    std::vector<Control> WaitForPage(std::string const& mark, size_t count, std::string const& shot)
    {
        fs::path const file = fs::path(Env("APP_SCREENS")) / (name + "-" + shot + ".png");
        std::vector<Control> controls;
        size_t before = 0;
        bool const shown = WaitUntil(
            [&] {
                // The page found must be the one the browser shows, not one still loading.
                std::string pageName;
                if (!mark.empty() &&
                    ((page = pages.NewPage(mark, &pageName)).empty() ||
                     !windowtest::PageShownInLog(ShownLog(), pageName)))
                    return false;
                if (!testsupport::Screenshot(file))
                    return false;
                // Below the row of tab buttons.
                controls = Controls(file, x, y + 40, width, height - 40);
                bool const stable =
                    count == 0 ? !controls.empty() && controls.size() == before : controls.size() == count;
                before = controls.size();
                return stable;
            },
            kStep);
        EXPECT_TRUE(shown) << name << ": " << shot << " has " << controls.size() << " controls, not " << count
                           << "; page found:\n"
                           << page.substr(0, 3000) << "\nerror log:\n"
                           << ErrorLog();
        return shown ? controls : std::vector<Control>();
    }

    // The control clicked until the program writes a page, at most three times (a click the
    // window did not take yet, on a page still loading, leaves nothing written); then the next
    // page as WaitForPage finds it.
    std::vector<Control> Press(Control const& control, std::string const& mark, size_t count,
                               std::string const& shot)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            pages.Mark();
            EXPECT_TRUE(testsupport::ClickAt(control.x, control.y));
            if (WaitUntil([&] { return pages.WroteSinceMark(); }, 15s))
                break;
        }
        return WaitForPage(mark, count, shot);
    }

    // The program's error log so far.
    std::string ErrorLog() const
    {
        std::string text;
        std::error_code error;
        for (auto const& entry : fs::directory_iterator(Data() / "ErrLogs", error))
            text += testsupport::ReadFile(entry.path().string());
        return text;
    }

    bool Close(testsupport::XScreen& screen)
    {
        screen.Close(window);
        return process->WaitForExit(kStep).has_value() && process->WaitForGroupGone(kStep);
    }

    testsupport::TempFolder home;
    std::string name;
    windowtest::PageWatch pages{LocalWeb()};
    std::string page; // the text of the page WaitForPage found
    std::vector<std::string> environment;
    std::unique_ptr<testsupport::ChildProcess> process;
    Window window = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

void Type(Control const& field, std::string const& text)
{
    EXPECT_TRUE(testsupport::ClickAt(field.x, field.y));
    EXPECT_TRUE(testsupport::PressKey("ctrl+a"));
    EXPECT_TRUE(testsupport::TypeText(text));
}

using CommitUnderX = windowtest::ServiceUnderX;

TEST_F(CommitUnderX, TheDirectorCommitsAndTheInvitedActorRegistersForTheJob)
{
    testsupport::XScreen screen;
    ASSERT_TRUE(screen.Ok());

    // ---- the director: Hamlet set up in the program, not committed yet
    std::vector<std::pair<char16_t const*, std::string>> production = {
        {u"LastViewed", "Production"}, {u"OriginalProduction", "Hamlet"}, {u"JustInstalled", "no"}};
    for (char16_t const* flag : {u"CharactersFinished", u"PersonnelFinished", u"RolesFinished",
                                 u"PrincipalsFinished", u"ScenesFinished"})
        production.emplace_back(flag, "yes");
    Program director("director", service->Host(), kDirector, kDirectorDevice, production);
    {
        ProductionRecord hamlet(u"Hamlet", u"Hamlet", u"W. Shakespeare", u"First Folio");
        for (char16_t const* character : {u"Hamlet", u"Ophelia"})
            hamlet.Characters.AddWithSort(character);
        hamlet.AddPerson(u"Ann", u"ann@example.com").SetActingRole(u"Hamlet", true, false);
        PersonnelEntry& bob = hamlet.AddPerson(u"Bob", u"bob@example.com");
        bob.SM = true;
        bob.SetActingRole(u"Ophelia", true, false);
        hamlet.AppendScene(u"Act 1");
        ZEP::XML document(u"QuilloraProduction");
        ProductionStore::WriteProductionRecord(hamlet, document);
        ASSERT_EQ(document.Write(ZEP::FromStdUTF8((director.Data() / "Hamlet_Production.xml").string())),
                  nullptr);
        director.home.Write("share/Quillora/ProductionNames.cfg", "Hamlet+Hamlet\n");
    }
    ASSERT_TRUE(director.Start(screen));
    auto controls = director.WaitForPage("", 1, "1-start");
    ASSERT_EQ(controls.size(), 1u);
    // The office report: "Commit Changes" first of its buttons.
    controls = director.Press(controls[0], "Commit Changes", 0, "2-office-report");
    ASSERT_FALSE(controls.empty());
    controls = director.Press(controls[0], "Sure you want to commit", 2, "3-sure");
    ASSERT_EQ(controls.size(), 2u);
    controls = director.Press(controls[0], "Production changes committed.", 1, "4-committed");
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_TRUE(testsupport::ClickAt(controls[0].x, controls[0].y));
    EXPECT_EQ(testsupport::ReadFile((director.Data() / "Hamlet_Committed.xml").string()),
              testsupport::ReadFile((director.Data() / "Hamlet_Production.xml").string()));
    EXPECT_TRUE(director.Close(screen)) << "the director's program did not end";

    auto const mails = Mails();
    ASSERT_EQ(mails.size(), 2u);
    auto const [production_code, crew_code] = apptest::ShownCodes(mails[0].body);
    ASSERT_EQ(mails[0].to, "ann@example.com");
    ASSERT_NE(crew_code, "");

    // ---- Ann, in a folder of her own, registers for the job with the codes of the e-mail
    Program actor("actor", service->Host(), kActor, kActorDevice, {});
    ASSERT_TRUE(actor.Start(screen));
    controls = actor.WaitForPage("", 1, "1-start");
    ASSERT_EQ(controls.size(), 1u);
    controls = actor.Press(controls[0], "I am an Actor", 4, "2-what-to-do-next");
    ASSERT_EQ(controls.size(), 4u);
    controls = actor.Press(controls[1], "Your director e-mails you", 2, "3-the-actor");
    ASSERT_EQ(controls.size(), 2u);
    controls = actor.Press(controls[0], "name=\"ProductionCode\"", 4, "4-register");
    ASSERT_EQ(controls.size(), 4u);
    ASSERT_TRUE(controls[0].input && controls[1].input && !controls[2].input);
    // Codes of the wrong form first: both are refused.
    Type(controls[0], "p-1234 5678");
    Type(controls[1], "C1234567");
    controls = actor.Press(controls[2], "Check that the crew code", 4, "5-refused");
    ASSERT_EQ(controls.size(), 4u);
    EXPECT_NE(actor.page.find("Check that the production code includes all 9-digts"), std::string::npos);
    Type(controls[0], production_code);
    Type(controls[1], crew_code);
    actor.Press(controls[2], "Office Report", 0, "6-job-report");
    std::string const report = actor.page;
    EXPECT_NE(report.find("Hamlet"), std::string::npos) << report;
    EXPECT_TRUE(fs::exists(actor.Data() / "Hamlet_Job.xml"));
    EXPECT_TRUE(actor.Close(screen)) << "the actor's program did not end";
}

} // namespace
