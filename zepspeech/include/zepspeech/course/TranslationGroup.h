// The items of one sentence pattern, put in learning order by their learning labels and in
// native order by their English labels.
#pragma once

#include <map>

#include "zepgen/Containers.h"
#include "zepgen/ErrorInfo.h"
#include "zepspeech/course/AlphaNumericLabel.h"
#include "zepspeech/course/Item.h"

namespace ZEP {

class ComponentSorter;
class SharedTranslationGroup;

using SharedGroupHandle = SafeItem<SharedTranslationGroup>;
using ItemOrdering = Map<ItemHandle, AlphaNumericLabel>;
using EnglishTexts = Map<String, AlphaNumericLabel>;
// Items with their learning labels, in the order their texts are joined.
using OrderedItems = NonSortableVArray<pair<ItemHandle, AlphaNumericLabel>>;

class TranslationGroup {
public:
    virtual ~TranslationGroup();
    TranslationGroup(TranslationGroup const&) = delete;
    TranslationGroup& operator=(TranslationGroup const&) = delete;

    // The learning texts, split at speak items; without an English group also the native
    // texts (the last one kept even when empty) and the English translations. Each text
    // keeps a trailing blank. Holds the choice-state lock throughout.
    virtual void Translation(NonSortableVArray<String>& learningTexts, NonSortableVArray<String>& nativeTexts,
                             TranslationGroup* englishGroup);

    // Appends the item; "Duplicate learning language ordering" when the learning label is
    // taken (the item stays appended, the orderings unchanged).
    [[nodiscard]] ErrorInfo* AddItem(ItemHandle item, String learningLabel);
    // The first item, in the order added, with that label; empty when none. Found in a
    // number of steps that grows with the logarithm of the items.
    ItemHandle GetItem(AlphaNumericLabel const& label) const;
    ItemHandle GetItem(size_t index) const { return items[index]; }
    VArray<ItemHandle> const& GetItems() const { return items; }
    ItemOrdering const& GetLearningOrdering() const { return learningOrdering; }
    ItemOrdering const& GetNativeOrdering() const { return nativeOrdering; }
    EnglishTexts const& EnglishTranslations() const { return englishTranslations; }
    AlphaNumericLabel PrevItemLabel() const { return previousItemLabel; }
    void SetPrevItemLabel(AlphaNumericLabel label) { previousItemLabel = label; }
    // The group owns the sorter from now on.
    void AddSorter(ComponentSorter* sorter) { sorters.Add(sorter); }
    SVArray<ComponentSorter*> const& GetSorters() const { return sorters; }
    Module* GetParentModule() const { return parentModule; }

protected:
    explicit TranslationGroup(Module* module);

private:
    void BuildLearningTexts(NonSortableVArray<String>& learningTexts, TranslationGroup* englishGroup);
    void BuildNativeTexts(NonSortableVArray<String>& nativeTexts) const;

    VArray<ItemHandle> items;
    // Each label's first item, as its index in the items.
    std::map<String, size_t> firstOfLabel;
    ItemOrdering learningOrdering{"learningOrdering"};
    ItemOrdering nativeOrdering{"nativeOrdering"};
    EnglishTexts englishTranslations{"englishTranslations"};
    SVArray<ComponentSorter*> sorters;
    AlphaNumericLabel previousItemLabel;
    Module* parentModule;
};

// A named group defined once per module, called from items of any topic; calls share it
// unless a choice lies in it, when each call works on its own copy.
class SharedTranslationGroup : public TranslationGroup {
public:
    explicit SharedTranslationGroup(Module* module);

    // The first element makes the group's one item (label "1") and returns it; later
    // elements are not taken (null).
    Item* AddElement(ElementHandle element);
    // Copies of the items (in the copy) and of the sorters; no texts.
    SharedGroupHandle MakeIndependentCopy() const;
};

} // namespace ZEP
