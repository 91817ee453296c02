// Splits a text into elements at separator characters chosen by switches.
#pragma once

#include <cstddef>

#include "zepgen/Containers.h"
#include "zepgen/String.h"

namespace ZEP {

// The elements are found all at once on first use and handed out one by one. Callers set
// the switches right after construction, through the setters or by writing the fields;
// switches changed after the elements were found take effect after ToStart.
//
// Default mode (blanks and tabs separate) is in force when none of the line, backslash,
// forward slash, full stop, comma and plus switches is set, and always with punctuation on.
// Carriage return and line feed always separate.
class ParsableText {
public:
    // Where an element starts and the position just behind its last character.
    struct Element {
        size_t start;
        size_t end;
    };

    explicit ParsableText(String text);
    ~ParsableText();

    ParsableText(ParsableText const&) = delete;
    ParsableText& operator=(ParsableText const&) = delete;

    void SetLineSeparated(bool on) { lineSeparated = on; }
    void SetBackslashSeparator(bool on) { backslashSeparated = on; }
    void SetForwardslashSeparator(bool on) { forwardslashSeparated = on; }
    void SetQuoteSeparated() { quoteSeparated = true; }
    void SetCommaSeparated() { commaSeparated = true; }
    void SetPunctuationSeparated() { punctuationSeparated = true; }
    void SetPlusSeparated() { plusSeparated = true; }

    // Joins the lines of the text with blanks, then splits the result at full stops.
    void SetSentenceSeparated();

    int CountElements();

    // Advances by skip (which may be negative), then hands out the element there and moves
    // on by one; false, with element unchanged, when there is no element there.
    bool GetNextElem(String* element, int skip);

    int PercentParsed();
    void ToStart();

    String text;
    bool lineSeparated; // split at line ends only, and report empty lines
    bool backslashSeparated; // '\' separates
    bool forwardslashSeparated; // '/' separates
    bool quoteSeparated; // '"' opens and closes a quoted stretch and separates
    bool fullStopSeparated; // '.' separates
    bool commaSeparated; // ',' separates
    bool punctuationSeparated; // ! : ; ? _ , . / \ blank and tab separate
    bool plusSeparated; // '+' separates
    bool inQuote; // inside a quoted stretch
    size_t currentElement; // index of the next element to hand out
    SVArray<Element> elements; // found on first use

private:
    bool IsSeparator(size_t& pos);
    // Calls emit(start, end) for every element in order.
    template <typename Emit> void Walk(Emit emit);
    // The same as Walk when only line ends separate: a line ends at CR LF, LF or a lone CR, and
    // the line end of the last line gives no empty line behind it.
    template <typename Emit> void WalkLines(Emit emit);
    bool OnlyLinesSeparated() const;
    void FindElements();
};

} // namespace ZEP
