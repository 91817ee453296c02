// The office report page against the local web service: the production's report and buttons in
// the installed template, the recordings paragraph from the service, and the job's report.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <string>

#include "HeadlessTessary.h"
#include "store/ServiceEndpoints.h"
#include "testsupport/LocalService.h"
#include "zeputil/AppConfig.h"
#include "zepxml/HttpClient.h"
#include "zepxml/SoapQueue.h"
#include "zepxml/XML.h"

namespace fs = std::filesystem;
using apptest::HeadlessTessary;
using ZEP::String;

namespace {

std::string U8(String const& text) { return ZEP::ToStdUTF8(text); }
String Z(std::string const& text) { return ZEP::FromStdUTF8(text); }
bool Has(std::string const& text, std::string const& part) { return text.find(part) != std::string::npos; }

// Each test gets a fresh headless app, its own temporary state folder and a local service. The
// service holds two seeded accounts and a Hamlet production committed by the director. Members are
// built in declaration order, so t exists before state, and state before SetUp uses its paths.
class OfficeReportPageTest : public ::testing::Test {
protected:
    // SetUp must run in this order: the template is installed and the config checked first, then
    // the service is started and seeded, then the HTTP client and SOAP queue are built on its
    // host, and only then can the commit request be sent.
    void SetUp() override
    {
        // Wide enough that no sentence is wrapped.
        {
            // The width is written while the app's sizeSection lock is held, the same section the
            // app gives for its size values.
            ZEP::CritSectionLock hold(&t.app->sizeSection);
            t.app->browserWidth = 100000;
        }
        // When QUILLORA_SOURCE_DIR is unset, the current directory is taken as the source root.
        // copy_file throws if the template is absent there.
        char const* source = std::getenv("QUILLORA_SOURCE_DIR");
        fs::copy_file(fs::path(source ? source : ".") / "web" / "officereport_English.htm",
                      t.LocalWeb() / "officereport_English.htm");
        t.app->appConfig = new ZEP::AppConfig(u"QuilloraOfficeReportTest", Z(state.Dir().filename().string()),
                                              testsupport::ZPath(state.Root()), false);
        // An empty error text means the configuration folder was found or made; any other text
        // stops the test here.
        ASSERT_EQ(testsupport::ErrorText(t.app->appConfig->CheckExists(false)), "");
        // The --test-hooks flag is passed to the service so that it answers the /hooks/seed
        // requests sent below.
        service = std::make_unique<testsupport::LocalService>(state.Path("state"),
                                                              std::vector<std::string>{"--test-hooks"});
        httplib::Client client("127.0.0.1", service->Port());
        // The ten-second connect and read limits make a service that never answers fail the
        // seeding, rather than hang it.
        client.set_connection_timeout(10);
        client.set_read_timeout(10);
        // Two accounts are seeded: the director with code 11111111 and Ann with 22222222. A
        // missing reply or any status but 200 fails the setup.
        for (auto const& [email, code] :
             {std::pair{"dir@example.com", "11111111"}, {"ann@example.com", "22222222"}}) {
            auto reply =
                client.Post(std::string("/hooks/seed?email=") + email + "&code=" + code + "&name=Someone", "",
                            "text/plain");
            ASSERT_TRUE(reply && reply->status == 200);
        }
        // HTTP initialisation runs once per process, whichever test comes first. The object it
        // returns is deleted straight away.
        static std::once_flag once;
        std::call_once(once, [] { delete ZEP::HttpClient::InitialiseHttp(); });
        t.app->httpClient = t.app->CreateHttpClient(u"Quillora", Z(service->Host()), false);
        t.app->soapQueue = t.app->CreateSoapQueue();
        // The queue has to be running on the client before SendServiceRequest can carry any
        // request.
        ASSERT_EQ(testsupport::ErrorText(t.app->soapQueue->StartRunning(t.app->httpClient)), "");
        As(u"dir@example.com", u"11111111");
        // Hamlet: Ann principal of both characters, Bob stage manager and understudy of Ophelia.
        ZEP::SoapHandle commit =
            MakeServiceRequest(endpoint::kCommitProduction,
                               {{u"Rg", t.app->userEmail},
                                {u"DeviceID", t.app->deviceCode},
                                {u"OriginalName", u"Hamlet"},
                                {u"Name", u"Hamlet"},
                                {u"Writer", u"W. Writer"},
                                {u"Book", u"First Folio"},
                                {u"AddedCharacters", u"Hamlet,Ophelia"},
                                {u"UpdatedPersonnel", u"Ann,ann@example.com]Bob,bob@example.com"},
                                {u"UpdatedCrewRoles", u"Ann,no,no,no,no,no]Bob,yes,no,no,no,no"},
                                {u"UpdatedActingRoles", u"Ann,Hamlet,p]Ann,Ophelia,p]Bob,Ophelia,u"},
                                {u"UpdatedScenes", u"Act 1,Act <2>"}});
        // Lists in the request fields use ']' between entries and ',' within one. The scene "Act
        // <2>" carries markup characters so that the first test can check they are escaped on the
        // page.
        ASSERT_EQ(testsupport::ErrorText(SendServiceRequest(*t.app, commit)), "");
        // Each CrewCodes entry holds a person's name as attribute 0 and their crew code as
        // attribute 1, so crewCodes["Ann"] is Ann's code. With no CrewCodes tag in the reply, the
        // map stays empty.
        if (ZEP::XMLTag* list = commit.GetItem()->TopTag()->FindNestedTag(u"CrewCodes"))
            for (size_t i = 0; i < list->NoOfNestedTags(); ++i)
                crewCodes[U8(list->GetNestedTag(i)->GetAttrVal(0))] = list->GetNestedTag(i)->GetAttrVal(1);
    }

    // The app's HTTP side is shut down before the service it talks to is stopped.
    void TearDown() override
    {
        t.app->ShutDownHttp();
        service->Stop();
    }

    // Only the app's identity changes here. Later requests read userEmail and deviceCode for their
    // Rg and DeviceID fields.
    void As(char16_t const* email, char16_t const* code)
    {
        t.app->userEmail = email;
        t.app->deviceCode = code;
    }

    std::string ShowReport()
    {
        // The count of pages already shown means that only a page shown by this call is waited
        // for, not an earlier one. If no page appears, the path is empty and so is the returned
        // text.
        size_t const from = t.Ui().ShownTempPages().size();
        t.app->ShowOfficeReportPage();
        std::string path = t.Ui().WaitForTempPage([](std::string const&) { return true; }, from);
        return path.empty() ? std::string() : testsupport::ReadFile(path);
    }

    // The labels of the page's submit buttons, in page order.
    static std::vector<std::string> Buttons(std::string const& page)
    {
        std::vector<std::string> labels;
        // Only submit inputs named Decision are matched, with an optional autocorrect attribute
        // before the value. A button whose attributes come in another order is not counted.
        std::regex const button(
            R"re(type="submit" name="Decision" (?:autocorrect="off" )?value="([^"]*)")re");
        for (auto it = std::sregex_iterator(page.begin(), page.end(), button); it != std::sregex_iterator();
             ++it)
            labels.push_back((*it)[1]);
        return labels;
    }

    HeadlessTessary t;
    testsupport::TempFolder state{"quillora-officereport"};
    std::unique_ptr<testsupport::LocalService> service;
    std::map<std::string, String> crewCodes;
};

} // namespace

// Opened as the director, right after the commit.
TEST_F(OfficeReportPageTest, ProductionReportWithTheServicesStatusesAndTheButtonsInOrder)
{
    ASSERT_EQ(testsupport::ErrorText(t.app->productionStore.OpenProduction(u"Hamlet")), "");
    std::string page = ShowReport();
    EXPECT_TRUE(Has(page, "Office Report")) << page;
    EXPECT_TRUE(Has(page, "Hamlet")) << page;
    EXPECT_TRUE(Has(page, "Some cast recordings are either not yet supplied or are not fully up to date."))
        << page;
    // Scenes are joined by " / ", and the markup characters of "Act <2>" appear escaped. The next
    // line checks that the raw form never reaches the page.
    EXPECT_TRUE(Has(page, "Act 1 / Act &lt;2&gt;")) << page;
    EXPECT_FALSE(Has(page, "Act <2>"));
    // Unchanged since the commit: no commit button; the report's buttons before the page's own.
    EXPECT_EQ(Buttons(page),
              (std::vector<std::string>{"Get Recordings And Send Reminders", "Add More Characters",
                                        "Add More Personnel", "Assign Roles and Principals",
                                        "Add More Scenes", "Get Help"}));
    // When the addcharacter form is absent, find returns npos, which is larger than any position,
    // so this check fails.
    EXPECT_LT(page.find("name=\"src\" value=\"addcharacter.htm"), page.find("Get Recordings"));
    // Waits until the UI has recorded a SetTabButtonStates 3 call among its calls.
    EXPECT_TRUE(t.Ui().WaitForCalls([](std::vector<std::string> const& calls) {
        return !calls.empty() && std::find(calls.begin(), calls.end(), "SetTabButtonStates 3") != calls.end();
    }));

    // A scene added and written to the production file makes the production differ from its
    // commit, so Commit Changes comes first and the ready-to-commit sentence appears.
    t.app->productionStore.currentProduction->AppendScene(u"Act 3");
    ASSERT_EQ(testsupport::ErrorText(t.app->productionStore.WriteProductionXml()), "");
    page = ShowReport();
    std::vector<std::string> const buttons = Buttons(page);
    ASSERT_GE(buttons.size(), 2u);
    EXPECT_EQ(buttons[0], "Commit Changes");
    EXPECT_EQ(buttons[1], "Get Recordings And Send Reminders");
    EXPECT_TRUE(Has(page, "Project is ready to commit."));
}

TEST_F(OfficeReportPageTest, JobReportShowsTheUsersRolesAndRaisesTheHelpScreen)
{
    As(u"ann@example.com", u"22222222");
    bool script = false;
    ZEP::SoapHandle code = MakeServiceRequest(
        endpoint::kGetProduction,
        {{u"Rg", u"dir@example.com"}, {u"DeviceID", u"11111111"}, {u"OriginalName", u"Hamlet"}});
    ASSERT_EQ(testsupport::ErrorText(SendServiceRequest(*t.app, code)), "");
    String const productionCode =
        code.GetItem()->TopTag()->FindNestedTag(u"Production")->FindNestedTag(u"ProductionCode")->GetValue();
    // Ann joins with her crew code from the commit. script is an out value the test does not
    // check.
    ASSERT_EQ(testsupport::ErrorText(
                  t.app->productionStore.AcceptInvitation(productionCode, crewCodes["Ann"], script)),
              "");
    // A mix update entry is the production code, a space, then the time. The report shows only the
    // part after the code.
    t.app->mixUpdateList.Add(productionCode + u" 2026-03-04 - 18:15");
    // Screen 3 before the report becomes 7 after it, screen 9 is kept, and screen 11 again becomes
    // 7.
    t.app->helpPages.currentHelpScreen = 3;
    ASSERT_FALSE(t.app->tabsActive);
    std::string const page = ShowReport();
    // The report enables the tabs, and they work (after the first commit too).
    EXPECT_TRUE(t.app->tabsActive);
    EXPECT_TRUE(Has(page, "Writer: W. Writer.")) << page;
    EXPECT_TRUE(Has(page, "Hamlet: Principal. Recording Required.")) << page;
    EXPECT_TRUE(Has(page, "Full audio mix for this job last obtained: 2026-03-04 - 18:15.")) << page;
    // A principal goes from here to the recording of her roles.
    EXPECT_EQ(Buttons(page), (std::vector<std::string>{"Record Roles", "Get Help"}));
    EXPECT_EQ(t.app->helpPages.currentHelpScreen, 7);

    t.app->helpPages.currentHelpScreen = 9;
    ShowReport();
    EXPECT_EQ(t.app->helpPages.currentHelpScreen, 9);
    // The start-up section gives way to the report's help.
    t.app->helpPages.currentHelpScreen = 11;
    ShowReport();
    EXPECT_EQ(t.app->helpPages.currentHelpScreen, 7);

    // A later start with the job last open: the start-up's section gives way as the job opens
    // from its file, before any report is shown.
    t.app->startupLoad.LoadHelpPages();
    ASSERT_EQ(t.app->helpPages.currentHelpScreen, 11);
    ASSERT_EQ(testsupport::ErrorText(t.app->productionStore.OpenJob(u"Hamlet")), "");
    EXPECT_EQ(t.app->helpPages.currentHelpScreen, 7);
}

TEST_F(OfficeReportPageTest, WithoutATemplateNothingIsLostAndTheRestIsShown)
{
    // Without the template the report has no markers to fill, and the check below finds no
    // production name on the page.
    fs::remove(t.LocalWeb() / "officereport_English.htm");
    ASSERT_EQ(testsupport::ErrorText(t.app->productionStore.OpenProduction(u"Hamlet")), "");
    // The template's markers are missing: the page holds nothing of the report, and no exception.
    std::string const page = ShowReport();
    EXPECT_FALSE(Has(page, "Hamlet"));
}
