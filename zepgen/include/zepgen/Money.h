// Amounts held exactly in hundredths, and small helpers for doubles.
#pragma once

#include <cstdint>

#include "zepgen/String.h"

namespace ZEP {

class Money {
public:
    constexpr Money()
        : hundredths(0)
    {
    }
    // Made from a double: the nearest hundredth with halves away from zero while rounding
    // is on, otherwise cut off below a hundredth.
    Money(double amount);
    // The text read as a double.
    Money(String text);
    ~Money() {}

    // Rounding is on until turned off; it is one switch for the whole process.
    static void TurnOffRounding(bool off);

    Money operator+(Money const& other) const;
    Money operator-(Money const& other) const;
    Money& operator+=(Money const& other);
    Money& operator-=(Money const& other);
    Money operator-() const;

    Money operator*(double factor) const;
    Money operator/(double factor) const;
    Money& operator*=(double factor);
    Money& operator/=(double factor);

    // The ratio of the two amounts.
    double operator/(Money const& other) const;

    bool operator<(Money const& other) const { return hundredths < other.hundredths; }
    bool operator>(Money const& other) const { return hundredths > other.hundredths; }
    bool operator<=(Money const& other) const { return hundredths <= other.hundredths; }
    bool operator>=(Money const& other) const { return hundredths >= other.hundredths; }
    bool operator==(Money const& other) const { return hundredths == other.hundredths; }
    bool operator!=(Money const& other) const { return hundredths != other.hundredths; }

    int64_t Hundredths() const { return hundredths; }

private:
    friend String& operator<<(String& text, Money const& amount);

    int64_t hundredths;
};

extern Money const ZEROMONEY;

// Appends the amount as whole part, '.', and two digits; pending width settings of text
// apply to the whole part.
String& operator<<(String& text, Money const& amount);
void operator>>(String text, Money& amount);

// 0 when a and b differ by no more than the double epsilon, 1 when a > b, else -1.
int compare(double a, double b);

// (value x 10^places + 0.5) truncated toward zero, divided by 10^places; places below 1 count as 1.
double RoundUp(double value, int places);

} // namespace ZEP
