/*
 * Checks Money, an amount held as whole hundredths: built from doubles or text, with arithmetic,
 * comparison and text output. Also checks the compare and RoundUp helpers for doubles. Rounding is
 * one switch for the whole program, so tests that turn it off do so through RoundingOff and get it
 * back on when they finish.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zepgen/Money.h"

using ZEP::Money;
using ZEP::String;

namespace {

// Turns rounding off for the life of the object and back on afterwards.
struct RoundingOff {
    RoundingOff() { Money::TurnOffRounding(true); }
    ~RoundingOff() { Money::TurnOffRounding(false); }
};

TEST(Money, FromDouble)
{
    struct Case {
        double amount;
        int64_t rounded;
        int64_t cut;
    };
    // With rounding on, halves go away from zero: 0.125 gives 13, -0.125 gives -13, and 1.005
    // gives 100 because the double lies just below 1.005. With rounding off, digits past
    // hundredths are cut toward zero, so 99.999 gives 9999 and -0.005 gives 0.
    Case const cases[] = {
        {0.125, 13, 12},   {-0.125, -13, -12}, {0.0, 0, 0},     {12.345, 1235, 1234},
        {1.005, 100, 100}, {-0.004, 0, 0},     {-0.005, -1, 0}, {99.999, 10000, 9999},
    };
    for (auto const& c : cases)
        EXPECT_EQ(Money(c.amount).Hundredths(), c.rounded) << c.amount;
    RoundingOff off;
    for (auto const& c : cases)
        EXPECT_EQ(Money(c.amount).Hundredths(), c.cut) << c.amount;
}

TEST(Money, FromText)
{
    // Text is taken to hundredths with the same rounding. A leading blank is accepted, and text
    // that isn't a number gives zero.
    EXPECT_EQ(Money(String(u"12.345")).Hundredths(), 1235);
    EXPECT_EQ(Money(String(u" -3.5")).Hundredths(), -350);
    EXPECT_EQ(Money(String(u"abc")), ZEP::ZEROMONEY);
    Money m;
    String(u"7.01") >> m;
    EXPECT_EQ(m.Hundredths(), 701);
}

TEST(Money, AmountsBeyondRangeAreHeldAtItsEnds)
{
    // Amounts past the range stay at its largest or smallest value, so 1e300 and 1e301 compare
    // equal; NaN becomes zero.
    EXPECT_GT(Money(1e300), Money(1e15));
    EXPECT_EQ(Money(1e300), Money(1e301));
    EXPECT_LT(Money(-1e300), Money(-1e15));
    EXPECT_EQ(Money(std::numeric_limits<double>::quiet_NaN()), ZEP::ZEROMONEY);
}

TEST(Money, Arithmetic)
{
    // Each result is rounded to hundredths. 1.00 / 3 gives 33 and 2.00 / 3 gives 67, and 1.20
    // times 3 is 3.60, which divided by 4 is 0.90.
    Money const ten(10.00), one(1.00);
    EXPECT_EQ((ten * 0.5).Hundredths(), 500);
    EXPECT_EQ((one / 3).Hundredths(), 33);
    EXPECT_EQ((Money(2.0) / 3).Hundredths(), 67);
    EXPECT_EQ((ten + one).Hundredths(), 1100);
    EXPECT_EQ((one - ten).Hundredths(), -900);
    EXPECT_EQ((-one).Hundredths(), -100);
    Money m(1.0);
    m += Money(0.25);
    m -= Money(0.05);
    m *= 3;
    EXPECT_EQ(m.Hundredths(), 360);
    m /= 4;
    EXPECT_EQ(m.Hundredths(), 90);
    // Money divided by Money gives a plain double ratio.
    EXPECT_DOUBLE_EQ(Money(3.0) / Money(1.5), 2.0);
    {
        RoundingOff off;
        EXPECT_EQ((Money(2.0) / 3).Hundredths(), 66);
    }
    EXPECT_TRUE(one < ten && ten > one && one <= one && one >= one && one == Money(1.0) && one != ten);
}

TEST(Money, ToText)
{
    std::pair<double, char16_t const*> const cases[] = {
        {12.34, u"12.34"}, {-0.05, u"-0.05"}, {-1.05, u"-1.05"},
        {0.07, u"0.07"},   {0.0, u"0.00"},    {-123.4, u"-123.40"},
    };
    // Two decimals are always shown, and a negative amount under one keeps its sign.
    for (auto const& c : cases) {
        String s;
        s << Money(c.first);
        EXPECT_EQ(s, c.second) << c.first;
    }
    // Pending width settings apply to the whole part.
    String s;
    s << ZEP::width(4) << Money(12.34);
    EXPECT_EQ(s, u"  12.34");
}

TEST(Numbers, Compare)
{
    // compare allows for rounding error, so 0.1 + 0.2 equals 0.3. A difference of about 4e-16 at
    // 1.0 still counts.
    EXPECT_EQ(ZEP::compare(0.1 + 0.2, 0.3), 0);
    EXPECT_EQ(ZEP::compare(1.0, 1.001), -1);
    EXPECT_EQ(ZEP::compare(1.001, 1.0), 1);
    EXPECT_EQ(ZEP::compare(1.0, 1.0 + 4e-16), -1);
}

TEST(Numbers, RoundUp)
{
    struct Case {
        double value;
        int places;
        double expected;
    };
    // Places of zero or below act as one place, as both 2.36 cases show, and -1.25 goes to -1.2,
    // toward positive.
    Case const cases[] = {
        {2.345, 2, 2.35}, {2.36, 0, 2.4}, {2.36, -3, 2.4}, {-1.25, 1, -1.2}, {1.234, 3, 1.234}, {7.0, 1, 7.0},
    };
    for (auto const& c : cases)
        EXPECT_DOUBLE_EQ(ZEP::RoundUp(c.value, c.places), c.expected) << c.value << " at " << c.places;
}

} // namespace
