// The base of the smallest pieces of a course item: each element turns into a learning text
// and its native (English) translation.
#pragma once

#include <cstdint>

#include "zepgen/Containers.h"
#include "zepgen/SafeItem.h"
#include "zepgen/String.h"

namespace ZEP {

class Module;
class Element;

using ElementHandle = SafeItem<Element>;
// Option indices from the outermost choice inwards.
using OptionPath = SVArray<uint64_t>;

class Element {
public:
    virtual ~Element();

    // The gender branch (0 masculine, 1 feminine) in which the word lies, or -1.
    virtual int GetGenderForWord(String word);
    // The counterpart of the word in the given gender, or empty.
    virtual String GetGenderedWord(int gender, String word);
    // Whether the word is produced somewhere below this element; the option indices that
    // lead to it are inserted into the path (when given).
    virtual bool WordInGenderedBranch(String word, OptionPath* path);
    virtual void Translation(String& learning, String& native) = 0;
    // A deep copy with fresh choice state.
    virtual ElementHandle MakeIndependentCopy() = 0;
    // Moves the incremental index on; true when the move carries to the element before.
    virtual bool IncrementableChoiceDelegatesUpwards();

    Module* GetParentModule() const { return parentModule; }

    bool IncrementalChoiceUsed() const { return incrementalUsed; }
    bool IncrementalChoiceWrapped() const { return incrementalWrapped; }
    void SetIncrementalChoiceUnused() { incrementalUsed = false; }
    // Index 0 from now on, wrapping early at the limit (-1 for none); both flags cleared.
    void SetRandomChoiceIncremental(int limit);
    void SetRandomChoiceNormal();

protected:
    explicit Element(Module* module);

    // The index that an advance moves to, wrapping to 0 (and marking the wrap) at the
    // option count or the wrap limit; true when it wrapped.
    bool AdvanceIncrementalIndex(int numberOfOptions);
    // An index from 0 to n - 1 that the recent picks do not hold, if one of 2n draws finds
    // one; kept among the recent picks (at most n / 2 of them). Takes the choice-state lock.
    static int PickAvoidingRecentPicks(SVArray<int>& recentPicks, int numberOfOptions);

    int incrementalIndex = -1;
    int wrapLimit = -1;
    bool incrementalUsed = false;
    bool incrementalWrapped = false;

private:
    Module* parentModule;
};

} // namespace ZEP
