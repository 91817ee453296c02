// Fixed phrases (with their gender-dependent forms) and the speak marker.
#pragma once

#include "zepspeech/course/Element.h"

namespace ZEP {

class FixedElement : public Element {
public:
    FixedElement(Module* module, String learning, String native);
    FixedElement(Module* module, String learning, String native, String choiceName, int choiceValue);

    void Translation(String& learning, String& native) override;
    ElementHandle MakeIndependentCopy() override;
    // True when the word equals the learning phrase as written.
    bool WordInGenderedBranch(String word, OptionPath* path) override;

    String FixedLearningPhrase() const { return learningPhrase; }
    String FixedNativePhrase() const { return nativePhrase; }

    // Process-wide, for every module. "Male" gives 0, "Female" 1, anything else -1.
    static void SetUserGender(String gender);
    // A random 0 or 1, drawn for each topic presentation.
    static void SetTopicGender();
    static int UserGender();
    static int TopicGender();
    // The masculine or feminine form of a phrase holding "-MALE/FEMALE-", by the user's
    // gender or, when that is unset, the topic's.
    static String ResolveGender(String phrase);

private:
    String learningPhrase;
    String nativePhrase;
    String choiceName;
    int choiceValue;
};

class SpeakElement : public Element {
public:
    explicit SpeakElement(Module* module);

    // Both texts become the speak marker.
    void Translation(String& learning, String& native) override;
    ElementHandle MakeIndependentCopy() override;

    // "__SPEAK__": groups split their texts at it.
    static String GetSpeakStr();
};

} // namespace ZEP
