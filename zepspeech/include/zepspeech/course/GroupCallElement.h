// An element that speaks a module's shared translation group: the group itself when no choice
// lies in it, else a copy of its own.
#pragma once

#include "zepspeech/course/Element.h"
#include "zepspeech/course/TranslationGroup.h"

#include <optional>

namespace ZEP {

class GroupCallElement : public Element {
public:
    GroupCallElement(Module* module, Item* callingItem, String groupName);

    String GroupName() const { return groupName; }
    Item* ParentItem() const { return parentItem; }
    void SetEnglishTranslationGroup(SharedGroupHandle group) { englishGroup = group; }
    // The module's group of its name, or, when a choice lies in it, this call's copy of it,
    // made on first use; empty when the module has no such group.
    SharedGroupHandle GetTranslationGroup();

    // The first learning and native texts of that group (native "~" when it has none). A call
    // whose group is missing empties the native text and leaves the learning text.
    void Translation(String& learning, String& native) override;
    ElementHandle MakeIndependentCopy() override;

    // Asked of the first element of that group's first item; -1, empty and false without one.
    int GetGenderForWord(String word) override;
    String GetGenderedWord(int gender, String word) override;
    bool WordInGenderedBranch(String word, OptionPath* path) override;

private:
    Element* FirstElement();

    String groupName;
    Item* parentItem;
    // Made when first set: an empty handle takes a block of its own, and a long item holds a
    // call for each of its lines.
    std::optional<SharedGroupHandle> englishGroup;
    std::optional<SharedGroupHandle> translated;
};

} // namespace ZEP
