#include "zepspeech/course/AlphaNumericLabel.h"

#include <climits>

namespace ZEP {

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

String Trimmed(String text) { return text.TrimAll(); }

} // namespace

AlphaNumericLabel::AlphaNumericLabel(String labelText)
    : text(labelText)
{
}

// Counts the ASCII digits at the start of the trimmed text, so it gives 0 when the text starts
// with a letter or is empty.
size_t AlphaNumericLabel::DigitsEnd(String const& trimmed) const
{
    size_t end = 0;
    while (end < trimmed.Len() && IsDigit(trimmed[end]))
        ++end;
    return end;
}

int AlphaNumericLabel::NumericPart() const
{
    String trimmed = Trimmed(text);
    size_t end = DigitsEnd(trimmed);
    int number = 0;
    for (size_t i = 0; i < end; ++i) {
        int digit = trimmed[i] - u'0';
        // The value saturates at INT_MAX instead of overflowing. For example "12a" gives 1 and
        // then 12.
        number = number > (INT_MAX - digit) / 10 ? INT_MAX : number * 10 + digit;
    }
    return number;
}

String AlphaNumericLabel::AlphabeticPart() const
{
    String trimmed = Trimmed(text);
    return trimmed.Mid(DigitsEnd(trimmed));
}

bool AlphaNumericLabel::operator<(AlphaNumericLabel const& other) const
{
    int number = NumericPart();
    int otherNumber = other.NumericPart();
    if (number != otherNumber)
        return number < otherNumber;
    String letters = AlphabeticPart();
    String otherLetters = other.AlphabeticPart();
    // An empty letter part sorts before any non-empty one, and two empty parts are equal, so "3" <
    // "3a" while "3a" is not < "3".
    if (letters.IsEmpty())
        return !otherLetters.IsEmpty();
    return !otherLetters.IsEmpty() && letters < otherLetters;
}

void AlphaNumericLabel::IncreaseNumericPart(int n)
{
    String increased;
    // The rebuilt text loses its whitespace and any leading zeros, so "07b" plus 1 becomes "8b". A
    // label without digits counts as 0, so "b" plus 2 becomes "2b".
    increased << NumericPart() + n << AlphabeticPart();
    text = increased;
}

} // namespace ZEP
