// Translating every permutation of a topic of 6 items, each a random choice of 4 phrases
// (4^6 = 4,096 sentences), stepping the choices like an odometer through their incremental
// indices; each permutation is one full topic translation (presets reset, items translated
// and joined in learning and native order, tildes, commas and sentence finishing).
// Peer: the same 4,096 sentence pairs built from the same texts with std::u16string: six
// appends with a blank for each side, a trim, a capital and a final full stop.
// Goal: at least 100,000 permutations per second on one core.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "zepspeech/course/Module.h"
#include "zepspeech/course/PhraseElements.h"
#include "zepspeech/course/RandomChoiceElement.h"
#include "zepspeech/course/Topic.h"

namespace {

using namespace ZEP;

constexpr int kGroups = 6;
constexpr int kOptions = 4;

// Learning and native word of option o of group g.
std::array<std::u16string, 2> Word(int g, int o)
{
    static char16_t const* const learning[kGroups][kOptions] = {{u"el", u"un", u"este", u"ese"},
                                                                {u"perro", u"gato", u"caballo", u"pájaro"},
                                                                {u"grande", u"pequeño", u"viejo", u"joven"},
                                                                {u"come", u"ve", u"busca", u"oye"},
                                                                {u"la", u"una", u"esta", u"esa"},
                                                                {u"manzana", u"casa", u"flor", u"nube"}};
    static char16_t const* const native[kGroups][kOptions] = {
        {u"the", u"a", u"this", u"that"},     {u"dog", u"cat", u"horse", u"bird"},
        {u"big", u"small", u"old", u"young"}, {u"eats", u"sees", u"looks for", u"hears"},
        {u"the", u"a", u"this", u"that"},     {u"apple", u"house", u"flower", u"cloud"}};
    return {learning[g][o], native[g][o]};
}

class PermutationTopic {
public:
    PermutationTopic()
    {
        for (int g = 0; g < kGroups; ++g) {
            auto* choice = new RandomChoiceElement(&module, nullptr, String());
            for (int o = 0; o < kOptions; ++o) {
                auto word = Word(g, o);
                choice->AddElement(
                    ElementHandle(new FixedElement(&module, word[0].c_str(), word[1].c_str())));
            }
            choices.push_back(choice);
            String label;
            label << g + 1;
            auto* item = new Item(&topic, label);
            item->AddElement(ElementHandle(choice));
            delete topic.AddItem(ItemHandle(item), label);
        }
    }

    // Every permutation once; the number translated.
    int TranslateAll(size_t& characters)
    {
        for (auto* choice : choices)
            choice->SetRandomChoiceIncremental(-1);
        int count = 0;
        for (bool more = true; more; ++count) {
            NonSortableVArray<String> learning;
            NonSortableVArray<String> native;
            topic.Translation(learning, native, nullptr);
            characters += learning[0].Len() + native[0].Len();
            more = Advance();
        }
        for (auto* choice : choices)
            choice->SetRandomChoiceNormal();
        return count;
    }

private:
    // The last choice moves on, carrying to the one before when it wraps; false after the last.
    bool Advance()
    {
        for (int g = kGroups - 1; g >= 0; --g) {
            bool carried = choices[static_cast<size_t>(g)]->IncrementableChoiceDelegatesUpwards();
            choices[static_cast<size_t>(g)]->SetIncrementalChoiceUnused();
            if (!carried)
                return true;
        }
        return false;
    }

    Module module{nullptr, 1};
    Topic topic{&module};
    std::vector<RandomChoiceElement*> choices;
};

void TranslatePermutations(benchmark::State& state)
{
    PermutationTopic topic;
    int64_t permutations = 0;
    size_t characters = 0;
    for (auto _ : state)
        permutations += topic.TranslateAll(characters);
    benchmark::DoNotOptimize(characters);
    state.counters["permutations/s"] =
        benchmark::Counter(static_cast<double>(permutations), benchmark::Counter::kIsRate);
}

void Finish(std::u16string& sentence)
{
    while (!sentence.empty() && sentence.back() == u' ')
        sentence.pop_back();
    if (sentence[0] >= u'a' && sentence[0] <= u'z')
        sentence[0] = static_cast<char16_t>(sentence[0] - 0x20);
    sentence += u'.';
}

void ConcatenatePermutations(benchmark::State& state)
{
    std::vector<std::array<std::u16string, 2>> words;
    for (int g = 0; g < kGroups; ++g)
        for (int o = 0; o < kOptions; ++o)
            words.push_back(Word(g, o));
    int64_t permutations = 0;
    size_t characters = 0;
    for (auto _ : state) {
        std::array<int, kGroups> index{};
        for (bool more = true; more; ++permutations) {
            std::u16string learning;
            std::u16string native;
            for (int g = 0; g < kGroups; ++g) {
                auto const& word = words[static_cast<size_t>(g * kOptions + index[static_cast<size_t>(g)])];
                learning += word[0];
                learning += u' ';
                native += word[1];
                native += u' ';
            }
            Finish(learning);
            Finish(native);
            characters += learning.size() + native.size();
            more = false;
            for (int g = kGroups - 1; g >= 0 && !more; --g) {
                auto& i = index[static_cast<size_t>(g)];
                i = (i + 1) % kOptions;
                more = i != 0;
            }
        }
    }
    benchmark::DoNotOptimize(characters);
    state.counters["permutations/s"] =
        benchmark::Counter(static_cast<double>(permutations), benchmark::Counter::kIsRate);
}

BENCHMARK(TranslatePermutations)->Unit(benchmark::kMillisecond);
BENCHMARK(ConcatenatePermutations)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
