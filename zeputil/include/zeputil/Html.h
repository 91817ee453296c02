// Line-by-line handling of HTML pages: layout normalising, re-flowing the paragraphs of the
// region <div id="formatable"> to a width in characters, and collecting or translating the
// interface texts of a page. Markup is recognised only by fixed tag texts.
#pragma once

#include "zepgen/Containers.h"
#include "zepgen/String.h"

namespace ZEP {

class HtmlParser {
public:
    // Keeps the text and normalises its layout: tags that open or close paragraphs, cells and
    // divisions, line breaks and headings go onto lines of their own; blank lines are dropped.
    explicit HtmlParser(String html);

    String GetAlteredHtml() const { return html; }

    // Re-flows the paragraphs of the formatable region to at most width characters a line.
    void FormatForCharactersWidth(int width);

    // Adds each interface text of the page not yet in collected (kept sorted), and appends it
    // to the unsorted list when one is set. The text is not changed.
    void ExtractNativeStrings(VArray<String, String>& collected, bool startsWithHead);
    // Replaces each interface text that translations holds by its translation.
    void SubstituteNativeStrings(Map<String, String> const& translations, bool startsWithHead);

    void SetUnsortedExtraction(NonSortableVArray<String>* list) { unsorted = list; }

private:
    using Words = NonSortableVArray<String>;
    using Lines = NonSortableVArray<Words>;

    void PreFilter();
    void ParseOutFromHtmlElements(VArray<String, String>* collected, Map<String, String> const* translations,
                                  bool startsWithHead);
    void CollectOrSubstitute(String text, String line, String& out, VArray<String, String>* collected,
                             Map<String, String> const* translations);
    void TranslateInterruptedParagraph(String& paragraph, String& out, VArray<String, String>* collected,
                                       Map<String, String> const* translations);
    void AddLineToParagraph(String line, String& paragraph);
    void PushWordToLineBelow(String word, Lines& lines, size_t index, int width);

    String html;
    NonSortableVArray<String>* unsorted = nullptr;
};

} // namespace ZEP
