// One component of a sentence: a few elements that give one learning and one native text.
#pragma once

#include "zepgen/Containers.h"
#include "zepgen/SafeItem.h"
#include "zepspeech/course/AlphaNumericLabel.h"
#include "zepspeech/course/Element.h"

namespace ZEP {

class GroupCallElement;
class TranslationGroup;
class Item;

using ItemHandle = SafeItem<Item>;

class Item {
public:
    // The label is the English (native) ordering label; the group keys the item by its
    // learning label.
    Item(TranslationGroup* group, String label);
    virtual ~Item();

    void AddElement(ElementHandle element);
    NonSortableVArray<ElementHandle> const& GetElements() const { return elements; }
    TranslationGroup* GetParentTranslationGroup() const { return parentGroup; }
    AlphaNumericLabel ItemLabel() const { return label; }
    String SavedLearning() const { return savedLearning; }
    String SavedNative() const { return savedNative; }
    // The learning label of the item whose gender this item follows.
    void SetLearningGenderDependency(AlphaNumericLabel master) { genderDependency = master; }

    // Each element translates in turn; the last one with a result gives the texts, which
    // are also kept. The English group (may be null) supplies the English texts to match.
    void Translation(String& learning, String& native, TranslationGroup* englishGroup);
    void ReuseTranslation(String& learning, String& native) const;
    // Gives the kept learning text the gender of the master item's text. Throws the map's
    // lookup error when the group has no item of the master's learning label.
    void AdjustForGenderDependency();
    // A copy in the given group (this item's group when null) with copies of the elements.
    ItemHandle MakeIndependentCopy(TranslationGroup* group = nullptr);

private:
    void TranslateGroupCall(GroupCallElement& call, String& native, TranslationGroup* englishGroup);

    TranslationGroup* parentGroup;
    NonSortableVArray<ElementHandle> elements;
    AlphaNumericLabel label;
    String savedLearning;
    String savedNative;
    AlphaNumericLabel genderDependency;
};

} // namespace ZEP
