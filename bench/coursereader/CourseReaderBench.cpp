// Reading a course of 50 module scripts of 20 topics each (18,450 lines, written by the
// bench): every script read in full into its module of a level, topics, items, phrases, named
// choices, presets and shared-group calls built and checked as the reader does.
// Peer: the same files read line by line with std::ifstream, each line trimmed and split into
// the same words (blanks and tabs separate, double quotes make one word) kept in
// std::vector<std::string>; no model is built.
// Goal: under 50 ms for the whole course.
// Also one long item: a script whose one item calls a shared group 10,000, 40,000 and 160,000
// times, read in full into a module, beside the same peer on the same file, in interleaved rounds:
// ours ÷ peer (medians of 7) and our time a line, which must stay flat.
// Also items whose learning labels ascend or descend, and shared groups defined in ascending or
// descending order of their names, 10,000 to 160,000 of each, beside the same peer (medians of
// 5): our time a line stays flat and alike in both orders.
// Also peak memory: scripts just under the reader's 8 MiB limit in each order (item labels
// ascending, descending, ascending then below all of them descending; groups ascending and
// descending), each read in a forked child by ours and by the peer: time and peak RSS of the
// child (wait4), medians of 3 interleaved rounds, ours ÷ peer. `--peak-memory` runs this alone.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testsupport/BenchRounds.h"
#include "testsupport/TempFolder.h"
#include "zepspeech/course/LanguageCombo.h"
#include "zepspeech/course/ScriptParser.h"

namespace {

using namespace ZEP;

constexpr int kModules = 50;
constexpr int kTopics = 20;

std::string ScriptText(int module)
{
    std::string text =
        "LANGUAGE French\nVERSION 3\nMODULE \"Module " + std::to_string(module) + "\" \"Module\"\n";
    text += "Shared colour\nStart-Choices\nPhrase \"rouge\" \"red\"\nPhrase \"bleu\" \"blue\"\n"
            "Phrase \"vert\" \"green\"\nEnd-Choices\n";
    for (int t = 0; t < kTopics; ++t) {
        std::string n = std::to_string(t);
        text += "# topic " + n + "\n";
        text += "Start-Topic \"Topic " + n + "\" \"Sujet " + n + "\"\n";
        text += "Item 1 1\nChoose size" + n + "\nPhrase \"le\" \"the\"\n";
        text += "Item 3 2\ncolour\n";
        text += "Item 2 3\nStart-Choices\nPhrase \"chat\" \"cat\"\nPhrase \"chien\" \"dog\"\n"
                "Phrase \"oiseau\" \"bird\"\nEnd-Choices\n";
        text += "Item 4 4\nStart-Choices size" + n +
            "\nPhrase \"est grand\" \"is big\"\n"
            "Phrase \"est petit\" \"is small\" size" +
            n + " 1\nEnd-Choices\n";
        text += "End-Topic\n\n";
    }
    return text;
}

class Course {
public:
    Course()
    {
        for (int m = 0; m < kModules; ++m) {
            std::string dir = "Modules/Module" + std::to_string(1001 + m);
            std::filesystem::create_directories(folder.Path(dir));
            paths.push_back(folder.Write(dir + "/script.txt", ScriptText(m)));
        }
    }

    std::vector<std::string> paths;

private:
    testsupport::TempFolder folder{"coursereader-bench"};
};

Course const& TheCourse()
{
    static Course const course;
    return course;
}

void ReadCourseScripts(benchmark::State& state)
{
    auto const& paths = TheCourse().paths;
    size_t topics = 0;
    for (auto _ : state) {
        Grade grade(nullptr, 1);
        Level level(&grade);
        for (size_t m = 0; m < paths.size(); ++m) {
            int number = 1001 + static_cast<int>(m);
            level.EnsureSingleModule(number);
            Module* module = level.GetLearningModule(number).GetItem();
            ScriptParser reader;
            if (ErrorInfo* error = reader.FullParse(FromStdUTF8(paths[m]), module)) {
                state.SkipWithError(ToStdUTF8(error->Text()).c_str());
                delete error;
                return;
            }
            topics += module->GetTopics().Size();
        }
    }
    state.counters["topics"] = static_cast<double>(topics) / static_cast<double>(state.iterations());
}

// The words of a line as the reader splits them.
void SplitWords(std::string const& line, std::vector<std::string>& words)
{
    words.clear();
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            if (inWord || quoted)
                words.push_back(word);
            else if (i + 1 < line.size() && line[i + 1] == '"')
                words.emplace_back();
            word.clear();
            inWord = false;
            quoted = !quoted;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
}

// The peer's work on one file: each line trimmed and split into its words; the words counted.
size_t SplitFileWords(std::string const& path)
{
    size_t wordCount = 0;
    std::vector<std::string> words;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos)
            continue;
        size_t last = line.find_last_not_of(" \t\r");
        SplitWords(line.substr(first, last - first + 1), words);
        wordCount += words.size();
    }
    return wordCount;
}

void SplitCourseLines(benchmark::State& state)
{
    auto const& paths = TheCourse().paths;
    size_t wordCount = 0;
    for (auto _ : state) {
        for (auto const& path : paths)
            wordCount += SplitFileWords(path);
    }
    benchmark::DoNotOptimize(wordCount);
    state.counters["words"] = static_cast<double>(wordCount) / static_cast<double>(state.iterations());
}

// A script of one topic whose one item calls a shared group the given number of times.
class LongItem {
public:
    std::string const& Path(int calls)
    {
        auto found = paths.find(calls);
        if (found != paths.end())
            return found->second;
        std::string text = "LANGUAGE French\nVERSION 3\nShared g\nPhrase \"g\" \"g\"\n"
                           "Start-Topic \"Long\" \"Long\"\nItem 1 1\n";
        for (int i = 0; i < calls; ++i)
            text += "g\n";
        text += "End-Topic\n";
        std::string dir = "Modules/Module" + std::to_string(calls);
        std::filesystem::create_directories(folder.Path(dir));
        return paths.emplace(calls, folder.Write(dir + "/script.txt", text)).first->second;
    }

private:
    testsupport::TempFolder folder{"coursereader-bench-long"};
    std::map<int, std::string> paths;
};

LongItem& TheLongItems()
{
    static LongItem items;
    return items;
}

// One read of the long item into a module, as the program reads a script.
void ReadLongItemOnce(ZEP::String const& path)
{
    Module module(nullptr, 0);
    ScriptParser reader;
    if (ErrorInfo* error = reader.FullParse(path, &module)) {
        std::fprintf(stderr, "%s\n", ToStdUTF8(error->Text()).c_str());
        delete error;
        std::exit(1);
    }
}

// Ours and the peer in interleaved rounds at each size: ours ÷ peer, and our time a line.
void CompareLongItems()
{
    int const rounds = 7;
    size_t sink = 0;
    for (int calls : {10000, 40000, 160000}) {
        std::string const& path = TheLongItems().Path(calls);
        ZEP::String const zpath = FromStdUTF8(path);
        ReadLongItemOnce(zpath); // the file in the page cache on both sides
        sink += SplitFileWords(path);
        testsupport::RoundMedians const m = testsupport::InterleavedRounds(
            rounds, [&] { ReadLongItemOnce(zpath); }, [&] { sink += SplitFileWords(path); });
        std::string const size = std::to_string(calls) + " calls";
        testsupport::PrintRatio("long item read vs ifstream splitter", size.c_str(), m, rounds);
        std::printf("%-40s %-14s ours %.3f us a line\n", "", "", m.ours * 1e6 / (calls + 7));
    }
    benchmark::DoNotOptimize(sink);
}

enum class Order { Ascending, Descending, AscendingThenBelow };

// The rank of the i-th of count (from 1): ascending, descending, or the upper half ascending then
// the lower half descending (each below all those before it).
int Rank(Order order, int i, int count)
{
    int const half = count / 2;
    switch (order) {
    case Order::Ascending:
        return i;
    case Order::Descending:
        return count + 1 - i;
    case Order::AscendingThenBelow:
        return i <= count - half ? half + i : count + 1 - i;
    }
    return i;
}

// A script of many items whose learning labels come in the given order, or of as many shared
// groups defined in that order of their names (each called once).
std::string OrderedScript(bool groups, Order order, int count)
{
    std::string text = "LANGUAGE French\nVERSION 3\n";
    auto rank = [&](int i) { return std::to_string(Rank(order, i, count)); };
    if (groups) {
        for (int i = 1; i <= count; ++i)
            text += "Shared group" + rank(i) + "\nPhrase \"g\" \"g\"\n";
        text += "Start-Topic \"Groups\" \"Groups\"\nItem 1 1\n";
        for (int i = 1; i <= count; ++i)
            text += "group" + std::to_string(i) + "\n";
    } else {
        text += "Start-Topic \"Items\" \"Items\"\n";
        for (int i = 1; i <= count; ++i)
            text += "Item " + rank(i) + " " + std::to_string(i) + "\nPhrase \"w\" \"e\"\n";
    }
    return text + "End-Topic\n";
}

// Items and groups in both orders at each size, ours ÷ peer and our time a line, which must stay
// flat and alike in both orders.
void CompareOrders()
{
    int const rounds = 5;
    size_t sink = 0;
    testsupport::TempFolder folder{"coursereader-bench-orders"};
    for (bool groups : {false, true}) {
        for (int count : {10000, 40000, 160000}) {
            for (bool descending : {false, true}) {
                std::string const dir = "Modules/Module" + std::to_string(count) + (groups ? "g" : "i") +
                    (descending ? "d" : "a");
                std::filesystem::create_directories(folder.Path(dir));
                std::string const path = folder.Write(
                    dir + "/script.txt",
                    OrderedScript(groups, descending ? Order::Descending : Order::Ascending, count));
                ZEP::String const zpath = FromStdUTF8(path);
                ReadLongItemOnce(zpath);
                testsupport::RoundMedians const m = testsupport::InterleavedRounds(
                    rounds, [&] { ReadLongItemOnce(zpath); }, [&] { sink += SplitFileWords(path); });
                std::string const what = std::string(groups ? "groups defined " : "item labels ") +
                    (descending ? "descending" : "ascending") + " vs splitter";
                std::string const size = std::to_string(count) + (groups ? " groups" : " items");
                testsupport::PrintRatio(what.c_str(), size.c_str(), m, rounds);
                std::printf("%-40s %-14s ours %.3f us a line\n", "", "", m.ours * 1e6 / (2.0 * count + 6));
            }
        }
    }
    benchmark::DoNotOptimize(sink);
}

// The time (seconds) and peak RSS (KiB) of work run in a forked child; the child sends its time
// through a pipe.
struct ChildRun {
    double seconds = 0;
    double peakKiB = 0;
};

ChildRun RunInChild(std::function<void()> const& work)
{
    int fds[2];
    if (pipe(fds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    std::fflush(nullptr);
    pid_t const pid = fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (pid == 0) {
        close(fds[0]);
        auto const start = std::chrono::steady_clock::now();
        work();
        double const seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ssize_t const written = write(fds[1], &seconds, sizeof seconds);
        _exit(written == static_cast<ssize_t>(sizeof seconds) ? 0 : 1);
    }
    close(fds[1]);
    ChildRun run;
    ssize_t const got = read(fds[0], &run.seconds, sizeof run.seconds);
    close(fds[0]);
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        got != static_cast<ssize_t>(sizeof run.seconds)) {
        std::fprintf(stderr, "the child reading the script failed\n");
        std::exit(1);
    }
    run.peakKiB = static_cast<double>(usage.ru_maxrss);
    return run;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The largest script of the given kind and order that the reader still takes.
std::string ScriptUnderLimit(bool groups, Order order)
{
    uint64_t const limit = ScriptParser::kMaxScriptBytes;
    int count = static_cast<int>(limit / 16);
    std::string text = OrderedScript(groups, order, count);
    while (text.size() > limit) {
        count = static_cast<int>(static_cast<double>(count) * static_cast<double>(limit) / text.size()) - 1;
        text = OrderedScript(groups, order, count);
    }
    return text;
}

// Each order just under the limit, read by ours and by the peer in forked children: time and
// peak RSS, ours ÷ peer.
void ComparePeakMemory()
{
    int const rounds = 3;
    testsupport::TempFolder folder{"coursereader-bench-peak"};
    struct Case {
        bool groups;
        Order order;
        char const* name;
    };
    Case const cases[] = {{false, Order::Ascending, "item labels ascending"},
                          {false, Order::Descending, "item labels descending"},
                          {false, Order::AscendingThenBelow, "item labels ascending then below"},
                          {true, Order::Ascending, "groups defined ascending"},
                          {true, Order::Descending, "groups defined descending"}};
    std::vector<std::string> paths;
    for (Case const& c : cases) {
        std::string const dir = std::string("Modules/Module") + (c.groups ? "g" : "i") +
            std::to_string(static_cast<int>(c.order));
        std::filesystem::create_directories(folder.Path(dir));
        paths.push_back(folder.Write(dir + "/script.txt", ScriptUnderLimit(c.groups, c.order)));
    }
    malloc_trim(0); // the children start from the bench's own memory, not the texts written
    ChildRun const idle = RunInChild([] {});
    std::printf("peak RSS of an idle child: %.1f MB\n", idle.peakKiB / 1024);
    for (size_t i = 0; i < paths.size(); ++i) {
        Case const& c = cases[i];
        std::string const& path = paths[i];
        ZEP::String const zpath = FromStdUTF8(path);
        size_t const bytes = std::filesystem::file_size(path);
        std::vector<double> oursTime, peerTime, oursPeak, peerPeak;
        for (int r = 0; r < rounds; ++r) {
            ChildRun const ours = RunInChild([&] { ReadLongItemOnce(zpath); });
            ChildRun const peer = RunInChild([&] { benchmark::DoNotOptimize(SplitFileWords(path)); });
            oursTime.push_back(ours.seconds);
            peerTime.push_back(peer.seconds);
            oursPeak.push_back(ours.peakKiB);
            peerPeak.push_back(peer.peakKiB);
        }
        testsupport::RoundMedians m;
        m.ours = Median(oursTime);
        m.peer = Median(peerTime);
        std::string const size = std::to_string(bytes) + " B";
        testsupport::PrintRatio((std::string(c.name) + " vs splitter").c_str(), size.c_str(), m, rounds);
        double const ours = Median(oursPeak) / 1024;
        double const peer = Median(peerPeak) / 1024;
        std::printf("%-40s %-14s peak RSS ours %8.1f MB  peer %8.1f MB  ours/peer %6.2f\n", "", "", ours,
                    peer, peer > 0 ? ours / peer : 0);
    }
}

BENCHMARK(ReadCourseScripts)->Unit(benchmark::kMillisecond);
BENCHMARK(SplitCourseLines)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--peak-memory") == 0) {
        ComparePeakMemory();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CompareLongItems();
    CompareOrders();
    ComparePeakMemory();
    return 0;
}
