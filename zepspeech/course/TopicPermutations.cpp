// Every distinct sentence of a topic, stepping its choices like an odometer.
#include "zepspeech/course/GroupCallElement.h"
#include "zepspeech/course/Module.h"
#include "zepspeech/course/PresetChoiceElement.h"
#include "zepspeech/course/RandomChoiceElement.h"
#include "zepspeech/course/Topic.h"

#include <map>
#include <set>
#include <vector>

namespace ZEP {

namespace {

using ChoiceList = std::vector<Element*>;

void CollectChoicesOfItems(VArray<ItemHandle> const& items, ChoiceList& choices);

// Preset and random choices below the element, in translation order; a group call is
// visited through its own copy of the group.
void CollectChoices(Element* element, ChoiceList& choices)
{
    if (dynamic_cast<PresetChoiceElement*>(element)) {
        choices.push_back(element);
    } else if (auto* random = dynamic_cast<RandomChoiceElement*>(element)) {
        choices.push_back(element);
        auto const& options = random->SubElements();
        for (size_t i = 0; i < options.Size(); ++i)
            CollectChoices(options[i].GetItem(), choices);
    } else if (auto* call = dynamic_cast<GroupCallElement*>(element)) {
        SharedGroupHandle group = call->GetTranslationGroup();
        if (group.GetItem())
            CollectChoicesOfItems(group.GetItem()->GetItems(), choices);
    }
}

void CollectChoicesOfItems(VArray<ItemHandle> const& items, ChoiceList& choices)
{
    for (size_t i = 0; i < items.Size(); ++i) {
        auto const& elements = items[i].GetItem()->GetElements();
        for (size_t e = 0; e < elements.Size(); ++e)
            CollectChoices(elements[e].GetItem(), choices);
    }
}

// A named random choice with a preset choice of its name before it is decided by the preset.
void DropPresetDecidedChoices(ChoiceList& choices)
{
    std::set<String> presetNames;
    ChoiceList kept;
    for (Element* element : choices) {
        if (auto* preset = dynamic_cast<PresetChoiceElement*>(element)) {
            presetNames.insert(preset->PresetChoiceName());
        } else if (auto* random = dynamic_cast<RandomChoiceElement*>(element)) {
            if (!random->PresetChoiceName().IsEmpty() && presetNames.count(random->PresetChoiceName()))
                continue;
        }
        kept.push_back(element);
    }
    choices.swap(kept);
}

// Later presets of a name start one index further on each, so that stepping all choices
// together gives them different values.
void StaggerPresetsOfEachName(ChoiceList const& choices)
{
    std::map<String, int> startOfName;
    for (Element* element : choices) {
        auto* preset = dynamic_cast<PresetChoiceElement*>(element);
        if (!preset)
            continue;
        auto found = startOfName.find(preset->PresetChoiceName());
        if (found == startOfName.end())
            startOfName.emplace(preset->PresetChoiceName(), 0);
        else
            preset->SetincrementalChoiceWithAutoWrap(++found->second);
    }
}

// Puts the choices back to normal choosing however the run ends.
class IncrementalRun {
public:
    IncrementalRun(ChoiceList const& choices, int wrapLimit)
        : choices(choices)
    {
        for (Element* element : choices)
            element->SetRandomChoiceIncremental(wrapLimit);
    }
    ~IncrementalRun()
    {
        for (Element* element : choices)
            element->SetRandomChoiceNormal();
    }
    IncrementalRun(IncrementalRun const&) = delete;
    IncrementalRun& operator=(IncrementalRun const&) = delete;

    // All together, or the last one with its carry passed towards the first.
    void Advance(bool allTogether)
    {
        if (allTogether) {
            for (Element* element : choices)
                element->IncrementableChoiceDelegatesUpwards();
            return;
        }
        size_t i = choices.size() - 1;
        while (choices[i]->IncrementableChoiceDelegatesUpwards() && i > 0)
            --i;
    }

    // Another pass is due while some choice used in this pass has not wrapped yet.
    bool AnotherPassDue()
    {
        bool due = false;
        for (Element* element : choices)
            if (element->IncrementalChoiceUsed() && !element->IncrementalChoiceWrapped())
                due = true;
        if (due)
            for (Element* element : choices)
                element->SetIncrementalChoiceUnused();
        return due;
    }

private:
    ChoiceList const& choices;
};

// The sentences of the results, ordered by their "learning=native" text, each native text once.
class DistinctSentences {
public:
    explicit DistinctSentences(int maximum)
        : maximum(maximum)
    {
    }

    // False once the maximum is reached.
    bool Add(NonSortableVArray<String>& learning, NonSortableVArray<String>& native)
    {
        // A second native text that holds the first means only the last sentence counts.
        if (native.Size() >= 2 && learning.Size() >= 1 && native[1].Find(native[0]) >= 0) {
            Keep(learning[learning.Size() - 1], native[native.Size() - 1]);
            return !Full();
        }
        size_t n = learning.Size() < native.Size() ? learning.Size() : native.Size();
        for (size_t i = 0; i < n && !Full(); ++i)
            Keep(learning[i], native[i]);
        return !Full();
    }

    void AppendTo(SentencePairs& results) const
    {
        for (auto const& sentence : byText)
            results.Add(sentence.second);
    }
    size_t Count() const { return byText.size(); }

private:
    bool Full() const { return maximum != -1 && byText.size() >= static_cast<size_t>(maximum); }
    void Keep(String const& learning, String const& native)
    {
        if (Full() || !nativesMet.insert(native).second)
            return;
        byText.emplace(learning + u"=" + native, pair<String, String>{learning, native});
    }

    int maximum;
    std::set<String> nativesMet;
    std::map<String, pair<String, String>> byText;
};

} // namespace

uint64_t Module::CreateAllPermutationsForTopic(int topicIndex, SentencePairs& results, int wrapLimit,
                                               int maximum, bool filteringOff)
{
    bool allTogether = limitPermutations;
    limitPermutations = false;
    if (topicIndex < 0 || static_cast<size_t>(topicIndex) >= topics.Size())
        return 0;
    Topic* topic = topics[static_cast<size_t>(topicIndex)];

    ChoiceStateLock hold;
    ChoiceList choices;
    CollectChoicesOfItems(topic->GetItems(), choices);
    DropPresetDecidedChoices(choices);
    IncrementalRun run(choices, wrapLimit);
    if (allTogether)
        StaggerPresetsOfEachName(choices);

    DistinctSentences sentences(maximum);
    for (bool going = maximum != 0; going;) {
        NonSortableVArray<String> learning;
        NonSortableVArray<String> native;
        topic->TurnOffFiltering(filteringOff);
        try {
            topic->Translation(learning, native, nullptr);
        } catch (...) {
            topic->TurnOffFiltering(false);
            throw;
        }
        topic->TurnOffFiltering(false);
        going = sentences.Add(learning, native) && !choices.empty();
        if (going) {
            run.Advance(allTogether);
            going = run.AnotherPassDue();
        }
    }
    sentences.AppendTo(results);
    return sentences.Count();
}

} // namespace ZEP
