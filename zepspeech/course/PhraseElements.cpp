/*
 * Defines fixed phrase elements and the speak marker element. A phrase holding the gender marker
 * resolves, at translation time, to its first side for gender 0 and to its second side otherwise.
 * It uses the user's gender when known and the process-wide topic gender when not. A fixed phrase
 * that matches may also record a preset choice.
 */
#include "zepspeech/course/PhraseElements.h"

#include <atomic>

#include "zepspeech/course/PresetChoiceElement.h"
#include "zeputil/TextUtils.h"

namespace ZEP {

namespace {

// The user gender is -1 when unknown, 0 for "Male" and 1 for "Female". All fixed elements share
// both genders.
std::atomic<int> userGender{-1};
std::atomic<int> topicGender{0};

char16_t const kGenderMarker[] = u"-MALE/FEMALE-";

} // namespace

FixedElement::FixedElement(Module* module, String learning, String native)
    : FixedElement(module, learning, native, String(), -1)
{
}

FixedElement::FixedElement(Module* module, String learning, String native, String name, int value)
    : Element(module)
    , learningPhrase(learning)
    , nativePhrase(native)
    , choiceName(name)
    , choiceValue(value)
{
}

void FixedElement::SetUserGender(String gender)
{
    // Any other text resets the user gender to unknown.
    userGender = gender == u"Male" ? 0 : gender == u"Female" ? 1 : -1;
}

void FixedElement::SetTopicGender()
{
    ChoiceStateLock hold; // the draw comes from one process-wide generator
    topicGender = static_cast<int>(random_number(1));
}

int FixedElement::UserGender() { return userGender; }

int FixedElement::TopicGender() { return topicGender; }

String FixedElement::ResolveGender(String phrase)
{
    int marker = phrase.Find(kGenderMarker);
    if (marker < 0)
        return phrase;
    // For example "he-MALE/FEMALE-she" gives "he" for gender 0 and "she" for any other gender.
    int gender = userGender != -1 ? userGender.load() : topicGender.load();
    if (gender == 0)
        return phrase.Left(static_cast<size_t>(marker));
    return phrase.Mid(static_cast<size_t>(marker) + String(kGenderMarker).Len());
}

void FixedElement::Translation(String& learning, String& native)
{
    String resolvedLearning = ResolveGender(learningPhrase);
    String resolvedNative = ResolveGender(nativePhrase);
    // An empty native text takes both resolved texts. A native text equal to this phrase's
    // resolved native text takes only the learning text.
    if (native.IsEmpty()) {
        learning = resolvedLearning;
        native = resolvedNative;
    } else if (native == resolvedNative) {
        learning = resolvedLearning;
    } else {
        native.SetEmpty(); // not this phrase: a choice looking for a match tries the next
        return;
    }
    // The preset choice is recorded only when the phrase was used.
    if (!choiceName.IsEmpty())
        PresetChoiceElement::SetPresetChoice(choiceName, choiceValue);
}

ElementHandle FixedElement::MakeIndependentCopy()
{
    // The copy keeps the unresolved phrases, so gender is resolved again each time it translates.
    return ElementHandle(
        new FixedElement(GetParentModule(), learningPhrase, nativePhrase, choiceName, choiceValue));
}

// Compares against the unresolved learning phrase.
bool FixedElement::WordInGenderedBranch(String word, OptionPath*) { return word == learningPhrase; }

SpeakElement::SpeakElement(Module* module)
    : Element(module)
{
}

String SpeakElement::GetSpeakStr()
{
    static String const speak(u"__SPEAK__");
    return speak;
}

void SpeakElement::Translation(String& learning, String& native)
{
    // Both texts get the same marker.
    learning = GetSpeakStr();
    native = GetSpeakStr();
}

ElementHandle SpeakElement::MakeIndependentCopy()
{
    return ElementHandle(new SpeakElement(GetParentModule()));
}

} // namespace ZEP
