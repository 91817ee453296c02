// Money in hundredths, double comparison with a tolerance, rounding to decimal places.
#include "zepgen/Money.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <limits>

namespace ZEP {

namespace {

// One switch shared by every Money in every thread, read on each conversion.
std::atomic<bool> rounding{true};

// Thousandths (v) to hundredths: rounded at the half when rounding is on, then cut toward zero.
// Values beyond the 64-bit range are held at its ends, and NaN is 0.
int64_t ToHundredths(double v)
{
    // v is in thousandths, so adding 5 rounds the hundredths digit half away from zero before the
    // cut and the division by 10. For example, 1.125 gives 1125, then 1130, then 113; with
    // rounding off it gives 112.
    if (rounding.load(std::memory_order_relaxed))
        v += v >= 0 ? 5 : -5;
    v = std::trunc(v);
    if (std::isnan(v))
        return 0;
    // 2^63 as a double; every double below it converts exactly.
    constexpr double limit = 9223372036854775808.0;
    if (v >= limit)
        return std::numeric_limits<int64_t>::max() / 10;
    if (v < -limit)
        return std::numeric_limits<int64_t>::min() / 10;
    return static_cast<int64_t>(v) / 10;
}

} // namespace

Money const ZEROMONEY;

Money::Money(double amount)
    : hundredths(ToHundredths(amount * 100 * 10))
{
}

Money::Money(String text)
    : hundredths(0)
{
    double amount = 0.0;
    // Text in which the reader finds no number gives 0.0, so such a Money is zero.
    text >> amount;
    hundredths = ToHundredths(amount * 100 * 10);
}

// Passing true switches rounding off for every later conversion, in all threads.
void Money::TurnOffRounding(bool off) { rounding.store(!off, std::memory_order_relaxed); }

Money Money::operator+(Money const& other) const
{
    Money m;
    m.hundredths = hundredths + other.hundredths;
    return m;
}

Money Money::operator-(Money const& other) const
{
    Money m;
    m.hundredths = hundredths - other.hundredths;
    return m;
}

Money& Money::operator+=(Money const& other)
{
    hundredths += other.hundredths;
    return *this;
}

Money& Money::operator-=(Money const& other)
{
    hundredths -= other.hundredths;
    return *this;
}

Money Money::operator-() const
{
    Money m;
    m.hundredths = -hundredths;
    return m;
}

Money Money::operator*(double factor) const
{
    Money m;
    // Goes back through thousandths so that products round like construction: 123 hundredths times
    // 0.5 gives 615, then 620, then 62.
    m.hundredths = ToHundredths(static_cast<double>(hundredths) * factor * 10);
    return m;
}

Money Money::operator/(double factor) const
{
    Money m;
    m.hundredths = ToHundredths(static_cast<double>(hundredths) / factor * 10);
    return m;
}

Money& Money::operator*=(double factor) { return *this = *this * factor; }

Money& Money::operator/=(double factor) { return *this = *this / factor; }

double Money::operator/(Money const& other) const
{
    return static_cast<double>(hundredths) / static_cast<double>(other.hundredths);
}

String& operator<<(String& text, Money const& amount)
{
    int64_t const h = amount.hundredths;
    long long const whole = h / 100;
    // Division toward zero loses the sign of amounts under one unit. -50 hundredths has whole 0,
    // so the minus is written here, giving -0.50. -150 gives -1.50 through whole.
    if (h < 0 && whole == 0)
        text << u"-";
    text << whole;
    int const cents = static_cast<int>(h % 100 < 0 ? -(h % 100) : h % 100);
    char16_t const tail[] = {u'.', static_cast<char16_t>(u'0' + cents / 10),
                             static_cast<char16_t>(u'0' + cents % 10), 0};
    text << tail;
    return text;
}

void operator>>(String text, Money& amount) { amount = Money(text); }

int compare(double a, double b)
{
    // The tolerance is absolute, so compare(0.1 + 0.2, 0.3) gives 0.
    if (std::fabs(a - b) <= DBL_EPSILON)
        return 0;
    return a > b ? 1 : -1;
}

double RoundUp(double value, int places)
{
    // factor is 10 to the power places, but never less than 10.
    double factor = 10.0;
    for (int i = 1; i < places; ++i)
        factor *= 10.0;
    // Adds a half, then cuts toward zero. 1.125 to 2 places gives 112.5 + 0.5 = 113, so 1.13;
    // -1.125 gives -112, so -1.12.
    return std::trunc(value * factor + 0.5) / factor;
}

} // namespace ZEP
