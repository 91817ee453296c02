// The application proxy over the headless GUI: temporary pages, showing pages, the ask box,
// browser-size queries, tab captions, translations and the style sheet.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "framework/testing/PendingQuestion.h"
#include "framework/testing/TestApp.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WaitUntil.h"
#include "testsupport/ZepText.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"

namespace fs = std::filesystem;
using namespace ZEP;
using testsupport::TempFolder;
using ZEP::testing::PendingQuestion;
using ZEP::testing::TestApp;

namespace {

// Takes ownership of the error, deletes it and returns its text; null means success and gives "",
// which the asserts below compare against.
std::string Take(ErrorInfo* error)
{
    std::string text = error ? ToStdUTF8(error->Text()) : std::string();
    delete error;
    return text;
}

// An application set up on a folder of its own, without running the start-up steps.
class Proxy : public ::testing::Test {
protected:
    // Points the data folder at the temporary root and the Local Web folder at a subfolder, which
    // is made on disk because the application does not create it here.
    Proxy()
    {
        app.dataFolder = testsupport::ZPath(dir.Root());
        app.localWebFolder = testsupport::ZPath(dir / "Local Web");
        fs::create_directories(dir.Dir() / "Local Web");
    }
    // Full path of a file in Local Web, in the form the application's paths are compared in.
    std::string Web(std::string const& name) const { return (dir.Dir() / "Local Web" / name).string(); }

    // Declared before app, so the folder exists before the application is built and is removed
    // after the application is gone.
    TempFolder dir;
    TestApp app;
};

// An application whose own quit handling leaves quitting alone (as the program's does) and
// whose destructor waits for its worker, as the program's waits for its form queue thread.
class KeepsRunning : public TestApp {
public:
    // Joins the worker so a thread that is still joinable is not destroyed, which would make
    // std::thread call std::terminate.
    ~KeepsRunning() override
    {
        if (worker.joinable())
            worker.join();
    }
    // Quit handling that releases nothing, so any blocked worker is freed only by the
    // application's destruction.
    void PrepareToQuit() override {}
    std::thread worker;
};

} // namespace

// Numbering starts at tmp1.htm; up to 89 pages are kept, and writing the 90th deletes tmp1 to
// tmp59, leaving tmp60 to tmp90 (31 pages).
TEST_F(Proxy, TemporaryPagesAreNumberedFromOneAndThe90thPurges)
{
    String path;
    ASSERT_EQ(Take(app.WriteTempPage(u"<html></html>", u"tmp", String(), path)), "");
    EXPECT_EQ(ToStdUTF8(path), Web("tmp1.htm"));
    // Writes tmp2.htm to tmp89.htm, none of which purges anything.
    for (int n = 2; n <= 89; ++n) {
        String full;
        ASSERT_EQ(Take(app.WriteTempPage(u"<html></html>", u"tmp", String(), full)), "");
    }
    for (int n = 1; n <= 89; ++n)
        ASSERT_TRUE(fs::exists(Web("tmp" + std::to_string(n) + ".htm"))) << n;

    String full;
    ASSERT_EQ(Take(app.WriteTempPage(u"<html></html>", u"tmp", String(), full)), "");
    EXPECT_EQ(ToStdUTF8(full), Web("tmp90.htm"));
    for (int n = 1; n <= 90; ++n)
        EXPECT_EQ(fs::exists(Web("tmp" + std::to_string(n) + ".htm")), n >= 60) << n;

    // Another prefix counts on its own.
    String help;
    // The "help" prefix has its own count, so it starts at help1.htm even after ninety tmp pages.
    app.NextTempFileName(u"help", help, u".htm");
    EXPECT_EQ(help, String(u"help1.htm"));
}

// The file holds the text as UTF-8, cut after the first "</html>"; a text without one is kept
// whole, and é becomes the two bytes C3 A9.
TEST_F(Proxy, TemporaryPageTextIsUtf8CutAfterTheEndOfTheDocument)
{
    struct Case {
        char16_t const* html;
        std::string bytes;
    } cases[] = {
        {u"<html>a</html>\r\ntrailing junk</html>", "<html>a</html>"},
        {u"<p>no end", "<p>no end"},
        {u"<p>caf\u00e9</p></html>", "<p>caf\xc3\xa9</p></html>"},
    };
    for (auto const& c : cases) {
        String path;
        ASSERT_EQ(Take(app.WriteTempPage(c.html, u"page", String(), path)), "");
        EXPECT_EQ(testsupport::ReadFile(ToStdUTF8(path)), c.bytes);
    }
    String path;
    // A name given as the third argument is used as it is, with no number.
    ASSERT_EQ(Take(app.WriteTempPage(u"x", u"tmp", u"fixed.htm", path)), "");
    EXPECT_EQ(ToStdUTF8(path), Web("fixed.htm"));
}

TEST_F(Proxy, APageThatCannotBeWrittenIsNeitherShownNorSilent)
{
    // A folder that does not exist, so writing the page fails.
    app.localWebFolder = testsupport::ZPath(dir / "missing folder");
    String path;
    // The failure comes back as an error text, never as an empty one.
    EXPECT_NE(Take(app.WriteTempPage(u"<html></html>", u"tmp", String(), path)), "");

    // The ask box puts its question from a private folder of the runtime folder instead, which
    // goes as the program ends; its answer counts.
    std::string const runtime = dir / "runtime Zoë";
    // The runtime folder is set through XDG_RUNTIME_DIR, and the old value is kept so it can be
    // put back afterwards.
    std::filesystem::create_directories(runtime);
    char const* kept = std::getenv("XDG_RUNTIME_DIR");
    std::string const saved = kept ? kept : "";
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // Tab 3 is disabled before asking, so the check below shows the state was put back after the
    // answer.
    app.DisableTab(3);
    // -2 is no valid answer, so any answer the box gives shows up.
    int answer = -2;
    // AskBox blocks until it is answered, so it runs on its own thread.
    std::thread asking([&] { answer = app.AskBox(u"Go on?", false); });
    std::string const box = app.Ui().WaitForTempPage(
        [](std::string const& text) { return text.find("askbox.htm") != std::string::npos; });
    // rfind with position 0 tests for a prefix: the question page must lie under the runtime
    // folder.
    EXPECT_EQ(box.rfind(runtime + "/", 0), 0u) << box;
    EXPECT_NE(testsupport::ReadFile(box).find("Go on?"), std::string::npos);
    // Answering No gives 0.
    EXPECT_TRUE(app.Ui().AnswerAskBox(false));
    asking.join();
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(app.GetDisabledTab(), 3);
    // Puts back the environment as it was, unsetting it when it was not set.
    if (kept)
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(Proxy, AskBoxPageBytes)
{
    // The exact bytes of the page, lines ending in "\r\n", with the secret replaced by "SECRET"
    // because each question has a new one.
    std::string head = "<!DOCTYPE html>\r\n<html>\r\n<head><title>Quillora</title></head>\r\n<body>\r\n";
    std::string foot = "</body>\r\n</html>";
    // The question is escaped as text and opens with a <br />.
    std::string top = "\t\t\t<div class=\"content\">\r\n"
                      "\t\t\t<p><br />Tom &amp; &quot;Jo&quot; &lt;b&gt;here&lt;/b&gt;?</p>\r\n"
                      "\t\t\t</div>\r\n"
                      "\t\t\t<div class=\"form\">\r\n"
                      "\t\t\t<form  method=\"get\" action=\"http://askbox_placeholder.htm/~SECRET\" >\r\n"
                      "\t\t\t\t<input type=\"hidden\" name=\"src\" value=\"askbox.htm\" />\r\n";
    std::string bottom = "\t\t\t</form>\r\n\t\t\t</div>\r\n";
    // The English answer as the value, the label in the interface language (English here).
    auto button = [](std::string const& answer) {
        return "\t\t\t\t<button class=\"standardbutton\" type=\"submit\" name=\"Decision\" value=\"" +
            answer + "\">" + answer + "</button>\r\n";
    };
    struct Case {
        bool okOnly;
        std::string buttons;
    } cases[] = {
        {true, button("OK")},
        {false, button("Yes") + "\t\t\t\t<br /><br />\r\n" + button("No")},
    };
    auto isAskPage = [](std::string const& text) { return text.find("askbox.htm") != std::string::npos; };
    for (auto const& c : cases) {
        // Number of pages shown before this question, so the earlier case's ask page is not
        // mistaken for this one.
        size_t shown = app.Ui().ShownTempPages().size();
        PendingQuestion question(app, u"Tom & \"Jo\" <b>here</b>?", c.okOnly);
        ASSERT_TRUE(app.Ui().AnswerAskBox(true));
        EXPECT_EQ(question.Answer(), 1);
        std::string page = testsupport::ReadFile(app.Ui().WaitForTempPage(isAskPage, shown));
        // The form's action carries the question's own secret.
        std::string const action = "askbox_placeholder.htm/~";
        // Finds the action's secret segment so its 32 digits can be blanked out.
        size_t secret = page.find(action);
        ASSERT_NE(secret, std::string::npos) << page;
        // Replaces the 32 secret digits with "SECRET" so the rest can be compared exactly.
        page.replace(secret + action.size(), 32, "SECRET");
        EXPECT_EQ(page, head + top + c.buttons + bottom + foot);
    }
}

// Yes gives 1 and No gives 0, and either way the disabled tab is 5 again afterwards.
TEST_F(Proxy, AskBoxAnswersAndRestoresTheTabs)
{
    struct Case {
        bool yes;
        int answer;
    } cases[] = {{true, 1}, {false, 0}};
    for (auto const& c : cases) {
        app.DisableTab(5);
        PendingQuestion question(app, u"Delete the take?");
        ASSERT_TRUE(app.Ui().AnswerAskBox(c.yes));
        EXPECT_EQ(question.Answer(), c.answer);
        EXPECT_EQ(app.GetDisabledTab(), 5);
        // Drain lets the posted tab updates run before the recorded calls are read.
        ASSERT_TRUE(app.Ui().Drain());
        auto calls = app.Ui().Calls();
        std::vector<std::string> tabs;
        for (auto const& call : calls)
            if (call.rfind("SetTabButtonStates", 0) == 0)
                tabs.push_back(call);
        // At least three, so the last-three slice below stays in range.
        ASSERT_GE(tabs.size(), 3u);
        // The tab states go 5, then 0 while the question is shown, then 5 again after it.
        EXPECT_EQ(std::vector<std::string>(tabs.end() - 3, tabs.end()),
                  (std::vector<std::string>{"SetTabButtonStates 5", "SetTabButtonStates 0",
                                            "SetTabButtonStates 5"}));
    }
}

// Quitting while a question is shown ends it with -1.
TEST_F(Proxy, AskBoxGivesMinusOneWhenQuitting)
{
    PendingQuestion question(app, u"Still there?", true);
    // Waits until the question page has gone to the browser, so the quit comes while it is shown
    // and not before it is asked.
    ASSERT_TRUE(app.Ui().WaitForCalls([](auto const& calls) {
        for (auto const& call : calls)
            if (call.rfind("DisplayTempPage", 0) == 0)
                return true;
        return false;
    }));
    app.PrepareToQuit();
    EXPECT_EQ(question.Answer(), -1);
}

// A page shown by another thread while a question waits (a please-wait page's step, say) does
// not cover it: the question stays in front until answered, then the newest page held follows
// the answer's own wait page.
TEST_F(Proxy, AQuestionStaysInFrontOfThePagesShownWhileItWaits)
{
    auto isQuestion = [](std::string const& path) {
        return testsupport::ReadFile(path).find("askbox_placeholder") != std::string::npos;
    };
    PendingQuestion question(app, u"A file could not be read.", true);
    ASSERT_TRUE(app.Ui().WaitForCalls([](auto const& calls) {
        for (auto const& call : calls)
            if (call.rfind("DisplayTempPage", 0) == 0)
                return true;
        return false;
    }));
    // Pages shown while the question waits are held back instead of covering it.
    app.ShowTempPage(u"/displaywait1.htm");
    app.ShowLocalPage(u"welcome.htm");
    app.ShowTempPage(u"/displaywait2.htm");
    ASSERT_TRUE(app.Ui().Drain());
    std::vector<std::string> shown = app.Ui().ShownTempPages();
    ASSERT_FALSE(shown.empty());
    // The last page shown is still the question.
    EXPECT_TRUE(isQuestion(shown.back())) << shown.back();
    // The last call is a temp page display, so the local page held meanwhile did not go to the
    // browser.
    EXPECT_EQ(app.Ui().Calls().back().rfind("DisplayTempPage", 0), 0u) << app.Ui().Calls().back();

    ASSERT_TRUE(app.Ui().AnswerAskBox(true));
    EXPECT_EQ(question.Answer(), 1);
    ASSERT_TRUE(app.Ui().Drain());
    shown = app.Ui().ShownTempPages();
    ASSERT_GE(shown.size(), 3u);
    // After the answer: the question, then the answer's wait page, then only the newest held page.
    EXPECT_TRUE(isQuestion(shown[shown.size() - 3]));
    EXPECT_NE(testsupport::ReadFile(shown[shown.size() - 2]).find("Please wait"), std::string::npos);
    EXPECT_EQ(shown.back(), "/displaywait2.htm");
    // Neither welcome.htm nor /displaywait1.htm got through; they were held and then dropped.
    for (auto const& call : app.Ui().Calls())
        EXPECT_EQ(call.find("welcome.htm"), std::string::npos) << "an older held page was shown";

    // Without a question, pages go to the browser at once.
    app.ShowTempPage(u"/displaywait3.htm");
    ASSERT_TRUE(app.Ui().Drain());
    EXPECT_EQ(app.Ui().ShownTempPages().back(), "/displaywait3.htm");
}

// Two cases: a worker stuck in an ask box, and one stuck in a browser-size query whose answer is
// held back.
TEST(ProxyShutdown, WaitsForTheInterfaceEndWhenTheApplicationIsDestroyed)
{
    // Whatever the application's own quit handling does, destroying it releases an ask box and
    // a browser-size query that nobody will answer.
    TempFolder dir;
    fs::create_directories(dir.Dir() / "Local Web");
    struct Case {
        bool askBox;
    } cases[] = {{true}, {false}};
    for (auto const& c : cases) {
        auto* app = new KeepsRunning;
        app->localWebFolder = testsupport::ZPath(dir / "Local Web");
        // Size queries are held unanswered, so a query blocks until the application releases it.
        app->Ui().HoldSizeQueries(true);
        // 99 is neither -1 nor 0, so a worker that never finished leaves it showing.
        int result = 99;
        app->worker = std::thread([&result, app, c] {
            if (c.askBox) {
                result = app->AskBox(u"Leave?", false);
            } else {
                uint32_t width = 1, height = 1;
                app->QueryBrowserSize(width, height);
                result = static_cast<int>(width + height);
            }
        });
        // Waits until the worker is really blocked: the question page is shown, or exactly one
        // size query is held.
        ASSERT_TRUE(testsupport::WaitUntil([app, c] {
            return c.askBox ? !app->Ui().ShownTempPages().empty() : app->Ui().HeldSizeQueries() == 1;
        }));
        app->PrepareToQuit(); // does nothing in this application
        app->Destroy(); // joins the worker after releasing it
        // The ask box gives -1, and the size query sets both width and height to 0, so 1 + 1 = 2
        // has become 0.
        EXPECT_EQ(result, c.askBox ? -1 : 0);
    }
}

TEST_F(Proxy, BrowserSizeQueryAnswer)
{
    // The browser size the interface reports when asked.
    app.Ui().SetBrowserSize(414, 736);
    uint32_t width = 0, height = 0;
    // The query waits for the interface's answer, so it is made from another thread.
    std::thread asker([&] { app.QueryBrowserSize(width, height); });
    asker.join();
    EXPECT_EQ(width, 414u);
    EXPECT_EQ(height, 736u);

    app.PrepareToQuit();
    // After PrepareToQuit no answer is awaited, and the size comes back as 0 by 0.
    app.QueryBrowserSize(width, height); // returns at once
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(height, 0u);
}

TEST_F(Proxy, ABurstOfResizesLeadsToOneQuery)
{
    // Before setUpComplete a resize does nothing.
    app.OnWindowsResized(); // before set-up: nothing
    app.setUpComplete = true;
    app.Ui().SetBrowserSize(777, 500);
    // Ten resizes in a row, which should end up as a single size query.
    for (int i = 0; i < 10; ++i)
        app.OnWindowsResized();
    ASSERT_TRUE(app.Ui().WaitForCalls([](auto const& calls) {
        for (auto const& call : calls)
            if (call == "GetBrowserSize")
                return true;
        return false;
    }));
    // Every task has run once pendingResizes is back to 0 and the width is taken.
    ASSERT_TRUE(testsupport::WaitUntil([this] {
        CritSectionLock hold(&app.sizeSection);
        return app.pendingResizes == 0 && app.browserWidth == 777;
    }));
    ASSERT_TRUE(app.Ui().Drain());
    int queries = 0;
    for (auto const& call : app.Ui().Calls())
        queries += call == "GetBrowserSize";
    // The whole burst asked the browser for its size only once.
    EXPECT_EQ(queries, 1);
    CritSectionLock hold(&app.sizeSection);
    EXPECT_EQ(app.browserWidth, 777);
    EXPECT_EQ(app.pendingResizes, 0);
}

TEST_F(Proxy, ASecondPageWaitsForTheFirstToLoad)
{
    // The browser never reports a page as loaded.
    app.Ui().SetAutoLoad(false);
    app.ShowTempPage(u"/first.htm"); // shown at once: nothing was pending
    auto start = std::chrono::steady_clock::now();
    app.ShowTempPage(u"/second.htm"); // the browser never reports the first as loaded
    // The second page waits about half a second for the first to load, then goes anyway; 490 ms is
    // the lower bound.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(490));
    ASSERT_TRUE(app.Ui().Drain());
    // Both pages were shown, in the order they were asked for.
    EXPECT_EQ(app.Ui().ShownTempPages(), (std::vector<std::string>{"/first.htm", "/second.htm"}));
}

TEST_F(Proxy, LocalPagesAndHandovers)
{
    app.ShowLocalPage(u"welcome.htm");
    app.HandoverToApp(u"https://example.org/help");
    ASSERT_TRUE(app.Ui().Drain());
    auto calls = app.Ui().Calls();
    // A local page and a handover reach the interface in order, as a local page display and an
    // external open.
    EXPECT_EQ(
        calls,
        (std::vector<std::string>{"DisplayLocalPage welcome.htm", "OpenExternal https://example.org/help"}));
}

// After PrepareToQuit nothing more is posted, but the disabled tab is still recorded as 2.
TEST_F(Proxy, NothingIsPostedAfterPrepareToQuit)
{
    app.DisableTab(1);
    app.PrepareToQuit();
    app.DisableTab(2);
    ASSERT_TRUE(app.Ui().Drain());
    EXPECT_EQ(app.Ui().Posted(), std::vector<std::string>{"DisableTabMessage"});
    EXPECT_EQ(app.GetDisabledTab(), 2);
}

TEST_F(Proxy, SelectOptionsGoBehindTheLineThatHoldsTheMarker)
{
    // The second name holds markup, which must come out escaped.
    VArray<String, String> names;
    names.Add(u"Anna");
    names.Add(u"Ben <b>");
    names.Add(u"Cleo");
    // One option per name in order, each ending in "\r\n", with no option selected.
    std::string const plain =
        "<option>Anna</option>\r\n<option>Ben &lt;b&gt;</option>\r\n<option>Cleo</option>\r\n";
    struct Case {
        char16_t const* page;
        char16_t const* line;
        char16_t const* selected;
        bool inserted;
        std::string after;
    } cases[] = {
        {u"<p>\r\n<select name=\"Mic\">\r\n", u"<select name=\"Mic\">", u"", true,
         "<p>\r\n<select name=\"Mic\">\r\n<option selected>Anna</option>\r\n<option>Ben "
         "&lt;b&gt;</option>\r\n"
         "<option>Cleo</option>\r\n"},
        {u"<select name=\"Mic\">\r\n", u"<select name=\"Mic\">", u"Cleo", true,
         "<select name=\"Mic\">\r\n<option>Anna</option>\r\n<option>Ben &lt;b&gt;</option>\r\n"
         "<option selected>Cleo</option>\r\n"},
        {u"", u"<select name=\"Mic\">", u"Ben <b>", true,
         "<option>Anna</option>\r\n<option selected>Ben &lt;b&gt;</option>\r\n<option>Cleo</option>\r\n"},
        {u"<select name=\"Mic\">\r\n", u"<select name=\"Mic\">", u"Nobody", true,
         "<select name=\"Mic\">\r\n" + plain},
        // A line in the middle of a page: the options go right behind it.
        {u"<select name=\"Mic\">\r\n</select>\r\n", u"<select name=\"Mic\">", u"Nobody", true,
         "<select name=\"Mic\">\r\n" + plain + "</select>\r\n"},
        // The page's last line without its line end yet.
        {u"<select name=\"Mic\">", u"<select name=\"Mic\">", u"Nobody", true,
         "<select name=\"Mic\">\r\n" + plain},
        {u"<select name=\"Out\">\r\n", u"<select name=\"Out\">", u"", false, "<select name=\"Out\">\r\n"},
    };
    // Each case checks both the return value and the page as it is afterwards.
    for (auto const& c : cases) {
        String page = c.page;
        // Options go right after the line holding the marker, with that line given a line end if
        // it lacks one; the option whose name equals the selected value is marked, an empty
        // selection marks the first, an unknown name marks none, and an absent marker gives false
        // with the page unchanged.
        EXPECT_EQ(ProxyApp::InsertSelectOptions(page, c.line, u"name=\"Mic\"", names, c.selected), c.inserted)
            << ToStdUTF8(c.page);
        EXPECT_EQ(ToStdUTF8(page), c.after) << ToStdUTF8(c.page);
    }
}

// Tab captions and NATIVE look-ups come from the data folder's ResStrings files.
TEST_F(Proxy, TranslationsAndTabCaptions)
{
    // The translations of the data folder count, where the bundles are split; a copy in the
    // Local Web folder does not.
    testsupport::WriteFile((dir.Dir() / "Local Web" / "ResStrings" / "Tongue_html.txt").string(),
                           "\"Help\" \"Elsewhere\"\r\n");
    // The page texts file, whose entries come before those of the general file.
    testsupport::WriteFile((dir.Dir() / "ResStrings" / "Tongue_html.txt").string(),
                           "\"Audio\" \"Klang\"\r\n\"Help\" \"Hilfe\"\r\n");
    testsupport::WriteFile((dir.Dir() / "ResStrings" / "Tongue.txt").string(),
                           "\"Help\" \"Beistand\"\r\n\"More\" \"Mehr\"\r\n");
    // Loads both files of the Tongue bundle from the data folder.
    app.LoadNativeStrings(u"Tongue");
    EXPECT_EQ(NATIVE(u"Help"), String(u"Hilfe")) << "the page texts come first";
    EXPECT_EQ(NATIVE(u"More"), String(u"Mehr"));

    VArray<String, String> names;
    for (char16_t const* name : {u"Audio", u"Help", u"Office", u"More"})
        names.Add(name);
    // The captions are translated where a translation exists; Office has none and stays as it is.
    app.SetTabNames(names);
    app.UpdateTabButtons();
    ASSERT_TRUE(app.Ui().Drain());
    // Updating posts one message, which leads to exactly one interface call.
    EXPECT_EQ(app.Ui().Posted(), std::vector<std::string>{"TabButtonsUpdateMessage"});
    EXPECT_EQ(app.Ui().Calls(), std::vector<std::string>{"UpdateTabButtonTexts"});
    std::vector<std::string> captions;
    for (size_t i = 0; i < app.tabNames.Size(); ++i)
        captions.push_back(ToStdUTF8(app.tabNames[i]));
    EXPECT_EQ(captions, (std::vector<std::string>{"Klang", "Hilfe", "Office", "Mehr"}));

    // A bundle with the general file only: read without a complaint about the other.
    fs::remove(dir.Dir() / "ResStrings" / "Tongue_html.txt");
    fs::create_directories(dir.Dir() / "ErrLogs");
    // Sends error logs to the temporary folder so they can be searched for a complaint about the
    // missing file; the path is set back to empty after loading.
    ZEP::SetErrLogPath(testsupport::ZPath(dir.Path("ErrLogs")));
    app.LoadNativeStrings(u"Tongue");
    ZEP::SetErrLogPath(String());
    // With the page texts gone, Help comes from the general file.
    EXPECT_EQ(NATIVE(u"Help"), String(u"Beistand"));
    for (auto const& log : fs::directory_iterator(dir.Dir() / "ErrLogs"))
        EXPECT_EQ(testsupport::ReadFile(log.path().string()).find("Tongue_html"), std::string::npos);

    // English clears the loaded translations, so every look-up gives its own key again at once.
    app.LoadNativeStrings(u"English");
    EXPECT_EQ(app.nativeStringsMap.Size(), 0u);
    EXPECT_EQ(NATIVE(u"Help"), String(u"Help")) << "English again at once";
}

// Every hsla(0, 0%, 0%, 1) becomes #000000, including two written back to back; a sheet without
// one is not written at all.
TEST_F(Proxy, StyleSheetPatch)
{
    struct Case {
        std::string before, after;
    } cases[] = {
        {"a { background: hsla(0, 0%, 0%, 1); }\nb { background: hsla(0, 0%, 0%, 1) }",
         "a { background: #000000; }\nb { background: #000000 }"},
        {"nothing to change", "nothing to change"},
        {"background: hsla(0, 0%, 0%, 1)background: hsla(0, 0%, 0%, 1)",
         "background: #000000background: #000000"},
    };
    for (auto const& c : cases) {
        testsupport::WriteFile(Web("styles.css"), c.before);
        // An old time stamp that only a write changes.
        auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
        fs::last_write_time(Web("styles.css"), old);
        app.PatchStyleSheet();
        EXPECT_EQ(testsupport::ReadFile(Web("styles.css")), c.after);
        // The time stamp stays unchanged exactly when the text had nothing to replace.
        EXPECT_EQ(fs::last_write_time(Web("styles.css")) == old, c.before == c.after)
            << "written only when the text was there: " << c.before;
    }
    fs::remove(Web("styles.css"));
    // A missing style sheet is only logged and not created.
    app.PatchStyleSheet(); // logged, nothing made
    EXPECT_FALSE(fs::exists(Web("styles.css")));
}
