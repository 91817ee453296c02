/*
 * Turns a topic's translated items into finished learning and native sentence lists. Translation
 * resets the preset choices and has the base group produce both lists. It then either finishes
 * them directly or lets an English topic, replaying the same preset choices, supply the native
 * side. Each finishing pass removes tildes, applies the topic's filters unless filtering is off,
 * and tidies each sentence; CheckNativeCount throws when native sentences run short.
 */
#include "zepspeech/course/Topic.h"

#include "zepspeech/course/PresetChoiceElement.h"
#include "zepspeech/course/SentenceFinishing.h"
#include "zeputil/TextUtils.h"

namespace ZEP {

Filter::Filter(bool native, String search, String replacement)
    : nativeSide(native)
    , searchText(search)
    , substitute(replacement)
{
}

Filter::~Filter() = default;

// A native-side filter edits only the native text, and any other filter edits only the learning
// text.
void Filter::ApplyFilter(String& learning, String& native)
{
    HtmlReplace(searchText, substitute, nativeSide ? native : learning);
}

Topic::Topic(Module* module)
    : TranslationGroup(module)
{
}

Topic::~Topic()
{
    // The topic owns its filters and deletes each one.
    for (size_t i = 0; i < filters.Size(); ++i)
        delete filters[i];
}

void Topic::ApplyFiltersToUnfiltered(String& learning, String& native)
{
    for (size_t i = 0; i < filters.Size(); ++i)
        filters[i]->ApplyFilter(learning, native);
}

void Topic::Translation(NonSortableVArray<String>& learningTexts, NonSortableVArray<String>& nativeTexts,
                        TranslationGroup* englishTopic)
{
    ChoiceStateLock hold; // presets and history belong to this translation until it ends
    // Presets start fresh and their history is cleared, so what SetPresetsFromHistory later
    // replays comes from this translation alone.
    PresetChoiceElement::ResetPresetChoices();
    PresetChoiceElement::ResetPresetsHistory();
    TranslationGroup::Translation(learningTexts, nativeTexts, nullptr);
    if (englishTopic)
        FinishWithEnglishTopic(learningTexts, nativeTexts, englishTopic);
    else
        FinishWithoutEnglishTopic(learningTexts, nativeTexts);
}

void Topic::FinishWithoutEnglishTopic(NonSortableVArray<String>& learningTexts,
                                      NonSortableVArray<String>& nativeTexts)
{
    // This check runs before the loop because nativeTexts is indexed at every learning index;
    // extra native sentences are allowed and left unfinished.
    CheckNativeCount(learningTexts.Size(), nativeTexts.Size());
    for (size_t i = 0; i < learningTexts.Size(); ++i) {
        String& learning = learningTexts[i];
        String& native = nativeTexts[i];
        RemoveTildes(learning);
        RemoveTildes(native);
        if (!filteringOff)
            ApplyFiltersToUnfiltered(learning, native);
        CloseUpCommas(learning);
        CloseUpCommas(native);
        FinishAsSentence(learning);
        FinishAsSentence(native);
    }
}

// The English topic gives the native sentences for the choices of this translation, each
// side filtered by its own module's learning-side filters.
void Topic::FinishWithEnglishTopic(NonSortableVArray<String>& learningTexts,
                                   NonSortableVArray<String>& nativeTexts, TranslationGroup* englishTopic)
{
    PresetChoiceElement::ResetPresetChoices();
    PresetChoiceElement::SetPresetsFromHistory();
    NonSortableVArray<String> unusedNatives;
    // The English topic writes its learning sentences straight into nativeTexts, replacing what
    // the first pass put there; its own native output is discarded.
    englishTopic->TranslationGroup::Translation(nativeTexts, unusedNatives, this);
    CheckNativeCount(learningTexts.Size(), nativeTexts.Size());
    auto* englishFilters = dynamic_cast<Topic*>(englishTopic);
    for (size_t i = 0; i < learningTexts.Size(); ++i) {
        String& learning = learningTexts[i];
        String& native = nativeTexts[i];
        RemoveTildes(learning);
        RemoveTildes(native);
        if (!filteringOff) {
            String spare;
            // Passing spare as the other side means only learning-side filters reach the text,
            // while native-side filters edit the throwaway string.
            ApplyFiltersToUnfiltered(learning, spare);
            // If the English group is not a Topic, the native sentences get no filters.
            if (englishFilters)
                englishFilters->ApplyFiltersToUnfiltered(native, spare);
        }
        FinishAsSentence(learning);
        FinishAsSentence(native);
    }
}

void Topic::CheckNativeCount(size_t learningCount, size_t nativeCount) const
{
    if (nativeCount >= learningCount)
        return;
    String message(u"Topic \"");
    message << title << u"\" gives fewer native sentences (" << static_cast<unsigned long>(nativeCount)
            << u") than learning sentences (" << static_cast<unsigned long>(learningCount) << u")";
    throw MakeError(message);
}

BadAccentTopic::BadAccentTopic(Module* module)
    : Topic(module)
{
}

} // namespace ZEP
