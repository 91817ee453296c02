// One director on two computers against one local web service, the first one's program Quillora
// on the X server named by DISPLAY in Dutch, driven by real clicks and typing: its commit made
// from a copy older than the service's is refused in the window, the box that follows offers the
// service's copy and is answered Yes by a click, and the production then holds the scenes of both
// computers, on this computer and, after its next commit, on the service. Screenshots stay in
// APP_SCREENS.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "RoadUnderX.h"
#include "testsupport/ZepText.h"
// The X headers come last.
#include "ProgramWindow.h"

namespace fs = std::filesystem;
using windowtest::ProgramWindow;

namespace {

using Texts = std::vector<std::string>;

bool Has(std::string const& text, std::string const& part) { return text.find(part) != std::string::npos; }

// Hamlet as the production file of that data folder holds it.
ProductionRecord HamletIn(fs::path const& data)
{
    ZEP::XML document;
    ProductionRecord record;
    EXPECT_EQ(document.ReadFile(ZEP::FromStdUTF8((data / "Hamlet_Production.xml").string())), nullptr);
    EXPECT_EQ(ReadProductionRecord(document, record), nullptr);
    return record;
}

Texts Of(ZEP::VArray<ZEP::String> const& items)
{
    Texts texts;
    for (size_t i = 0; i < items.Size(); ++i)
        texts.push_back(ZEP::ToStdUTF8(items[i]));
    return texts;
}

// The first sentence of a text, as a box's mark: the browser may break the lines after it.
std::string FirstSentence(std::string const& text) { return text.substr(0, text.find('.') + 1); }

class TwoMachinesUnderX : public windowtest::ServiceUnderX {
protected:
    static std::string Said(std::string const& english) { return windowtest::Said("Dutch", english); }
    static std::string OfficeReport() { return "value=\"" + Said("Add More Scenes") + "\""; }

    // From the office report shown: "Commit Changes" and Yes to the question whether to; the box
    // that follows shown (shots from first). A box's buttons are found by their English values.
    static void AskToCommit(ProgramWindow& director, std::string const& box, int first)
    {
        director.Click(Said("Commit Changes"));
        ASSERT_TRUE(director.WaitForPage(Said("Sure you want to commit your changes to the production?"),
                                         std::to_string(first) + "-sure"));
        director.Click("Yes");
        ASSERT_TRUE(director.WaitForPage(box, std::to_string(first + 1) + "-told"));
    }

    // From the office report shown: committed, told so and answered; the office report again.
    static void Commit(ProgramWindow& director, int first)
    {
        ASSERT_NO_FATAL_FAILURE(
            AskToCommit(director,
                        FirstSentence(Said("Production changes committed. Any first time invitations to "
                                           "actors and crew will have been dispatched.")),
                        first));
        director.Click("OK");
        ASSERT_TRUE(
            director.WaitForPage(OfficeReport(), std::to_string(first + 2) + "-office-report", false));
    }
};

TEST_F(TwoMachinesUnderX, ACommitFromTheOlderCopyIsRefusedAndTheServicesCopyIsTakenByClicks)
{
    testsupport::XScreen screen;
    ASSERT_TRUE(screen.Ok());

    // ---- computer A: Hamlet set up, committed from the office report in Dutch.
    ProgramWindow a(screen, homes.Path("computer A Zoë"), "two-machines-A");
    auto entries = SetUpDone();
    entries.emplace_back(u"Native", "Dutch");
    Prepare(a.home, service->Host(), kDirector, kDirectorDevice, "Zoë", entries);
    ASSERT_NO_FATAL_FAILURE(WriteHamlet(a.Data()));
    ASSERT_TRUE(a.Start(a.home / "devices.cfg"));
    ASSERT_TRUE(a.WaitForInstalledPage("start_Dutch.htm", "1-start"));
    a.ClickButton(0);
    ASSERT_TRUE(a.WaitForPage(OfficeReport(), "2-office-report", false));
    ASSERT_NO_FATAL_FAILURE(Commit(a, 3));
    std::string const code = ZEP::ToStdUTF8(HamletIn(a.Data()).ProductionCode);
    ASSERT_NE(code, "");

    // ---- computer B, a folder of its own: takes Hamlet from the service, adds a scene, commits.
    {
        apptest::ServiceUser b(*service, homes.Path("computer B Ærø"), kDirector, kDirectorDevice);
        ProductionStore& store = b.t.app->productionStore;
        ASSERT_EQ(testsupport::ErrorText(store.OpenProduction(u"Hamlet", ZEP::FromStdUTF8(code))), "");
        store.editing.AddScene(u"Hof van Helsingør");
        bool committed = false;
        ASSERT_EQ(testsupport::ErrorText(store.commit.CommitProduction(committed)), "");
    }
    std::string const held = OnService(code);
    ASSERT_EQ(apptest::Elements(held, "Scene"), (Texts{"Act 1", "Hof van Helsingør"})) << held;

    // ---- computer A, its copy now older: a scene added by typing, then committed.
    a.Click(Said("Add More Scenes"));
    ASSERT_TRUE(a.WaitForPage("name=\"Description\"", "6-add-scenes", false));
    a.Type(0, "Het kerkhof");
    a.Click(Said("Add Scene"));
    ASSERT_TRUE(a.WaitForPage(">Het kerkhof</option>", "7-scene-added", false));
    a.Click(Said("Finished Adding Scenes"));
    ASSERT_TRUE(a.WaitForPage(OfficeReport(), "8-office-report", false));
    std::string const refusal =
        Said("This production was committed from another computer since this computer took its copy. "
             "Nothing was committed and your changes are kept on this computer: take the service's copy, "
             "check your changes on it and commit again");
    // The refusal in the box, with its question; the box's buttons Yes and No, in Dutch.
    ASSERT_NO_FATAL_FAILURE(AskToCommit(a, FirstSentence(refusal), 9));
    std::string const box = apptest::FlatText(a.page);
    EXPECT_TRUE(Has(box, refusal)) << box;
    EXPECT_TRUE(Has(box,
                    Said("Take the service's copy now? Your changes are made again on it, for you to "
                         "check before you commit.")))
        << box;
    EXPECT_EQ(windowtest::ButtonLabels(a.page), (Texts{"Yes", "No"}));
    EXPECT_TRUE(Has(a.page, ">" + Said("Yes") + "</button>") && Has(a.page, ">" + Said("No") + "</button>"))
        << a.page;
    EXPECT_EQ(OnService(code), held);
    a.Click("Yes");
    ASSERT_TRUE(
        a.WaitForPage(FirstSentence(Said("The service's copy is open, with your changes made again on "
                                         "it. Check them on the office report, then commit.")),
                      "11-copy-taken"));
    a.Click("OK");
    ASSERT_TRUE(a.WaitForPage(OfficeReport(), "12-office-report", false));
    Texts const both = {"Act 1", "Het kerkhof", "Hof van Helsingør"};
    EXPECT_TRUE(Has(a.page, Said("Scenes") + ": </b>Act 1 / Het kerkhof / Hof van Helsingør")) << a.page;
    EXPECT_EQ(Of(HamletIn(a.Data()).Scenes), both);
    EXPECT_EQ(OnService(code), held);

    // The next commit from A is taken: the service holds the scenes of both.
    ASSERT_NO_FATAL_FAILURE(Commit(a, 13));
    std::string const document = OnService(code);
    EXPECT_EQ(apptest::Elements(document, "Scene"), both) << document;
    EXPECT_TRUE(a.Close()) << "computer A's program did not end";
}

} // namespace
