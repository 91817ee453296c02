// Puts named items in another order when a given phrase was chosen.
#pragma once

#include "zepspeech/course/TranslationGroup.h"

namespace ZEP {

class ComponentSorter {
public:
    ComponentSorter(AlphaNumericLabel triggerLabel, String triggerPhrase,
                    VArray<AlphaNumericLabel> orderingLabels);

    AlphaNumericLabel TriggerLabel() const { return triggerLabel; }
    String TriggerPhrase() const { return triggerPhrase; }
    VArray<AlphaNumericLabel> const& OrderingLabels() const { return orderingLabels; }

    // When the item of the trigger label has the trigger phrase as its learning text, the
    // items of the ordering labels take the places they occupied, in the labels' order.
    void ApplySorter(OrderedItems& orderedItems) const;

private:
    AlphaNumericLabel triggerLabel;
    String triggerPhrase;
    VArray<AlphaNumericLabel> orderingLabels;
};

} // namespace ZEP
