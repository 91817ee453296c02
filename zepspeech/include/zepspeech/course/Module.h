// One unit of a course level: its shared translation groups and the named random choices
// that preset choices find by name.
#pragma once

#include "zepgen/Containers.h"
#include "zepspeech/course/TranslationGroup.h"

namespace ZEP {

class Level;
class RandomChoiceElement;

class Module {
public:
    using NamedChoices = Map<RandomChoiceElement*, String>;
    using SharedGroups = Map<SharedGroupHandle, String>;

    // The level may be null (a module made only for checking a script). A module outlives
    // the elements made for it.
    Module(Level* parent, int moduleNumber);
    Module(Module const&) = delete;
    Module& operator=(Module const&) = delete;

    Level* GetParent() const { return parentLevel; }
    int GetModuleNo() const { return moduleNumber; }

    // Preset name to the named random choice entered last under it (see ChoiceStateLock).
    NamedChoices& GetNamedPresetMap() { return namedPresetMap; }
    SharedGroups const& GetSharedTranslationGroups() const { return sharedGroups; }
    // The module takes the group and enters it under the name.
    void AddToSharedTranslationGroups(SharedTranslationGroup* group, String name);
    // Empty when the module has no group of that name.
    SharedGroupHandle GetSharedTranslationGroup(String name) const;

private:
    Level* parentLevel;
    int moduleNumber;
    // Declared before the groups, so that it is still there while they go.
    NamedChoices namedPresetMap{"namedPresetChoicesMap"};
    SharedGroups sharedGroups{"sharedTranslationGroups"};
};

} // namespace ZEP
