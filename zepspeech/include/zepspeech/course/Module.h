// One unit of a course level: its topics, its shared translation groups and the named random
// choices that preset choices find by name. It is filled from its course script on first use.
#pragma once

#include <cstdint>

#include "zepgen/Containers.h"
#include "zepspeech/course/TranslationGroup.h"

namespace ZEP {

class Level;
class RandomChoiceElement;
class Topic;

// Learning and native text of one sentence.
using SentencePairs = NonSortableVArray<pair<String, String>>;

class Module {
public:
    using NamedChoices = Map<RandomChoiceElement*, String>;
    using SharedGroups = Map<SharedGroupHandle, String>;

    // The level may be null (a module made only for checking a script). A module outlives
    // the elements made for it.
    Module(Level* parent, int moduleNumber);
    ~Module();
    Module(Module const&) = delete;
    Module& operator=(Module const&) = delete;

    Level* GetParent() const { return parentLevel; }
    int GetModuleNo() const { return moduleNumber; }

    SVArray<Topic*> const& GetTopics() const { return topics; }
    // The module owns the topic from now on.
    void AddTopic(Topic* topic) { topics.Add(topic); }
    // Kept for the caller.
    SVArray<int>& SelectedTopicIndices() { return selectedTopicIndices; }

    // Preset name to the named random choice entered last under it (see ChoiceStateLock).
    NamedChoices& GetNamedPresetMap() { return namedPresetMap; }
    // Kept for the caller.
    NamedChoices& GetFixedPresetMap() { return fixedPresetMap; }
    SharedGroups const& GetSharedTranslationGroups() const { return sharedGroups; }
    // The module takes the group and enters it under the name.
    void AddToSharedTranslationGroups(SharedTranslationGroup* group, String name);
    // The group of that name, empty when the module has none; keptName, when given and the group is found,
    // gets the module's own text of the name (shared with it, not copied).
    SharedGroupHandle GetSharedTranslationGroup(String name, String* keptName = nullptr) const;

    // Reads the script into the module unless it has topics already (also ones that an
    // earlier failed reading left); a script error goes to the error log.
    void EnsureFullyLoaded(String scriptPath);

    // The next permutation run steps all choices together instead of through every
    // combination.
    void LimitPermutationsForHumanTranslator() { limitPermutations = true; }
    // Every distinct sentence the topic at the index can produce, each native text once,
    // appended to the results in the order of their "learning=native" texts; their count is
    // returned. Choices wrap early at the wrap limit (-1 for none); the run ends once the
    // maximum (-1 for none, 0 gives nothing) is reached. An index outside the topics gives
    // nothing. Throws what the topic's translation throws; the choices go back to normal
    // choosing in every case, and the limit set above is cleared.
    uint64_t CreateAllPermutationsForTopic(int topicIndex, SentencePairs& results, int wrapLimit, int maximum,
                                           bool filteringOff);

private:
    Level* parentLevel;
    int moduleNumber;
    bool limitPermutations = false;
    SVArray<int> selectedTopicIndices;
    // Declared before the groups and topics, so that they are still there while those go.
    NamedChoices namedPresetMap{"namedPresetChoicesMap"};
    NamedChoices fixedPresetMap{"fixedPresetChoicesMap"};
    SharedGroups sharedGroups{"sharedTranslationGroups"};
    SVArray<Topic*> topics;
};

} // namespace ZEP
