/*
 * Stands for a call to a named shared translation group of the element's module. The group is
 * looked up on first use and kept. Groups that hold random or preset choices, directly or through
 * groups they call, are copied for each call. Translation takes the first learning and native
 * texts of the kept group. Gender queries are passed to the first element of the group's first
 * item.
 */
#include "zepspeech/course/GroupCallElement.h"

#include "zepspeech/course/Module.h"
#include "zepspeech/course/PresetChoiceElement.h"
#include "zepspeech/course/RandomChoiceElement.h"

#include <set>

namespace ZEP {

namespace {

using GroupsSeen = std::set<SharedTranslationGroup const*>;

// Declared ahead because the two overloads recurse into each other.
bool HoldsChoices(SharedTranslationGroup const& group, GroupsSeen& seen);

// A choice element counts at once. A group call is followed into the group its module holds under
// the call's name, and every other element counts as holding no choice.
bool HoldsChoices(Element* element, GroupsSeen& seen)
{
    if (dynamic_cast<RandomChoiceElement*>(element) || dynamic_cast<PresetChoiceElement*>(element))
        return true;
    auto* call = dynamic_cast<GroupCallElement*>(element);
    if (!call || !call->GetParentModule())
        return false;
    SharedGroupHandle called = call->GetParentModule()->GetSharedTranslationGroup(call->GroupName());
    return called.GetItem() && HoldsChoices(*called.GetItem(), seen);
}

// Whether a random or preset choice lies in the group, in the groups it calls included.
bool HoldsChoices(SharedTranslationGroup const& group, GroupsSeen& seen)
{
    // A group already visited counts as holding no choice, so groups that call each other in a
    // cycle still end.
    if (!seen.insert(&group).second)
        return false;
    for (size_t i = 0; i < group.GetItems().Size(); ++i) {
        auto const& elements = group.GetItems()[i].GetItem()->GetElements();
        for (size_t e = 0; e < elements.Size(); ++e)
            if (HoldsChoices(elements[e].GetItem(), seen))
                return true;
    }
    return false;
}

} // namespace

GroupCallElement::GroupCallElement(Module* module, Item* callingItem, String name)
    : Element(module)
    , groupName(name)
    , parentItem(callingItem)
{
}

// A group without choices gives the same texts at every call: the calls share it. A group
// with choices is copied, so that each call chooses on its own.
SharedGroupHandle GroupCallElement::GetTranslationGroup()
{
    ChoiceStateLock hold; // the copy's named choices enter the module's map
    // The lookup runs only while nothing is kept. A name missing from the module, or a missing
    // module, leaves nothing kept, so the lookup is tried again at the next use.
    if (!(translated && translated->GetItem()) && GetParentModule()) {
        SharedGroupHandle shared = GetParentModule()->GetSharedTranslationGroup(groupName);
        GroupsSeen seen;
        if (shared.GetItem())
            translated =
                HoldsChoices(*shared.GetItem(), seen) ? shared.GetItem()->MakeIndependentCopy() : shared;
    }
    return translated ? *translated : SharedGroupHandle();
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
    // The English group is the one set through SetEnglishTranslationGroup, if any.
    group.GetItem()->Translation(learningTexts, nativeTexts,
                                 englishGroup ? englishGroup->GetItem() : nullptr);
    // Only the first texts are used. Learning stays as it was when the group gives no learning
    // text, and native becomes "~" when the group gives no native text.
    if (learningTexts.Size() > 0)
        learning = learningTexts[0];
    native = nativeTexts.Size() > 0 ? nativeTexts[0] : String(u"~");
}

ElementHandle GroupCallElement::MakeIndependentCopy()
{
    // The copy keeps no looked-up group and no English group. It looks the group up again on first
    // use and makes its own copy if the group holds choices.
    return ElementHandle(new GroupCallElement(GetParentModule(), parentItem, groupName));
}

// Gives null when the group is missing, has no items, or its first item has no elements.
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
    // -1, as in the base element, when there is no first element.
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
