// Building a page of 2,000 lines (64,000 characters) by appending to one String,
// with the default grow step and with a larger one.
#include <benchmark/benchmark.h>

#include <vector>

#include "zepgen/String.h"

namespace {

constexpr int kLines = 2000;

// 30 characters of text, then CR LF: 32 characters a line.
std::vector<ZEP::String> const& Lines()
{
    static std::vector<ZEP::String> const lines = [] {
        std::vector<ZEP::String> out;
        for (int i = 0; i < kLines; ++i) {
            ZEP::String line(u"<p>Line ");
            line << ZEP::width(6) << ZEP::leadzero << i << u" of the page</p>";
            out.push_back(line);
        }
        return out;
    }();
    return lines;
}

void BuildPage(benchmark::State& state)
{
    auto const& lines = Lines();
    auto const step = static_cast<size_t>(state.range(0));
    size_t length = 0;
    for (auto _ : state) {
        ZEP::String page;
        if (step != ZEP::StringImp::kDefaultStep)
            page.SetBufferIncrementSize(step);
        for (auto const& line : lines)
            page << line << ZEP::newline;
        length = page.Len();
        benchmark::DoNotOptimize(page.c_str());
    }
    state.counters["chars"] = static_cast<double>(length);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(length * sizeof(char16_t)));
}

// Formatting every line while appending, as page builders do.
void BuildFormattedPage(benchmark::State& state)
{
    auto const step = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        ZEP::String page;
        if (step != ZEP::StringImp::kDefaultStep)
            page.SetBufferIncrementSize(step);
        for (int i = 0; i < kLines; ++i)
            page << u"<p>Line " << ZEP::width(6) << ZEP::leadzero << i << u" of the page</p>" << ZEP::newline;
        benchmark::DoNotOptimize(page.c_str());
    }
}

} // namespace

BENCHMARK(BuildPage)->ArgName("step")->Arg(80)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BuildFormattedPage)->ArgName("step")->Arg(80)->Arg(4096)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
