/*
 * Picks, stores and replays the indexes of named preset choices that random choice elements of the
 * same name then follow. An element learns its option count from the random choice of its name in
 * the module's named preset map. It picks an index by its type: Choose avoids the previous pick of
 * its name, Record avoids values already recorded, and Replay returns the recorded values in turn.
 * The index is written to a shared preset map. All of this state is static and guarded by one
 * critical section, and the pick history can be queued so that a later pass repeats the same
 * picks.
 */
#include "zepspeech/course/PresetChoiceElement.h"

#include "MapEntry.h"
#include "zepgen/Sync.h"
#include "zepspeech/course/Module.h"
#include "zepspeech/course/RandomChoiceElement.h"

namespace ZEP {

namespace {

CritSection& ChoiceStateSection()
{
    // A function-local static, built on first use, so the lock exists before any element or static
    // map needs it.
    static CritSection section("choice state");
    return section;
}

// Every index picked by a preset element, and those still to be replayed.
SVArray<int> choiceHistory;
// choiceHistory gains one value for each fresh pick made in Translation. replayQueue is consumed
// from the front.
SVArray<int> replayQueue;

// Bounds how many random picks ValueByType tries before settling for the last one, even if that
// pick was rejected.
int const kMostRounds = 100;

RandomChoiceElement* NamedChoice(Module* module, String const& name)
{
    if (!module)
        throw MakeError(u"Unable to find keyed item in map");
    return module->GetNamedPresetMap()[name];
}

} // namespace

ChoiceStateLock::ChoiceStateLock() { ChoiceStateSection().Enter(); }

ChoiceStateLock::~ChoiceStateLock() { ChoiceStateSection().Leave(); }

PresetChoiceElement::ChoiceMap* PresetChoiceElement::presetChoiceMap = nullptr;
PresetChoiceElement::ChoiceMap* PresetChoiceElement::previousChoiceMap = nullptr;
PresetChoiceElement::SequenceMap* PresetChoiceElement::choiceSequenceMap = nullptr;

PresetChoiceElement::PresetChoiceElement(Module* module, String presetName)
    : Element(module)
    , name(presetName)
{
}

int PresetChoiceElement::NumbPresetOptions()
{
    // -1 marks the count as not yet read. It is read once under the lock and then cached.
    if (numberOfOptions == -1) {
        ChoiceStateLock hold;
        numberOfOptions = NamedChoice(GetParentModule(), name)->NoOfSubElements();
    }
    return numberOfOptions;
}

void PresetChoiceElement::Translation(String&, String&)
{
    ChoiceStateLock hold;
    EnsureStaticMaps();
    NumbPresetOptions();
    int value = 0;
    // A queued value wins over a fresh pick and is not added to the history again, so replaying
    // the history leaves it the same length.
    if (replayQueue.Size() > 0) {
        value = replayQueue[0];
        replayQueue.Remove(0);
    } else {
        value = ValueByType();
        choiceHistory.Add(value);
    }
    // RandomChoiceElement::ChosenIndex reads this entry through FindPresetChoice for the choice of
    // the same name.
    SetMapEntry(*presetChoiceMap, name, value);
}

int PresetChoiceElement::ValueByType()
{
    // An index set through SetincrementalChoiceWithAutoWrap overrides every type. incrementalUsed
    // tells IncrementableChoiceDelegatesUpwards that the index must be advanced.
    if (incrementalIndex != -1) {
        incrementalUsed = true;
        return incrementalIndex;
    }
    // With zero or one option the only index is 0, so no picking is needed.
    if (numberOfOptions < 2)
        return 0;
    if (type == Replay)
        return NextReplayed();
    int pick = 0;
    // Example: two options, type Choose, previous pick 1. A pick of 1 is rejected and retried, and
    // a pick of 0 is taken and stored as the new previous. If all 100 rounds are rejected, e.g.
    // Record once every option is recorded, the last pick is returned anyway.
    for (int round = 0; round < kMostRounds; ++round) {
        pick = PickAvoidingRecentPicks(recentPicks, numberOfOptions);
        if (type == Choose ? AcceptChoose(pick) : AcceptRecord(pick))
            return pick;
    }
    return pick;
}

// A pick other than the previous one of this name.
bool PresetChoiceElement::AcceptChoose(int pick)
{
    int index = previousChoiceMap->Find(name);
    if (index < 0) {
        previousChoiceMap->Add(name, pick);
        return true;
    }
    // The previous pick is updated in place through the reference into the map.
    int& previous = previousChoiceMap->ValueAt(static_cast<size_t>(index));
    if (previous == pick)
        return false;
    previous = pick;
    return true;
}

// A pick not yet recorded under this name.
bool PresetChoiceElement::AcceptRecord(int pick)
{
    int index = choiceSequenceMap->Find(name);
    if (index < 0) {
        ChoiceSequence sequence;
        sequence.values.Add(pick);
        choiceSequenceMap->Add(name, sequence);
        return true;
    }
    ChoiceSequence& sequence = choiceSequenceMap->ValueAt(static_cast<size_t>(index));
    // Every Record attempt on an existing name rewinds its replay position to the first value.
    sequence.nextPosition = 0;
    for (size_t i = 0; i < sequence.values.Size(); ++i)
        if (sequence.values[i] == pick)
            return false;
    sequence.values.Add(pick);
    return true;
}

// The recorded values in order, the last one again after the end.
int PresetChoiceElement::NextReplayed()
{
    // The position stops at the last value: with recorded values 3 and 1, successive replays give
    // 3, 1, 1, and so on.
    ChoiceSequence& sequence = (*choiceSequenceMap)[name];
    int value = sequence.values[static_cast<size_t>(sequence.nextPosition)];
    if (static_cast<size_t>(sequence.nextPosition) + 1 < sequence.values.Size())
        ++sequence.nextPosition;
    return value;
}

bool PresetChoiceElement::IncrementableChoiceDelegatesUpwards()
{
    if (!incrementalUsed)
        return true;
    ChoiceStateLock hold;
    // Counts the options afresh from the named choice rather than using the cached
    // numberOfOptions.
    return AdvanceIncrementalIndex(NamedChoice(GetParentModule(), name)->NoOfSubElements());
}

void PresetChoiceElement::SetincrementalChoiceWithAutoWrap(int value)
{
    int count = NumbPresetOptions();
    // Example: with a count of 3, a value of 7 becomes 1. Values below the count, negative values
    // and a count of 0 are kept unchanged.
    if (count > 0 && value >= count)
        value %= count;
    incrementalIndex = value;
}

ElementHandle PresetChoiceElement::MakeIndependentCopy()
{
    // The copy is built from the module and name alone.
    return ElementHandle(new PresetChoiceElement(GetParentModule(), name));
}

void PresetChoiceElement::CreateStaticMaps()
{
    ChoiceStateLock hold;
    // Any maps already present are deleted first, so recreating the maps discards every stored
    // choice.
    ClearStaticMaps();
    presetChoiceMap = new ChoiceMap("presetChoiceMap");
    previousChoiceMap = new ChoiceMap("previousChoiceMap");
    choiceSequenceMap = new SequenceMap("choiceSequenceMap");
    presetChoiceMap->SetCapacityIncrease(61);
    previousChoiceMap->SetCapacityIncrease(61);
    choiceSequenceMap->SetCapacityIncrease(61);
}

void PresetChoiceElement::ClearStaticMaps()
{
    ChoiceStateLock hold;
    delete presetChoiceMap;
    delete previousChoiceMap;
    delete choiceSequenceMap; // each sequence takes its own list with it
    presetChoiceMap = nullptr;
    previousChoiceMap = nullptr;
    choiceSequenceMap = nullptr;
}

void PresetChoiceElement::EnsureStaticMaps()
{
    // The maps are created on the first call that needs them; a missing map rebuilds all three.
    if (!presetChoiceMap || !previousChoiceMap || !choiceSequenceMap)
        CreateStaticMaps();
}

void PresetChoiceElement::ResetPresetChoices()
{
    ChoiceStateLock hold;
    EnsureStaticMaps();
    // previousChoiceMap is kept, so Choose still avoids the pick made before the reset.
    presetChoiceMap->RemoveAll();
    choiceSequenceMap->RemoveAll();
}

void PresetChoiceElement::ResetPresetsHistory()
{
    ChoiceStateLock hold;
    choiceHistory.DestroyAll();
    replayQueue.DestroyAll();
}

void PresetChoiceElement::SetPresetsFromHistory()
{
    ChoiceStateLock hold;
    // Copies the whole history into the queue, so the next Translation calls return past picks in
    // the order they were first made.
    replayQueue = choiceHistory;
}

void PresetChoiceElement::SetPresetChoice(String presetName, int value)
{
    ChoiceStateLock hold;
    EnsureStaticMaps();
    SetMapEntry(*presetChoiceMap, presetName, value);
}

bool PresetChoiceElement::FindPresetChoice(String presetName, int& value)
{
    ChoiceStateLock hold;
    EnsureStaticMaps();
    int index = presetChoiceMap->Find(presetName);
    if (index < 0)
        return false;
    value = presetChoiceMap->ValueAt(static_cast<size_t>(index));
    return true;
}

SVArray<int> PresetChoiceElement::ChoiceHistory()
{
    ChoiceStateLock hold;
    return choiceHistory;
}

SVArray<int> PresetChoiceElement::ReplayQueue()
{
    ChoiceStateLock hold;
    return replayQueue;
}

} // namespace ZEP
