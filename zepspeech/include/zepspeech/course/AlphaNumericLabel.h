// Ordering labels such as 12 or 12b: a number, then letters.
#pragma once

#include "zepgen/String.h"

namespace ZEP {

class AlphaNumericLabel {
public:
    AlphaNumericLabel() = default;
    AlphaNumericLabel(String text);

    String GetString() const { return text; }
    // The run of digits at the start of the trimmed text (0 when there is none).
    int NumericPart() const;
    // What follows the digits.
    String AlphabeticPart() const;

    // By number first; with equal numbers a label without letters comes first and two with
    // letters compare them as text. 2 < 2a < 2b < 3; 02 and 2 are neither equal nor ordered.
    bool operator<(AlphaNumericLabel const& other) const;
    bool operator<(String const& other) const { return *this < AlphaNumericLabel(other); }
    // Plain text equality.
    bool operator==(AlphaNumericLabel const& other) const { return text == other.text; }
    bool operator==(String const& other) const { return text == other; }

    // 3b increased by 1 is 4b.
    void IncreaseNumericPart(int n);

private:
    size_t DigitsEnd(String const& trimmed) const;

    String text;
};

} // namespace ZEP
