/*
 * Reorders a list of labelled items only when one item carries the trigger label and its saved
 * learning text equals the trigger phrase. The items with the ordering labels are lifted out of
 * their slots and put back into those slots in the order of the label list.
 */
#include "zepspeech/course/ComponentSorter.h"

namespace ZEP {

ComponentSorter::ComponentSorter(AlphaNumericLabel trigger, String phrase, VArray<AlphaNumericLabel> labels)
    : triggerLabel(trigger)
    , triggerPhrase(phrase)
    , orderingLabels(labels)
{
}

void ComponentSorter::ApplySorter(OrderedItems& orderedItems) const
{
    bool triggered = false;
    for (size_t i = 0; i < orderedItems.Size() && !triggered; ++i) {
        auto const& entry = static_cast<OrderedItems const&>(orderedItems)[i];
        triggered = entry.second == triggerLabel && entry.first.GetItem() &&
            entry.first.GetItem()->SavedLearning() == triggerPhrase;
    }
    if (!triggered)
        return;

    // Every ordering label takes part, so that the items end in the labels' order.
    OrderedItems pending;
    // For each ordering label only the first matching slot that holds an item is taken. Its handle
    // is cleared so that the refill below can find the slot.
    for (size_t l = 0; l < orderingLabels.Size(); ++l) {
        for (size_t i = 0; i < orderedItems.Size(); ++i) {
            if (!(orderedItems[i].second == orderingLabels[l]) || !orderedItems[i].first.GetItem())
                continue;
            pending.Add(orderedItems[i]);
            orderedItems[i].first = ItemHandle(nullptr);
            break;
        }
    }
    // Pending items fill the first slots without an item, from left to right. With slots [B(label
    // 2), X, A(label 1)] and labels {1, 2}, pending is [A, B] and the result is [A, X, B].
    size_t next = 0;
    for (size_t i = 0; i < orderedItems.Size() && next < pending.Size(); ++i)
        if (!orderedItems[i].first.GetItem())
            orderedItems[i] = pending[next++];
}

} // namespace ZEP
