/*
 * Tests ZEP::String in both directions. Manipulators streamed ahead of a value control how
 * integers, hex and doubles are written, and operator>> reads numbers back out of a text. Further
 * tests cover searching and ordering, the sharing of copies until one is written, and conversion
 * to and from UTF-8. Each test compares against UTF-16 literals, so the expected strings show the
 * exact padding, sign placement and replacement characters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "zepgen/String.h"

using ZEP::String;

namespace {

TEST(StringFormat, IntegersHonourWidthAndLeadZero)
{
    String s;
    // With width 4 and lead zero, -5 is padded with zeros ahead of the sign, giving 00-5 rather
    // than -005.
    s << ZEP::width(4) << ZEP::leadzero << -5;
    EXPECT_EQ(s, u"00-5");

    // Lead zero is consumed only by padding, so it waits for the next padded number.
    String t;
    // The 7 has no width, so nothing is padded and the lead zero stays pending until 5 with width
    // 3, which becomes 005.
    t << ZEP::leadzero << 7 << u"|" << ZEP::width(3) << 5;
    EXPECT_EQ(t, u"7|005");
}

TEST(StringFormat, UnsignedHex)
{
    String s;
    // 255 prints as 0xff, four characters; the lead zeros pad it to six and go before the prefix.
    s << ZEP::hex(6) << ZEP::leadzero << 255u;
    EXPECT_EQ(s, u"000xff");
    String z;
    // Without lead zero, zero prints as a lone 0 with no prefix, padded with a space to width 2.
    z << ZEP::hex(2) << 0u;
    EXPECT_EQ(z, u" 0");
}

TEST(StringFormat, Doubles)
{
    struct Case {
        std::vector<String::FormatManipulationData> settings;
        bool trunc;
        double value;
        char16_t const* expected;
    };
    // With no settings each value fills eight characters, padded on the right. trunczero drops
    // trailing zeros, so 100.0 with 15 decimals shows as 100.
    std::vector<Case> const cases = {
        {{}, false, 2.5, u"2.5     "},
        {{}, false, 2.0, u"2       "},
        {{}, false, 3.14159, u"3.14159 "},
        {{ZEP::whole(3), ZEP::dec(2)}, false, 45.678, u" 45.678"},
        {{ZEP::whole(1), ZEP::dec(15)}, true, 100.0, u"100"},
        {{ZEP::whole(1), ZEP::dec(15)}, true, 0.1, u"0.1"},
    };
    for (auto const& c : cases) {
        String s;
        for (auto const& setting : c.settings)
            s << setting;
        if (c.trunc)
            s << ZEP::trunczero;
        s << c.value;
        EXPECT_EQ(s, c.expected) << c.value;
    }
}

TEST(StringRead, Signed32BitReading)
{
    struct Case {
        char16_t const* text;
        int asInt;
        unsigned asUnsigned;
    };
    // Each of the three reads yields the value of the whole text, so extraction does not move past
    // what it read. Bad or empty text gives 0, and out-of-range text clamps to the 32-bit signed
    // limits. The unsigned reads take that 32-bit result's bits, so -1 gives 4294967295, even into
    // unsigned long.
    Case const cases[] = {
        {u"", 0, 0},
        {u"  42x", 42, 42},
        {u"-1", -1, 4294967295u},
        {u"+7", 7, 7},
        {u"99999999999", INT32_MAX, 2147483647u},
        {u"-99999999999", INT32_MIN, 2147483648u},
        {u"abc", 0, 0},
    };
    for (auto const& c : cases) {
        // The sentinels show that bad input writes 0 rather than leaving the variable untouched.
        int i = -99;
        unsigned u = 99;
        unsigned long ul = 99;
        String(c.text) >> i >> u >> ul;
        EXPECT_EQ(i, c.asInt) << String(c.text);
        EXPECT_EQ(u, c.asUnsigned) << String(c.text);
        EXPECT_EQ(ul, c.asUnsigned) << String(c.text);
    }
}

TEST(StringQuery, FindAndOrder)
{
    String abc(u"abc");
    // An empty needle matches at any start inside the text; start 4 is past the end of "abc", so
    // the result is -1.
    EXPECT_EQ(abc.Find(u"", 2), 2);
    EXPECT_EQ(abc.Find(u"", 4), -1);
    EXPECT_EQ(abc.Find(u"bc"), 1);
    EXPECT_EQ(String(u"abcabc").FindLast(u"bc"), 4);
    EXPECT_EQ(String(u"abcabc").FindLast(u"xy"), -1);
    // Ordering is by code unit, so 'B' sorts before 'a', and a prefix sorts before the longer
    // string.
    EXPECT_TRUE(String(u"B") < String(u"a"));
    EXPECT_TRUE(String(u"a") < String(u"ab"));
    EXPECT_EQ(String(u"ABC").CompareNoCase(u"abc"), 0);
}

TEST(StringCopyOnWrite, WriteThroughIndexDetaches)
{
    String a(u"hello");
    String b(a);
    // A copy shares its implementation until one of the two is written.
    EXPECT_EQ(a.GetImp(), b.GetImp());
    b[0] = u'j';
    EXPECT_EQ(a, u"hello");
    EXPECT_EQ(b, u"jello");
}

TEST(StringUTF8, GlueRoundTripsAndStopsOnBadInput)
{
    // Four code points go in; the last lies beyond 16 bits and takes two UTF-16 units, giving a
    // length of 5.
    String s(L"a\u00e9\u20ac\U0001F600");
    EXPECT_EQ(s.Len(), 5u);
    EXPECT_EQ(ZEP::ToStdUTF8(s), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(ZEP::FromStdUTF8(ZEP::ToStdUTF8(s)), s);
    // A sequence cut at the end of the input.
    EXPECT_EQ(ZEP::FromStdUTF8("ab\xE2\x82"), u"ab\xFFFD");
    // A lone lead byte becomes one replacement character. A bad byte inside the text is replaced
    // and decoding resumes, so the y survives.
    EXPECT_EQ(ZEP::FromStdUTF8("\xF0"), u"\xFFFD");
    EXPECT_EQ(ZEP::FromStdUTF8("x\xFFy"), u"x\xFFFDy");
}

} // namespace
