/*
 * Strips script markup from course phrases before they are spoken or drawn: marker tags such as "
 * (M)" and " (PL!)", spans in square brackets or braces, the tags "(n)" and "(v)", and
 * underscores. Two helpers do the cutting, one removing each copy of a fixed text and the other
 * removing spans from an opening mark through the next closing mark. The public filters chain
 * these helpers, and the unspoken and undrawn filters both reuse the brace and marker filters.
 */
#include "zepspeech/course/PhraseFilters.h"

#include "zeputil/TextUtils.h"

namespace ZEP {

namespace {

void RemoveEvery(String& text, String const& part)
{
    // The search restarts from the beginning after each cut. A copy formed by joining the text on
    // either side of a cut is therefore removed as well.
    for (int at = text.Find(part); at >= 0; at = text.Find(part))
        text = text.Left(static_cast<size_t>(at)) + text.Mid(static_cast<size_t>(at) + part.Len());
}

// Removes every part from an opening mark through the next closing mark.
void RemoveEnclosedParts(String& text, String const& open, String const& close)
{
    for (;;) {
        int from = text.Find(open);
        if (from < 0)
            return;
        // The closing search starts one character past the opening mark. Without a closing mark
        // the text is left as it is from there, e.g. "a{b}c{d" becomes "ac{d".
        int to = text.Find(close, static_cast<size_t>(from) + 1);
        if (to < 0)
            return;
        text = text.Left(static_cast<size_t>(from)) + text.Mid(static_cast<size_t>(to) + close.Len());
    }
}

} // namespace

String FilterPhraseForMFSP(String phrase, String language)
{
    // English phrases also lose " (S)". The " (P)" and " (PL!)" searches below then find nothing
    // more in them.
    if (language == u"English")
        for (char16_t const* mark : {u" (S)", u" (P)", u" (PL!)"})
            RemoveEvery(phrase, mark);
    for (char16_t const* mark : {u" (M)", u" (F)", u" (P)", u" (PL!)"})
        RemoveEvery(phrase, mark);
    return phrase;
}

String FilterPhraseForCurlyBrackets(String phrase)
{
    RemoveEnclosedParts(phrase, u"{", u"}");
    return phrase;
}

String FilterPhraseForUnspoken(String phrase, String language)
{
    RemoveEnclosedParts(phrase, u"[", u"]");
    phrase = FilterPhraseForCurlyBrackets(phrase);
    HtmlReplace(u"_", u" ", phrase);
    RemoveEvery(phrase, u"(n)");
    RemoveEvery(phrase, u"(v)");
    return FilterPhraseForMFSP(phrase, language);
}

String FilterPhraseForUndrawn(String phrase, String language, bool removeMarkers)
{
    if (phrase.IsEmpty())
        return phrase;
    RemoveEvery(phrase, u" (PL!)");
    phrase = FilterPhraseForCurlyBrackets(phrase);
    HtmlReplace(u"_", u" ", phrase);
    if (removeMarkers)
        phrase = FilterPhraseForMFSP(phrase, language);
    // Only the first "sále" is rewritten; any later copies stay accented.
    if (language == u"Spanish") {
        String const accented(u"s\u00E1le");
        int at = phrase.Find(accented);
        if (at >= 0)
            phrase = phrase.Left(static_cast<size_t>(at)) + u"sale" +
                phrase.Mid(static_cast<size_t>(at) + accented.Len());
    }
    return phrase;
}

} // namespace ZEP
