// The main action dispatcher: the invitation codes checked, the pages and tabs chosen by the
// pressed button, and the production or job changed from the lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "HeadlessTessary.h"
#include "ServiceUser.h"
#include "zepxml/XML.h"

using apptest::HeadlessTessary;
using ZEP::String;
using ZEP::WebFormHandler;

namespace {

// Turns a framework string into UTF-8 so that gtest can compare it and print it on failure.
std::string U8(String const& text) { return ZEP::ToStdUTF8(text); }

// Runs only the action form's parameter check, not the form itself. It returns the field name and
// message of each refusal in bad, so an empty map means the codes were accepted.
std::map<std::string, std::string> Check(HeadlessTessary& t, char16_t const* decision,
                                         char16_t const* production, char16_t const* crew)
{
    WebFormHandler::StringMap params("params"), bad("bad");
    params.Add(u"Decision", decision);
    params.Add(u"ProductionCode", production);
    params.Add(u"CrewCode", crew);
    // CheckParameters fills bad and touches no page or store, so the cases below can share one
    // application without resetting it.
    t.app->actionForm.CheckParameters(params, bad);
    std::map<std::string, std::string> messages;
    for (size_t i = 0; i < bad.Size(); ++i)
        messages[U8(bad.KeyAt(i))] = U8(bad.ValueAt(i));
    return messages;
}

class ActionFormHandlerTest : public ::testing::Test {
protected:
    void SetUp() override { apptest::CopyWebTemplates(t); }

    // Submits the action form as a pressed button, with any extra fields. HandleForm's error
    // belongs to the caller and is deleted at once (deleting a null pointer does nothing); each
    // test checks the effect through the headless interface or the store, not through this error.
    void Press(char16_t const* decision, std::vector<std::pair<char16_t const*, String>> const& fields = {})
    {
        WebFormHandler::StringMap values("values");
        values.Add(u"Decision", decision);
        for (auto const& [name, value] : fields)
            values.Add(name, value);
        delete t.app->actionForm.HandleForm(values);
    }

    // True once the headless interface has recorded exactly this call string. WaitForCalls keeps
    // testing the predicate against the growing call list, so a call made asynchronously after
    // HandleForm returns is still seen.
    bool Called(std::string const& call)
    {
        return t.Ui().WaitForCalls([&](std::vector<std::string> const& calls) {
            return std::find(calls.begin(), calls.end(), call) != calls.end();
        });
    }

    // The text of the next page shown after from that holds mark.
    std::string PageWith(std::string const& mark, size_t from)
    {
        // Only temporary pages shown after index from are searched, so a matching page from an
        // earlier press cannot satisfy a later case.
        std::string const path = t.Ui().WaitForTempPage(
            [&](std::string const& text) { return text.find(mark) != std::string::npos; }, from);
        // An empty path means no such page appeared, and it gives an empty text, which the
        // callers' EXPECT_NE(…, "") turns into a failure.
        return path.empty() ? std::string() : testsupport::ReadFile(path);
    }

    // Writes the record as the data folder's file of that name, under the top tag.
    void WriteRecord(ProductionRecord const& record, std::string const& file, char16_t const* top)
    {
        ZEP::XML document(top);
        WriteProductionRecord(record, document);
        ASSERT_EQ(testsupport::ErrorText(document.Write(testsupport::ZPath(t.folder.Path(file)))), "");
    }

    HeadlessTessary t;
};

// The cases trace the rules: a crew code of " - " counts as missing, and a lowercase "p" with
// eight digits fails the production check. "P1 - 23 - 45 - 67 - 89" passes once stripped to
// P123456789, and "P1234567" is refused for length while "C123456789" passes. "Accept Later"
// checks nothing, even with both codes empty.
TEST_F(ActionFormHandlerTest, InvitationCodesAreCheckedOnlyForAcceptInvitation)
{
    std::string const mustProduction =
        "You must add the production code for the show you have been invited to join";
    std::string const mustCrew = "You must add the crew code for the show you invited to join";
    std::string const checkProduction =
        "Check that the production code includes all 9-digts you were sent in the "
        "production invitation email and begins with a letter P";
    std::string const checkCrew =
        "Check that the crew code includes all digts you were sent in the production "
        "invitation email and begins with a letter C";
    struct Case {
        char16_t const* decision;
        char16_t const* production;
        char16_t const* crew;
        std::map<std::string, std::string> messages;
    } const cases[] = {
        {u"Accept Invitation", u"", u" - ", {{"ProductionCode", mustProduction}, {"CrewCode", mustCrew}}},
        {u"Accept Invitation",
         u"p-1234 5678",
         u"C1234567",
         {{"ProductionCode", checkProduction}, {"CrewCode", checkCrew}}},
        {u"Accept Invitation", u"P1 - 23 - 45 - 67 - 89", u"C1 - 23 - 45 - 67 - 89", {}},
        {u"Accept Invitation", u"P1234567", u"C123456789", {{"ProductionCode", checkProduction}}},
        {u"Accept Later", u"", u"", {}},
    };
    for (auto const& c : cases)
        EXPECT_EQ(Check(t, c.decision, c.production, c.crew), c.messages)
            << U8(c.production) << " " << U8(c.crew);
}

// Only '-' and ' ' are removed: the tab in "C\t1" survives, and "- -" becomes empty, which is why
// a code of dashes and blanks is treated as missing.
TEST(RemoveDashesAndSpaces, RemovesEveryDashAndBlank)
{
    EXPECT_EQ(U8(RemoveDashesAndSpaces(u" P1 - 23 -45- 67 - 89 ")), "P123456789");
    EXPECT_EQ(U8(RemoveDashesAndSpaces(u"C\t1")), "C\t1");
    EXPECT_EQ(U8(RemoveDashesAndSpaces(u"- -")), "");
}

TEST_F(ActionFormHandlerTest, ButtonsShowTheirPages)
{
    struct Case {
        char16_t const* decision;
        char const* local; // a local page shown as it is
        char const* mark; // or a text of the temporary page shown
    } const cases[] = {
        {u"Register For Job", nullptr, "name=\"ProductionCode\""},
        {u"Get Jobs", nullptr, "name=\"JobsList\""},
        {u"Change Production", nullptr, "name=\"ProductionsList\""},
        {u"I am an Actor", nullptr, "Your director e-mails you"},
        {u"I am Backstage Crew", nullptr, "a stage manager then records"},
        {u"Back to Instructions", nullptr, "I am both Actor and Director"},
        {u"Go Back", "DisplayLocalPage customiseproduction_English.htm", nullptr},
        {u"FAQs", "DisplayLocalPage faqindex_English.htm", nullptr},
        {u"Report Problems", "DisplayLocalPage problem_English.htm", nullptr},
    };
    // Each case either expects a recorded DisplayLocalPage call for a fixed local page or a new
    // temporary page holding its mark, never both.
    for (auto const& c : cases) {
        SCOPED_TRACE(U8(c.decision));
        size_t const from = t.Ui().ShownTempPages().size();
        Press(c.decision);
        if (c.local)
            EXPECT_TRUE(Called(c.local));
        else
            EXPECT_NE(PageWith(c.mark, from), "");
    }
    // At least one of these buttons must have set the tab buttons to state 2; any press in the
    // loop satisfies this check.
    EXPECT_TRUE(Called("SetTabButtonStates 2"));
}

// Help is pressed with tabs inactive or active and with different disabled tabs. Only active tabs
// with tab 3 disabled end with tab 2 disabled; with 0 or 2 disabled, or tabs inactive, the
// disabled tab stays unchanged.
TEST_F(ActionFormHandlerTest, TabLabelsActOnlyOnActiveEnabledTabs)
{
    struct Case {
        bool active;
        int disabled;
        bool selected;
    } const cases[] = {{false, 3, false}, {true, 0, false}, {true, 2, false}, {true, 3, true}};
    for (auto const& c : cases) {
        t.app->tabsActive = c.active;
        t.app->DisableTab(c.disabled);
        Press(u"Help");
        EXPECT_EQ(t.app->GetDisabledTab(), c.selected ? 2 : c.disabled) << c.active << " " << c.disabled;
    }
}

// The entry shown as "Hamlet" has the original name "Hamlet Original". Opening it must load the
// record written here, which the OriginalName check confirms, rather than pick an entry by its
// shown name alone.
TEST_F(ActionFormHandlerTest, ChangeToProductionOpensTheEntryOfTheChosenName)
{
    ProductionStore& store = t.app->productionStore;
    for (ProductionEntry const& entry :
         {ProductionEntry{u"Macbeth", u"Macbeth", String()}, ProductionEntry{u"Lear", u"Lear", String()},
          ProductionEntry{u"Hamlet", u"Hamlet Original", String()}})
        store.productions.entries.Add(entry);
    ProductionRecord hamlet(u"Hamlet", u"Hamlet Original", u"W", u"B");
    WriteRecord(hamlet, "HamletOriginal_Production.xml", u"QuilloraProduction");

    size_t from = t.Ui().ShownTempPages().size();
    Press(u"Change To Production", {{u"ProductionsList", u"Hamlet"}});
    EXPECT_NE(PageWith("Please wait . . .", from), "");
    ASSERT_TRUE(store.currentProduction);
    EXPECT_EQ(U8(store.currentProduction->OriginalName), "Hamlet Original");

    // The open one again: only the please-wait page.
    store.productionXmlPath = u"kept";
    from = t.Ui().ShownTempPages().size();
    Press(u"Change To Production", {{u"ProductionsList", u"Hamlet"}});
    EXPECT_NE(PageWith("Please wait . . .", from), "");
    EXPECT_EQ(U8(store.productionXmlPath), "kept");
}

// A mix under "Mixings" with the job's production code must not count as the job's mix. Only
// Playbacks/<code>/<code>.xml turns recording off when the job opens.
TEST_F(ActionFormHandlerTest, ChangeToJobRecordsUntilTheMixIsInThePlaybacksFolder)
{
    ProductionStore& store = t.app->productionStore;
    ProductionRecord job(u"Hamlet", u"Hamlet", u"W", u"B");
    job.ProductionCode = u"P123456789";
    job.Characters.AddWithSort(u"Hamlet");
    job.AddPerson(u"Ann", u"ann@example.com").SetActingRole(u"Hamlet", true, false);
    WriteRecord(job, "Hamlet_Job.xml", u"CastOrCrewJob");
    store.jobs.entries.Add({u"Hamlet", u"P123456789", u"C123456789"});
    // A production mix of the same code is not the job's mix.
    std::filesystem::create_directories(t.folder.Dir() / "Mixings");
    std::ofstream(t.folder.Dir() / "Mixings" / "P123456789_mix.xml") << "<P123456789_mix />";

    Press(u"Change To Job", {{u"JobsList", u"Hamlet"}});
    ASSERT_TRUE(store.currentJob);
    EXPECT_TRUE(t.app->audio.recordingScript);

    std::filesystem::create_directories(t.folder.Dir() / "Playbacks" / "P123456789");
    std::ofstream(t.folder.Dir() / "Playbacks" / "P123456789" / "P123456789.xml") << "<Playback />";
    // Without this reset the second press would be the open job again, which changes nothing, and
    // recordingScript would not be tested.
    store.currentJob.reset();
    Press(u"Change To Job", {{u"JobsList", u"Hamlet"}});
    ASSERT_TRUE(store.currentJob);
    EXPECT_FALSE(t.app->audio.recordingScript);

    // The open job again, or nothing chosen: nothing happens.
    t.app->audio.recordingScript = true;
    for (char16_t const* chosen : {u"Hamlet", u""}) {
        Press(u"Change To Job", {{u"JobsList", chosen}});
        EXPECT_TRUE(t.app->audio.recordingScript);
    }
}

// Two jobs called Hamlet: the jobs page tells them apart, each opens with its own report's help.
TEST_F(ActionFormHandlerTest, EachOfTwoJobsOfTheSameNameOpens)
{
    ProductionStore& store = t.app->productionStore;
    struct Job {
        char16_t const* code;
        char const* file;
    } const jobs[] = {{u"P111111111", "Hamlet_Job.xml"}, {u"P222222222", "Hamlet_P222222222_Job.xml"}};
    for (auto const& job : jobs) {
        ProductionRecord record(u"Hamlet", u"Hamlet", u"W", u"B");
        record.ProductionCode = job.code;
        record.AddPerson(u"Ann", u"ann@example.com");
        WriteRecord(record, job.file, u"CastOrCrewJob");
        store.jobs.entries.Add({u"Hamlet", job.code, u"C123456789"});
    }
    size_t const from = t.Ui().ShownTempPages().size();
    t.app->ShowJobsPage();
    std::string const page = PageWith("<option", from);
    EXPECT_NE(page.find(">Hamlet (P111111111)</option>"), std::string::npos) << page;
    EXPECT_NE(page.find(">Hamlet (P222222222)</option>"), std::string::npos) << page;

    // Choosing index 1 then 0, twice, switches job on every press. Setting help screen 11 before
    // each press proves that the 7 seen afterwards comes from the job just opened.
    for (int round = 0; round < 2; ++round)
        for (size_t i : {1u, 0u}) {
            t.app->helpPages.currentHelpScreen = 11;
            // The name the jobs page shows for entry i, such as "Hamlet (P222222222)", is what the
            // form submits as JobsList.
            Press(u"Change To Job", {{u"JobsList", NameShown(store.jobs.entries, i)}});
            ASSERT_TRUE(store.currentJob);
            EXPECT_EQ(U8(store.currentJob->ProductionCode), U8(jobs[i].code));
            EXPECT_EQ(t.app->helpPages.currentHelpScreen, 7);
        }
}

} // namespace
