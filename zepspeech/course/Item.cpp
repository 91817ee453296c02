/*
 * Stores one labelled line of a translation group as a list of elements translated in order. The
 * last element that gives any text decides the item's texts, which are saved for reuse. The saved
 * learning text can later be swapped for its gendered counterpart, as decided by a master item in
 * the same group. Copies get independent copies of every element.
 */
#include "zepspeech/course/Item.h"

#include "ArrayGrowth.h"
#include "zepspeech/course/GroupCallElement.h"
#include "zepspeech/course/TranslationGroup.h"

namespace ZEP {

Item::Item(TranslationGroup* group, String itemLabel)
    : parentGroup(group)
    , label(itemLabel)
{
}

Item::~Item() = default;

void Item::AddElement(ElementHandle element)
{
    // Grows the element array by half of its size before adding, so that long items are built in
    // linear time.
    GrowByHalf(elements);
    elements.Add(element);
}

void Item::Translation(String& learning, String& native, TranslationGroup* englishGroup)
{
    for (size_t i = 0; i < elements.Size(); ++i) {
        Element* element = GetElements()[i].GetItem();
        String elementLearning;
        // Each element starts from the native text reached so far. Elements other than group
        // calls, when an English group is given, start from the English translation stored under
        // this item's label instead.
        String elementNative = native;
        if (auto* call = dynamic_cast<GroupCallElement*>(element)) {
            TranslateGroupCall(*call, native, englishGroup);
        } else if (englishGroup) {
            int index = englishGroup->EnglishTranslations().Find(label);
            if (index >= 0)
                elementNative = englishGroup->EnglishTranslations().ValueAt(static_cast<size_t>(index));
        }
        element->Translation(elementLearning, elementNative);
        // An element that gives back two empty texts, such as a fixed phrase whose native text
        // does not match, leaves the earlier result in place.
        if (!elementLearning.IsEmpty() || !elementNative.IsEmpty()) {
            learning = elementLearning;
            native = elementNative;
        }
    }
    // Only this method and the gender adjustment set the saved texts, which ReuseTranslation and
    // SavedLearning hand out.
    savedLearning = learning;
    savedNative = native;
}

// The call translates against the group of the English item of the same label, whose
// native text this item takes.
void Item::TranslateGroupCall(GroupCallElement& call, String& native, TranslationGroup* englishGroup)
{
    SharedGroupHandle englishCallGroup;
    // Uses the label of the item that holds the call, falling back to this item's own label.
    AlphaNumericLabel callLabel = call.ParentItem() ? call.ParentItem()->ItemLabel() : label;
    ItemHandle const found = englishGroup ? englishGroup->GetItem(callLabel) : ItemHandle();
    if (Item* englishItem = found.GetItem()) {
        // Native is replaced by the English item's saved native text. The call gets the English
        // group only when the English item's first element is itself a group call, and otherwise
        // gets an empty handle.
        native = englishItem->SavedNative();
        if (englishItem->elements.Size() > 0)
            if (auto* englishCall = dynamic_cast<GroupCallElement*>(englishItem->GetElements()[0].GetItem()))
                englishCallGroup = englishCall->GetTranslationGroup();
    }
    call.SetEnglishTranslationGroup(englishCallGroup);
}

void Item::ReuseTranslation(String& learning, String& native) const
{
    learning = savedLearning;
    native = savedNative;
}

void Item::AdjustForGenderDependency()
{
    if (genderDependency.GetString().IsEmpty())
        return;
    // The master item's saved learning text is set only by its own Translation, so the master has
    // to be translated before this runs.
    Item* master = parentGroup->GetLearningOrdering()[genderDependency].GetItem();
    String word = master->SavedLearning();
    word.TrimAll();
    String own = savedLearning;
    own.TrimAll();
    for (size_t m = 0; m < master->elements.Size(); ++m) {
        // The first master element that reports a gender other than -1 decides the gender. If none
        // of this item's elements gives a counterpart for it, the next master element is tried,
        // and with no counterpart at all the saved text stays as it is.
        int gender = master->GetElements()[m].GetItem()->GetGenderForWord(word);
        if (gender == -1)
            continue;
        for (size_t e = 0; e < elements.Size(); ++e) {
            String counterpart = GetElements()[e].GetItem()->GetGenderedWord(gender, own);
            if (!counterpart.IsEmpty()) {
                savedLearning = counterpart;
                return;
            }
        }
    }
}

ItemHandle Item::MakeIndependentCopy(TranslationGroup* group)
{
    // The copy goes into the given group, or into this item's group when none is given. Its saved
    // texts start empty.
    auto* copy = new Item(group ? group : parentGroup, label.GetString());
    copy->genderDependency = genderDependency;
    for (size_t i = 0; i < elements.Size(); ++i)
        copy->AddElement(GetElements()[i].GetItem()->MakeIndependentCopy());
    return ItemHandle(copy);
}

} // namespace ZEP
