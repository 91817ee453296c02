// The productions page of the program Quillora on the X server named by DISPLAY, driven by real
// clicks and keys: a third machine of a director who set up "Hamlet" on two others lists both
// productions apart, and "Change To Production" opens each on its own office report. The two
// commits are prepared headless. Screenshots stay in APP_SCREENS as productions-*.png.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ServiceUnderX.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WaitUntil.h"
// The X headers come last.
#include "ProgramWindow.h"

namespace fs = std::filesystem;
using windowtest::ProgramWindow;

namespace {

bool Has(std::string const& text, std::string const& part) { return text.find(part) != std::string::npos; }

// The topmost row of the list box (the form band's first line) that holds the band of the
// chosen entry, in a screenshot taken now; -1 when none does.
int ChosenRow(ProgramWindow const& program, std::string const& shot)
{
    fs::path const file = program.Screenshot(shot);
    if (!testsupport::Screenshot(file))
        return -1;
    std::vector<windowtest::FormLine> const lines =
        windowtest::FormLines(file, program.x, program.y + 40, program.width, program.height - 40);
    if (lines.empty())
        return -1;
    windowtest::FormLine const& list = lines.front();
    int const left = list.left + 4, width = 40, height = list.bottom - list.top + 1;
    std::vector<testsupport::Rgb> const pixels = testsupport::Pixels(file, left, list.top, width, height);
    // Below the box's frame and its focus ring.
    for (int row = 5; row * width < static_cast<int>(pixels.size()); ++row) {
        // The chosen entry's band: a mid grey (or a colour) behind the text, darker than the
        // box's light frame and its white.
        int band = 0;
        for (int column = 0; column < width; ++column) {
            testsupport::Rgb const c = pixels[static_cast<size_t>(row * width + column)];
            bool const mid = c.r >= 0xC0 && c.r < 0xE0;
            band += (windowtest::Grey(c) ? mid : !windowtest::FormGreen(c)) ? 1 : 0;
        }
        if (band > width / 2)
            return list.top + row;
    }
    return -1;
}

// Hamlet of that code as the program names it beside another Hamlet.
std::string Shown(std::string const& code)
{
    return "Hamlet (" + ZEP::ToStdUTF8(SplitCode(ZEP::FromStdUTF8(code))) + ")";
}

using ProductionsUnderX = windowtest::ServiceUnderX;

TEST_F(ProductionsUnderX, TwoProductionsOfOneNameAreListedApartAndEachOpensByClicks)
{
    testsupport::TempFolder folder("quillora-productions");
    fs::path const root = folder.Root();
    // Headless: Hamlet set up and committed on two machines, with a character of its own each.
    char const* const own[2] = {"Laertes", "Horatio"};
    std::string codes[2];
    for (int i = 0; i < 2; ++i) {
        codes[i] =
            CommitHamlet((root / (i == 0 ? "machine a" : "machine b")).string(), [&](ProductionStore& store) {
                store.editing.AddCharacter(ZEP::FromStdUTF8(own[i]));
                store.editing.ToggleRole(u"SM", 1);
                store.editing.AddScene(u"Act 1");
            });
        ASSERT_NE(codes[i], "");
    }
    ASSERT_NE(codes[0], codes[1]);

    testsupport::XScreen screen;
    ASSERT_TRUE(screen.Ok());
    ProgramWindow director(screen, root / "machine c", "productions");
    testsupport::WriteFile((director.home / "devices.cfg").string(),
                           "[capture Mic]\nafter = noise\n[playback Speakers]\n");
    windowtest::ProgramSettings settings =
        windowtest::FirstRunDone(service->Host(), kDirector, kDirectorDevice, "Dir");
    settings.emplace_back(u"Application", u"LastViewed", "Production");
    director.Set(settings);
    ASSERT_TRUE(director.Start(director.home / "devices.cfg"));
    ASSERT_TRUE(director.WaitForInstalledPage("start_English.htm", "1-start"));
    director.ClickButton(0);
    // The start opens the first production of the list.
    ASSERT_TRUE(director.WaitForPage("Office Report", "2-office", false));

    std::vector<int> opened;
    for (int choice = 0; choice < 2; ++choice) {
        std::string const step = std::to_string(3 + 4 * choice);
        director.Tab(3);
        ASSERT_TRUE(director.WaitForInstalledPage("customiseproduction_English.htm", step + "-more"));
        director.Click("Change Production");
        ASSERT_TRUE(director.WaitForPage("name=\"ProductionsList\"", step + "-list", false));
        std::string const list = director.page;
        for (std::string const& code : codes)
            EXPECT_TRUE(Has(list, ">" + Shown(code) + "</option>")) << list;
        if (choice == 1) {
            // The second entry chosen as a user does: a click on the first, then the arrow down.
            std::vector<windowtest::FormLine> const lines =
                windowtest::FormLines(director.Screenshot(step + "-list"), director.x, director.y + 40,
                                      director.width, director.height - 40);
            ASSERT_FALSE(lines.empty());
            bool moved = false;
            for (int attempt = 0; attempt < 3 && !moved; ++attempt) {
                int first = -1;
                testsupport::WaitUntil(
                    [&] {
                        EXPECT_TRUE(
                            testsupport::ClickAt(director.x + director.width / 2, lines.front().top + 10));
                        first = ChosenRow(director, step + "-first");
                        return first >= 0;
                    },
                    std::chrono::seconds(20));
                EXPECT_TRUE(testsupport::PressKey("Down"));
                moved = testsupport::WaitUntil(
                    [&] { return first >= 0 && ChosenRow(director, step + "-second") > first; },
                    std::chrono::seconds(10));
            }
            ASSERT_TRUE(moved) << "the second entry was not chosen: "
                               << director.Screenshot(step + "-second");
        }
        director.Click("Change To Production");
        ASSERT_TRUE(director.WaitForPage("Office Report", std::to_string(4 + 4 * choice) + "-office", false))
            << "no office report after choosing entry " << choice;
        // The report names the production open by its name and code, as the list does.
        std::string const report = apptest::FlatText(director.page);
        int const which = Has(report, "The current production is " + Shown(codes[0]) + ".") ? 0
            : Has(report, "The current production is " + Shown(codes[1]) + ".")             ? 1
                                                                                            : -1;
        EXPECT_NE(which, -1) << director.page;
        opened.push_back(which);
    }
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_NE(opened[0], opened[1]) << "both entries opened the same production";
    // Each production has files of its own.
    EXPECT_TRUE(fs::exists(director.Data() / "Hamlet_Production.xml"));
    EXPECT_TRUE(fs::exists(director.Data() / ("Hamlet_" + codes[0] + "_Production.xml")) ||
                fs::exists(director.Data() / ("Hamlet_" + codes[1] + "_Production.xml")));
    EXPECT_TRUE(director.Close()) << "the director's program did not end";
}

} // namespace
