#include "zepspeech/course/GroupCallElement.h"

#include "zepspeech/course/Module.h"
#include "zepspeech/course/PresetChoiceElement.h"

namespace ZEP {

GroupCallElement::GroupCallElement(Module* module, Item* callingItem, String name)
    : Element(module)
    , groupName(name)
    , parentItem(callingItem)
{
}

SharedGroupHandle GroupCallElement::GetTranslationGroup()
{
    ChoiceStateLock hold; // the copy's named choices enter the module's map
    if (!ownCopy.GetItem() && GetParentModule()) {
        SharedGroupHandle shared = GetParentModule()->GetSharedTranslationGroup(groupName);
        if (shared.GetItem())
            ownCopy = shared.GetItem()->MakeIndependentCopy();
    }
    return ownCopy;
}

void GroupCallElement::Translation(String& learning, String& native)
{
    ChoiceStateLock hold;
    SharedGroupHandle group = GetTranslationGroup();
    if (!group.GetItem()) {
        native.SetEmpty(); // no group of that name: the call gives nothing
        return;
    }
    NonSortableVArray<String> learningTexts;
    NonSortableVArray<String> nativeTexts;
    group.GetItem()->Translation(learningTexts, nativeTexts, englishGroup.GetItem());
    if (learningTexts.Size() > 0)
        learning = learningTexts[0];
    native = nativeTexts.Size() > 0 ? nativeTexts[0] : String(u"~");
}

ElementHandle GroupCallElement::MakeIndependentCopy()
{
    return ElementHandle(new GroupCallElement(GetParentModule(), parentItem, groupName));
}

Element* GroupCallElement::FirstElement()
{
    SharedGroupHandle group = GetTranslationGroup();
    if (!group.GetItem() || group.GetItem()->GetItems().Size() == 0)
        return nullptr;
    Item* first = group.GetItem()->GetItem(static_cast<size_t>(0)).GetItem();
    if (first->GetElements().Size() == 0)
        return nullptr;
    return first->GetElements()[0].GetItem();
}

int GroupCallElement::GetGenderForWord(String word)
{
    Element* first = FirstElement();
    return first ? first->GetGenderForWord(word) : -1;
}

String GroupCallElement::GetGenderedWord(int gender, String word)
{
    Element* first = FirstElement();
    return first ? first->GetGenderedWord(gender, word) : String();
}

bool GroupCallElement::WordInGenderedBranch(String word, OptionPath* path)
{
    Element* first = FirstElement();
    return first && first->WordInGenderedBranch(word, path);
}

} // namespace ZEP
