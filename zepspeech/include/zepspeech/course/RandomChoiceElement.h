// A choice that picks one of its options each time it is translated.
#pragma once

#include "zepspeech/course/Element.h"

namespace ZEP {

class RandomChoiceElement : public Element {
public:
    // A named choice enters itself in the module's named preset map under its name, in place
    // of an earlier entry; it leaves the map again when it is destroyed while still the entry.
    RandomChoiceElement(Module* module, RandomChoiceElement* parent, String name);
    ~RandomChoiceElement() override;

    void AddElement(ElementHandle element);
    NonSortableVArray<ElementHandle> const& SubElements() const { return options; }
    int NoOfSubElements() const { return static_cast<int>(options.Size()); }
    RandomChoiceElement* GetParent() const { return parent; }
    String PresetChoiceName() const { return name; }
    // A name holding "Gender" makes the choice a gender branch point: the option index is
    // the gender.
    bool IsGenderBranchPoint() const;

    // Throws a new ErrorInfo naming the choice when a preset value is not one of its options.
    void Translation(String& learning, String& native) override;
    ElementHandle MakeIndependentCopy() override;
    bool IncrementableChoiceDelegatesUpwards() override;

    int GetGenderForWord(String word) override;
    int GetGenderForWord(String word, OptionPath* path);
    String GetGenderedWord(int gender, String word) override;
    bool WordInGenderedBranch(String word, OptionPath* path) override;

private:
    int ChosenIndex();
    void ReverseLookup(String& learning, String const& native);

    SVArray<int> recentPicks;
    NonSortableVArray<ElementHandle> options;
    RandomChoiceElement* parent;
    String name;
};

} // namespace ZEP
