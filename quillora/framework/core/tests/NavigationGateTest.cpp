// The navigation gate: what loads, which submissions reach a handler (only those that carry the
// program's page secret), the order of temporary pages and the answer of the ask box.
#include <gtest/gtest.h>

#include "framework/Navigation.h"
#include "framework/WebFormHandler.h"
#include "framework/testing/PendingQuestion.h"
#include "framework/testing/TestApp.h"
#include "testsupport/TempFolder.h"
#include "testsupport/ZepText.h"
#include "zeputil/Native.h"

using namespace ZEP;
using ZEP::testing::PendingQuestion;
using ZEP::testing::TestApp;
using StringMap = WebFormHandler::StringMap;

namespace {

// The form handler submissions are queued for, with action "action_placeholder.htm" and source
// "anysource_placeholder.htm". HandleForm returns nullptr because these tests check what is
// queued, not what handling does.
class Handler : public WebFormHandler {
public:
    Handler()
        : WebFormHandler(u"action_placeholder.htm", u"anysource_placeholder.htm")
    {
    }
    ErrorInfo* HandleForm(StringMap&) override { return nullptr; }
};

// Remembers the pop-up forms handed to it.
class PopupApp : public TestApp {
public:
    // Records page and argument joined by "|" instead of showing anything, so a test can check
    // what reached the application.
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

bool Contains(std::string const& text, std::string const& part)
{
    return text.find(part) != std::string::npos;
}

// The secret of the first placeholder address of a page's text, "" for none.
String SecretOfPage(std::string const& text)
{
    // 18 is the length of "_placeholder.htm/~", so substr takes the 32 characters after that
    // marker, the length the secret is checked for below.
    size_t at = text.find("_placeholder.htm/~");
    return at == std::string::npos ? String() : FromStdUTF8(text.substr(at + 18, 32));
}

class Gate : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.Initialise();
        ASSERT_TRUE(app.WaitForSetUp());
        // Emptying the queue after setup means each test sees only the entries its own navigations
        // add.
        TakeQueue();
    }
    void TearDown() override
    {
        TakeQueue();
        WebFormHandler::ClearFormHandlers();
    }

    // The URLs queued so far, removed from the queue.
    static std::vector<std::string> TakeQueue()
    {
        std::vector<std::string> urls;
        // Holding queryQueueSection keeps the reads and removals from interleaving with another
        // thread's access to queryQueue.
        CritSectionLock hold(&WebFormHandler::queryQueueSection);
        while (WebFormHandler::queryQueue.Size() > 0) {
            urls.push_back(ToStdUTF8(WebFormHandler::queryQueue[0].url));
            WebFormHandler::queryQueue.Remove(0);
            WebFormHandler::querySemaphore.Reset();
        }
        return urls;
    }

    // Builds a local page's address the way the browser reports it, under localWebFolder.
    String Local(char16_t const* name) { return FileUrl(app.localWebFolder + u"/" + name); }
    // An address of one of the program's pages, carrying the program's secret.
    String Stamped(String const& address) { return StampPageSecret(address, app.gate.Secret()); }
    // FilterPageLoad returns whether the browser may load the URL. False means cancelled, whether
    // or not a submission was queued.
    bool Navigate(String const& url) { return WebFormHandler::FilterPageLoad(url); }

    PopupApp app;
    Handler handler;
};

} // namespace

TEST_F(Gate, LoadsPagesAndTakesSubmissionsOfRegisteredForms)
{
    struct Case {
        String url;
        bool loads;
        char const* queued; // the URL queued, or null
    } const cases[] = {
        {u"about:blank", true, nullptr},
        {u"https://example.com/", true, nullptr},
        {u"http://www.example.com/index.htm", true, nullptr},
        {Stamped(u"http://action_placeholder.htm/?src=anysource_placeholder.htm&x=1"), false,
         "action_placeholder.htm/?src=anysource_placeholder.htm&x=1"},
        {Stamped(u"http://action_placeholder.htm?src=anysource_placeholder.htm&T=a%26b"), false,
         "action_placeholder.htm?src=anysource_placeholder.htm&T=a%26b"},
        {Stamped(Local(u"local_action_placeholder.htm")) + u"?src=anysource_placeholder.htm&x=2", false,
         "action_placeholder.htm?src=anysource_placeholder.htm&x=2"},
        {Stamped(u"http://action_placeholder.htm?src=anysource_placeholder.htm&Name=local_hero"), false,
         "action_placeholder.htm?src=anysource_placeholder.htm&Name=local_hero"},
        {Stamped(u"http://action_placeholder.htm"), true, nullptr}, // no src
        {Stamped(u"http://other_placeholder.htm?src=anysource_placeholder.htm"), true,
         nullptr}, // not registered
        {Local(u"page.htm"), true, nullptr},
        // Web addresses never reach a handler, whatever their path or fields hold.
        {Stamped(u"https://example.com/local_action_placeholder.htm?src=anysource_placeholder.htm"), true,
         nullptr},
        {u"http://www.example.com/local_action_placeholder.htm?src=anysource_placeholder.htm", true, nullptr},
        {u"http://example.com/action_placeholder.htm?src=anysource_placeholder.htm", true, nullptr},
        {u"https://action_placeholder.htm/?src=anysource_placeholder.htm", true, nullptr},
    };
    // Load decision and queue are checked in the same step. A queued URL loses its scheme and
    // secret, and a local one loses its folder and the "local_" prefix of its page name; the
    // "local_hero" in a field value is kept. A stamped placeholder without src, or whose action is
    // not registered, loads but queues nothing, and https or web hosts never queue.
    for (auto const& c : cases) {
        SCOPED_TRACE(ToStdUTF8(c.url));
        EXPECT_EQ(Navigate(c.url), c.loads);
        std::vector<std::string> queued = TakeQueue();
        if (c.queued) {
            ASSERT_EQ(queued.size(), 1u);
            EXPECT_EQ(queued[0], c.queued);
        } else {
            EXPECT_TRUE(queued.empty());
        }
    }
}

TEST_F(Gate, OnlyAddressesWithTheProgramsSecretReachAHandler)
{
    String form = u"http://action_placeholder.htm/?src=anysource_placeholder.htm&x=1";
    String local = Local(u"local_action_placeholder.htm") + u"?src=anysource_placeholder.htm&x=1";
    // A freshly made secret, as another run of the program would have, must not count.
    String otherRun = MakePageSecret();
    // The secret of an open question is refused as a form secret. The question is ended at the
    // close of the test.
    String question = app.gate.BeginQuestion();
    // Keeps the first 31 characters and replaces the 32nd with a different digit ('0' becomes '1',
    // anything else becomes '0'), giving a secret wrong in one character.
    String lastDigitChanged = app.gate.Secret().Left(31);
    lastDigitChanged << (app.gate.Secret()[31] == u'0' ? u'1' : u'0');
    String const refused[] = {
        form,
        local,
        StampPageSecret(form, otherRun),
        StampPageSecret(form, question),
        StampPageSecret(form, lastDigitChanged),
        StampPageSecret(form, app.gate.Secret().AsUpper()),
        // The secret anywhere but in the address's path.
        form + u"&x=/~" + app.gate.Secret(),
        String(u"http://action_placeholder.htm/") + app.gate.Secret() + u"?src=anysource_placeholder.htm",
    };
    for (auto const& url : refused) {
        SCOPED_TRACE(ToStdUTF8(url));
        Navigate(url); // cancelled, or left to fail in the browser: never handled
        EXPECT_TRUE(TakeQueue().empty());
    }
    // Only the form stamped with the current secret is cancelled and queued, exactly once.
    EXPECT_FALSE(Navigate(Stamped(form)));
    EXPECT_EQ(TakeQueue().size(), 1u);
    app.gate.EndQuestion();
}

TEST_F(Gate, NoPageOrFrameOfTheWebCanMakeASubmissionCount)
{
    // Frames are reported like pages: whatever the browser is said to show, an address without
    // the secret never reaches the handler.
    String forged = u"http://action_placeholder.htm/?src=anysource_placeholder.htm&x=evil";
    // Each sequence is a page, then a frame or page it is said to show, then the unstamped
    // submission. The first two steps load; the third must be refused and queue nothing.
    String const sequences[][3] = {
        {u"https://example.com/attack.htm", u"about:blank", forged},
        {u"https://example.com/attack.htm", u"data:text/html,<form></form>", forged},
        {u"https://example.com/attack.htm", u"file:///tmp/attack.htm", forged},
        {u"https://example.com/attack.htm", Local(u"tmp1.htm"), forged},
        {Local(u"tmp1.htm"), u"about:blank", forged},
    };
    for (auto const& steps : sequences) {
        for (auto const& url : steps) {
            SCOPED_TRACE(ToStdUTF8(url));
            // Comparing element addresses picks out the third step even if its text equalled an
            // earlier one's.
            if (&url != &steps[2])
                EXPECT_TRUE(Navigate(url));
            else
                EXPECT_FALSE(Navigate(url));
        }
        EXPECT_TRUE(TakeQueue().empty());
    }
}

TEST_F(Gate, NavigationsThatShowNoWebPageLeaveTheProgramsPageAbleToSubmit)
{
    // A placeholder of no form, and a web address that cannot load offline: the program's page
    // stays on screen, and its next submission is handled.
    String submit = Stamped(u"http://action_placeholder.htm/?src=anysource_placeholder.htm&x=1");
    String const detours[] = {
        Stamped(u"http://nothing_placeholder.htm/?src=anysource_placeholder.htm"),
        u"https://unreachable.invalid/",
        u"http://www.unreachable.invalid/",
        u"about:blank",
    };
    for (auto const& detour : detours) {
        SCOPED_TRACE(ToStdUTF8(detour));
        // Each detour starts from one of the program's temporary pages and loads. The stamped
        // submission after it is still cancelled and queued exactly once.
        EXPECT_TRUE(Navigate(Local(u"tmp1.htm")));
        EXPECT_TRUE(Navigate(detour));
        EXPECT_FALSE(Navigate(submit));
        EXPECT_EQ(TakeQueue().size(), 1u);
    }
}

TEST_F(Gate, TemporaryPagesOfTheProgramNeverGoBack)
{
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
    // Temporary pages named tmp plus a number under localWebFolder may not go below the highest
    // number loaded. After tmp12, tmp11 is refused but tmp12 loads again; tmp13 raises the mark,
    // and tmp12 is then refused. Pages outside the folder and other prefixes do not move the mark.
    for (auto const& s : steps) {
        SCOPED_TRACE(ToStdUTF8(s.url));
        EXPECT_EQ(Navigate(s.url), s.loads);
    }
    EXPECT_EQ(app.gate.LastTempPage(), 13);
}

TEST_F(Gate, PopUpFormsOfTheProgramGoToTheApplication)
{
    String popup = u"http://pop_placeholder.htm/?src=mypopup.htm%3Fid%3D7&x=1";
    // An unstamped pop-up address is cancelled and reaches neither the application nor the queue.
    EXPECT_FALSE(Navigate(popup));
    EXPECT_TRUE(app.popups.empty());
    EXPECT_FALSE(Navigate(Stamped(popup)));
    EXPECT_TRUE(TakeQueue().empty());
    ASSERT_EQ(app.popups.size(), 1u);
    // ShowPopup gets the placeholder's name and "?id=7", the part of src after the page name once
    // %3F and %3D are decoded to ? and =.
    EXPECT_EQ(app.popups[0], "pop_placeholder.htm|?id=7");
}

TEST_F(Gate, AskBoxIsAnsweredOnlyFromItsOwnPage)
{
    struct Case {
        char16_t const* fields;
        int answer;
    } const cases[] = {
        {u"&Decision=Yes", 1},
        {u"&Decision=OK", 1},
        {u"&Decision=No", 0},
        {u"", 0},
    };
    // previousPage holds the secret of the last question's page, so that each later round checks
    // that an old page cannot answer a new question.
    String previousPage;
    int n = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(ToStdUTF8(c.fields));
        String question = u"Go on? ";
        // Numbering each question lets the wait tell its page from earlier ones, while from skips
        // temporary pages already shown.
        question << ++n;
        size_t from = app.Ui().ShownTempPages().size();
        PendingQuestion pending(app, question);
        std::string askPage = app.Ui().WaitForTempPage(
            [&](std::string const& text) {
                return Contains(text, "value=\"askbox.htm\"") && Contains(text, ToStdUTF8(question) + "</p>");
            },
            from);
        ASSERT_FALSE(askPage.empty());
        // The ask page carries its own 32-character secret. Only an answer stamped with it counts.
        String own = SecretOfPage(testsupport::ReadFile(askPage));
        ASSERT_EQ(own.Len(), 32u);
        String answer = u"http://askbox_placeholder.htm/?src=askbox.htm";
        answer << c.fields;

        // From a frame or web page, with the program's form secret, or from the page of an
        // earlier question: the question stays open.
        EXPECT_FALSE(Navigate(answer));
        EXPECT_FALSE(Navigate(Stamped(answer)));
        if (!previousPage.IsEmpty()) {
            EXPECT_FALSE(Navigate(StampPageSecret(answer, previousPage)));
        }
        EXPECT_FALSE(pending.Answered());

        EXPECT_FALSE(Navigate(StampPageSecret(answer, own)));
        // Yes and OK answer 1; No, and no Decision field at all, answer 0.
        EXPECT_EQ(pending.Answer(), c.answer);

        // A second click on the same page answers nothing more.
        EXPECT_FALSE(Navigate(StampPageSecret(answer, own)));
        SVArray<Event*, Event*> events;
        events.Add(&app.askEvent);
        // A zero-timeout wait on askEvent must return -1, so the second click signalled nothing.
        EXPECT_EQ(WaitOnEvents(events, 0), -1);
        previousPage = own;
    }
}

TEST_F(Gate, AskBoxAnswerShowsAWaitPage)
{
    PendingQuestion pending(app, u"Go on?");
    // Answering through the UI is followed by a temporary page showing the wait text.
    ASSERT_TRUE(app.Ui().AnswerAskBox(true));
    ASSERT_EQ(pending.Answer(), 1);
    std::string wait =
        app.Ui().WaitForTempPage([](std::string const& text) { return Contains(text, "Please wait . . ."); });
    ASSERT_FALSE(wait.empty());
    // The wait text is checked in its exact markup, tabs and CRLF line ends included.
    EXPECT_TRUE(Contains(testsupport::ReadFile(wait),
                         "\t\t\t<p>Please wait . . .</p>\r\n\t\t\t</div>\r\n\t\t\t<div class=\"form\">\r\n"
                         "\t\t\t<p><br /><br /><br /><br /></p>\r\n"))
        << testsupport::ReadFile(wait);
}

TEST_F(Gate, PagesThatTheProgramWritesCarryItsSecret)
{
    String name;
    String path;
    // WriteTempPage writes the text to a new temporary page with prefix "tmp", filling name and
    // path. A null ErrorInfo means it succeeded.
    ErrorInfo* error = app.WriteTempPage(u"<form action=\"http://action_placeholder.htm/\">\r\n<a "
                                         u"href=\"http://go_placeholder.htm?src=a.htm\">",
                                         u"tmp", name, path);
    ASSERT_EQ(error, nullptr);
    std::string secret = ToStdUTF8(app.gate.Secret());
    // Each placeholder address gets "/~" plus the secret inserted right after the placeholder's
    // name, before whatever "/" or "?" followed it.
    EXPECT_EQ(testsupport::ReadFile(ToStdUTF8(path)),
              "<form action=\"http://action_placeholder.htm/~" + secret +
                  "/\">\r\n<a href=\"http://go_placeholder.htm/~" + secret + "?src=a.htm\">");
}

TEST_F(Gate, TheWaitPageEscapesItsTranslatedText)
{
    // Translations are downloaded: their text is no markup of the program's.
    Map<String, String> translations("translations");
    // This translation holds markup, which the wait page must show as plain text.
    translations.Add(u"Please wait", u"Bitte <img src=x onerror=alert(1)> warten");
    UseNativeStrings(translations);
    PendingQuestion pending(app, u"Go on?");
    ASSERT_TRUE(app.Ui().AnswerAskBox(true));
    ASSERT_EQ(pending.Answer(), 1);
    std::string wait =
        app.Ui().WaitForTempPage([](std::string const& text) { return Contains(text, "Bitte"); });
    // Restoring an empty translation set keeps later tests on the untranslated strings.
    UseNativeStrings(Map<String, String>("none"));
    EXPECT_TRUE(
        Contains(testsupport::ReadFile(wait), "<p>Bitte &lt;img src=x onerror=alert(1)&gt; warten . . .</p>"))
        << testsupport::ReadFile(wait);
}
