// Writing and showing generated pages: each page of 20 KB is written into "Local Web" and sent
// to the (headless) browser, which reports it loaded. Reports the median time per page and the
// most files the folder held, which the purge of old numbers keeps bounded. And the refill of a
// form page at three sizes, whose cost per line must not grow with the page.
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

namespace {

ZEP::String Page()
{
    ZEP::String html = u"<!DOCTYPE html>\r\n<html><head><title>Scene 3</title></head><body>\r\n";
    while (html.Len() < 20 * 1024 - 40)
        html << u"<p class=\"line\">Enter the chorus, singing of the harbour and its lights.</p>\r\n";
    html << u"</body></html>\r\n";
    return html;
}

size_t FilesIn(fs::path const& folder)
{
    size_t n = 0;
    for (auto const& entry : fs::directory_iterator(folder))
        n += entry.is_regular_file();
    return n;
}

void BM_WriteAndShowTempPage(benchmark::State& state)
{
    testsupport::TempFolder dir;
    fs::create_directories(dir.Dir() / "Local Web");
    ZEP::testing::TestApp app;
    app.localWebFolder = testsupport::ZPath(dir / "Local Web");
    ZEP::String html = Page();

    std::vector<double> perPage;
    size_t most = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        ZEP::String name, path;
        delete app.WriteTempPage(html, u"tmp", name, path);
        app.ShowTempPage(path);
        auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(took);
        perPage.push_back(took);
        most = std::max(most, FilesIn(dir.Dir() / "Local Web"));
    }
    app.Ui().Drain();
    std::sort(perPage.begin(), perPage.end());
    state.counters["median_ms"] = perPage[perPage.size() / 2] * 1000.0;
    state.counters["p90_ms"] = perPage[perPage.size() * 9 / 10] * 1000.0;
    state.counters["most_files"] = static_cast<double>(most);
    state.counters["shown"] = static_cast<double>(app.Ui().ShownTempPages().size());
    // At most 120 pages: the 30 a purge keeps and the 90 written until the next purge.
    if (most > 120)
        state.SkipWithError("the purge did not keep the folder bounded");
}

// The write alone, for comparison.
void BM_WriteTempPageOnly(benchmark::State& state)
{
    testsupport::TempFolder dir;
    fs::create_directories(dir.Dir() / "Local Web");
    ZEP::testing::TestApp app;
    app.localWebFolder = testsupport::ZPath(dir / "Local Web");
    ZEP::String html = Page();
    for (auto _ : state) {
        ZEP::String name, path;
        delete app.WriteTempPage(html, u"tmp", name, path);
    }
}

class RefillHandler : public ZEP::WebFormHandler {
public:
    RefillHandler()
        : WebFormHandler(u"refill_placeholder.htm", u"refill.htm")
    {
    }
    ZEP::ErrorInfo* HandleForm(StringMap&) override { return nullptr; }
};

// A form page of state.range(0) lines refilled as a submission refills it: a copy without the
// marks of an earlier display, then its fields filled from the submitted values.
void BM_RefillFormPage(benchmark::State& state)
{
    testsupport::TempFolder dir;
    fs::create_directories(dir.Dir() / "Local Web");
    ZEP::testing::TestApp app;
    app.localWebFolder = testsupport::ZPath(dir / "Local Web");
    std::string page = "<form action=\"http://refill_placeholder.htm\">\r\n";
    for (int64_t i = 0; i < state.range(0); ++i)
        page += i % 2
            ? "<p class=\"line\">Enter the chorus, singing of the harbour and its lights.</p>\r\n"
            : "<input type=\"text\" name=\"Line" + std::to_string(i) + "\" value=\"\" CHECKED />\r\n";
    page += "</form>\r\n";
    testsupport::WriteFile(dir / "form.htm", page);
    RefillHandler handler;
    ZEP::WebFormHandler::StringMap values("values");
    values.Add(u"Line0", u"Juliet");
    for (auto _ : state) {
        ZEP::String path = testsupport::ZPath(dir / "form.htm");
        handler.ClearFormState(path, values);
        ZEP::String filled;
        benchmark::DoNotOptimize(ZEP::WebFormHandler::LoadTemplate(filled, values, path, ZEP::String()));
    }
    state.counters["ns_per_line"] =
        benchmark::Counter(static_cast<double>(state.range(0)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    ZEP::WebFormHandler::ClearFormHandlers();
}

} // namespace

BENCHMARK(BM_RefillFormPage)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_WriteTempPageOnly)->Iterations(1000)->Unit(benchmark::kMicrosecond);

// Each page also waits for the browser to report the previous one as loaded (the headless
// browser reports at once, on its own message thread).
BENCHMARK(BM_WriteAndShowTempPage)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
