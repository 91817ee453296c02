/*
 * Chooses one of several option elements of a course phrase. A choice may be nested in a parent
 * choice, and it is named when a preset can pick its option. A named choice registers itself in
 * its module's named preset map when built and removes itself when destroyed, both under the
 * shared choice-state lock. Translation takes its index from a preset value of its name, else from
 * a set incremental index, else from a random pick that avoids recent picks, and lets that option
 * translate. The gender methods walk the nested options to find which branch of a gender choice
 * holds a word and to fetch the word at the same place in another branch.
 */
#include "zepspeech/course/RandomChoiceElement.h"

#include "ArrayGrowth.h"
#include "MapEntry.h"
#include "zepgen/ErrorInfo.h"
#include "zepspeech/course/Module.h"
#include "zepspeech/course/PhraseElements.h"
#include "zepspeech/course/PresetChoiceElement.h"

namespace ZEP {

RandomChoiceElement::RandomChoiceElement(Module* module, RandomChoiceElement* parentChoice, String presetName)
    : Element(module)
    , parent(parentChoice)
    , name(presetName)
{
    // Unnamed choices are not registered, so no preset can reach them.
    if (name.IsEmpty() || !module)
        return;
    ChoiceStateLock hold;
    SetMapEntry(module->GetNamedPresetMap(), name, this);
}

RandomChoiceElement::~RandomChoiceElement()
{
    Module* module = GetParentModule();
    if (name.IsEmpty() || !module)
        return;
    ChoiceStateLock hold;
    Module::NamedChoices& named = module->GetNamedPresetMap();
    int index = named.Find(name);
    // The entry is removed only if it still points at this element, since another choice of the
    // same name may have taken it over.
    if (index >= 0 && named.ValueAt(static_cast<size_t>(index)) == this)
        named.RemoveAt(static_cast<size_t>(index));
}

void RandomChoiceElement::AddElement(ElementHandle element)
{
    GrowByHalf(options);
    options.Add(element);
}

bool RandomChoiceElement::IsGenderBranchPoint() const { return name.Find(u"Gender") >= 0; }

void RandomChoiceElement::Translation(String& learning, String& native)
{
    ChoiceStateLock hold;
    if (options.Size() == 0)
        return;
    // When a native text is given, the options are tried in reverse instead of picking one.
    // Choices named NounGender never take this path and pick as usual.
    if (!native.IsEmpty() && name != u"NounGender") {
        ReverseLookup(learning, native);
        return;
    }
    int index = ChosenIndex();
    SubElements()[static_cast<size_t>(index)].GetItem()->Translation(learning, native);
}

void RandomChoiceElement::ReverseLookup(String& learning, String const& native)
{
    // Each option translates into a fresh learning text from its own copy of the native text. The
    // first nonempty result is kept; if none gives one, learning is left unchanged.
    for (size_t i = 0; i < options.Size(); ++i) {
        String optionLearning;
        String optionNative = native;
        SubElements()[i].GetItem()->Translation(optionLearning, optionNative);
        if (!optionLearning.IsEmpty()) {
            learning = optionLearning;
            return;
        }
    }
}

int RandomChoiceElement::ChosenIndex()
{
    int preset = 0;
    if (!name.IsEmpty() && PresetChoiceElement::FindPresetChoice(name, preset)) {
        // Example: a preset of 3 for a choice with 3 options lies past the last index 2, so it
        // throws rather than reading outside the options.
        if (preset < 0 || preset >= NoOfSubElements()) {
            String message(u"Preset value ");
            message << preset << u" is out of range for the choice " << name << u" of " << NoOfSubElements()
                    << u" options";
            throw MakeError(message);
        }
        return preset;
    }
    if (incrementalIndex != -1) {
        incrementalUsed = true;
        return incrementalIndex;
    }
    // Without a preset or incremental index, the index is a random pick over all options that
    // avoids the recent picks.
    return PickAvoidingRecentPicks(recentPicks, NoOfSubElements());
}

bool RandomChoiceElement::IncrementableChoiceDelegatesUpwards()
{
    if (!incrementalUsed)
        return true;
    return AdvanceIncrementalIndex(NoOfSubElements());
}

ElementHandle RandomChoiceElement::MakeIndependentCopy()
{
    auto* copy = new RandomChoiceElement(GetParentModule(), parent, name);
    for (size_t i = 0; i < options.Size(); ++i)
        copy->AddElement(SubElements()[i].GetItem()->MakeIndependentCopy());
    return ElementHandle(copy);
}

bool RandomChoiceElement::WordInGenderedBranch(String word, OptionPath* path)
{
    // at is the path length on entry. Deeper calls append their indexes after it, and this
    // choice's index is inserted at it, so the path reads from the outermost choice downward.
    size_t at = path ? path->Size() : 0;
    for (size_t i = 0; i < options.Size(); ++i) {
        if (SubElements()[i].GetItem()->WordInGenderedBranch(word, path)) {
            if (path)
                path->Insert(i, at);
            return true;
        }
    }
    return false;
}

int RandomChoiceElement::GetGenderForWord(String word) { return GetGenderForWord(word, nullptr); }

int RandomChoiceElement::GetGenderForWord(String word, OptionPath* path)
{
    size_t at = path ? path->Size() : 0;
    for (size_t i = 0; i < options.Size(); ++i) {
        Element* option = SubElements()[i].GetItem();
        int gender = -1;
        // At a gender branch point the option's index is itself the gender, e.g. a word found
        // under option 1 gives gender 1. Elsewhere, only nested choices are searched.
        if (IsGenderBranchPoint()) {
            if (option->WordInGenderedBranch(word, path))
                gender = static_cast<int>(i);
        } else if (auto* choice = dynamic_cast<RandomChoiceElement*>(option)) {
            gender = choice->GetGenderForWord(word, path);
        }
        if (gender != -1) {
            if (path)
                path->Insert(i, at);
            return gender;
        }
    }
    return -1;
}

String RandomChoiceElement::GetGenderedWord(int gender, String word)
{
    OptionPath path;
    int found = GetGenderForWord(word, &path);
    if (found == -1)
        return String();
    // The word already has the wanted gender.
    if (found == gender)
        return word;
    // Follows the path found for the word, but at each gender branch point takes the wanted
    // gender's option instead. The walk ends at the phrase in the same place of the other branch.
    Element* reached = this;
    for (size_t step = 0; step < path.Size(); ++step) {
        auto* choice = dynamic_cast<RandomChoiceElement*>(reached);
        if (!choice)
            return String();
        uint64_t index = choice->IsGenderBranchPoint() ? static_cast<uint64_t>(gender) : path[step];
        if (index >= choice->options.Size())
            return String(); // the branches have different shapes
        reached = choice->SubElements()[static_cast<size_t>(index)].GetItem();
    }
    auto* phrase = dynamic_cast<FixedElement*>(reached);
    // Empty when the walk ends on anything but a fixed phrase.
    return phrase ? phrase->FixedLearningPhrase() : String();
}

} // namespace ZEP
