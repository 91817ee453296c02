/*
 * Keeps a module's topics, loaded from its script on first need, and its named shared translation
 * groups. Group access holds the choice-state lock because group calls read and fill the group map
 * while choosing.
 */
#include "zepspeech/course/Module.h"

#include "MapEntry.h"
#include "zepspeech/course/PresetChoiceElement.h"
#include "zepspeech/course/ScriptParser.h"
#include "zepspeech/course/Topic.h"
#include "zeputil/ErrorLog.h"

namespace ZEP {

Module::Module(Level* parent, int number)
    : parentLevel(parent)
    , moduleNumber(number)
{
}

Module::~Module()
{
    // The module owns its topics and deletes them itself.
    for (size_t i = 0; i < topics.Size(); ++i)
        delete topics[i];
}

void Module::AddToSharedTranslationGroups(SharedTranslationGroup* group, String name)
{
    ChoiceStateLock hold;
    // A group entered under a name already present replaces the earlier one.
    SetMapEntry(sharedGroups, name, SharedGroupHandle(group));
}

SharedGroupHandle Module::GetSharedTranslationGroup(String name, String* keptName) const
{
    ChoiceStateLock hold;
    int index = sharedGroups.Find(name);
    if (index < 0)
        return SharedGroupHandle();
    // When asked for, keptName receives the name as stored in the map.
    if (keptName)
        *keptName = sharedGroups.KeyAt(static_cast<size_t>(index));
    return sharedGroups.ValueAt(static_cast<size_t>(index));
}

void Module::EnsureFullyLoaded(String scriptPath)
{
    // A module with topics counts as loaded. A parse that adds no topics is run again at the next
    // call, and its error is logged and reset rather than returned.
    if (topics.Size() > 0)
        return;
    ScriptParser reader;
    ErrorInfo* error = reader.FullParse(scriptPath, this);
    LogAndResetError(error);
}

} // namespace ZEP
