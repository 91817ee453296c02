// Submissions from the gate through the form queue thread to their handler, and the pages shown
// again when a check or the handler rejects them.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>

#include "framework/WebFormHandler.h"
#include "framework/testing/TestApp.h"
#include "testsupport/AllocationCounter.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WaitUntil.h"
#include "testsupport/ZepText.h"
#include "zeputil/Countries.h"
#include "zeputil/Native.h"

using namespace ZEP;
using testsupport::WaitUntil;
using ZEP::testing::TestApp;
using StringMap = WebFormHandler::StringMap;

namespace {

// Later expectations match whole lines of this form, CRLF included. The two submit buttons share
// the name Go, so a label, not a name, tells them apart.
char const kForm[] = "<div class=\"form\">\r\n"
                     "<form  method=\"get\" action=\"http://action_placeholder.htm\" >\r\n"
                     "<input type=\"hidden\" name=\"src\" value=\"anysource_placeholder.htm\" />\r\n"
                     "<input type=\"text\" name=\"Name\" value=\"\" />\r\n"
                     "<input type=\"text\" name=\"Names\" value=\"\" />\r\n"
                     "<textarea name=\"Comments\" rows=\"3\"></textarea>\r\n"
                     "<input type=\"submit\" name=\"Go\" value=\"Save\" />\r\n"
                     "<input type=\"submit\" name=\"Go\" value=\"Next\" />\r\n"
                     "<input type=\"button\" value=\"Cancel\" />\r\n"
                     "</form>\r\n"
                     "</div>\r\n";

// A handler whose check and handling are set by each test. HandleForm runs on the queue thread, so
// its record is guarded by a mutex and its count is atomic.
class Scripted : public WebFormHandler {
public:
    Scripted()
        : WebFormHandler(u"action_placeholder.htm", u"anysource_placeholder.htm")
    {
    }

    // With no check set, nothing is added to bad_messages, so every submission passes through to
    // HandleForm.
    void CheckParameters(StringMap const& params, StringMap& bad_messages) override
    {
        if (check)
            check(params, bad_messages);
    }
    // Records the values before raising the count, so once handled reaches n, Seen already holds n
    // entries.
    ErrorInfo* HandleForm(StringMap& good_values) override
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            seen.push_back(good_values);
        }
        ++handled;
        // A null ErrorInfo means the submission was accepted. Anything else is an error the
        // framework shows on the page again.
        return form ? form(good_values) : nullptr;
    }
    // Returns a copy taken under the lock, so the test reads a stable list while the queue thread
    // may still be adding to it.
    std::vector<StringMap> Seen()
    {
        std::lock_guard<std::mutex> hold(lock);
        return seen;
    }

    std::function<void(StringMap const&, StringMap&)> check;
    std::function<ErrorInfo*(StringMap&)> form;
    // Read by the test thread while the queue thread raises it, hence atomic.
    std::atomic<int> handled{0};

private:
    std::mutex lock;
    std::vector<StringMap> seen;
};

class Queue : public ::testing::Test {
protected:
    // Writes form.htm for ShowForm, then creates and starts the static queue thread. StartRunning
    // is expected to return no error.
    void SetUp() override
    {
        app.Initialise();
        ASSERT_TRUE(app.WaitForSetUp());
        testsupport::WriteFile(folder / "form.htm", kForm);
        // Each test gets a new queue thread, so no submission or state carries over from the test
        // before.
        WebFormHandler::queueQueryThread = new WebFormHandler::QueueQueryThread;
        ASSERT_EQ(WebFormHandler::queueQueryThread->StartRunning(), nullptr);
    }
    void TearDown() override
    {
        // The thread is stopped before it is deleted, and before the handler member it calls into
        // is destroyed.
        WebFormHandler::queueQueryThread->BlockingStopRunning();
        delete WebFormHandler::queueQueryThread;
        // Nulled after deletion, so nothing later sees a pointer to a freed thread.
        WebFormHandler::queueQueryThread = nullptr;
        WebFormHandler::ClearFormHandlers();
    }

    // The form page shown by a page builder: it becomes the current page.
    void ShowForm()
    {
        String path;
        // ShowTemplatePage writes a "tmp" copy of form.htm and sets path to it. An empty error
        // text means no error.
        EXPECT_EQ(testsupport::ErrorText(handler.ShowTemplatePage(
                      path, u"tmp", StringMap(), testsupport::ZPath(folder / "form.htm"), String())),
                  "");
        // Runs the pending UI work, so the page is shown and current before a submission refers to
        // it.
        ASSERT_TRUE(app.Ui().Drain());
    }

    // Submits the form's fields and waits for the page shown in answer.
    std::string SubmitAndAwaitPage(char16_t const* fields)
    {
        size_t before = app.Ui().ShownTempPages().size();
        Submit(fields);
        // On timeout, a marker is returned instead of a page, so the find checks that follow fail
        // and print it.
        if (!WaitUntil([&] { return app.Ui().ShownTempPages().size() > before; }))
            return "<no page shown>";
        return testsupport::ReadFile(app.Ui().ShownTempPages().back());
    }

    void Submit(char16_t const* fields)
    {
        String url = u"http://action_placeholder.htm/?src=anysource_placeholder.htm";
        url << fields;
        // The browser's navigation to a submission is cancelled, so the submission goes through
        // the gate to the queue.
        ASSERT_FALSE(app.Ui().Submit(url));
    }

    std::string ErrorLogText()
    {
        std::string all;
        // Reads every file in the error log folder. The order of the files is not fixed, so
        // callers only search the text.
        for (auto const& entry : std::filesystem::directory_iterator(ToStdUTF8(app.dataFolder) + "/ErrLogs"))
            all += testsupport::ReadFile(entry.path().string());
        return all;
    }

    // Declaration order builds the app first and destroys the handler first, while the app is
    // still there.
    TestApp app;
    testsupport::TempFolder folder;
    Scripted handler;
};

} // namespace

TEST_F(Queue, SubmissionsAreHandledInOrderAndAThrowingHandlerStopsNothing)
{
    // "boom" throws an int. "map" reads a field that is not there, and the map throws its own
    // error object. Other values are accepted.
    handler.form = [](StringMap& values) -> ErrorInfo* {
        if (values[u"x"] == u"boom")
            throw 42;
        if (values[u"x"] == u"map")
            (void)values[u"not a field"]; // the container throws its own error object
        return nullptr;
    };
    // Box appears twice, so its two values are joined as "a/b".
    Submit(u"&x=1&Box=a&Box=b");
    Submit(u"&x=boom");
    Submit(u"&x=map");
    // "+" decodes to a blank and %26 to "&", which gives "Romeo & Juliet".
    Submit(u"&x=4&Title=Romeo+%26+Juliet");
    // Reaching 4 shows that the two throwing submissions did not stop the thread from handling the
    // next one.
    ASSERT_TRUE(WaitUntil([&] { return handler.handled == 4; }));

    std::vector<StringMap> seen = handler.Seen();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0][u"Box"], String(u"a/b"));
    EXPECT_EQ(seen[0][u"src"], String(u"anysource_placeholder.htm"));
    EXPECT_EQ(seen[1][u"x"], String(u"boom"));
    EXPECT_EQ(seen[2][u"x"], String(u"map"));
    EXPECT_EQ(seen[3][u"Title"], String(u"Romeo & Juliet"));
    // storedParams holds the values of the last submission handled, here the fourth.
    EXPECT_EQ(handler.storedParams[u"x"], String(u"4"));

    std::string log = ErrorLogText();
    // Both the int and the map's error object are logged with this line. The second search starts
    // after the first match, so two separate entries are needed.
    size_t first = log.find("Unknown exception in QueueQueryThread :: OnSignalled");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("Unknown exception in QueueQueryThread :: OnSignalled", first + 1), std::string::npos);
}

TEST_F(Queue, AnEmptyBoxShowsThePageAgainWithItsMessage)
{
    // Registers a check that Name is not empty, for as long as this object lives.
    WebFormHandler::EmptyCheck name(&handler, u"Name");
    ShowForm();
    // "+++" decodes to three blanks, which the empty check treats as empty.
    std::string page = SubmitAndAwaitPage(u"&Name=+++&Names=%3Cb%3Ebold%3C%2Fb%3E");
    EXPECT_NE(page.find("<input type=\"text\" name=\"Name\" value=\"\" />\r\n<font color=\"red\">"
                        "Box cannot be empty. Please enter information. </font ><br /><br />\r\n"),
              std::string::npos)
        << page;
    // The other values come back, escaped.
    EXPECT_NE(page.find("name=\"Names\" value=\"&lt;b&gt;bold&lt;/b&gt;\""), std::string::npos) << page;
    // A submission that fails a check is shown again and never reaches HandleForm.
    EXPECT_EQ(handler.handled, 0);
}

TEST_F(Queue, TheHandlersOwnChecksShowTheirMessages)
{
    handler.check = [](StringMap const& params, StringMap& bad) {
        // Find gives an index of 0 or more when the field was submitted.
        if (params.Find(u"Names") >= 0)
            bad.Add(u"Names", u"Not <known>");
    };
    ShowForm();
    std::string page = SubmitAndAwaitPage(u"&Name=Juliet&Names=Zed");
    // A field without a message is refilled with its value, and nothing follows it.
    EXPECT_NE(page.find("<input type=\"text\" name=\"Name\" value=\"Juliet\" />\r\n"), std::string::npos)
        << page;
    // The message is placed on the field's own line after a "<br />", escaped like any text put
    // into the page.
    EXPECT_NE(page.find("<input type=\"text\" name=\"Names\" value=\"Zed\" /><br /><font color=\"red\">"
                        "Not &lt;known&gt; </font ><br /><br />\r\n"),
              std::string::npos)
        << page;
    EXPECT_EQ(handler.handled, 0);
}

// An error whose text is "Field:message" is placed after that field's line. Any other error is
// placed after the closing form tag.
TEST_F(Queue, AHandlerErrorIsShownBesideItsFieldOrAfterTheForm)
{
    struct Case {
        char16_t const* error;
        char const* after; // the line the block follows
        char const* message;
    } const cases[] = {
        {u"Name:Already taken", "<input type=\"text\" name=\"Name\" value=\"Romeo\" />\r\n", "Already taken"},
        {u"Server <down>", "</form>\r\n", "Server &lt;down&gt;"},
        // A colon that names no field of the page is part of a message shown after the form.
        {u"Try again at 10:30", "</form>\r\n", "Try again at 10:30"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(ToStdUTF8(c.error));
        // MakeError turns the case's text into the ErrorInfo that the handler returns for each
        // submission.
        handler.form = [&](StringMap&) { return MakeError(c.error); };
        ShowForm();
        std::string page = SubmitAndAwaitPage(u"&Name=Romeo");
        std::string block = std::string(c.after) + "<br /><div id=\"webformerror\"><p style=\"color:red;\">" +
            c.message + "</p></div>\r\n";
        EXPECT_NE(page.find(block), std::string::npos) << page;
        // Exactly one error block: the block of an earlier display is not carried into this one.
        size_t count = 0;
        for (size_t at = page.find("webformerror"); at != std::string::npos;
             at = page.find("webformerror", at + 1))
            ++count;
        EXPECT_EQ(count, 1u) << page;
    }
}

// The wait page disables the buttons and puts the wait text in place of the button with the given
// label. With "Next", Save is disabled, Next is replaced and Cancel is disabled. "None" matches no
// button, so all are disabled and no wait text appears. An empty label replaces every button.
TEST_F(Queue, ButtonsAreDisabledWhileTheSubmissionIsHandled)
{
    struct Case {
        char16_t const* label;
        char const* buttons;
    } const cases[] = {
        {u"", "Please wait . . .\r\n<p></p>\r\n<p></p>\r\n"},
        {u"Next",
         "<input type=\"submit\"\tdisabled=\"disabled\"  name=\"Go\" value=\"Save\" />\r\n"
         "Please wait . . .\r\n"
         "<input type=\"button\" disabled  value=\"Cancel\" />\r\n"},
        {u"None",
         "<input type=\"submit\"\tdisabled=\"disabled\"  name=\"Go\" value=\"Save\" />\r\n"
         "<input type=\"submit\"\tdisabled=\"disabled\"  name=\"Go\" value=\"Next\" />\r\n"
         "<input type=\"button\" disabled  value=\"Cancel\" />\r\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(ToStdUTF8(c.label));
        // Shown again for each case, so each wait page starts from a fresh form.
        ShowForm();
        StringMap values;
        values.Add(u"Name", u"Romeo");
        size_t before = app.Ui().ShownTempPages().size();
        EXPECT_EQ(testsupport::ErrorText(handler.DisableFormButtons(values, c.label, String(), String())),
                  "");
        ASSERT_TRUE(app.Ui().Drain());
        ASSERT_EQ(app.Ui().ShownTempPages().size(), before + 1);
        std::string wait = testsupport::ReadFile(app.Ui().ShownTempPages().back());
        // The button lines must directly follow the textarea line, so each replacement stays on
        // the line of the button it replaces.
        EXPECT_NE(wait.find("<textarea name=\"Comments\" rows=\"3\"></textarea>\r\n" +
                            std::string(c.buttons) + "</form>"),
                  std::string::npos)
            << wait;
        // The current page is the refilled form with live buttons.
        std::string current = testsupport::ReadFile(ToStdUTF8(WebFormHandler::GetCurrentPagePath()));
        // While the wait page is shown, the current page is the refilled form: Name holds its
        // value and Cancel is not disabled.
        EXPECT_NE(current.find("name=\"Name\" value=\"Romeo\""), std::string::npos) << current;
        EXPECT_NE(current.find("<input type=\"button\" value=\"Cancel\" />"), std::string::npos) << current;
    }
}

TEST_F(Queue, ARefilledPageLosesTheMarksOfItsEarlierDisplay)
{
    // ClearFormState removes CHECKED from Box and "selected" from Pick's options, because values
    // are given for both. Keep has no value, so its option stays selected. The old error block and
    // the disabled marker are removed.
    testsupport::WriteFile(folder / "marked.htm",
                           "<input type=\"checkbox\" name=\"Box\"  CHECKED />\r\n"
                           "<select name=\"Pick\">\r\n"
                           "<option selected>A</option>\r\n"
                           "<option>B</option>\r\n"
                           "</select>\r\n"
                           "<select name=\"Keep\">\r\n"
                           "<option selected>K</option>\r\n"
                           "</select>\r\n"
                           "<br /><div id=\"webformerror\"><p style=\"color:red;\">Old</p></div>\r\n"
                           "<input type=\"submit\"\tdisabled=\"disabled\" value=\"Save\" />\r\n");
    StringMap values;
    values.Add(u"Box", u"n");
    values.Add(u"Pick", u"B");
    String path = testsupport::ZPath(folder / "marked.htm");
    handler.ClearFormState(path, values);
    // The path now names the written copy and no longer the marked page.
    ASSERT_NE(path, testsupport::ZPath(folder / "marked.htm"));
    EXPECT_EQ(testsupport::ReadFile(ToStdUTF8(path)),
              "<input type=\"checkbox\" name=\"Box\"   />\r\n"
              "<select name=\"Pick\">\r\n"
              "<option>A</option>\r\n"
              "<option>B</option>\r\n"
              "</select>\r\n"
              "<select name=\"Keep\">\r\n"
              "<option selected>K</option>\r\n"
              "</select>\r\n"
              "<input type=\"submit\"\t value=\"Save\" />\r\n");

    // A page that cannot be read leaves the path as it was.
    String missing = testsupport::ZPath(folder / "missing.htm");
    handler.ClearFormState(missing, values);
    // The missing page leaves the path as it was, so a caller can tell that nothing was written.
    EXPECT_EQ(missing, testsupport::ZPath(folder / "missing.htm"));
}

// A page of ten times the lines costs about ten times the bytes to refill: the copy grows by the
// page's size, not by a fixed step.
TEST_F(Queue, ARefillCostsBytesInProportionToThePage)
{
    // Builds a page of the given number of lines: even lines are inputs marked CHECKED and odd
    // lines are text, so 2,000 lines hold 1,000 inputs. It then counts the bytes allocated by one
    // refill.
    auto bytes = [&](int lines) {
        std::string page = "<form action=\"http://action_placeholder.htm\">\r\n";
        for (int i = 0; i < lines; ++i)
            page += i % 2
                ? "<p class=\"line\">Enter the chorus, singing of the harbour and its lights.</p>\r\n"
                : "<input type=\"text\" name=\"Line" + std::to_string(i) + "\" value=\"\" CHECKED />\r\n";
        page += "</form>\r\n";
        testsupport::WriteFile(folder / "long.htm", page);
        StringMap values;
        values.Add(u"Line0", u"Juliet");
        String path = testsupport::ZPath(folder / "long.htm");
        std::atomic<long> count{0};
        {
            // Only allocations inside this scope are counted, which leaves out the building and
            // writing of the page.
            testsupport::CountAllocatedBytes counting(count);
            handler.ClearFormState(path, values);
        }
        EXPECT_NE(path, testsupport::ZPath(folder / "long.htm"));
        return count.load();
    };
    // If the cost grows with the page, 20,000 lines cost about 10 times as much as 2,000. Growth
    // by a fixed step would approach 100 times. The bound of 15 allows for the gap between these.
    long const small = bytes(2000);
    long const large = bytes(20000);
    EXPECT_LT(large, 15 * small) << small << " bytes for 2,000 lines, " << large << " for 20,000";
}

TEST_F(Queue, APageThatCannotBeWrittenIsNeitherShownNorMadeCurrent)
{
    WebFormHandler::EmptyCheck name(&handler, u"Name");
    ShowForm();
    String current = WebFormHandler::GetCurrentPagePath();
    size_t shown = app.Ui().ShownTempPages().size();
    // Every temporary page written from now on goes into a folder that does not exist, so each
    // write fails.
    app.localWebFolder = testsupport::ZPath(folder / "no such folder");

    String path = u"unchanged";
    ErrorInfo* error = handler.ShowPage(path, u"tmp", u"<html></html>");
    EXPECT_NE(error, nullptr);
    delete error;
    // A failed write empties the path instead of leaving it set.
    EXPECT_TRUE(path.IsEmpty());

    StringMap values;
    values.Add(u"Name", u"Romeo");
    error = handler.DisableFormButtons(values, String(), String(), String());
    EXPECT_NE(error, nullptr);
    delete error;

    // The re-displays of a rejected and of a failed submission: nothing shown, the error logged.
    handler.form = [](StringMap&) { return MakeError(u"Name:Already taken"); };
    // Counts the log entries that name the missing folder. Each failed re-display is expected to
    // add one.
    auto notShown = [&] {
        std::string log = ErrorLogText();
        size_t count = 0;
        for (size_t at = log.find("no such folder"); at != std::string::npos;
             at = log.find("no such folder", at + 1))
            ++count;
        return count;
    };
    size_t const before = notShown();
    // A blank name fails the empty check, so this one is shown again without reaching the handler.
    Submit(u"&Name=+");
    // This one passes the check and is rejected by the handler, which makes handled 1.
    Submit(u"&Name=Romeo");
    ASSERT_TRUE(WaitUntil([&] { return handler.handled == 1 && notShown() >= before + 2; }));

    ASSERT_TRUE(app.Ui().Drain());
    // Nothing new is shown, and the current page stays the form shown before the folder was
    // changed.
    EXPECT_EQ(app.Ui().ShownTempPages().size(), shown);
    EXPECT_EQ(WebFormHandler::GetCurrentPagePath(), current);
}

TEST_F(Queue, TheTranslatedWaitTextIsEscaped)
{
    Map<String, String> translations("translations");
    translations.Add(u"Please wait", u"Bitte <b>warten</b>");
    // The translation is swapped in only for one call and swapped back before the assertion, so a
    // failing assert cannot leave it in place for later tests.
    UseNativeStrings(translations);
    ShowForm();
    size_t before = app.Ui().ShownTempPages().size();
    ErrorInfo* error = handler.DisableFormButtons(StringMap(), String(), String(), String());
    UseNativeStrings(Map<String, String>("none"));
    ASSERT_EQ(error, nullptr);
    // Waits for a temporary page after the earlier ones that contains the translated text.
    std::string wait = testsupport::ReadFile(app.Ui().WaitForTempPage(
        [](std::string const& text) { return text.find("Bitte") != std::string::npos; }, before));
    EXPECT_NE(wait.find("Bitte &lt;b&gt;warten&lt;/b&gt; . . .\r\n<p></p>"), std::string::npos) << wait;
}

TEST_F(Queue, LanguageOptionsGoIntoTheShownPageAndStayOnceInItsWaitPage)
{
    static Map<String, String> codes("codes"), names("names"); // the country lookups keep them
    MakeCountries(codes, names);
    testsupport::WriteFile(folder / "country.htm",
                           "<form  method=\"get\" action=\"http://action_placeholder.htm\" >\r\n"
                           "<select name=\"Country\">\r\n"
                           "</select>\r\n"
                           "<input type=\"submit\" name=\"Go\" value=\"Save\" />\r\n"
                           "</form>\r\n");
    auto count = [](std::string const& text, std::string const& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    };
    struct Case {
        char16_t const* marker;
        size_t options;
    } cases[] = {{u"<select name=\"Country\">", 248}, {u"", 0}};
    for (auto const& c : cases) {
        SCOPED_TRACE(ToStdUTF8(c.marker));
        StringMap values;
        values.Add(u"Country", u"NL");
        String path;
        ASSERT_EQ(handler.ShowTemplatePage(path, u"tmp", values, testsupport::ZPath(folder / "country.htm"),
                                           c.marker),
                  nullptr);
        ASSERT_TRUE(app.Ui().Drain());
        EXPECT_EQ(WebFormHandler::GetCurrentPagePath(), path);
        std::string shown = testsupport::ReadFile(ToStdUTF8(path));
        EXPECT_EQ(count(shown, "<option"), c.options) << shown;
        // The submitted value NL gives exactly one selected option.
        EXPECT_EQ(count(shown, "<option selected value=\"NL\">Netherlands</option>"), c.options ? 1u : 0u);

        size_t before = app.Ui().ShownTempPages().size();
        // With the same marker, the wait page still holds one list, not a second set of options
        // added to the first.
        ASSERT_EQ(handler.DisableFormButtons(values, String(), c.marker, String()), nullptr);
        ASSERT_TRUE(app.Ui().Drain());
        ASSERT_EQ(app.Ui().ShownTempPages().size(), before + 1);
        std::string wait = testsupport::ReadFile(app.Ui().ShownTempPages().back());
        EXPECT_EQ(count(wait, "<option"), c.options) << wait;
        EXPECT_EQ(count(wait, " selected"), c.options ? 1u : 0u);
        EXPECT_NE(wait.find("Please wait . . ."), std::string::npos);
        std::string current = testsupport::ReadFile(ToStdUTF8(WebFormHandler::GetCurrentPagePath()));
        EXPECT_EQ(count(current, "<option"), c.options) << "the refilled page keeps one list";
    }
}

// The first refill after a submission (the copy without the marks of the earlier display, then
// the refilled page made current) gives these bytes, the page secret shown as SECRET; a damaged
// page is read up to its bad byte.
TEST_F(Queue, TheFirstRefillAfterASubmissionGivesTheseBytes)
{
    // A page with mixed LF and CRLF line ends, non-ASCII text, CHECKED, selected and disabled
    // marks, an old error block, and text after the closing html tag.
    std::string const varied =
        "<!DOCTYPE html>\r\n"
        "<html><head><title>R\xc3\xa9p\xc3\xa9tition \xe2\x80\x94 Oph\xc3\xa9lie</title></head><body>\n"
        "<p>\xd0\x9e\xd1\x84\xd0\xb5\xd0\xbb\xd0\xb8\xd1\x8f: only selected lines</p>\r\n"
        "<form  method=\"get\" action=\"http://action_placeholder.htm\" >\r\n"
        "<input type=\"hidden\" name=\"src\" value=\"anysource_placeholder.htm\" />\n"
        "<input type=\"text\" name=\"Name\" value=\"Zo\xc3\xab\" CHECKED />\r\n"
        "<input type=\"text\" name=\"Other\" CHECKED />\r\n"
        "<input type=\"password\" name=\"Secret\" />\r\n"
        "<input type=\"time\" name=\"Start\" value=\"19:30\" />\n"
        "<input type=\"checkbox\" name=\"Box\"  CHECKED />\r\n"
        "<input type=\"checkbox\" name=\"Kept\"  CHECKED />\r\n"
        "<input type=\"radio\" name=\"Part\" value=\"\xd0\x9e\xd1\x84\xd0\xb5\xd0\xbb\xd0\xb8\xd1\x8f\" "
        "CHECKED />\r\n"
        "<input type=\"radio\" name=\"Part\" value=\"\xc3\x86r\xc3\xb8\" />\r\n"
        "<select name=\"Pick\">\r\n"
        "<option selected>\xc5\x81\xc3\xb3\x64\xc5\xba</option>\r\n"
        "<option>Zo\xc3\xab \xc3\x86r\xc3\xb8-\xc5\x81\xc3\xb3\x64\xc5\xba</option>\r\n"
        "</select>\r\n"
        "<select name=\"Country\">\n"
        "<option selected value=\"NL\">Nederland</option>\n"
        "<option value=\"FR\">France</option>\n"
        "</select>\n"
        "<select name=\"Unasked\">\r\n"
        "<option selected>Stays</option>\r\n"
        "</select>\r\n"
        "<textarea name=\"Notes\" rows=\"3\">old</textarea>\r\n"
        "<br /><div id=\"webformerror\"><p style=\"color:red;\">Old</p></div>\r\n"
        "\r\n"
        "<input type=\"submit\"\tdisabled=\"disabled\"  name=\"Go\" value=\"Save\" />\r\n"
        "<input type=\"button\"\tdisabled=\"disabled\" value=\"Back\" />\n"
        "<a href=\"http://help_placeholder.htm\">Hilfe</a> <a href=\"https://example.org/x.htm\">out</a>\r\n"
        "</form>\r\n"
        "</body></html>\r\n"
        "<p>after the end</p>\r\n";
    StringMap values;
    // Holds characters that are special in HTML, so the refill must turn them into entities.
    values.Add(u"Name", u"Zo\u00eb \u00c6r\u00f8-\u0141\u00f3d\u017a <&>\"'");
    values.Add(u"Other", u"\u041e\u0444\u0435\u043b\u0438\u044f");
    values.Add(u"Secret", u"x&y");
    values.Add(u"Start", u"20:15");
    values.Add(u"Box", u"y");
    values.Add(u"Part", u"\u00c6r\u00f8");
    values.Add(u"Pick", u"Zo\u00eb \u00c6r\u00f8-\u0141\u00f3d\u017a");
    values.Add(u"Country", u"FR");
    values.Add(u"Notes", u"\u041e\u0444\u0435\u043b\u0438\u044f <i>");
    values.Add(u"src", u"anysource_placeholder.htm");

    // For each page: the copy expected from ClearFormState, and the current page expected after
    // DisableFormButtons. The copy has CRLF line ends throughout, ends at the closing html tag,
    // and adds the page secret to links of the program's own actions, but not to the outside link.
    struct Case {
        char const* name;
        std::string page;
        std::string copy;
        std::string refilled;
    } const cases[] = {
        {"varied", varied,
         "<!DOCTYPE html>\r\n"
         "<html><head><title>R\xC3\xA9p\xC3\xA9tition \xE2\x80\x94 Oph\xC3\xA9lie</title></head><body>\r\n"
         "<p>\xD0\x9E\xD1\x84\xD0\xB5\xD0\xBB\xD0\xB8\xD1\x8F: only lines</p>\r\n"
         "<form  method=\"get\" action=\"http://action_placeholder.htm/~SECRET\" >\r\n"
         "<input type=\"hidden\" name=\"src\" value=\"anysource_placeholder.htm\" />\r\n"
         "<input type=\"text\" name=\"Name\" value=\"Zo\xC3\xAB\"  />\r\n"
         "<input type=\"text\" name=\"Other\"  />\r\n"
         "<input type=\"password\" name=\"Secret\" />\r\n"
         "<input type=\"time\" name=\"Start\" value=\"19:30\" />\r\n"
         "<input type=\"checkbox\" name=\"Box\"   />\r\n"
         "<input type=\"checkbox\" name=\"Kept\"  CHECKED />\r\n"
         "<input type=\"radio\" name=\"Part\" value=\"\xD0\x9E\xD1\x84\xD0\xB5\xD0\xBB\xD0\xB8\xD1\x8F\"  "
         "/>\r\n"
         "<input type=\"radio\" name=\"Part\" value=\"\xC3\x86r\xC3\xB8\" />\r\n"
         "<select name=\"Pick\">\r\n"
         "<option>\xC5\x81\xC3\xB3"
         "d\xC5\xBA</option>\r\n"
         "<option>Zo\xC3\xAB \xC3\x86r\xC3\xB8-\xC5\x81\xC3\xB3"
         "d\xC5\xBA</option>\r\n"
         "</select>\r\n"
         "<select name=\"Country\">\r\n"
         "<option value=\"NL\">Nederland</option>\r\n"
         "<option value=\"FR\">France</option>\r\n"
         "</select>\r\n"
         "<select name=\"Unasked\">\r\n"
         "<option selected>Stays</option>\r\n"
         "</select>\r\n"
         "<textarea name=\"Notes\" rows=\"3\">old</textarea>\r\n"
         "\r\n"
         "<input type=\"submit\"\tdisabled=\"disabled\"  name=\"Go\" value=\"Save\" />\r\n"
         "<input type=\"button\"\t value=\"Back\" />\r\n"
         "<a href=\"http://help_placeholder.htm/~SECRET\">Hilfe</a> <a "
         "href=\"https://example.org/x.htm\">out</a>\r\n"
         "</form>\r\n"
         "</body></html>",
         "<!DOCTYPE html>\r\n"
         "<html><head><title>R\xC3\xA9p\xC3\xA9tition \xE2\x80\x94 Oph\xC3\xA9lie</title></head><body>\r\n"
         "<p>\xD0\x9E\xD1\x84\xD0\xB5\xD0\xBB\xD0\xB8\xD1\x8F: only lines</p>\r\n"
         "<form  method=\"get\" action=\"http://action_placeholder.htm/~SECRET\" >\r\n"
         "<input type=\"hidden\" name=\"src\" value=\"anysource_placeholder.htm\" />\r\n"
         "<input type=\"text\" name=\"Name\" value=\"Zo\xC3\xAB \xC3\x86r\xC3\xB8-\xC5\x81\xC3\xB3"
         "d\xC5\xBA &lt;&amp;&gt;&quot;&#39;\"  />\r\n"
         "<input  value=\"\xD0\x9E\xD1\x84\xD0\xB5\xD0\xBB\xD0\xB8\xD1\x8F\" type=\"text\" name=\"Other\"  "
         "/>\r\n"
         "<input  value=\"x&amp;y\" type=\"password\" name=\"Secret\" />\r\n"
         "<input type=\"time\" name=\"Start\" value=\"20:15\" />\r\n"
         "<input  CHECKED type=\"checkbox\" name=\"Box\"   />\r\n"
         "<input type=\"checkbox\" name=\"Kept\"  CHECKED />\r\n"
         "<input type=\"radio\" name=\"Part\" value=\"\xD0\x9E\xD1\x84\xD0\xB5\xD0\xBB\xD0\xB8\xD1\x8F\"  "
         "/>\r\n"
         "<input  CHECKED type=\"radio\" name=\"Part\" value=\"\xC3\x86r\xC3\xB8\" />\r\n"
         "<select name=\"Pick\">\r\n"
         "<option>\xC5\x81\xC3\xB3"
         "d\xC5\xBA</option>\r\n"
         "<option selected>Zo\xC3\xAB \xC3\x86r\xC3\xB8-\xC5\x81\xC3\xB3"
         "d\xC5\xBA</option>\r\n"
         "</select>\r\n"
         "<select name=\"Country\">\r\n"
         "<option value=\"NL\">Nederland</option>\r\n"
         "<option selected value=\"FR\">France</option>\r\n"
         "</select>\r\n"
         "<select name=\"Unasked\">\r\n"
         "<option selected>Stays</option>\r\n"
         "</select>\r\n"
         "<textarea name=\"Notes\" rows=\"3\">\xD0\x9E\xD1\x84\xD0\xB5\xD0\xBB\xD0\xB8\xD1\x8F "
         "&lt;i&gt;</textarea>\r\n"
         "\r\n"
         "<input type=\"submit\"\tdisabled=\"disabled\"  name=\"Go\" value=\"Save\" />\r\n"
         "<input type=\"button\"\t value=\"Back\" />\r\n"
         "<a href=\"http://help_placeholder.htm/~SECRET\">Hilfe</a> <a "
         "href=\"https://example.org/x.htm\">out</a>\r\n"
         "</form>\r\n"
         "</body></html>"},
        {"damaged",
         "<form action=\"http://action_placeholder.htm\">\r\n<input type=\"text\" name=\"Name\" "
         "value=\"\" />\r\n<p>Zo\xc3\xab\xff gone</p>\n</form></html>\r\n",
         "<form action=\"http://action_placeholder.htm/~SECRET\">\r\n"
         "<input type=\"text\" name=\"Name\" value=\"\" />\r\n"
         "<p>Zo\xC3\xAB\r\n",
         "<form action=\"http://action_placeholder.htm/~SECRET\">\r\n"
         "<input type=\"text\" name=\"Name\" value=\"Zo\xC3\xAB \xC3\x86r\xC3\xB8-\xC5\x81\xC3\xB3"
         "d\xC5\xBA &lt;&amp;&gt;&quot;&#39;\" />\r\n"
         "<p>Zo\xC3\xAB\r\n"},
    };
    // The secret changes from run to run, so each occurrence is replaced by the word SECRET before
    // comparing.
    std::string const secret = ToStdUTF8(app.PageSecret());
    auto masked = [&](std::string text) {
        for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
            text.replace(at, secret.size(), "SECRET");
        return text;
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The file name holds a blank, so the path is handled with its blank kept.
        testsupport::WriteFile(folder / "marked page.htm", c.page);
        String const original = testsupport::ZPath(folder / "marked page.htm");
        String path = original;
        handler.ClearFormState(path, values);
        ASSERT_NE(path, original);
        EXPECT_EQ(masked(testsupport::ReadFile(ToStdUTF8(path))), c.copy);

        // Makes the marked page current, so DisableFormButtons refills from it.
        WebFormHandler::SetCurrentPagePath(original);
        ASSERT_EQ(testsupport::ErrorText(handler.DisableFormButtons(values, u"Save", String(), String())),
                  "");
        ASSERT_TRUE(app.Ui().Drain());
        EXPECT_EQ(masked(testsupport::ReadFile(ToStdUTF8(WebFormHandler::GetCurrentPagePath()))), c.refilled);
        // The marked page itself is left as it was: every write goes to new temporary files.
        EXPECT_EQ(testsupport::ReadFile(ToStdUTF8(original)), c.page);
    }
}

// Neither the copy nor the refilled page is written through a link standing at a temporary page's
// name: the link's target keeps its bytes and the current page stays as it was.
TEST_F(Queue, ARefillWritesNoCopyThroughALink)
{
    testsupport::WriteFile(folder / "target.htm", "kept");
    // Temporary pages are written into this folder, where the links are placed.
    std::string const web = folder / "Local Web";
    std::filesystem::create_directory(web);
    app.localWebFolder = testsupport::ZPath(web);
    String name;
    app.NextTempFileName(u"tmp", name, u".htm");
    // stoi reads the digits after "tmp" and stops at ".htm", so "tmp7.htm" gives 7 and the links
    // stand at tmp8, tmp9 and tmp10.
    int const next = std::stoi(ToStdUTF8(name).substr(3)) + 1;
    for (int n = next; n < next + 3; ++n)
        std::filesystem::create_symlink(folder / "target.htm", web + "/tmp" + std::to_string(n) + ".htm");

    StringMap values;
    values.Add(u"Name", u"Zo\u00eb");
    String const original = testsupport::ZPath(folder / "form.htm");
    String path = original;
    handler.ClearFormState(path, values);
    // The copy was not written, so the path is not changed.
    EXPECT_EQ(path, original);

    WebFormHandler::SetCurrentPagePath(original);
    ErrorInfo* error = handler.DisableFormButtons(values, String(), String(), String());
    EXPECT_NE(error, nullptr);
    delete error;
    // The refill fails and reports an error, and the current page does not change.
    EXPECT_EQ(WebFormHandler::GetCurrentPagePath(), original);
    EXPECT_EQ(testsupport::ReadFile(folder / "target.htm"), "kept");
    for (int n = next; n < next + 3; ++n)
        EXPECT_TRUE(std::filesystem::is_symlink(web + "/tmp" + std::to_string(n) + ".htm")) << n;
}

// The copy's text handed back is what a read of the written copy gives, also for a page in
// UTF-16 holding a surrogate without its partner, which UTF-8 cannot keep.
TEST_F(Queue, TheCopyHandedBackIsWhatItsFileReadsAs)
{
    // Starts with a byte order mark. The lengths 2, 16 and 14 are given so the zero bytes inside
    // the strings are kept.
    std::string const utf16 = std::string("\xff\xfe", 2) +
        std::string("<\0p\0>\0\x3d\xd8!\0\x3d\xd8\x00\xde\n\0", 16) +
        std::string("<\0/\0h\0t\0m\0l\0>\0", 14);
    struct Case {
        char const* name;
        std::string page;
    } const cases[] = {
        {"UTF-8",
         "<p>Zo\xc3\xab \xd0\x9e\xd1\x84\xd0\xb5\xd0\xbb\xd0\xb8\xd1\x8f \xf0\x9f\x8e\xad</p>\r\n"
         "<input type=\"text\" name=\"Name\" value=\"\" CHECKED />\n</html>after"},
        {"UTF-16 with a lone surrogate", utf16},
    };
    StringMap values;
    values.Add(u"Name", u"Zo\u00eb");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::WriteFile(folder / "page.htm", c.page);
        String path = testsupport::ZPath(folder / "page.htm");
        String copy(u"unchanged");
        // With a pointer given, ClearFormState returns true on success and hands back the copy's
        // text.
        ASSERT_TRUE(handler.ClearFormState(path, values, &copy));
        // The text handed back must equal a fresh read of the written copy through
        // ReadTemplateFile.
        EXPECT_TRUE(copy == WebFormHandler::ReadTemplateFile(path)) << copy;
    }
}
