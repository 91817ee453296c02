// Start of the program without a screen: from the construction of the application object
// through the start-up steps (folders, configuration, purge, web files) to the first page shown,
// the please-wait page. Beside it, as a fair peer, the framework's test application started the
// same way, which shows a page of the same size once its start-up has finished. Reports the
// median of each and their ratio; the goal is a median under 300 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/TessaryApp.h"
#include "framework/testing/HeadlessImp.h"
#include "framework/testing/TestApp.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times.empty() ? 0.0 : times[times.size() / 2];
}

double programMedianMs = 0;
double peerMedianMs = 0;

void BM_ProgramStartToFirstPage(benchmark::State& state)
{
    std::vector<double> times;
    for (auto _ : state) {
        auto start = Clock::now();
        auto* app = new TessaryApp([](ZEP::ProxyApp& owner) { return new ZEP::testing::HeadlessImp(owner); });
        auto& ui = dynamic_cast<ZEP::testing::HeadlessImp&>(*app->imp);
        app->Initialise();
        bool shown = ui.WaitForCalls([](std::vector<std::string> const& calls) {
            for (auto const& call : calls)
                if (call.rfind("DisplayTempPage", 0) == 0)
                    return true;
            return false;
        });
        double took = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(took);
        times.push_back(took * 1000.0);
        app->Destroy();
        if (!shown) {
            state.SkipWithError("no page was shown");
            break;
        }
    }
    programMedianMs = Median(times);
    state.counters["median_ms"] = programMedianMs;
}

void BM_PeerTestAppStartToFirstPage(benchmark::State& state)
{
    std::vector<double> times;
    for (auto _ : state) {
        auto start = Clock::now();
        auto* app = new ZEP::testing::TestApp(u"Quillora");
        app->Initialise();
        bool ready = app->WaitForSetUp();
        ZEP::String page = u"<!DOCTYPE html>\r\n<html><body>";
        while (page.Len() < 3000)
            page << u"<p>&nbsp;</p>\r\n";
        page << u"</body></html>\r\n";
        ZEP::String name, path;
        delete app->WriteTempPage(page, u"displaywait", name, path);
        app->ShowTempPage(path);
        bool shown = app->Ui().WaitForCalls([](std::vector<std::string> const& calls) {
            for (auto const& call : calls)
                if (call.rfind("DisplayTempPage", 0) == 0)
                    return true;
            return false;
        });
        double took = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(took);
        times.push_back(took * 1000.0);
        app->Destroy();
        if (!ready || !shown) {
            state.SkipWithError("the peer did not start");
            break;
        }
    }
    peerMedianMs = Median(times);
    state.counters["median_ms"] = peerMedianMs;
}

BENCHMARK(BM_ProgramStartToFirstPage)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerTestAppStartToFirstPage)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (peerMedianMs > 0)
        std::printf(
            "program start to first page: median %.2f ms (goal under 300 ms); peer %.2f ms; ratio %.2f\n",
            programMedianMs, peerMedianMs, programMedianMs / peerMedianMs);
    return 0;
}
