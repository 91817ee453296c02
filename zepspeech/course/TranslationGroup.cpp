/*
 * Builds a group's spoken texts from its items: the learning texts follow the learning-label
 * order, reshaped by the group's sorters, and the native texts follow the native-label order.
 * SpeakStretches joins the texts into one string per stretch between speak markers. Translation
 * holds the choice-state lock while both builds run. The native build and the recording of English
 * translations happen only when no English group is given; with one, each item is seeded from that
 * group's recorded translations. SharedTranslationGroup holds a single item labelled "1" and can
 * be deep-copied.
 */
#include "zepspeech/course/TranslationGroup.h"

#include "MapEntry.h"
#include "zepspeech/course/ComponentSorter.h"
#include "zepspeech/course/PhraseElements.h"
#include "zepspeech/course/PresetChoiceElement.h"

namespace ZEP {

namespace {

// Joins trimmed texts, each followed by one blank, into one text per stretch between speak
// markers; empty texts are passed over.
class SpeakStretches {
public:
    explicit SpeakStretches(NonSortableVArray<String>& texts)
        : texts(texts)
        , speak(SpeakElement::GetSpeakStr())
    {
    }

    // A speak marker ends the current stretch even when nothing was gathered, so the texts "a",
    // speak marker, speak marker, "b" give "a ", "" and then "b " once finished.
    void Take(String text)
    {
        text.TrimAll();
        if (text.IsEmpty())
            return;
        if (text == speak) {
            texts.Add(gathered);
            gathered.SetEmpty();
            return;
        }
        // A long text grows by half its length, so that gathering it stays linear.
        if (gathered.Len() >= 2 * kFirstGrowth)
            gathered.SetBufferIncrementSize(gathered.Len() / 2);
        gathered << text << u" ";
    }

    // With evenWhenEmpty the last stretch is always added, so a trailing speak marker still yields
    // a final empty text; without it, that empty text is dropped.
    void Finish(bool evenWhenEmpty)
    {
        if (evenWhenEmpty || !gathered.IsEmpty())
            texts.Add(gathered);
    }

private:
    static constexpr size_t kFirstGrowth = 80;

    NonSortableVArray<String>& texts;
    String const speak;
    String gathered;
};

} // namespace

TranslationGroup::TranslationGroup(Module* module)
    : parentModule(module)
{
}

TranslationGroup::~TranslationGroup()
{
    for (size_t i = 0; i < sorters.Size(); ++i)
        delete sorters[i];
}

ErrorInfo* TranslationGroup::AddItem(ItemHandle item, String learningLabel)
{
    items.Add(item);
    // emplace leaves an existing key alone, so GetItem returns the earliest item added under a
    // repeated native label.
    firstOfLabel.emplace(item.GetItem()->ItemLabel().GetString(), items.Size() - 1);
    AlphaNumericLabel learning(learningLabel);
    if (learningOrdering.Find(learning) >= 0)
        return MakeError(u"Duplicate learning language ordering");
    learningOrdering.Add(learning, item);
    nativeOrdering.Add(item.GetItem()->ItemLabel(), item);
    return nullptr;
}

ItemHandle TranslationGroup::GetItem(AlphaNumericLabel const& label) const
{
    auto const first = firstOfLabel.find(label.GetString());
    return first == firstOfLabel.end() ? ItemHandle() : items[first->second];
}

void TranslationGroup::Translation(NonSortableVArray<String>& learningTexts,
                                   NonSortableVArray<String>& nativeTexts, TranslationGroup* englishGroup)
{
    ChoiceStateLock hold;
    BuildLearningTexts(learningTexts, englishGroup);
    if (!englishGroup)
        BuildNativeTexts(nativeTexts);
}

void TranslationGroup::BuildLearningTexts(NonSortableVArray<String>& learningTexts,
                                          TranslationGroup* englishGroup)
{
    // Cleared and refilled on each call; when this group is later passed as englishGroup, other
    // groups read these entries by native label.
    englishTranslations.RemoveAll();
    OrderedItems ordered;
    for (size_t i = 0; i < learningOrdering.Size(); ++i) {
        Item* item = learningOrdering.ValueAt(i).GetItem();
        String learning;
        String native;
        if (englishGroup) {
            // The English group's recorded text for the same native label is given to the item as
            // its starting native text.
            int index = englishGroup->englishTranslations.Find(item->ItemLabel());
            if (index >= 0)
                native = englishGroup->englishTranslations.ValueAt(static_cast<size_t>(index));
        }
        item->Translation(learning, native, englishGroup);
        if (!englishGroup && !native.IsEmpty())
            SetMapEntry(englishTranslations, item->ItemLabel(), native);
        // Items that gave neither text are left out, so the sorters and the joined learning texts
        // never see them.
        if (!learning.IsEmpty() || !native.IsEmpty())
            ordered.Add({learningOrdering.ValueAt(i), learningOrdering.KeyAt(i)});
    }
    // Gender adjustment runs only after every item in the group has translated, because an item
    // may follow the gender of any other item.
    if (englishGroup)
        for (size_t i = 0; i < items.Size(); ++i)
            items[i].GetItem()->AdjustForGenderDependency();
    for (size_t i = 0; i < sorters.Size(); ++i)
        sorters[i]->ApplySorter(ordered);

    learningTexts.DestroyAll();
    SpeakStretches stretches(learningTexts);
    for (size_t i = 0; i < ordered.Size(); ++i)
        stretches.Take(ordered[i].first.GetItem()->SavedLearning());
    stretches.Finish(false);
}

void TranslationGroup::BuildNativeTexts(NonSortableVArray<String>& nativeTexts) const
{
    nativeTexts.DestroyAll();
    SpeakStretches stretches(nativeTexts);
    for (size_t i = 0; i < nativeOrdering.Size(); ++i)
        stretches.Take(nativeOrdering.ValueAt(i).GetItem()->SavedNative());
    stretches.Finish(true);
}

SharedTranslationGroup::SharedTranslationGroup(Module* module)
    : TranslationGroup(module)
{
}

Item* SharedTranslationGroup::AddElement(ElementHandle element)
{
    // Only the first call creates an item; every later call returns null and adds nothing.
    if (GetItems().Size() > 0)
        return nullptr;
    auto* item = new Item(this, u"1");
    item->AddElement(element);
    DiscardError(AddItem(ItemHandle(item), u"1")); // the first item: no label is taken yet
    return item;
}

SharedGroupHandle SharedTranslationGroup::MakeIndependentCopy() const
{
    auto* copy = new SharedTranslationGroup(GetParentModule());
    ItemOrdering const& ordering = GetLearningOrdering();
    // Items are copied into the new group under their own learning labels, so the duplicate-label
    // error cannot occur here.
    for (size_t i = 0; i < ordering.Size(); ++i)
        DiscardError(copy->AddItem(ordering.ValueAt(i).GetItem()->MakeIndependentCopy(copy),
                                   ordering.KeyAt(i).GetString())); // labels already unique here
    for (size_t i = 0; i < GetSorters().Size(); ++i)
        copy->AddSorter(new ComponentSorter(*GetSorters()[i]));
    return SharedGroupHandle(copy);
}

} // namespace ZEP
