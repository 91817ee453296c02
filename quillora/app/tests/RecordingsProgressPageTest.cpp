// The director's recordings page from the web service's statuses, and the store's collection
// shown through the application's please-wait page, ask box and customise page.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "HeadlessTessary.h"
#include "testsupport/LoopbackServer.h"
#include "testsupport/WaitUntil.h"
#include "zepxml/HttpClient.h"
#include "zepxml/SoapQueue.h"

using apptest::HeadlessTessary;

namespace {

namespace fs = std::filesystem;

// The installed template, beside the sources.
std::string const kTemplate =
    (fs::path(__FILE__).parent_path() / "../../../web/recordingsprogress_English.htm").string();

// Runs the application against a loopback server whose every POST under /php/ returns the current
// reply, which the tests set through Statuses.
class RecordingsProgressPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The page is rendered from the template copied into the application's local web folder.
        fs::copy_file(kTemplate, t.LocalWeb() / "recordingsprogress_English.htm");
        server.server.Post(R"(/php/.*)", [this](httplib::Request const&, httplib::Response& res) {
            // The handler runs on the server's thread, so reply is read under the same lock
            // Statuses writes it under.
            std::lock_guard<std::mutex> guard(lock);
            res.set_content(reply, "text/xml");
        });
        server.Start();
        // Connecting waits until the server runs, so the first request is not refused.
        ASSERT_TRUE(testsupport::WaitUntil([this] { return server.server.is_running(); }));
        static std::once_flag once;
        // HTTP is initialised once per process, however many tests set up.
        std::call_once(once, [] { delete ZEP::HttpClient::InitialiseHttp(); });
        Connect(server.Host());
        // A current production is needed for the page; its name appears in the page's subtitle.
        t.app->productionStore.currentProduction =
            std::make_unique<ProductionRecord>(u"Twelfth Night", u"Twelfth Night", u"W", u"B");
    }

    void TearDown() override
    {
        // The application's HTTP client and queue are shut down before the server they talk to
        // stops.
        t.app->ShutDownHttp();
        server.Stop();
    }

    void Connect(std::string const& host)
    {
        // The old client and queue are shut down before new ones for host replace them, and the
        // new queue must start without an error.
        t.app->ShutDownHttp();
        t.app->httpClient = t.app->CreateHttpClient(u"Quillora", ZEP::FromStdUTF8(host), false);
        t.app->soapQueue = t.app->CreateSoapQueue();
        ASSERT_EQ(testsupport::ErrorText(t.app->soapQueue->StartRunning(t.app->httpClient)), "");
    }

    // Each role string is a ready XML element put into the Statuses list as it stands; the reply
    // always carries Success 0.
    void Statuses(std::vector<std::string> const& roles)
    {
        std::string text = "<?xml version=\"1.0\"?>\r\n<Reply>\r\n<Success>0</Success>\r\n<Statuses>\r\n";
        for (auto const& role : roles)
            text += role + "\r\n";
        std::lock_guard<std::mutex> guard(lock);
        reply = text + "</Statuses>\r\n</Reply>\r\n";
    }

    std::string NextPage(size_t from = 0)
    {
        // Returns the first temp page shown after index from, or an empty string if none appeared.
        std::string path = t.Ui().WaitForTempPage([](std::string const&) { return true; }, from);
        return path.empty() ? std::string() : testsupport::ReadFile(path);
    }

    bool Called(std::string const& call)
    {
        // Waits until the application's recorded UI calls include call.
        return t.Ui().WaitForCalls([&](std::vector<std::string> const& calls) {
            return std::find(calls.begin(), calls.end(), call) != calls.end();
        });
    }

    HeadlessTessary t;
    LoopbackServer server;
    std::mutex lock;
    // Guarded by lock; written by Statuses and read by the server's handler.
    std::string reply;
};

TEST_F(RecordingsProgressPageTest, EachRoleHasItsBoxInTheDivisionOfItsStatus)
{
    // As the expectations show, statuses 2 and 1 go to updates and are ticked, n goes to collected
    // and is disabled, and 0 goes to outstanding; that gives one recording fully up to date and
    // two with updates, and the quotes in Viola's name are escaped as &quot;.
    Statuses({"<Role Status=\"2\">Ophelia</Role>", "<Role Status=\"1\">Viola \"Cesario\"</Role>",
              "<Role Status=\"n\">Orsino</Role>", "<Role Status=\"0\">Feste</Role>"});
    t.app->ShowRecordingsProgressPage();
    std::string const page = NextPage();
    for (char const* expected :
         {"<p class=\"subtitle-text\"><br />Recordings Progress<br />\r\nTwelfth Night</p>",
          "<div id=\"updates\">\r\n<input type=\"checkbox\" name=\"updated1\" value=\"Ophelia\" CHECKED "
          "/>Ophelia<br />\r\n<input type=\"checkbox\" name=\"updated2\" value=\"Viola &quot;Cesario&quot;\" "
          "CHECKED "
          "/>Viola &quot;Cesario&quot;<br />\r\n",
          "<div id=\"collected\">\r\n<input type=\"checkbox\" name=\"collected1\" value=\"Orsino\" DISABLED "
          "/>Orsino<br />\r\n",
          "<div id=\"outstanding\">\r\n<input type=\"checkbox\" name=\"outstanding1\" value=\"Feste\" "
          "/>Feste<br />\r\n",
          "<div id=\"formatable\" class=\"phrase\">\r\n<p>This page lists when script recordings have been "
          "supplied or have been recently updated and whether any recordings are still outstanding. <br />  "
          "<br "
          "/>Some required recordings for the production have not been supplied. It is recommended you allow "
          "the app to send emailed reminders. <br />  <br /><br />Number of recordings fully up to date: 1 "
          "<br /><br />Number of recordings having updates: 2 <br /></p>\r\n",
          "value=\"Update Recordings And Reminders\""})
        EXPECT_NE(page.find(expected), std::string::npos) << expected << "\n" << page;
    // The page also sets the tab buttons with argument 3.
    EXPECT_TRUE(Called("SetTabButtonStates 3"));
    // The shown page becomes the current form page, so its form is handled next.
    EXPECT_EQ(ZEP::ToStdUTF8(ZEP::WebFormHandler::GetCurrentPagePath()), t.Ui().ShownTempPages().back());
}

// The stage directions' role comes from the service by its English name: in Spanish the box is
// labelled in Spanish and still sends that name.
TEST_F(RecordingsProgressPageTest, TheStageManagerIsLabelledInTheInterfaceLanguage)
{
    // Stage Manager should be labelled Regidor while its value stays the English name; Viola has
    // no translation and keeps her name.
    Statuses({"<Role Status=\"0\">Stage Manager</Role>", "<Role Status=\"0\">Viola</Role>"});
    fs::create_directories(t.folder.Dir() / "ResStrings");
    // The Spanish strings are read from the source tree named by QUILLORA_SOURCE_DIR.
    fs::copy_file(std::string(std::getenv("QUILLORA_SOURCE_DIR")) + "/web/translations/Spanish.txt",
                  t.folder.Dir() / "ResStrings" / "Spanish.txt");
    t.app->LoadNativeStrings(u"Spanish");
    t.app->ShowRecordingsProgressPage();
    std::string const page = NextPage();
    // English is loaded back once the page has been taken, before the expectations run.
    t.app->LoadNativeStrings(u"English");
    EXPECT_NE(page.find("value=\"Stage Manager\" />Regidor<br />"), std::string::npos) << page;
    EXPECT_NE(page.find("value=\"Viola\" />Viola<br />"), std::string::npos) << page;
}

TEST_F(RecordingsProgressPageTest, EmptyListsSayWhyThereIsNothingToTick)
{
    // With no roles at all, each division shows its empty message, and neither checkboxes nor
    // counts appear.
    Statuses({});
    t.app->ShowRecordingsProgressPage();
    std::string const page = NextPage();
    for (char const* expected :
         {"<div id=\"updates\">No updates currently available",
          "<div id=\"collected\">No recordings collected yet.",
          "<div id=\"outstanding\">No reminders need be sent.",
          "All required recordings for the production have been supplied. <br />  <br /></p>"})
        EXPECT_NE(page.find(expected), std::string::npos) << expected << "\n" << page;
    EXPECT_EQ(page.find("checkbox"), std::string::npos);
    EXPECT_EQ(page.find("Number of"), std::string::npos);
}

TEST_F(RecordingsProgressPageTest, WithoutAProductionTheCustomisePageIsShown)
{
    // With no current production the customise page is shown in place of a temp page.
    t.app->productionStore.currentProduction.reset();
    t.app->ShowRecordingsProgressPage();
    EXPECT_TRUE(Called("DisplayLocalPage customiseproduction_English.htm"));
    EXPECT_TRUE(t.Ui().ShownTempPages().empty());
}

TEST_F(RecordingsProgressPageTest, NoConnectionIsToldInAnAskBoxAndLeadsToTheCustomisePage)
{
    // Points the client at a port that refuses connections.
    Connect("127.0.0.1:" + std::to_string(RefusingPort()));
    // The failure is told in an ask box that blocks until answered, so the page is asked for on
    // another thread.
    std::thread asking([this] { t.app->ShowRecordingsProgressPage(); });
    std::string const box = NextPage();
    // The local service that does not answer is told as such, with how to start it.
    EXPECT_NE(box.find("The state of the cast recordings could not be read:"), std::string::npos) << box;
    EXPECT_NE(box.find("The local Quillora service does not answer: it is not running. Start Quillora with "
                       "./run.sh"),
              std::string::npos)
        << box;
    // The message must not blame the Internet connection for a local service that is not running.
    EXPECT_EQ(box.find("Internet connection"), std::string::npos) << box;
    EXPECT_TRUE(t.Ui().AnswerAskBox(true));
    asking.join();
    EXPECT_TRUE(Called("DisplayLocalPage customiseproduction_English.htm"));
}

TEST_F(RecordingsProgressPageTest, TheCollectionShowsTheWaitPageTheOutcomeAndTheCustomisePage)
{
    // The form carries only the decision, so no role box is ticked.
    ZEP::Map<ZEP::String, ZEP::String> form{"form"};
    form.Add(u"Decision", u"Update Recordings And Reminders");
    std::thread collecting([&] { t.app->productionStore.GetRecordingsAndSendReminders(form); });
    std::string const box = t.Ui().WaitForTempPage(
        [](std::string const& text) { return text.find("reminders done") != std::string::npos; });
    EXPECT_NE(testsupport::ReadFile(box).find("All recording retrievals and / or reminders done."),
              std::string::npos);
    EXPECT_TRUE(t.Ui().AnswerAskBox(true));
    collecting.join();
    EXPECT_TRUE(Called("DisplayLocalPage customiseproduction_English.htm"));
    // The wait page's nesting is back to zero once the collection ends.
    EXPECT_EQ(t.app->displayWait.nestingCounter, 0);
    bool waited = false;
    // Some temp page shown during the collection must be the display wait page.
    for (auto const& path : t.Ui().ShownTempPages())
        waited = waited || path.find("displaywait") != std::string::npos;
    EXPECT_TRUE(waited);
}

} // namespace
