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
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// A script of many items whose learning labels ascend or descend, or of as many shared groups
// defined in ascending or descending order of their names (each called once).
std::string OrderedScript(bool groups, bool descending, int count)
{
    std::string text = "LANGUAGE French\nVERSION 3\n";
    auto rank = [&](int i) { return std::to_string(descending ? count + 1 - i : i); };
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
                std::string const path =
                    folder.Write(dir + "/script.txt", OrderedScript(groups, descending, count));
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

BENCHMARK(ReadCourseScripts)->Unit(benchmark::kMillisecond);
BENCHMARK(SplitCourseLines)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CompareLongItems();
    CompareOrders();
    return 0;
}
