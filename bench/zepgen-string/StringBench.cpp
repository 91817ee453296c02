// Building a page of 2,000 lines (64,000 characters) by appending to one String, with the
// default grow step and with a larger one, beside std::u16string building the same text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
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

// The peer: the same lines appended to a std::u16string.
void BuildPage_u16string(benchmark::State& state)
{
    std::vector<std::u16string> lines;
    for (auto const& line : Lines())
        lines.emplace_back(line.c_str());
    for (auto _ : state) {
        std::u16string page;
        for (auto const& line : lines)
            page.append(line).append(u"\r\n");
        benchmark::DoNotOptimize(page.data());
    }
}

// The peer: the same numbers padded with zeros to six places and the same texts, in a std::u16string.
void BuildFormattedPage_u16string(benchmark::State& state)
{
    for (auto _ : state) {
        std::u16string page;
        for (int i = 0; i < kLines; ++i) {
            char digits[16];
            int const n = std::snprintf(digits, sizeof digits, "%06d", i);
            page.append(u"<p>Line ").append(digits, digits + n).append(u" of the page</p>").append(u"\r\n");
        }
        benchmark::DoNotOptimize(page.data());
    }
}

// Medians of five runs; the String builds with the default grow step and with a larger one.
void Medians(benchmark::internal::Benchmark* bench)
{
    bench->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
}
void GrowSteps(benchmark::internal::Benchmark* bench)
{
    bench->ArgName("step")->Arg(80)->Arg(4096);
    Medians(bench);
}

} // namespace

BENCHMARK(BuildPage)->Apply(GrowSteps);
BENCHMARK(BuildPage_u16string)->Apply(Medians);
BENCHMARK(BuildFormattedPage)->Apply(GrowSteps);
BENCHMARK(BuildFormattedPage_u16string)->Apply(Medians);

BENCHMARK_MAIN();
