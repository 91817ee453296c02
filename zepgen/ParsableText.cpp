// Text tokenizer: finds the elements of a text at the separators its switches choose.
#include "zepgen/ParsableText.h"

#include <string>

namespace ZEP {

namespace {
constexpr char16_t CR = u'\r';
constexpr char16_t LF = u'\n';
constexpr char16_t Quote = u'"';
} // namespace

ParsableText::ParsableText(String text_)
    : text(text_)
    , lineSeparated(false)
    , backslashSeparated(false)
    , forwardslashSeparated(false)
    , quoteSeparated(false)
    , fullStopSeparated(false)
    , commaSeparated(false)
    , punctuationSeparated(false)
    , plusSeparated(false)
    , inQuote(false)
    , currentElement(0)
{
    elements.SetCapacityIncrease(20);
}

ParsableText::~ParsableText() = default;

// Tests the character at pos. A line feed right behind a carriage return is passed over:
// pos moves to the next character, and the end of the text there is no separator.
// A double quote, when quotes separate, flips the in-quote state.
bool ParsableText::IsSeparator(size_t& pos)
{
    char16_t const* t = text;
    size_t const length = text.Len();
    if (pos >= length)
        return true;
    if (t[pos] == LF && pos > 0 && t[pos - 1] == CR) {
        ++pos;
        if (pos >= length)
            return false;
    }
    if (punctuationSeparated) {
        fullStopSeparated = true;
        commaSeparated = true;
        lineSeparated = true;
    }
    bool const defaultMode = punctuationSeparated ||
        !(lineSeparated || backslashSeparated || forwardslashSeparated || fullStopSeparated ||
          commaSeparated || plusSeparated);
    switch (t[pos]) {
    case CR:
    case LF:
        return true;
    case u' ':
    case u'\t':
        return defaultMode && !inQuote;
    case u'!':
    case u':':
    case u';':
    case u'?':
    case u'_':
        return punctuationSeparated && !inQuote;
    case Quote:
        if (!quoteSeparated)
            return false;
        inQuote = !inQuote;
        return true;
    case u'+':
        return plusSeparated && !inQuote;
    case u',':
        return (punctuationSeparated || commaSeparated) && !inQuote;
    case u'.':
        return (punctuationSeparated || fullStopSeparated) && !inQuote;
    case u'/':
        return (punctuationSeparated || forwardslashSeparated) && !inQuote;
    case u'\\':
        return (punctuationSeparated || backslashSeparated) && !inQuote;
    default:
        return false;
    }
}

template <typename Emit> void ParsableText::Walk(Emit emit)
{
    char16_t const* t = text;
    size_t const length = text.Len();

    // In line mode a carriage return and the line feed behind it make one line end.
    auto skipLineFeed = [&](size_t& pos) {
        if (lineSeparated && pos + 1 < length && t[pos] == CR && t[pos + 1] == LF)
            ++pos;
    };

    bool inElement = false;
    size_t start = 0;
    size_t pos = 0;
    while (pos <= length) {
        if (inElement) {
            if (pos == length || IsSeparator(pos)) {
                emit(start, pos);
                inElement = false;
                skipLineFeed(pos);
            }
            ++pos;
            continue;
        }
        if (pos == length)
            break;
        if (!IsSeparator(pos)) {
            inElement = true;
            start = pos;
            ++pos;
            continue;
        }
        if (quoteSeparated && t[pos] == Quote && pos + 1 < length && t[pos + 1] == Quote) {
            // Two quotes in a row: an empty element; the second quote closes the stretch again.
            emit(pos + 1, pos + 1);
            ++pos;
            continue;
        }
        if (lineSeparated) {
            emit(pos, pos);
            skipLineFeed(pos);
        }
        ++pos;
    }
}

template <typename Emit> void ParsableText::WalkLines(Emit emit)
{
    char16_t const* t = text;
    size_t const length = text.Len();
    for (size_t pos = 0; pos < length;) {
        size_t end = pos;
        while (end < length && t[end] != CR && t[end] != LF)
            ++end;
        emit(pos, end);
        if (end + 1 < length && t[end] == CR && t[end + 1] == LF)
            ++end;
        pos = end + 1;
    }
}

bool ParsableText::OnlyLinesSeparated() const
{
    return lineSeparated &&
        !(backslashSeparated || forwardslashSeparated || quoteSeparated || fullStopSeparated ||
          commaSeparated || punctuationSeparated || plusSeparated);
}

void ParsableText::FindElements()
{
    // Counted first, so that the list is sized once whatever the number of elements.
    bool const quoted = inQuote;
    size_t count = 0;
    auto counted = [&](size_t, size_t) { ++count; };
    auto listed = [&](size_t start, size_t end) { elements.Add(Element{start, end}); };
    bool const lines = OnlyLinesSeparated();
    if (lines)
        WalkLines(counted);
    else
        Walk(counted);
    inQuote = quoted;
    if (count > elements.CurrMaxElements())
        elements.SetCapacityIncrease(count - elements.CurrMaxElements());
    if (lines)
        WalkLines(listed);
    else
        Walk(listed);
}

int ParsableText::CountElements()
{
    if (elements.Size() == 0)
        FindElements();
    return static_cast<int>(elements.Size());
}

bool ParsableText::GetNextElem(String* element, int skip)
{
    if (currentElement == 0 && elements.Size() == 0)
        FindElements();
    // A negative skip past the first element wraps around and finds nothing.
    currentElement += static_cast<size_t>(static_cast<ptrdiff_t>(skip));
    if (currentElement >= elements.Size())
        return false;
    auto const& list = elements;
    Element const e = list[currentElement];
    *element = text.Mid(e.start, e.end - e.start);
    ++currentElement;
    return true;
}

int ParsableText::PercentParsed()
{
    size_t const count = elements.Size();
    if (count == 0)
        return 0;
    return static_cast<int>(currentElement * 100 / count);
}

void ParsableText::ToStart()
{
    currentElement = 0;
    elements.DestroyAll();
}

void ParsableText::SetSentenceSeparated()
{
    lineSeparated = true;
    std::u16string joined;
    String line;
    bool first = true;
    while (GetNextElem(&line, 0)) {
        char16_t const* l = line;
        if (!first && l[0] != u' ' && l[0] != u'\t')
            joined += u' ';
        joined.append(l, line.Len());
        first = false;
    }
    text = String(joined.c_str());
    inQuote = false;
    currentElement = 0;
    elements.DestroyAll();
    fullStopSeparated = true;
    lineSeparated = false;
}

} // namespace ZEP
