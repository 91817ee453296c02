// Preset choices: an option index picked ahead for the random choice of the same name, so
// that several places of a sentence agree; picks can be recorded and replayed.
//
// Threads: the process-wide choice state below (the three maps, the choice history and the
// replay queue), the user and topic genders, each module's named preset map and the random
// draws of every choice are guarded by one recursive lock, the choice-state lock. Every static
// operation here, SetUserGender, SetTopicGender and the translation of any element, item,
// group or topic take it; a group's or topic's translation holds it from start to end, so
// topic translations on several threads take turns and each sees only its own presets and
// history. What is not safe from several threads at once: building or changing the same
// element, item, group or module while another thread translates it, and reading a map
// handed out by GetPresetChoices and its kin without holding a ChoiceStateLock.
#pragma once

#include "zepgen/Containers.h"
#include "zepgen/String.h"
#include "zepspeech/course/Element.h"

namespace ZEP {

// A recorded series of option indices and the position of the next one to replay.
struct ChoiceSequence {
    SVArray<int> values;
    int nextPosition = 0;
};

// Holds the choice-state lock for a scope (the same thread may take it again). Unmarked for
// clang's thread safety analysis: nested translations take it again, which it would refuse.
class ChoiceStateLock {
public:
    ChoiceStateLock();
    ~ChoiceStateLock();
    ChoiceStateLock(ChoiceStateLock const&) = delete;
    ChoiceStateLock& operator=(ChoiceStateLock const&) = delete;
};

class PresetChoiceElement : public Element {
public:
    using ChoiceMap = Map<int, String>;
    using SequenceMap = Map<ChoiceSequence, String>;
    enum PresetChoiceType { Choose = 0, Record = 1, Replay = 2 };

    PresetChoiceElement(Module* module, String name);

    // Leaves the texts as they are and sets the preset of its name. Throws the map's lookup
    // error when the module has no random choice of the name, or when Replay finds nothing
    // recorded under it.
    void Translation(String& learning, String& native) override;
    ElementHandle MakeIndependentCopy() override;
    bool IncrementableChoiceDelegatesUpwards() override;

    // The option count of the module's random choice of the same name, looked up once.
    int NumbPresetOptions();
    void ChangeType(PresetChoiceType newType) { type = newType; }
    PresetChoiceType Type() const { return type; }
    String PresetChoiceName() const { return name; }
    // The value reduced below the option count becomes the incremental index.
    void SetincrementalChoiceWithAutoWrap(int value);

    // Makes the three maps, empty: "presetChoiceMap", "previousChoiceMap" and
    // "choiceSequenceMap" (maps made before are freed). A translation that finds no maps
    // makes them.
    static void CreateStaticMaps();
    // Destroys the three maps with every entry; a map never made is skipped.
    static void ClearStaticMaps();
    // Empties "presetChoiceMap" and "choiceSequenceMap"; "previousChoiceMap" keeps its entries.
    static void ResetPresetChoices();
    // Empties the choice history and the replay queue.
    static void ResetPresetsHistory();
    // The picks of the history are replayed, in order, by the next preset elements.
    static void SetPresetsFromHistory();
    // Enters or replaces the preset of a name.
    static void SetPresetChoice(String name, int value);
    // The preset of a name, when there is one.
    static bool FindPresetChoice(String name, int& value);

    // The maps; null outside CreateStaticMaps ... ClearStaticMaps (see Threads above).
    static ChoiceMap* GetPresetChoices() { return presetChoiceMap; }
    static ChoiceMap* GetPreviousChoices() { return previousChoiceMap; }
    static SequenceMap* GetChoiceSequences() { return choiceSequenceMap; }
    // Copies of every index picked by a preset element, and of those still to be replayed.
    static SVArray<int> ChoiceHistory();
    static SVArray<int> ReplayQueue();

private:
    int ValueByType();
    bool AcceptChoose(int pick);
    bool AcceptRecord(int pick);
    int NextReplayed();
    static void EnsureStaticMaps();

    int numberOfOptions = -1;
    PresetChoiceType type = Choose;
    String name;
    SVArray<int> recentPicks;

    static ChoiceMap* presetChoiceMap;
    static ChoiceMap* previousChoiceMap;
    static SequenceMap* choiceSequenceMap;
};

} // namespace ZEP
