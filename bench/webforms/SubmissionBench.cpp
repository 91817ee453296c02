// One form submission end to end: the submitted URL passes the navigation gate, waits in the
// queue, is parsed and checked on the form queue thread, and its handler writes the next page
// from a template with the submitted values; the time runs until the (headless) browser has
// been sent that page. Reports the median and the 90th percentile over 1,000 submissions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "framework/WebFormHandler.h"
#include "framework/testing/TestApp.h"
#include "testsupport/TempFolder.h"
#include "testsupport/ZepText.h"

namespace fs = std::filesystem;
using ZEP::String;
using ZEP::WebFormHandler;

namespace {

// The next-page template is a GET form: its action names the handler's placeholder, its hidden src
// names castlist.htm, and its fields match the query the benchmark submits.
char const kNextPage[] =
    "<!DOCTYPE html>\r\n<html><head><title>Cast</title></head><body>\r\n"
    "<div class=\"form\">\r\n"
    "<form  method=\"get\" action=\"http://cast_placeholder.htm\" >\r\n"
    "<input type=\"hidden\" name=\"src\" value=\"castlist.htm\" />\r\n"
    "<input type=\"text\" name=\"Name\" value=\"\" />\r\n"
    "<input type=\"text\" name=\"Role\" value=\"\" />\r\n"
    "<input type=\"checkbox\" name=\"Understudy\" />\r\n"
    "<select "
    "name=\"Scene\">\r\n<option>1</option>\r\n<option>2</option>\r\n<option>3</option>\r\n</select>\r\n"
    "<textarea name=\"Comments\" rows=\"4\"></textarea>\r\n"
    "<input class=\"standardbutton\" type=\"submit\" value=\"Save\" />\r\n"
    "</form>\r\n</div>\r\n</body></html>\r\n";

// Handler registered under the placeholder name and the page name; HandleForm renders the template
// with the values that passed their checks.
class CastHandler : public WebFormHandler {
public:
    CastHandler(String templatePath)
        : WebFormHandler(u"cast_placeholder.htm", u"castlist.htm")
        , name(this, u"Name")
        , templatePath(templatePath)
    {
    }
    ZEP::ErrorInfo* HandleForm(StringMap& good_values) override
    {
        String path;
        return ShowTemplatePage(path, u"tmp", good_values, templatePath, String());
    }

private:
    // Empty check on the Name field, attached to this handler through its constructor argument.
    EmptyCheck name;
    String templatePath;
};

void BM_SubmissionToNextPage(benchmark::State& state)
{
    testsupport::TempFolder dir;
    fs::create_directories(dir.Dir() / "Local Web");
    testsupport::WriteFile(dir / "castlist.htm", kNextPage);
    ZEP::testing::TestApp app;
    app.localWebFolder = testsupport::ZPath(dir / "Local Web");
    CastHandler handler(testsupport::ZPath(dir / "castlist.htm"));
    // The static form queue thread must be running before the first submission, since parsing and
    // checking happen on it.
    WebFormHandler::queueQueryThread = new WebFormHandler::QueueQueryThread;
    delete WebFormHandler::queueQueryThread->StartRunning();

    // The query values are URL-encoded: + is a space, %26 an ampersand and %2C a comma, so
    // Comments decodes to the text searched for at the end.
    String url = u"http://cast_placeholder.htm/?src=castlist.htm&Name=Ann+Hathersage&Role=Juliet"
                 u"&Understudy=y&Scene=2&Comments=Knows+act+one+%26+two%2C+not+three.";
    std::vector<double> perSubmission;
    size_t shown = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // A true result means the gate let the URL load; a submission the gate holds returns
        // false.
        if (app.Ui().Submit(url)) {
            state.SkipWithError("the gate let the submission load");
            break;
        }
        ++shown;
        // Each handled submission shows one more page, so the call count must reach the running
        // total; after 3 submissions it waits for 3 calls.
        if (!app.Ui().WaitForCalls(
                [&](std::vector<std::string> const& calls) { return calls.size() >= shown; })) {
            state.SkipWithError("the next page was not shown");
            break;
        }
        auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // With manual time, each iteration counts only the span from submission to shown page, in
        // seconds.
        state.SetIterationTime(took);
        perSubmission.push_back(took);
    }
    // Stops and deletes the static thread, nulls its pointer and clears the registered handlers,
    // so no later run sees them.
    WebFormHandler::queueQueryThread->BlockingStopRunning();
    delete WebFormHandler::queueQueryThread;
    WebFormHandler::queueQueryThread = nullptr;
    WebFormHandler::ClearFormHandlers();
    if (perSubmission.empty())
        return;
    std::sort(perSubmission.begin(), perSubmission.end());
    state.counters["median_ms"] = perSubmission[perSubmission.size() / 2] * 1000.0;
    // With 1,000 sorted samples, the median is at index 500 and the 90th percentile at index 900.
    state.counters["p90_ms"] = perSubmission[perSubmission.size() * 9 / 10] * 1000.0;
    std::string last = testsupport::ReadFile(app.Ui().ShownTempPages().back());
    // The ampersand in the decoded comment must appear escaped as &amp;, either in an input value
    // or in the textarea body.
    if (last.find("value=\"Knows act one &amp; two, not three.\"") == std::string::npos &&
        last.find(">Knows act one &amp; two, not three.</textarea>") == std::string::npos)
        state.SkipWithError("the next page lacks the submitted values");
}

} // namespace

BENCHMARK(BM_SubmissionToNextPage)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
