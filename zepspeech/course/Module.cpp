#include "zepspeech/course/Module.h"

#include "MapEntry.h"
#include "zepspeech/course/PresetChoiceElement.h"

namespace ZEP {

Module::Module(Level* parent, int number)
    : parentLevel(parent)
    , moduleNumber(number)
{
}

void Module::AddToSharedTranslationGroups(SharedTranslationGroup* group, String name)
{
    ChoiceStateLock hold;
    SetMapEntry(sharedGroups, name, SharedGroupHandle(group));
}

SharedGroupHandle Module::GetSharedTranslationGroup(String name) const
{
    ChoiceStateLock hold;
    int index = sharedGroups.Find(name);
    return index >= 0 ? sharedGroups.ValueAt(static_cast<size_t>(index)) : SharedGroupHandle();
}

} // namespace ZEP
