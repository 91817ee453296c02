// The navigation gate: what loads, what is taken as a submission, the order of temporary pages
// and the answer of the ask box.
#include <gtest/gtest.h>

#include <future>

#include "framework/WebFormHandler.h"
#include "framework/testing/TempFolder.h"
#include "framework/testing/TestApp.h"

using namespace ZEP;
using ZEP::testing::TestApp;
using StringMap = WebFormHandler::StringMap;

namespace {

// Built once per fixture with the action and source names that FilterPageLoad matches in the tests
// below; the URL with other_placeholder.htm shows that an action not given to a handler is simply
// loaded.
class Handler : public WebFormHandler {
public:
    Handler()
        : WebFormHandler(u"action_placeholder.htm", u"anysource_placeholder.htm")
    {
    }
    // Handling itself does nothing and reports no error, so the gate's queue is the only thing the
    // tests inspect.
    ErrorInfo* HandleForm(StringMap&) override { return nullptr; }
};

// Remembers the pop-up forms handed to it.
class PopupApp : public TestApp {
public:
    // Keeps page and argument as one "page|argument" string, so a test can check both with one
    // comparison.
    void ShowPopup(String page, String argument) override
    {
        popups.push_back(ToStdUTF8(page + u"|" + argument));
    }
    std::vector<std::string> popups;
};

// The browser's form of a local file: file:// and the path with its blanks escaped.
String FileUrl(String const& path)
{
    String url = u"file://";
    for (size_t i = 0; i < path.Len(); ++i) {
        if (path[i] == u' ')
            url << u"%20";
        else
            url << path[i];
    }
    return url;
}

class Gate : public ::testing::Test {
protected:
    // The gate's state and queue are static on WebFormHandler, so they are reset and emptied after
    // start-up, and entries from the app's own set-up do not count against the first test.
    void SetUp() override
    {
        app.Initialise();
        ASSERT_TRUE(app.WaitForSetUp());
        WebFormHandler::ResetGate();
        TakeQueue();
    }
    // Empties the queue, drops the handlers and resets the gate, so the next fixture starts from
    // the same static state.
    void TearDown() override
    {
        TakeQueue();
        WebFormHandler::ClearFormHandlers();
        WebFormHandler::ResetGate();
    }

    // The URLs queued so far, removed from the queue.
    static std::vector<std::string> TakeQueue()
    {
        std::vector<std::string> urls;
        // Holds the queue's critical section for the whole drain, so no other thread can add or
        // take entries part-way through.
        CritSectionLock hold(&WebFormHandler::queryQueueSection);
        while (WebFormHandler::queryQueue.Size() > 0) {
            urls.push_back(ToStdUTF8(WebFormHandler::queryQueue[0].url));
            // Taking index 0 each time keeps the URLs in the order they were queued.
            WebFormHandler::queryQueue.Remove(0);
            // The semaphore is reset as each entry is taken, so no signal for an entry the test
            // already removed stays pending.
            WebFormHandler::querySemaphore.Reset();
        }
        return urls;
    }

    // A file URL inside the app's local web folder, the folder whose pages the gate treats as the
    // program's own.
    String Local(char16_t const* name) { return FileUrl(app.localWebFolder + u"/" + name); }

    // Declared before the handler, so the app is built first and destroyed last.
    PopupApp app;
    Handler handler;
};

} // namespace

TEST_F(Gate, LoadsPagesAndTakesSubmissionsOfRegisteredForms)
{
    // Each case gives a URL, whether loading it goes ahead, and what is queued. A local
    // local_action_placeholder.htm page queues the form without the file prefix or "local_", so
    // "…/local_action_placeholder.htm?src=…&x=2" queues "action_placeholder.htm?src=…&x=2".
    struct Case {
        String url;
        bool loads;
        char const* queued; // the URL queued, or null
    } const cases[] = {
        {u"about:blank", true, nullptr},
        {u"https://example.com/", true, nullptr},
        {u"http://www.example.com/index.htm", true, nullptr},
        {u"http://action_placeholder.htm/?src=anysource_placeholder.htm&x=1", false,
         "action_placeholder.htm/?src=anysource_placeholder.htm&x=1"},
        {u"http://action_placeholder.htm?src=anysource_placeholder.htm&T=a%26b", false,
         "action_placeholder.htm?src=anysource_placeholder.htm&T=a%26b"},
        {Local(u"local_action_placeholder.htm") + u"?src=anysource_placeholder.htm&x=2", false,
         "action_placeholder.htm?src=anysource_placeholder.htm&x=2"},
        {u"http://action_placeholder.htm?src=anysource_placeholder.htm&Name=local_hero", false,
         "action_placeholder.htm?src=anysource_placeholder.htm&Name=local_hero"},
        {u"http://action_placeholder.htm", true, nullptr}, // no src
        {u"http://other_placeholder.htm?src=anysource_placeholder.htm", true, nullptr}, // not registered
        {Local(u"page.htm"), true, nullptr},
        // Web addresses never reach a handler, whatever their path or fields hold.
        {u"https://example.com/local_action_placeholder.htm?src=anysource_placeholder.htm", true, nullptr},
        {u"http://www.example.com/local_action_placeholder.htm?src=anysource_placeholder.htm", true, nullptr},
        {u"http://example.com/action_placeholder.htm?src=anysource_placeholder.htm", true, nullptr},
        {u"https://action_placeholder.htm/?src=anysource_placeholder.htm", true, nullptr},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(ToStdUTF8(c.url));
        // Reset for each case, so a page loaded in one case cannot change what the gate accepts in
        // the next.
        WebFormHandler::ResetGate();
        // True lets the browser load the URL. False cancels it, and a cancelled submission of a
        // registered form is queued.
        EXPECT_EQ(WebFormHandler::FilterPageLoad(c.url), c.loads);
        std::vector<std::string> queued = TakeQueue();
        if (c.queued) {
            // Exactly one entry: a submission is queued once, with its fields unchanged, escapes
            // included.
            ASSERT_EQ(queued.size(), 1u);
            EXPECT_EQ(queued[0], c.queued);
        } else {
            EXPECT_TRUE(queued.empty());
        }
    }
}

TEST_F(Gate, SubmissionsAreTakenOnlyWhileTheBrowserShowsTheProgramsOwnPages)
{
    String submit = u"http://action_placeholder.htm/?src=anysource_placeholder.htm&x=1";
    // Once the browser shows a web page, a submission is cancelled and nothing is queued.
    EXPECT_TRUE(WebFormHandler::FilterPageLoad(u"https://example.com/form.htm"));
    EXPECT_FALSE(WebFormHandler::FilterPageLoad(submit)); // cancelled, and not handled
    EXPECT_TRUE(TakeQueue().empty());

    // A web address that merely contains "about:blank" in its path still counts as a web page.
    EXPECT_TRUE(WebFormHandler::FilterPageLoad(u"https://example.com/about:blank"));
    EXPECT_FALSE(WebFormHandler::FilterPageLoad(submit));
    EXPECT_TRUE(TakeQueue().empty());

    // Loading a page from the local web folder lets submissions through again.
    EXPECT_TRUE(WebFormHandler::FilterPageLoad(Local(u"tmp1.htm")));
    EXPECT_FALSE(WebFormHandler::FilterPageLoad(submit));
    EXPECT_EQ(TakeQueue().size(), 1u);
}

TEST_F(Gate, TemporaryPagesOfTheProgramNeverGoBack)
{
    // Trace of the steps: tmp12 loads and sets the order to 12; tmp11 is lower and is refused;
    // tmp12 again is equal and loads; tmp13 raises the order to 13; tmp12 is then refused.
    struct Step {
        String url;
        bool loads;
    } const steps[] = {
        {Local(u"tmp12.htm"), true},
        {Local(u"tmp11.htm"), false},
        {Local(u"tmp12.htm"), true},
        {Local(u"help3.htm"), true}, // other prefixes are not ordered
        {Local(u"apphelp1.htm"), true},
        // Pages elsewhere cannot raise the order.
        {u"file:///tmp/elsewhere/tmp99.htm", true},
        {u"https://example.com/tmp99.htm", true},
        {u"http://www.example.com/tmp99.htm", true},
        {Local(u"tmp13.htm"), true},
        {Local(u"tmp12.htm"), false},
    };
    for (auto const& s : steps) {
        SCOPED_TRACE(ToStdUTF8(s.url));
        EXPECT_EQ(WebFormHandler::FilterPageLoad(s.url), s.loads);
    }
    // Only tmp pages of the local web folder count, so the three tmp99 pages leave the number at
    // 13.
    EXPECT_EQ(WebFormHandler::lastTempPageNumber, 13);
}

TEST_F(Gate, PopUpFormsGoToTheApplication)
{
    // The src field decodes to "mypopup.htm?id=7". The application gets the action name and only
    // the query part "?id=7". Nothing is queued, and &x=1 is not passed on.
    EXPECT_FALSE(WebFormHandler::FilterPageLoad(u"http://pop_placeholder.htm/?src=mypopup.htm%3Fid%3D7&x=1"));
    EXPECT_TRUE(TakeQueue().empty());
    ASSERT_EQ(app.popups.size(), 1u);
    EXPECT_EQ(app.popups[0], "pop_placeholder.htm|?id=7");
}

namespace {

// The fields added to an ask-box submission, and the value AskBox is expected to return for them.
struct AskCase {
    char16_t const* fields;
    int answer;
};

} // namespace

TEST_F(Gate, AskBoxIsAnsweredOnlyFromItsPendingPage)
{
    AskCase const cases[] = {
        {u"&Decision=Yes", 1},
        {u"&Decision=OK", 1},
        {u"&Decision=No", 0},
        {u"", 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(ToStdUTF8(c.fields));
        // Counted first, so the wait below notices the new ask page and not one left from an
        // earlier case.
        size_t shownBefore = app.Ui().ShownTempPages().size();
        // AskBox blocks until it is answered, so it runs on its own thread while this thread
        // drives the gate.
        auto answer = std::async(std::launch::async, [this] { return app.AskBox(u"Go on?", false); });
        ASSERT_TRUE(ZEP::testing::WaitUntil([&] { return app.Ui().ShownTempPages().size() > shownBefore; }));
        // The newest temporary page is the ask page. Only loading that exact page lets its
        // submission answer the question.
        String askPage = FromStdUTF8(app.Ui().ShownTempPages().back());
        String submit = u"http://askbox_placeholder.htm/?src=askbox.htm";
        submit << c.fields;

        // Not yet in the browser, or left for a web page: the question stays open.
        EXPECT_FALSE(WebFormHandler::FilterPageLoad(submit));
        EXPECT_TRUE(WebFormHandler::FilterPageLoad(u"https://example.com/"));
        EXPECT_FALSE(WebFormHandler::FilterPageLoad(submit));
        // After 50 ms the question must still be open, because every submission so far was
        // refused.
        EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);

        EXPECT_TRUE(WebFormHandler::FilterPageLoad(FileUrl(askPage)));
        EXPECT_FALSE(WebFormHandler::FilterPageLoad(submit));
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        // "Yes" and "OK" give 1. "No" and a submission without a Decision field give 0.
        EXPECT_EQ(answer.get(), c.answer);

        // A second click on the same page answers nothing more.
        EXPECT_FALSE(WebFormHandler::FilterPageLoad(submit));
        // With a timeout of zero, the test expects -1, meaning askEvent is not signalled, so the
        // repeated click set no second answer.
        SVArray<Event*, Event*> events;
        events.Add(&app.askEvent);
        EXPECT_EQ(WaitOnEvents(events, 0), -1);
    }
}

TEST_F(Gate, AskBoxAnswerShowsAWaitPage)
{
    // Passing true asks AskBox to show a wait page once it has been answered.
    auto answer = std::async(std::launch::async, [this] { return app.AskBox(u"Go on?", true); });
    ASSERT_TRUE(ZEP::testing::WaitUntil([&] { return !app.Ui().ShownTempPages().empty(); }));
    String askPage = FromStdUTF8(app.Ui().ShownTempPages().back());
    ASSERT_TRUE(WebFormHandler::FilterPageLoad(FileUrl(askPage)));
    // A submission with no "/" before "?" answers the box too.
    ASSERT_FALSE(WebFormHandler::FilterPageLoad(u"http://askbox_placeholder.htm?src=askbox.htm&Decision=OK"));
    ASSERT_EQ(answer.get(), 1);
    // The ask page and then the wait page: two temporary pages in all.
    ASSERT_TRUE(ZEP::testing::WaitUntil([&] { return app.Ui().ShownTempPages().size() == 2; }));
    // Raw bytes are read, so the tabs and CRLF line ends of the wait page are compared exactly.
    std::string wait = ZEP::testing::ReadBytes(app.Ui().ShownTempPages().back());
    EXPECT_NE(wait.find("\t\t\t<p>Please wait . . .</p>\r\n\t\t\t</div>\r\n\t\t\t<div class=\"form\">\r\n"
                        "\t\t\t<p><br /><br /><br /><br /></p>\r\n"),
              std::string::npos)
        << wait;
}
