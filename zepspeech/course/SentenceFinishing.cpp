/*
 * Tidies generated sentence text: strips tilde marks, closes up blanks before commas and end
 * marks, capitalises each sentence start, and makes sure the text ends in ?, ! or a full stop.
 * FinishAsSentence runs the private steps in a fixed order.
 */
#include "zepspeech/course/SentenceFinishing.h"

#include "zeputil/TextUtils.h"

namespace ZEP {

namespace {

char16_t const kInvertedQuestion = u'\u00BF';
char16_t const kInvertedExclamation = u'\u00A1';

// ASCII and Latin-1 letters.
char16_t UpperCase(char16_t c)
{
    // Latin-1 lower-case letters sit 0x20 above their capitals, so é (E9) becomes É (C9); the
    // division sign F7 is left out of the range.
    if ((c >= u'a' && c <= u'z') || (c >= u'\u00E0' && c <= u'\u00FE' && c != u'\u00F7'))
        return static_cast<char16_t>(c - 0x20);
    return c;
}

void RemoveBlanksAfterLeadingInvertedMark(String& text)
{
    int mark = text.Find(String(u"\u00BF"));
    if (mark < 0)
        mark = text.Find(String(u"\u00A1"));
    // Only a mark at the very start counts, and blanks after it are dropped, so "¿ que" becomes
    // "¿que".
    if (mark != 0)
        return;
    size_t end = 1;
    while (end < text.Len() && text[end] == u' ')
        ++end;
    text = text.Left(1) + text.Mid(end);
}

void Capitalise(String& text)
{
    bool sentenceStart = true;
    for (size_t i = 0; i < text.Len(); ++i) {
        char16_t c = text[i];
        // A full stop or an inverted mark starts a new sentence, but ? and ! do not, so "¿que? si"
        // becomes "¿Que? si".
        if (c == u'.' || c == kInvertedQuestion || c == kInvertedExclamation) {
            sentenceStart = true;
        } else if (c != u' ' && sentenceStart) {
            char16_t upper = UpperCase(c);
            if (upper != c)
                text[i] = upper;
            sentenceStart = false;
        }
    }
}

} // namespace

void RemoveTildes(String& text)
{
    // A tilde goes together with the blank after it first, so "a~ b" becomes "ab"; any tilde left
    // is then removed.
    HtmlReplace(u"~ ", u"", text);
    HtmlReplace(u"~", u"", text);
}

void CloseUpCommas(String& text) { HtmlReplace(u" ,", u",", text); }

void FinishAsSentence(String& text)
{
    text.TrimAll();
    // Text of three characters or fewer after trimming, such as "si", is left as it is, without a
    // final stop.
    if (text.Len() <= 3)
        return;
    RemoveBlanksAfterLeadingInvertedMark(text);
    Capitalise(text);
    HtmlReplace(u" ?", u"?", text);
    HtmlReplace(u" !", u"!", text);
    HtmlReplace(u" .", u".", text);
    text.TrimRight();
    char16_t last = text[text.Len() - 1];
    if (last != u'?' && last != u'!' && last != u'.')
        text << u".";
}

} // namespace ZEP
