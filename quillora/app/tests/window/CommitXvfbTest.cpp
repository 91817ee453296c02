// Two programs Quillora, each with a user folder of its own, against one local web service, driven
// by real clicks and typing on the X server named by DISPLAY: the director commits a production
// from its office report, and the invited actor registers for the job with the codes of the
// e-mail and gets the job's office report. Screenshots stay in APP_SCREENS.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ServiceUnderX.h"
#include "testsupport/TempFolder.h"
// The X headers come last.
#include "ProgramWindow.h"

namespace fs = std::filesystem;
using windowtest::Control;
using windowtest::ProgramWindow;

namespace {

using CommitUnderX = windowtest::ServiceUnderX;

TEST_F(CommitUnderX, TheDirectorCommitsAndTheInvitedActorRegistersForTheJob)
{
    testsupport::XScreen screen;
    ASSERT_TRUE(screen.Ok());

    // ---- the director: Hamlet set up in the program, not committed yet; its set-up steps are
    // over. The start opens the first production of the list.
    testsupport::TempFolder homes("quillora-commit");
    ProgramWindow director(screen, fs::path(homes.Root()) / "director", "director");
    Prepare(director.home, service->Host(), kDirector, kDirectorDevice, "director", SetUpDone());
    ASSERT_NO_FATAL_FAILURE(WriteHamlet(director.Data()));
    ASSERT_TRUE(director.Start(director.home / "devices.cfg"));
    ASSERT_TRUE(director.WaitForInstalledPage("start_English.htm", "1-start"));
    director.ClickButton(0);
    // The office report: "Commit Changes" first of its buttons.
    ASSERT_TRUE(director.WaitForPage("Commit Changes", "2-office-report", false));
    director.Click("Commit Changes");
    ASSERT_TRUE(director.WaitForPage("Sure you want to commit", "3-sure"));
    director.ClickButton(0);
    ASSERT_TRUE(director.WaitForPage("Production changes committed.", "4-committed"));
    director.ClickButton(0);
    EXPECT_EQ(testsupport::ReadFile((director.Data() / "Hamlet_Committed.xml").string()),
              testsupport::ReadFile((director.Data() / "Hamlet_Production.xml").string()));
    EXPECT_TRUE(director.Close()) << "the director's program did not end";

    auto const mails = Mails();
    ASSERT_EQ(mails.size(), 2u);
    auto const [production_code, crew_code] = apptest::ShownCodes(mails[0].body);
    ASSERT_EQ(mails[0].to, "ann@example.com");
    ASSERT_NE(crew_code, "");

    // ---- Ann, in a folder of her own, registers for the job with the codes of the e-mail
    ProgramWindow actor(screen, fs::path(homes.Root()) / "actor", "actor");
    Prepare(actor.home, service->Host(), kActor, kActorDevice, "actor", {});
    ASSERT_TRUE(actor.Start(actor.home / "devices.cfg"));
    ASSERT_TRUE(actor.WaitForInstalledPage("start_English.htm", "1-start"));
    actor.ClickButton(0);
    ASSERT_TRUE(actor.WaitForPage("value=\"I am an Actor\"", "2-what-to-do-next"));
    actor.Click("I am an Actor");
    ASSERT_TRUE(actor.WaitForPage("Your director e-mails you", "3-the-actor"));
    actor.ClickButton(0);
    ASSERT_TRUE(actor.WaitForPage("name=\"ProductionCode\"", "4-register"));
    std::vector<Control> controls = actor.controls;
    ASSERT_EQ(controls.size(), 4u);
    ASSERT_TRUE(controls[0].input && controls[1].input && !controls[2].input);
    // Codes of the wrong form first: both are refused.
    actor.Type(0, "p-1234 5678");
    actor.Type(1, "C1234567");
    actor.Click(controls[2]);
    ASSERT_TRUE(actor.WaitForPage("Check that the crew code", "5-refused"));
    controls = actor.controls;
    ASSERT_EQ(controls.size(), 4u);
    EXPECT_NE(actor.page.find("Check that the production code includes all 9-digts"), std::string::npos);
    // The refused codes stand in the fields: typed over.
    actor.Type(0, production_code);
    actor.Type(1, crew_code);
    actor.Click(controls[2]);
    ASSERT_TRUE(actor.WaitForPage("Office Report", "6-job-report", false));
    std::string const report = actor.page;
    EXPECT_NE(report.find("Hamlet"), std::string::npos) << report;
    EXPECT_TRUE(fs::exists(actor.Data() / "Hamlet_Job.xml"));
    EXPECT_TRUE(actor.Close()) << "the actor's program did not end";
}

} // namespace
