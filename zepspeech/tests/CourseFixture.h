// Small course content built in code for the course tests: one module, and helpers that
// make phrases, choices, items and group texts.
#pragma once

#include "zepspeech/course/GroupCallElement.h"
#include "zepspeech/course/Module.h"
#include "zepspeech/course/PhraseElements.h"
#include "zepspeech/course/PresetChoiceElement.h"
#include "zepspeech/course/RandomChoiceElement.h"
#include "zepspeech/course/Topic.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace coursetest {

using namespace ZEP;

inline std::string Utf8(String const& text) { return ToStdUTF8(text); }

inline std::vector<std::string> Texts(NonSortableVArray<String> const& texts)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < texts.Size(); ++i)
        out.push_back(ToStdUTF8(texts[i]));
    return out;
}

// Runs a call that throws an ErrorInfo and gives its text ("" when nothing was thrown).
template <typename Call> std::string ThrownText(Call call)
{
    try {
        call();
    } catch (ErrorInfo* error) {
        std::string text = ToStdUTF8(error->Text());
        delete error;
        return text;
    }
    return "";
}

class CourseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FixedElement::SetUserGender(u"");
        PresetChoiceElement::CreateStaticMaps();
        PresetChoiceElement::ResetPresetsHistory();
    }

    ElementHandle Phrase(String learning, String native)
    {
        return ElementHandle(new FixedElement(&module, learning, native));
    }
    ElementHandle PresetPhrase(String learning, String native, String name, int value)
    {
        return ElementHandle(new FixedElement(&module, learning, native, name, value));
    }
    ElementHandle Preset(String name,
                         PresetChoiceElement::PresetChoiceType type = PresetChoiceElement::Choose)
    {
        auto* preset = new PresetChoiceElement(&module, name);
        preset->ChangeType(type);
        return ElementHandle(preset);
    }
    ElementHandle Choice(String name, std::initializer_list<ElementHandle> options)
    {
        auto* choice = new RandomChoiceElement(&module, nullptr, name);
        for (auto const& option : options)
            choice->AddElement(option);
        return ElementHandle(choice);
    }
    // A choice between fixed phrases, each given as learning and native text.
    ElementHandle PhraseChoice(String name,
                               std::initializer_list<std::pair<char16_t const*, char16_t const*>> phrases)
    {
        auto* choice = new RandomChoiceElement(&module, nullptr, name);
        for (auto const& phrase : phrases)
            choice->AddElement(Phrase(phrase.first, phrase.second));
        return ElementHandle(choice);
    }
    // A new item of the group under its learning and English labels.
    Item* AddItem(TranslationGroup& group, String learningLabel, String englishLabel,
                  std::initializer_list<ElementHandle> elements)
    {
        auto* item = new Item(&group, englishLabel);
        for (auto const& element : elements)
            item->AddElement(element);
        ErrorInfo* error = group.AddItem(ItemHandle(item), learningLabel);
        EXPECT_EQ(error, nullptr);
        delete error;
        return item;
    }
    // An item that calls a shared group of the module.
    Item* AddCall(TranslationGroup& group, String learningLabel, String englishLabel, String groupName)
    {
        Item* item = AddItem(group, learningLabel, englishLabel, {});
        item->AddElement(ElementHandle(new GroupCallElement(&module, item, groupName)));
        return item;
    }
    RandomChoiceElement* Named(String name) { return module.GetNamedPresetMap()[name]; }

    Module module{nullptr, 1};
};

} // namespace coursetest
