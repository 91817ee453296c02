/*
 * Holds the base behaviour shared by course elements. The gender hooks report nothing by default.
 * The rest keeps the state for choosing an option, either stepping through the options in order
 * with a wrap or drawing them at random while avoiding recent picks.
 */
#include "zepspeech/course/Element.h"

#include "zepspeech/course/PresetChoiceElement.h"
#include "zeputil/TextUtils.h"

namespace ZEP {

Element::Element(Module* module)
    : parentModule(module)
{
}

Element::~Element() = default;

int Element::GetGenderForWord(String) { return -1; }

String Element::GetGenderedWord(int, String) { return String(); }

bool Element::WordInGenderedBranch(String, OptionPath*) { return false; }

bool Element::IncrementableChoiceDelegatesUpwards() { return false; }

void Element::SetRandomChoiceIncremental(int limit)
{
    incrementalIndex = 0;
    wrapLimit = limit;
    incrementalUsed = false;
    incrementalWrapped = false;
}

void Element::SetRandomChoiceNormal()
{
    // An index of -1 marks normal, random mode. The used and wrapped flags are left as they were.
    incrementalIndex = -1;
    wrapLimit = -1;
}

bool Element::AdvanceIncrementalIndex(int numberOfOptions)
{
    ++incrementalIndex;
    // The index wraps at the option count or at the limit, if one is set, and true reports the
    // wrap. With 5 options and limit 3 the index runs 0, 1, 2, and the step to 3 resets it to 0
    // and returns true.
    if (incrementalIndex == numberOfOptions || (wrapLimit != -1 && incrementalIndex == wrapLimit)) {
        incrementalIndex = 0;
        incrementalWrapped = true;
        return true;
    }
    return false;
}

namespace {

bool Holds(SVArray<int> const& values, int value)
{
    for (size_t i = 0; i < values.Size(); ++i)
        if (values[i] == value)
            return true;
    return false;
}

} // namespace

int Element::PickAvoidingRecentPicks(SVArray<int>& recentPicks, int numberOfOptions)
{
    ChoiceStateLock hold; // the draws come from one process-wide generator
    int pick = 0;
    // A pick goes into the history only if it is not already there. The history keeps at most
    // numberOfOptions / 2 entries by dropping the oldest, so 4 options remember 2 picks. After 2 *
    // numberOfOptions draws that all hit the history, the last draw is returned without being
    // recorded.
    for (int tries = 0; tries < 2 * numberOfOptions; ++tries) {
        pick = static_cast<int>(random_number(static_cast<unsigned>(numberOfOptions - 1)));
        if (recentPicks.Size() == 0 || !Holds(recentPicks, pick)) {
            recentPicks.Add(pick);
            if (recentPicks.Size() > static_cast<size_t>(numberOfOptions / 2))
                recentPicks.Remove(0);
            return pick;
        }
    }
    return pick;
}

} // namespace ZEP
