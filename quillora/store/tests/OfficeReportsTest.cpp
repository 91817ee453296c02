// The office reports: the production's checks and buttons in their order, the commit state and
// the recordings paragraph from the web service, the summary, and the job's roles and recordings.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>

#include "support/CannedService.h"
#include "support/StoreServiceFixture.h"

using namespace storetest;
using ZEP::String;
namespace fs = std::filesystem;

namespace {

using Labels = std::vector<std::string>;

// The Decision labels of the buttons text, in order.
Labels ButtonLabels(String const& buttons)
{
    // The pattern matches only a Decision input followed by exactly two &nbsp; and a CRLF, so a
    // button written with any other spacing gives no label and shows up as a short label list in
    // the comparisons.
    Labels labels;
    std::string const text = U8(buttons);
    std::regex const button(R"re(name="Decision" autocorrect="off" value="([^"]*)" /> &nbsp; &nbsp;\r\n)re");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), button); it != std::sregex_iterator(); ++it)
        labels.push_back((*it)[1]);
    return labels;
}

// A plain substring test, so an empty part is always found.
bool Has(std::string const& text, std::string const& part) { return text.find(part) != std::string::npos; }

// Two characters, Ann principal of both and stage manager, Bob alternate of Macbeth, Cy his
// understudy, two scenes.
std::unique_ptr<ProductionRecord> Complete()
{
    // AddWithSort keeps the characters sorted, so Banquo sits at index 0 and Macbeth at index 1;
    // the "one character" case removes index 0 and leaves only Macbeth.
    auto record = std::make_unique<ProductionRecord>(u"Macbeth", u"Macbeth", u"W. S.", u"Folio");
    record->Characters.AddWithSort(u"Macbeth");
    record->Characters.AddWithSort(u"Banquo");
    PersonnelEntry& ann = record->AddPerson(u"Ann", u"ann@example.com");
    ann.SetActingRole(u"Macbeth", true, false);
    ann.SetActingRole(u"Banquo", true, false);
    ann.SM = true;
    ann.Props = true;
    record->AddPerson(u"Bob", u"bob@example.com").SetActingRole(u"Macbeth", false, false);
    record->AddPerson(u"Cy", u"cy@example.com").SetActingRole(u"Macbeth", false, true);
    record->AppendScene(u"Heath");
    record->AppendScene(u"Castle");
    return record;
}

class ProductionReportTest : public StoreFixture {
protected:
    // The text and button writers are fresh on each call, so every report is built from scratch;
    // the labels come back through the reference and the text is returned as UTF-8.
    std::string Report(Labels& labels)
    {
        ZEP::PageWriter text, buttons;
        store.BuildProductionReport(text, buttons);
        labels = ButtonLabels(buttons.Html());
        return U8(text.Html());
    }
};

TEST_F(ProductionReportTest, ChecksStopAtTheFirstMissingPartWithTheButtonsSoFar)
{
    Labels const upToCharacters = {"Add More Characters"};
    Labels const upToPersonnel = {"Add More Characters", "Add More Personnel"};
    Labels const all = {"Add More Characters", "Add More Personnel", "Assign Roles and Principals",
                        "Add More Scenes"};
    // Each case mutates a fresh Complete record with shape, then expects exactly these buttons in
    // this order, every present substring and none of the absent ones.
    struct Case {
        char const* name;
        std::function<void(ProductionRecord&)> shape;
        Labels buttons;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } const cases[] = {
        {"no characters",
         [](ProductionRecord& r) { r.Characters.Truncate(0); },
         upToCharacters,
         {"<p>\r\nNo characters have been added to the production. Press the Add More Characters button "
          "below to add characters.\r\n</p>\r\n"},
         {"Quillora is not suitable"}},
        {"one character",
         [](ProductionRecord& r) { r.Characters.Remove(0); },
         upToCharacters,
         {"Quillora is not suitable for monologues or one-person plays. Press the Add More Characters button "
          "below to add characters.\r\n</p> \r\n"},
         {}},
        {"no personnel",
         [](ProductionRecord& r) { r.Personnel.RemoveAll(); },
         upToPersonnel,
         {"No actors or backstage personnel have been added to the production. Press the Add More Personnel "
          "button to add them."},
         {"Assign"}},
        // One person without any role, so no actors and no crew, and no scenes: stops at the crew.
        {"unassigned person, no scenes",
         [](ProductionRecord& r) {
             // Dee is added with no acting or crew role, so the record has personnel but no actors
             // and no crew.
             r.Personnel.RemoveAll();
             r.AddPerson(u"Dee", u"dee@example.com");
             r.Scenes.Truncate(0);
         },
         all,
         {"Some personnel have not yet been assigned a role. Press the Assign Roles and Principals button "
          "below "
          "to assign them.\r\n</p> \r\n",
          "Some script characters have not yet had actors assigned to them. ",
          "No non-acting roles assigned. At least one non-acting role, such as the Stage Manager, must be "
          "assigned. Press the Assign Roles and Principals button below to assign the backstage roles to "
          "personnel."},
         {"No scenes added", "principal actors"}},
        {"character without principal",
         [](ProductionRecord& r) { r.Personnel.ValueAt(0).SetActingRole(u"Banquo", false, false); },
         {"Add More Characters", "Add More Personnel", "Assign Roles and Principals", "Assign Principals",
          "Add More Scenes"},
         {"Some script characters have not yet had principal actors assigned to them. Press the Assign Roles "
          "and Principals button below to assign the character roles to actors."},
         {"ready to commit", "<b>Scenes"}},
        {"no scenes",
         [](ProductionRecord& r) { r.Scenes.Truncate(0); },
         all,
         {"<p>\r\nNo scenes added. At least one scene must be added. \r\n</p>\r\n"},
         {"ready to commit"}},
    };
    // Every case starts again from Complete, so one case's changes never carry into the next;
    // SCOPED_TRACE tags any failure with the case name.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        store.currentProduction = Complete();
        c.shape(*store.currentProduction);
        Labels labels;
        std::string const text = Report(labels);
        // The labels are compared as a whole vector, so both the set of buttons and their order
        // must match.
        EXPECT_EQ(labels, c.buttons);
        for (auto const& part : c.present)
            EXPECT_TRUE(Has(text, part)) << part << "\n" << text;
        for (auto const& part : c.absent)
            EXPECT_FALSE(Has(text, part)) << part << "\n" << text;
    }
}

TEST_F(ProductionReportTest, NeverCommittedCompleteProductionOffersTheCommitFirstAndSummarises)
{
    // With the production paths set and a single entry in the productions list, the report has no
    // second production to mention.
    store.currentProduction = Complete();
    store.SetProductionPaths(u"Macbeth");
    store.productions.entries.Add({u"Macbeth", u"Macbeth", String()});
    Labels labels;
    std::string const text = Report(labels);
    // Commit Changes comes before the four editing buttons, and no recordings button is offered.
    EXPECT_EQ(labels,
              (Labels{"Commit Changes", "Add More Characters", "Add More Personnel",
                      "Assign Roles and Principals", "Add More Scenes"}));
    EXPECT_TRUE(Has(text,
                    "<p>\r\nProject is ready to commit. Unless you wish to make further changes, press "
                    "the Commit Changes button below to commit.\r\n</p>\r\n"))
        << text;
    // The summary lists the characters in sorted order, joins the principal and the alternate with
    // " & " and puts the understudy in parentheses after " + "; Ann's crew line lists Stage
    // Manager and then Props, and the scenes are joined with " / ".
    EXPECT_TRUE(Has(text,
                    "<p>\r\n<b>Banquo:</b> Ann. &nbsp;<b>Macbeth:</b> Ann & Bob + (Cy). &nbsp;\r\n</p>\r\n"
                    "<p><b>Ann:</b> Stage Manager, Props. &nbsp;\r\n</p>\r\n"
                    "<p>\r\n<b>Scenes: </b>Heath / Castle\r\n</p>\r\n"))
        << text;
    EXPECT_FALSE(Has(text, "more than one production"));
    // No recordings paragraph appears for this record.
    EXPECT_FALSE(Has(text, "cast recordings"));
}

TEST_F(ProductionReportTest, NamesAreEscapedAndASecondProductionIsMentioned)
{
    auto record = Complete();
    record->Name = u"Mac<b>eth";
    // The character list is rebuilt so that it holds a name with double quotes, and Ann's
    // principal role moves from Macbeth to it.
    record->Characters.Truncate(0);
    record->Characters.AddWithSort(u"Banquo");
    record->Characters.AddWithSort(u"Lady \"M\"");
    record->Personnel.ValueAt(0).RemoveActingRole(u"Macbeth");
    record->Personnel.ValueAt(0).SetActingRole(u"Lady \"M\"", true, false);
    record->Scenes.Truncate(0);
    // The only scene now holds an ampersand, which must come out as &amp;.
    record->AppendScene(u"Heath & Castle");
    store.currentProduction = std::move(record);
    // Two entries in the productions list bring in the "more than one production" paragraph, which
    // also names the current record.
    store.productions.entries.Add({u"One", u"One", String()});
    store.productions.entries.Add({u"Two", u"Two", String()});
    Labels labels;
    std::string const text = Report(labels);
    EXPECT_TRUE(Has(text,
                    "<p>\r\nYou have created more than one production.<br />The current production is"
                    "<br />Mac&lt;b&gt;eth. <br />To change production, go to the More tab.\r\n</p>\r\n"))
        << text;
    EXPECT_TRUE(Has(text, "<b>Lady &quot;M&quot;:</b> Ann."));
    EXPECT_TRUE(Has(text, "Heath &amp; Castle"));
    // The raw tag from the name must not survive as markup anywhere in the text.
    EXPECT_FALSE(Has(text, "<b>eth"));
}

// A committed production on the local service, opened as the director's program opens it.
class CommittedReportTest : public StoreServiceFixture {
protected:
    // The fields use "]" between records and "," within a record; Bob's crew flags beginning with
    // "yes" come out as Stage Manager, and the acting flags p and u come out as principal and
    // understudy ("Ophelia: Ann + (Bob)").
    void SetUp() override
    {
        StoreServiceFixture::SetUp();
        Commit("Hamlet",
               {{"AddedCharacters", "Hamlet,Ophelia"},
                {"UpdatedPersonnel", "Ann,ann@example.com]Bob,bob@example.com"},
                {"UpdatedCrewRoles", "Ann,no,no,no,no,no]Bob,yes,no,no,no,no"},
                {"UpdatedActingRoles", "Ann,Hamlet,p]Ann,Ophelia,p]Bob,Ophelia,u"},
                {"UpdatedScenes", "Act 1,Act 2"}});
        // An ASSERT here ends the test when the committed production cannot be opened, so no test
        // body runs without a current production.
        ASSERT_EQ(testsupport::ErrorText(store.OpenProduction(u"Hamlet")), "");
    }

    std::string Report(Labels& labels)
    {
        ZEP::PageWriter text, buttons;
        store.BuildProductionReport(text, buttons);
        labels = ButtonLabels(buttons.Html());
        return U8(text.Html());
    }
};

TEST_F(CommittedReportTest, UnchangedSinceTheCommitOffersTheRecordingsButNoCommit)
{
    Labels labels;
    // The production was opened straight from its commit, so the report offers Get Recordings
    // first and no Commit Changes.
    std::string const text = Report(labels);
    // Nobody has sent a recording yet.
    EXPECT_EQ(labels,
              (Labels{"Get Recordings And Send Reminders", "Add More Characters", "Add More Personnel",
                      "Assign Roles and Principals", "Add More Scenes"}));
    EXPECT_TRUE(Has(text,
                    "<p>Some cast recordings are either not yet supplied or are not fully up to "
                    "date.</p>\r\n"))
        << text;
    EXPECT_FALSE(Has(text, "ready to commit"));
    EXPECT_TRUE(Has(text, "<b>Hamlet:</b> Ann. &nbsp;<b>Ophelia:</b> Ann + (Bob). &nbsp;")) << text;
    EXPECT_TRUE(Has(text, "<b>Bob:</b> Stage Manager. &nbsp;")) << text;
}

TEST_F(CommittedReportTest, AChangeAfterTheCommitPutsTheCommitButtonFirst)
{
    // Writing the changed record makes the working file differ from the committed one, which puts
    // Commit Changes ahead of Get Recordings.
    store.currentProduction->AppendScene(u"Act 3");
    ASSERT_EQ(testsupport::ErrorText(store.WriteProductionXml()), "");
    Labels labels;
    std::string const text = Report(labels);
    // This guard keeps the two index reads below within the vector.
    ASSERT_GE(labels.size(), 2u);
    EXPECT_EQ(labels[0], "Commit Changes");
    EXPECT_EQ(labels[1], "Get Recordings And Send Reminders");
    EXPECT_TRUE(Has(text, "Project is ready to commit. "));
    EXPECT_TRUE(Has(text, "Act 1 / Act 2 / Act 3"));
}

TEST_F(CommittedReportTest, AMissingProductionFileCountsAsUnchangedAndIsLogged)
{
    // With the working file removed the report treats the production as unchanged; the error count
    // is read first so that the rise can be put down to this one report.
    std::filesystem::remove(U8(store.productionXmlPath));
    int const logged = LoggedErrors();
    Labels labels;
    std::string const text = Report(labels);
    EXPECT_EQ(labels.front(), "Get Recordings And Send Reminders");
    EXPECT_FALSE(Has(text, "ready to commit"));
    EXPECT_GT(LoggedErrors(), logged);
}

// Two users on one machine: the director's program meets a fresh local service that another user
// started, which knows neither her nor her production. The report says so, names whose service
// it is and what to do, and keeps the collect button; with no service at all it says that the
// local service is not running.
TEST_F(CommittedReportTest, AServiceThatDoesNotKnowTheDirectorIsNamedWithWhatToDo)
{
    // Another user can run the service only where every folder on its way lets others through.
    auto othersReach = [](std::filesystem::path path) {
        // The walk starts at the parent and stops before the root, and a single folder without the
        // others-execute bit is enough to return false.
        for (path = path.parent_path(); !path.empty() && path != path.root_path(); path = path.parent_path())
            if ((std::filesystem::status(path).permissions() & std::filesystem::perms::others_exec) ==
                std::filesystem::perms::none)
                return false;
        return true;
    };
    char const* const serviceProgram = std::getenv("QUILLORA_SERVICE");
    // The service runs as nobody only when the test is root, the nobody account exists,
    // QUILLORA_SERVICE is set and its folders can be passed through; otherwise the message naming
    // nobody must be absent, which the EXPECT_EQ against asAnother checks.
    bool const asAnother =
        ::geteuid() == 0 && ::getpwnam("nobody") && serviceProgram && othersReach(serviceProgram);
    testsupport::TempFolder other("other users service");
    std::string binary;
    if (asAnother) {
        // The other user's service, its state in a folder of that user's.
        std::filesystem::permissions(other.Root(), std::filesystem::perms::all);
        // The wrapper passes its arguments through to the service program while running it under
        // nobody's user and group with no extra groups.
        binary = other.Write("as-nobody.sh",
                             "#!/bin/sh\nexec setpriv --reuid=nobody --regid=nogroup "
                             "--clear-groups \"$QUILLORA_SERVICE\" \"$@\"\n");
        // A shell script has to be readable as well as executable, so others get both bits.
        std::filesystem::permissions(binary,
                                     std::filesystem::perms::owner_all | std::filesystem::perms::others_exec |
                                         std::filesystem::perms::others_read);
    }
    testsupport::LocalService fresh(other.Path("state"), {}, binary);
    // The current connection is dropped before connecting to the fresh service, and serverHost is
    // pointed at it so that the report queries that service.
    app.ShutDownHttp();
    ConnectTo(fresh.Host());
    app.serverHost = Z(fresh.Host());

    Labels labels;
    std::string text = Report(labels);
    // The fresh service knows neither the director nor her production, so the status query fails
    // with "Not registered".
    EXPECT_TRUE(Has(text, "<p>The state of the cast recordings could not be read:<br />Not registered"))
        << text;
    EXPECT_EQ(Has(text,
                  "This is the local Quillora service of nobody, which was started when nobody ran "
                  "Quillora before you"),
              asAnother)
        << text;
    // The guard keeps front() from being read on an empty list.
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.front(), "Get Recordings And Send Reminders");

    // The service gone: not running, and how to start it; no word of an Internet connection.
    fresh.Stop();
    text = Report(labels);
    EXPECT_TRUE(Has(text,
                    "The local Quillora service does not answer: it is not running. Start Quillora with "
                    "./run.sh"))
        << text;
    EXPECT_FALSE(Has(text, "Internet")) << text;
    // The connection goes back to the fixture's own service once the test is done.
    app.ShutDownHttp();
    ConnectTo(service->Host());
}

// The recordings paragraph from statuses of the test's choosing.
class CannedReportTest : public CannedServiceFixture {
protected:
    // The working XML is copied over as the committed XML, so the record counts as unchanged since
    // its commit and no case should see Commit Changes.
    void SetUp() override
    {
        CannedServiceFixture::SetUp();
        store.currentProduction = Complete();
        store.SetProductionPaths(u"Macbeth");
        ASSERT_EQ(testsupport::ErrorText(store.WriteProductionXml()), "");
        std::filesystem::copy_file(U8(store.productionXmlPath), U8(store.committedXmlPath));
    }
};

TEST_F(CannedReportTest, RecordingsParagraphFollowsTheStatuses)
{
    std::string const collected =
        "<p>All requested cast recordings have been collected and are up to date.</p>\r\n";
    std::string const missing =
        "<p>Some cast recordings are either not yet supplied or are not fully up to date.</p>\r\n";
    // Each case gives the role statuses the service answers with, the recordings paragraph
    // expected for them, and whether Get Recordings must be the first button.
    struct Case {
        std::vector<std::string> statuses;
        std::string paragraph;
        bool getButton;
    } const cases[] = {
        {{"<Role Status=\"n\">Macbeth</Role>", "<Role Status=\"n\">Banquo</Role>"}, collected, false},
        {{"<Role Status=\"n\">Macbeth</Role>", "<Role Status=\"1\">Banquo</Role>"}, missing, true},
        {{"<Role Status=\"0\">Macbeth</Role>"}, missing, true},
        {{}, collected, false},
    };
    for (auto const& c : cases) {
        // The status lines are wrapped in a Statuses element and passed to Answer as the service's
        // reply for this case.
        std::vector<std::string> lines = {"<Statuses>"};
        lines.insert(lines.end(), c.statuses.begin(), c.statuses.end());
        lines.push_back("</Statuses>");
        Answer(lines);
        ZEP::PageWriter text, buttons;
        store.BuildProductionReport(text, buttons);
        EXPECT_TRUE(Has(U8(text.Html()), c.paragraph)) << U8(text.Html());
        Labels const labels = ButtonLabels(buttons.Html());
        EXPECT_EQ(labels.front() == "Get Recordings And Send Reminders", c.getButton);
        EXPECT_EQ(std::count(labels.begin(), labels.end(), "Commit Changes"), 0);
    }
}

// A query without an answer is not lost in silence: the status line tells why, and collecting can
// be tried again.
TEST_F(CannedReportTest, AFailedQueryIsToldInTheStatusLineAndIsLogged)
{
    // Connecting to a refusing port makes the status query fail without any answer.
    app.ShutDownHttp();
    ConnectTo("127.0.0.1:" + std::to_string(RefusingPort()));
    ZEP::PageWriter text, buttons;
    store.BuildProductionReport(text, buttons);
    EXPECT_TRUE(Has(U8(text.Html()), "<p>The state of the cast recordings could not be read:<br />"))
        << U8(text.Html());
    EXPECT_EQ(ButtonLabels(buttons.Html()).front(), "Get Recordings And Send Reminders");
    // The summary is still written after the query fails.
    EXPECT_TRUE(Has(U8(text.Html()), "<b>Scenes: </b>Heath / Castle"));
    EXPECT_GE(LoggedErrors(), 1);
}

// Jobs accepted from the local service.
class JobReportTest : public StoreServiceFixture {
protected:
    // Commit returns the crew map used by Accept, and CodeOf gives the production code that the
    // invitations, recording statuses and mix entries are keyed by.
    void SetUp() override
    {
        StoreServiceFixture::SetUp();
        crew = Commit("Hamlet", Company());
        code = CodeOf("Hamlet");
    }

    void Accept(std::string const& person)
    {
        // Accept switches to the actor identity before accepting the named person's invitation.
        As(kActor, kActorCode);
        bool script = false;
        ASSERT_EQ(testsupport::ErrorText(store.AcceptInvitation(Z(code), Z(crew[person]), script)), "");
    }

    // By default the report is built with no mix updates, so no "last obtained" line is written.
    std::string Report(ZEP::VArray<String> const& mixUpdates = ZEP::VArray<String>())
    {
        ZEP::PageWriter text;
        return U8(store.BuildJobReport(text, mixUpdates).Html());
    }

    std::map<std::string, std::string> crew;
    std::string code;
};

TEST_F(JobReportTest, PrincipalRolesAndTheStageManagerShowTheirRecordingState)
{
    Accept("Ann");
    // Only Ophelia's status is changed, so Hamlet stays at Required while Ophelia shows
    // Dispatched.
    store.recordings.SetRoleRecordingStatus(u"Ophelia", Z(code), u"Dispatched");
    std::string const text = Report();
    // rfind with position 0 returning 0 means the text begins with the writer and book lines.
    EXPECT_EQ(text.rfind("<p>Writer: W. Writer. <br />Book: First Folio. <br />  <br />\r\n", 0), 0u) << text;
    EXPECT_TRUE(Has(text,
                    "<b>Acting Roles</b> <br /> <br />Hamlet: Principal. Recording Required. <br />"
                    "Ophelia: Principal. Recording Dispatched "))
        << text;
    EXPECT_TRUE(Has(text, "<b>Backstage Roles</b> <br /> <br />Stage Manager. Recording Required. &nbsp;"))
        << text;
    EXPECT_TRUE(Has(text, "<p>\r\n<b>Scenes</b> <br /> <br />Act 1<br />Act 2<br />\r\n</p>\r\n")) << text;
    // One accepted job gives no "more than one job" paragraph, and with no mixes there is no "last
    // obtained" line.
    EXPECT_FALSE(Has(text, "more than one job"));
    EXPECT_FALSE(Has(text, "last obtained"));
}

// In each language the recording states, written lower case within the sentence, and the dates
// of the recording and of the last mix are the language's, the date's parts in the language's
// order: no English word of the report's own is left.
TEST_F(JobReportTest, TheRecordingStateAndItsDateAreInTheInterfaceLanguage)
{
    Accept("Ann");
    store.recordings.SetRoleRecordingStatus(u"Ophelia", Z(code), u"Dispatched");
    ZEP::VArray<String> mixes;
    // A mix entry is the production code followed by the date text, here a Wednesday to show the
    // weekday in each language.
    mixes.Add(Z(code + " Wednesday Dec 16 2026 - 10:30"));
    struct Case {
        char16_t const* language;
        std::vector<std::string> told;
    } const cases[] = {
        {u"French",
         {"Hamlet: Titulaire. Enregistrement requis. <br />", "Ophelia: Titulaire. Enregistrement envoyé ",
          "cet engagement : mercredi 16 décembre 2026 - 10:30."}},
        {u"Spanish",
         {"Hamlet: Titular. Grabación pendiente. <br />", "Ophelia: Titular. Grabación enviada ",
          "miércoles, 16 de diciembre de 2026 - 10:30."}},
        {u"German", {"Mittwoch, 16. Dezember 2026 - 10:30."}},
        {u"Italian", {"mercoledì 16 dicembre 2026 - 10:30."}},
        {u"Dutch", {"woensdag 16 december 2026 - 10:30."}}};
    // For each language its translation file is copied into ResStrings and loaded, the report is
    // built, and English is reloaded at once so that the final check runs in English.
    fs::create_directories(dir.Dir() / "ResStrings");
    for (auto const& c : cases) {
        SCOPED_TRACE(U8(c.language));
        fs::copy_file(std::string(std::getenv("QUILLORA_SOURCE_DIR")) + "/web/translations/" +
                          U8(c.language) + ".txt",
                      dir.Dir() / "ResStrings" / (U8(c.language) + ".txt"));
        app.LoadNativeStrings(c.language);
        std::string const text = Report(mixes);
        app.LoadNativeStrings(u"English");
        for (std::string const& told : c.told)
            EXPECT_TRUE(Has(text, told)) << told << "\n" << text;
        // The month names carry a trailing space, and none of these English words may remain in a
        // translated report.
        for (char const* english :
             {"Required", "Dispatched", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday",
              "Sunday",   "Jan ",       "Feb ",   "Mar ",    "Apr ",      "May ",     "Jun ",   "Jul ",
              "Aug ",     "Sep ",       "Oct ",   "Nov ",    "Dec ",      "{"})
            EXPECT_FALSE(Has(text, english)) << english << "\n" << text;
    }
    // English keeps its own order.
    EXPECT_TRUE(Has(Report(mixes), "Wednesday Dec 16 2026 - 10:30."));
}

// Worked out: the entry for another code is skipped, and of the two entries for this code the
// first, 2026-02-03, is reported although the second is later.
TEST_F(JobReportTest, AnUnderstudyHasNoRecordingAndTheLastMixIsTheFirstEntryOfTheCode)
{
    Accept("Ann");
    Accept("Bob");
    ZEP::VArray<String> mixes;
    mixes.Add(u"POther 2026-01-01 - 09:00");
    mixes.Add(Z(code + " 2026-02-03 - 10:30"));
    mixes.Add(Z(code + " 2027-01-01 - 00:00"));
    std::string const text = Report(mixes);
    // After both accepts the report shows the job accepted last, which holds only an understudy
    // role, so it has no recording state and no backstage section.
    EXPECT_TRUE(Has(text, "<b>Acting Roles</b> <br /> <br />Horatio: Understudy <br />\r\n</p>\r\n<p>"))
        << text;
    EXPECT_FALSE(Has(text, "Recording"));
    EXPECT_FALSE(Has(text, "Backstage"));
    EXPECT_TRUE(Has(text, "<p>Full audio mix for this job last obtained: 2026-02-03 - 10:30.</p>\r\n"))
        << text;
    // Two accepted jobs bring in the "more than one job" paragraph naming the current job.
    EXPECT_TRUE(Has(text,
                    "<p>\r\nYou have more than one job active.<br />The current job is<br />Hamlet. <br />"
                    "To change between jobs, go to the More tab.\r\n</p>\r\n"))
        << text;
}

TEST_F(JobReportTest, TextsFromTheServiceAreEscaped)
{
    Accept("Ann");
    // The writer, a scene and the text of a mix entry after its code are all changed so that each
    // holds markup characters, and each must come out escaped.
    store.currentJob->Writer = u"A <i>B</i>";
    store.currentJob->Scenes.Add(u"Act \"3\" & more");
    ZEP::VArray<String> mixes;
    mixes.Add(Z(code + " <script>"));
    std::string const text = Report(mixes);
    EXPECT_TRUE(Has(text, "Writer: A &lt;i&gt;B&lt;/i&gt;.")) << text;
    EXPECT_TRUE(Has(text, "Act &quot;3&quot; &amp; more<br />")) << text;
    EXPECT_TRUE(Has(text, "obtained: &lt;script&gt;.")) << text;
    EXPECT_FALSE(Has(text, "<script>"));
}

TEST(OfficeReportsWithoutRecords, NothingOpenGivesAnEmptyReport)
{
    // A store with no production or job open; each writer is given stale text first, so an empty
    // result shows that none of it comes through.
    ZEP::testing::TestApp app;
    String email, device;
    ProductionStore store(app, email, device);
    ZEP::PageWriter text, buttons;
    text << String(u"stale");
    EXPECT_TRUE(store.BuildProductionReport(text, buttons).IsEmpty());
    EXPECT_TRUE(buttons.IsEmpty());
    text << String(u"stale");
    EXPECT_TRUE(store.BuildJobReport(text, ZEP::VArray<String>()).IsEmpty());
}

} // namespace
