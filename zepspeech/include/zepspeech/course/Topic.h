// The translation group of one lesson theme, whose texts come out finished as sentences.
#pragma once

#include "zepspeech/course/TranslationGroup.h"

namespace ZEP {

// Replaces a search text by a substitute in the learning or the native text.
class Filter {
public:
    Filter(bool nativeSide, String searchText, String substitute);
    virtual ~Filter();

    // Every occurrence, left to right, the search going on after each substitute.
    virtual void ApplyFilter(String& learning, String& native);

private:
    bool nativeSide;
    String searchText;
    String substitute;
};

class Topic : public TranslationGroup {
public:
    explicit Topic(Module* module);
    ~Topic() override;

    // Resets the presets and the history, then gives the finished sentences: markers
    // removed, filters applied, punctuation closed up, first letters capitalised. With an
    // English topic (the native-language module's) the native sentences are its texts for
    // the same choices. Throws a new ErrorInfo naming the topic when there are fewer native
    // sentences than learning ones. Holds the choice-state lock throughout.
    void Translation(NonSortableVArray<String>& learningTexts, NonSortableVArray<String>& nativeTexts,
                     TranslationGroup* englishTopic) override;

    // The topic owns the filter from now on.
    void AddFilter(Filter* filter) { filters.Add(filter); }
    // Every filter in order, whatever the filtering-off flag.
    void ApplyFiltersToUnfiltered(String& learning, String& native);
    void TurnOffFiltering(bool off) { filteringOff = off; }
    void SetSkipTuition() { skipTuition = true; }
    bool SkipsTuition() const { return skipTuition; }
    String HelpText() const { return helpText; }
    void SetHelpText(String text) { helpText = text; }
    // The English title, which errors name.
    String Title() const { return title; }
    void SetTitle(String englishTitle) { title = englishTitle; }

private:
    void FinishWithoutEnglishTopic(NonSortableVArray<String>& learningTexts,
                                   NonSortableVArray<String>& nativeTexts);
    void FinishWithEnglishTopic(NonSortableVArray<String>& learningTexts,
                                NonSortableVArray<String>& nativeTexts, TranslationGroup* englishTopic);
    void CheckNativeCount(size_t learningCount, size_t nativeCount) const;

    SVArray<Filter*> filters;
    String helpText;
    String title;
    bool filteringOff = false;
    bool skipTuition = false;
};

// A topic declared with "BadAccent".
class BadAccentTopic : public Topic {
public:
    explicit BadAccentTopic(Module* module);
};

} // namespace ZEP
