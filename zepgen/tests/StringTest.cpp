/*
 * Tests String, a UTF-16 text whose StringImp body is shared and copied on write. The checks cover
 * formatting with <<, reading numbers with >>, searching, comparing, case changes, trimming,
 * capacity growth and UTF-8 conversion. Settings such as width, leadzero, hex, whole, dec and
 * trunczero are written into the string and consumed by the next value that uses them, so most
 * cases write a sequence and compare the whole result. Copy-on-write tests read GetImp to see
 * whether two strings share a body, and what its count, capacity and step are. Thread tests write
 * separate copies of one string concurrently, and a death test checks a truncation assertion.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/AllocationCounter.h"
#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"

using ZEP::String;
using ZEP::StringImp;

namespace {

// ---- Formatting ----

TEST(StringFormat, Integers)
{
    // Each case writes its settings in order, then leadzero if asked, then the value.
    struct Case {
        std::vector<String::FormatManipulationData> settings;
        bool leadZero;
        long long value;
        char16_t const* expected;
    };
    // With lead zero, width 4 puts the zeros before the sign, so -5 becomes 00-5; width 2 never
    // cuts 123.
    std::vector<Case> const cases = {
        {{ZEP::width(4)}, true, -5, u"00-5"},     {{ZEP::width(4)}, false, -5, u"  -5"},
        {{ZEP::width(2)}, true, 123, u"123"},     {{}, false, -2147483648LL, u"-2147483648"},
        {{}, false, 9000000000LL, u"9000000000"},
    };
    for (auto const& c : cases) {
        String s;
        for (auto const& setting : c.settings)
            s << setting;
        if (c.leadZero)
            s << ZEP::leadzero;
        s << c.value;
        EXPECT_EQ(s, c.expected) << c.value;
    }
}

TEST(StringFormat, SettingsAreConsumedOnlyByTheValuesThatUseThem)
{
    struct Case {
        std::function<void(String&)> write;
        char16_t const* expected;
    };
    // In the hex cases, hex(6) with leadzero zero-fills in front of the prefix, hex(2) prints 0 as
    // ' 0' with no prefix, and the 16u after a hex value comes out in decimal, so hex applies to
    // one value only.
    std::vector<Case> const cases = {
        // Lead zero stays pending across a number that needs no padding.
        {[](String& s) { s << ZEP::leadzero << 7 << u"|" << ZEP::width(3) << 5; }, u"7|005"},
        // Width is cleared by the number it pads.
        {[](String& s) { s << ZEP::width(3) << 1 << 2; }, u"  12"},
        // Hex uses its own width, leaving the minimum width pending for the next integer.
        {[](String& s) { s << ZEP::width(4) << ZEP::hex(1) << 255u << 7; }, u"0xff   7"},
        {[](String& s) { s << ZEP::hex(6) << ZEP::leadzero << 255u; }, u"000xff"},
        {[](String& s) { s << ZEP::hex(2) << 0u; }, u" 0"},
        {[](String& s) { s << ZEP::hex(1) << 4294967295u << u"," << 16u; }, u"0xffffffff,16"},
        {[](String& s) { s << ZEP::width(5) << 255u; }, u"  255"},
        {[](String& s) { s << ZEP::hex(4) << static_cast<unsigned long>(171); }, u"0xab"},
        // A double neither uses nor clears width or lead zero.
        {[](String& s) { s << ZEP::whole(3) << ZEP::trunczero << 1.5 << 5; }, u"  1.5  5"},
        {[](String& s) { s << ZEP::leadzero << ZEP::trunczero << 2.0 << ZEP::width(2) << 3; }, u"203"},
        // Left justify is consumed by a double and changes nothing.
        {[](String& s) { s << ZEP::left << ZEP::trunczero << 2.5; }, u"2.5"},
    };
    // The index is printed on failure because the lambdas cannot be.
    for (size_t i = 0; i < cases.size(); ++i) {
        String s;
        cases[i].write(s);
        EXPECT_EQ(s, cases[i].expected) << "case " << i;
    }
}

TEST(StringFormat, Doubles)
{
    struct Case {
        std::vector<String::FormatManipulationData> settings;
        bool trunc;
        double value;
        char16_t const* expected;
    };
    // With no settings a double is padded with trailing blanks to eight places: 2.5 gets five,
    // 3.14159 gets one, and -2.5 gets five more after its four. With whole(1) and dec(1), 12345
    // switches to the exponent form 1.2e+04.
    std::vector<Case> const cases = {
        {{}, false, 2.5, u"2.5     "},
        {{}, false, 2.0, u"2       "},
        {{}, false, 3.14159, u"3.14159 "},
        {{}, false, -2.5, u"-2.5     "},
        {{ZEP::whole(3), ZEP::dec(2)}, false, 45.678, u" 45.678"},
        // Without a point, the trailing blanks count towards the whole places.
        {{ZEP::whole(3), ZEP::dec(2)}, false, 5.0, u"5   "},
        {{ZEP::whole(3), ZEP::dec(2)}, true, 5.0, u"  5"},
        {{ZEP::whole(1), ZEP::dec(15)}, true, 100.0, u"100"},
        {{ZEP::whole(1), ZEP::dec(15)}, true, 0.1, u"0.1"},
        {{ZEP::whole(1), ZEP::dec(1)}, true, 12345.0, u"1.2e+04"},
        {{ZEP::dec(0)}, true, 7.25, u"7"},
        {{ZEP::whole(3), ZEP::dec(-3)}, true, 0.5, u"  0.5"},
    };
    for (auto const& c : cases) {
        String s;
        for (auto const& setting : c.settings)
            s << setting;
        if (c.trunc)
            s << ZEP::trunczero;
        s << c.value;
        EXPECT_EQ(s, c.expected) << c.value;
        // Every setting went back to its initial value.
        String again(s);
        again.SetEmpty();
        again << 2.5;
        EXPECT_EQ(again, u"2.5     ");
    }
}

TEST(StringFormat, DoublesMatchTheCLibraryGeneralForm)
{
    // The values include signed zero and extreme exponents, and precision 700 exceeds any double's
    // digits; the 2000-char buffer holds the longest %.*g result.
    double const values[] = {0.0, -0.0, 1.0 / 3, 123456789.0, 1e-300, 6.02e23, -2.5e-5, 1e300};
    int const precisions[] = {1, 6, 17, 700};
    for (double v : values) {
        for (int p : precisions) {
            String s;
            // whole(1) with dec(p - 1) and trunczero must equal %.*g at p significant digits.
            s << ZEP::whole(1) << ZEP::dec(p - 1) << ZEP::trunczero << v;
            std::vector<char> expected(2000);
            std::snprintf(expected.data(), expected.size(), "%.*g", p, v);
            std::string text = ZEP::ToStdUTF8(s);
            // At whole places 1 no blank goes in front.
            EXPECT_EQ(text, expected.data()) << v << " at " << p;
        }
    }
}

TEST(StringFormat, TextsCharactersAndManipulators)
{
    String s;
    // char16_t and wchar_t texts and characters, and other Strings, all append; tab writes \t, and
    // newline writes \r\n.
    s << u"a" << L"\u00e9" << String(u"b") << u'c' << L'd' << ZEP::tab << ZEP::newline;
    EXPECT_EQ(s, u"a\u00e9bcd\t\r\n");
    // A wide character above U+FFFF is stored as a surrogate pair of two units.
    String w(L"\U0001F600");
    EXPECT_EQ(w.Len(), 2u);
    EXPECT_EQ(w[0], 0xD83D);
    EXPECT_EQ(w[1], 0xDE00);
}

// Runs write at a moment when the local date does not change around it.
String WriteNow(String& (*manip)(String&), std::tm& at)
{
    // The loop retries until time gave the same second before and after writing; localtime_r of
    // that second then yields the fields the manipulator must have used.
    for (;;) {
        std::time_t before = std::time(nullptr);
        String s;
        s << manip;
        std::time_t after = std::time(nullptr);
        if (before == after) {
            localtime_r(&before, &at);
            return s;
        }
    }
}

TEST(StringFormat, LocalDateAndTime)
{
    struct Case {
        String& (*manip)(String&);
        std::function<std::string(std::tm const&)> expected;
    };
    // Pads to two digits with a leading zero: 7 gives "07".
    auto two = [](int n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    std::vector<Case> const cases = {
        {ZEP::YMDdate,
         [&](std::tm const& t) {
             // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
             return std::to_string(t.tm_year + 1900) + "/" + two(t.tm_mon + 1) + "/" + two(t.tm_mday);
         }},
        {ZEP::DMYdate,
         [&](std::tm const& t) {
             return two(t.tm_mday) + "/" + two(t.tm_mon + 1) + "/" + std::to_string(t.tm_year + 1900);
         }},
        {ZEP::MDYdate,
         [&](std::tm const& t) {
             return two(t.tm_mon + 1) + "/" + two(t.tm_mday) + "/" + std::to_string(t.tm_year + 1900);
         }},
        {ZEP::HMtime, [&](std::tm const& t) { return two(t.tm_hour) + ":" + two(t.tm_min); }},
        {ZEP::HMStime,
         [&](std::tm const& t) { return two(t.tm_hour) + ":" + two(t.tm_min) + ":" + two(t.tm_sec); }},
    };
    for (auto const& c : cases) {
        std::tm at{};
        String s = WriteNow(c.manip, at);
        EXPECT_EQ(ZEP::ToStdUTF8(s), c.expected(at));
    }
}

TEST(StringFormat, TwoDigitDateFieldLeavesLeadZeroPending)
{
    // The seconds are the last field: padded (below 10) they consume lead zero.
    std::tm at{};
    String s = WriteNow(ZEP::HMStime, at);
    s << u"|" << ZEP::width(3) << 5;
    // At 12 seconds the text ends in |005, because lead zero is still pending; at 7 seconds it
    // ends in |  5.
    EXPECT_EQ(s.Right(4), at.tm_sec >= 10 ? u"|005" : u"|  5") << at.tm_sec;
}

// ---- Reading ----

TEST(StringRead, Signed32BitReading)
{
    // Chained >> reads give all four targets the same value, so reading does not consume the text.
    // Results clamp to the 32-bit signed range even for long, and the unsigned targets take that
    // value's bits: -1 gives 4294967295.
    struct Case {
        char16_t const* text;
        int asInt;
        unsigned asUnsigned;
    };
    Case const cases[] = {
        {u"", 0, 0},
        {u" \t 42x", 42, 42},
        {u"-1", -1, 4294967295u},
        {u"+7", 7, 7},
        {u"2147483648", INT32_MAX, 2147483647u},
        {u"99999999999999999999999", INT32_MAX, 2147483647u},
        {u"-99999999999", INT32_MIN, 2147483648u},
        {u"abc", 0, 0},
        {u"- 5", 0, 0},
    };
    for (auto const& c : cases) {
        // The starting values are not 0, so the cases expecting 0 show that the target was
        // written.
        int i = -99;
        unsigned u = 99;
        long l = 99;
        unsigned long ul = 99;
        String(c.text) >> i >> u >> l >> ul;
        EXPECT_EQ(i, c.asInt) << String(c.text);
        EXPECT_EQ(u, c.asUnsigned) << String(c.text);
        EXPECT_EQ(l, c.asInt) << String(c.text);
        EXPECT_EQ(ul, c.asUnsigned) << String(c.text);
    }
}

TEST(StringRead, Doubles)
{
    struct Case {
        char16_t const* text;
        double value;
    };
    // Reading stops at the first character that cannot continue a decimal number: "12,5" gives 12
    // and "1e" gives 1. "inf" and "0x10" give 0, and "1e999" overflows to HUGE_VAL.
    Case const cases[] = {
        {u"", 0.0},    {u"  3.5e2x", 350.0}, {u"-0.25", -0.25}, {u"+.5", 0.5}, {u"abc", 0.0},
        {u".", 0.0},   {u"1e", 1.0},         {u"2E-1", 0.2},    {u"7.", 7.0},  {u"0x10", 0.0},
        {u"inf", 0.0}, {u"1e999", HUGE_VAL}, {u"12,5", 12.0},
    };
    for (auto const& c : cases) {
        double d = -1;
        String(c.text) >> d;
        EXPECT_EQ(d, c.value) << String(c.text);
    }
}

// ---- Queries ----

TEST(StringQuery, Find)
{
    struct Case {
        char16_t const* text;
        char16_t const* sub;
        size_t start;
        int found;
    };
    // An empty pattern is found at any start up to the length, 3 here, and gives -1 beyond it. In
    // the first long text, five "<p>" take 15 places and three letters follow, so "</p>" is at 18.
    Case const cases[] = {
        {u"abc", u"", 2, 2},
        {u"abc", u"", 3, 3},
        {u"abc", u"", 4, -1},
        {u"abc", u"bc", 0, 1},
        {u"abc", u"bc", 2, -1},
        {u"abc", u"abcd", 0, -1},
        {u"abcabc", u"bc", 2, 4},
        {u"abc", u"B", 0, -1},
        {u"", u"", 0, 0},
        // Long texts: places in and across blocks of eight, near misses, the very end, marks.
        {u"<p><p><p><p><p>\u00c6r\u00f8</p>", u"</p>", 0, 18},
        {u"aaaaaaaaaaaaaaaaab", u"ab", 0, 16},
        {u"aaaaaaaaaaaaaaaaab", u"ab", 17, -1},
        {u"xxxxxxx\u041e\u0444\u0435\u043b\u0438\u044f", u"\u0444\u0435", 0, 8},
        {u"xxxxxxxxxxxxxxxx.htm", u".htm", 0, 16},
        {u".htm.ht.htm.ht.htm", u".htm", 1, 7},
        {u"0123456789abcdef0123456789abcdef", u"f0", 15, 15},
        {u"0123456789abcdef0123456789abcdef", u"f0", 16, -1},
        {u"\u0430\u0431\u0430\u0431\u0430\u0431\u0430\u0431\u0430\u0431", u"\u0431\u0430\u0431", 4, 5},
    };
    for (auto const& c : cases) {
        String const text(c.text);
        // The char16_t pointer and String overloads must agree.
        EXPECT_EQ(text.Find(c.sub, c.start), c.found) << text << " / " << String(c.sub);
        EXPECT_EQ(text.Find(String(c.sub), c.start), c.found) << text << " / " << String(c.sub);
    }
}

TEST(StringQuery, FindLast)
{
    struct Case {
        char16_t const* text;
        char16_t const* sub;
        int found;
    };
    // FindLast returns the rightmost start, overlaps included: "aa" in "aaa" gives 1. For an empty
    // pattern it gives 2 on "abc" and 0 on "".
    Case const cases[] = {
        {u"abcabc", u"bc", 4}, {u"abcabc", u"xy", -1}, {u"aaa", u"aa", 1},
        {u"abc", u"", 2},      {u"", u"", 0},          {u"abc", u"abc", 0},
    };
    for (auto const& c : cases)
        EXPECT_EQ(String(c.text).FindLast(c.sub), c.found) << String(c.text) << " / " << String(c.sub);
}

TEST(StringQuery, Substrings)
{
    // Left and Mid clamp counts past the end, and indexing at the length reads the terminating 0.
    String abc(u"abc");
    EXPECT_EQ(abc.Left(10), u"abc");
    EXPECT_EQ(abc.Left(2), u"ab");
    EXPECT_EQ(abc.Mid(1, 0), u"");
    EXPECT_EQ(abc.Mid(3), u"");
    EXPECT_EQ(abc.Mid(1), u"bc");
    EXPECT_EQ(abc.Mid(1, 5), u"bc");
    EXPECT_EQ(abc.Right(2), u"bc");
    EXPECT_EQ(abc.Right(0), u"");
    EXPECT_EQ(abc[3], 0);
}

TEST(StringQuery, OrdinalOrder)
{
    struct Case {
        char16_t const* a;
        char16_t const* b;
        int order;
    };
    // The order goes by code unit value: uppercase before lowercase, a prefix before longer text,
    // 0xE000 after 0xD800, and 0xFFFF after 'z'.
    Case const cases[] = {
        {u"a", u"ab", -1}, {u"B", u"a", -1},          {u"abc", u"abc", 0},
        {u"", u"a", -1},   {u"\xE000", u"\xD800", 1}, {u"\xFFFF", u"z", 1},
    };
    for (auto const& c : cases) {
        String a(c.a), b(c.b);
        EXPECT_EQ(a.Compare(b), c.order);
        EXPECT_EQ(b.Compare(a), -c.order);
        EXPECT_EQ(a < b, c.order < 0);
        EXPECT_EQ(a <= b, c.order <= 0);
        EXPECT_EQ(a > b, c.order > 0);
        EXPECT_EQ(a >= b, c.order >= 0);
        EXPECT_EQ(a == b, c.order == 0);
        EXPECT_EQ(a != b, c.order != 0);
        // Text on either side compares by content, never by address.
        EXPECT_EQ(a < c.b, c.order < 0);
        EXPECT_EQ(c.a < b, c.order < 0);
        EXPECT_EQ(c.a == b, c.order == 0);
        EXPECT_EQ(a == c.b, c.order == 0);
    }
}

TEST(StringQuery, CompareNoCaseFoldsOnlyAsciiLetters)
{
    EXPECT_EQ(String(u"ABC").CompareNoCase(u"abc"), 0);
    EXPECT_EQ(String(u"ABC").CompareNoCase(String(u"abC")), 0);
    EXPECT_LT(String(u"abc").CompareNoCase(u"ABD"), 0);
    EXPECT_GT(String(u"ab").CompareNoCase(u"A"), 0);
    EXPECT_NE(String(u"\u00C4").CompareNoCase(u"\u00E4"), 0);
    // '[' lies between 'Z' and 'a': folding to lower case decides the order.
    EXPECT_GT(String(u"Z").CompareNoCase(u"["), 0);
}

// ---- Changes ----

TEST(StringChange, CaseChangesOnlyAsciiLetters)
{
    // AsLower and AsUpper return new strings and leave s unchanged, while MakeUpper and MakeLower
    // change s itself; only a to z and A to Z change case.
    String s(u"Ab\u00C4\u00E4z[");
    EXPECT_EQ(s.AsLower(), u"ab\u00C4\u00E4z[");
    EXPECT_EQ(s.AsUpper(), u"AB\u00C4\u00E4Z[");
    EXPECT_EQ(s, u"Ab\u00C4\u00E4z[");
    s.MakeUpper();
    EXPECT_EQ(s, u"AB\u00C4\u00E4Z[");
    s.MakeLower();
    EXPECT_EQ(s, u"ab\u00C4\u00E4z[");
}

TEST(StringChange, CaseChangeGivesANewBody)
{
    String s(u"x");
    // Step 7 and a pending width 5 are set first, yet after MakeUpper the 1 is not padded and the
    // body's step reads 80.
    s.SetBufferIncrementSize(7);
    s << ZEP::width(5);
    s.MakeUpper();
    s << 1;
    EXPECT_EQ(s, u"X1");
    EXPECT_EQ(s.GetImp()->BufferIncrementSize(), 80u);
}

TEST(StringChange, Trimming)
{
    struct Case {
        char16_t const* text;
        char16_t const* left;
        char16_t const* right;
        char16_t const* all;
    };
    // Only space, \t, \r, \n, \v and \f are trimmed; U+0100 and U+00A0 stay. TrimAll returns the
    // result for direct comparison.
    Case const cases[] = {
        {u" \t\r\n\v\fa b \r\n", u"a b \r\n", u" \t\r\n\v\fa b", u"a b"},
        {u"\u0100x\u0100", u"\u0100x\u0100", u"\u0100x\u0100", u"\u0100x\u0100"},
        {u"\u00A0a\u00A0", u"\u00A0a\u00A0", u"\u00A0a\u00A0", u"\u00A0a\u00A0"},
        {u"   ", u"", u"", u""},
        {u"", u"", u"", u""},
    };
    for (auto const& c : cases) {
        String l(c.text), r(c.text), a(c.text);
        l.TrimLeft();
        r.TrimRight();
        EXPECT_EQ(l, c.left);
        EXPECT_EQ(r, c.right);
        EXPECT_EQ(a.TrimAll(), c.all);
        EXPECT_EQ(String(c.text), c.text);
    }
}

// A body cut at or past its capacity would write its NUL outside the buffer: the program stops.
TEST(StringDeathTest, BodyTruncatedPastItsCapacityStops)
{
    // The threadsafe style runs the death test in a newly started copy of the test program, since
    // this file also starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    String s(u"hello");
    // Detach gives s a body of its own, so that Truncate at its full capacity must stop the
    // program with an assertion naming "n < capacity".
    s.Detach();
    StringImp* body = s.GetImp();
    EXPECT_DEATH(body->Truncate(body->CurrCapacity()), "n < capacity");
}

TEST(StringChange, TruncateAndSetEmpty)
{
    String s(u"hello");
    // Truncating past the length leaves the text as it is.
    s.Truncate(10);
    EXPECT_EQ(s, u"hello");
    s.Truncate(2);
    EXPECT_EQ(s, u"he");
    s.SetEmpty();
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s[0], 0);
}

TEST(StringChange, SelfAssignmentAndSelfAppend)
{
    String s(u"abc");
    String& same = s;
    s = same;
    EXPECT_EQ(s, u"abc");
    s += same;
    EXPECT_EQ(s, u"abcabc");
    // Appending to itself across a buffer growth.
    String big(std::u16string(50, u'x').c_str());
    big << big;
    EXPECT_EQ(big.Len(), 100u);
    EXPECT_EQ(big, std::u16string(100, u'x').c_str());
    // big and shared share one body, so += must copy it before writing; shared stays at 100 while
    // big grows to 200.
    String shared(big);
    big += shared;
    EXPECT_EQ(big.Len(), 200u);
    EXPECT_EQ(shared.Len(), 100u);
}

TEST(StringChange, Concatenation)
{
    String a(u"ab");
    EXPECT_EQ(a + String(u"cd"), u"abcd");
    EXPECT_EQ(a + u"cd", u"abcd");
    EXPECT_EQ(u"cd" + a, u"cdab");
    EXPECT_EQ(a, u"ab");
}

// ---- Capacity and copy on write ----

TEST(StringCapacity, Rules)
{
    struct Case {
        size_t length;
        size_t step;
        size_t capacity;
    };
    // In every case the capacity is the length plus one for the terminator, whatever the step: 79
    // at step 80 gives 80, and 300 at step 260 gives 301.
    Case const cases[] = {
        {0, 80, 1}, {79, 80, 80}, {80, 80, 81}, {0, 260, 1}, {300, 260, 301}, {5, 1, 6},
    };
    for (auto const& c : cases) {
        std::u16string text(c.length, u'q');
        String s(text.c_str(), c.step);
        EXPECT_EQ(s.GetImp()->CurrCapacity(), c.capacity) << c.length << "/" << c.step;
        // A bare body with its own buffer, and a copy of it, follow the same rules.
        StringImp bare(text.c_str(), c.length + 1, c.step);
        StringImp copy(bare);
        for (StringImp const* body : {&bare, &copy}) {
            EXPECT_EQ(body->CurrCapacity(), c.capacity) << c.length << "/" << c.step;
            EXPECT_EQ(std::u16string(body->GetBuf()), text);
            EXPECT_EQ(body->RefCount(), 1);
        }
    }
    EXPECT_EQ(String().GetImp()->CurrCapacity(), 1u);
    EXPECT_EQ(ZEP::GetEmptyString().GetImp()->CurrCapacity(), 1u);
    StringImp empty;
    EXPECT_EQ(empty.CurrCapacity(), 1u);
    // A short text in any language holds what it needs, and its body with it about as much as a
    // standard string would.
    for (char16_t const* text :
         {u"Zo\u00eb", u"Ren\u00e9e", u"J\u00fcrgen", u"Niccol\u00f2", u"Mar\u00eda", u"Anne de Vries"}) {
        // CountAllocatedBytes adds the bytes allocated while it is in scope to bytes. The limit is
        // the String, the StringImp and two bytes for each unit plus the terminator.
        std::atomic<long> bytes{0};
        String* made;
        {
            testsupport::CountAllocatedBytes count(bytes);
            made = new String(text);
        }
        size_t const length = std::char_traits<char16_t>::length(text);
        EXPECT_EQ(made->GetImp()->CurrCapacity(), length + 1);
        EXPECT_LE(bytes.load(), static_cast<long>(sizeof(String) + sizeof(StringImp) + 2 * (length + 1)));
        delete made;
    }
    // A default StringImp is empty, has a NUL buffer and is not marked CopyOnWrite, unlike a
    // copied body.
    EXPECT_EQ(empty.Len(), 0u);
    EXPECT_EQ(empty.GetBuf()[0], u'\0');
    EXPECT_FALSE(empty.CopyOnWrite());
}

TEST(StringCapacity, GrowsByTheStepAndNeverShrinks)
{
    String s;
    // At step 10, 79 units give capacity 81, and one more unit still fits. Twenty-five more make
    // 105 units that need 106, and the capacity lands at 111, which SetEmpty keeps.
    s.SetBufferIncrementSize(10);
    s << std::u16string(79, u'a').c_str();
    EXPECT_EQ(s.GetImp()->CurrCapacity(), 81u);
    s << u"b";
    EXPECT_EQ(s.GetImp()->CurrCapacity(), 81u);
    s << std::u16string(25, u'c').c_str();
    EXPECT_EQ(s.GetImp()->CurrCapacity(), 111u);
    s.SetEmpty();
    EXPECT_EQ(s.GetImp()->CurrCapacity(), 111u);
}

TEST(StringCapacity, LongRunsOfAppendsGrowTheBufferGeometrically)
{
    // Whatever the step, a million appends move the text a few hundred times (not a million), and a step
    // larger than half the buffer is still taken whole.
    for (size_t step : {size_t(1), size_t(80), size_t(300000)}) {
        String s;
        s.SetBufferIncrementSize(step);
        // moves counts each capacity change, and smallestStep is the smallest growth seen.
        size_t moves = 0, capacity = s.GetImp()->CurrCapacity(), smallestStep = SIZE_MAX;
        for (int i = 0; i < 1000000; ++i) {
            s << u"x";
            if (s.GetImp()->CurrCapacity() != capacity) {
                ++moves;
                smallestStep = std::min(smallestStep, s.GetImp()->CurrCapacity() - capacity);
                capacity = s.GetImp()->CurrCapacity();
            }
            if (moves == 200)
                break; // quadratic: no need to wait for it
        }
        // Fewer than 200 moves in a million appends, and no growth smaller than the step, so even
        // a step of 300000 is taken whole.
        EXPECT_LT(moves, 200u) << step;
        EXPECT_GE(smallestStep, step) << step;
    }
}

TEST(StringCopyOnWrite, CopiesShareUntilAWrite)
{
    String a(u"hello");
    String b(a);
    // The copy shares a's body with count 2; writing through b[0] gives b its own body and drops
    // a's count to 1.
    EXPECT_EQ(a.GetImp(), b.GetImp());
    EXPECT_EQ(a.GetImp()->RefCount(), 2);
    b[0] = u'j';
    EXPECT_NE(a.GetImp(), b.GetImp());
    EXPECT_EQ(a, u"hello");
    EXPECT_EQ(b, u"jello");
    EXPECT_EQ(a.GetImp()->RefCount(), 1);

    String c;
    // Assignment shares the body too, and the append makes c copy it first.
    c = a;
    c << u"!";
    EXPECT_EQ(a, u"hello");
    EXPECT_EQ(c, u"hello!");
}

TEST(StringCopyOnWrite, DetachedCopyKeepsStepCapacityAndSettings)
{
    String a(u"x");
    a.SetBufferIncrementSize(33);
    a << std::u16string(100, u'y').c_str();
    a << ZEP::width(4);
    String b(a);
    // The detached copy keeps step 33 and the pending width 4, so 7 is padded to "   7".
    b << 7;
    EXPECT_EQ(b.Right(4), u"   7");
    EXPECT_EQ(b.GetImp()->BufferIncrementSize(), 33u);
    // The original keeps its pending width: the copy's write did not touch it.
    a << 8;
    EXPECT_EQ(a.Right(4), u"   8");

    // A bare copy of the body takes the same over, with a buffer of its own.
    a << ZEP::hex(3) << ZEP::leadzero;
    // A bare StringImp copy gets its own buffer, with the same capacity, step, hex digits and lead
    // zero, and it is marked CopyOnWrite.
    StringImp bare(*a.GetImp());
    EXPECT_NE(bare.GetBuf(), a.GetImp()->GetBuf());
    EXPECT_EQ(bare.CurrCapacity(), a.GetImp()->CurrCapacity());
    EXPECT_EQ(bare.BufferIncrementSize(), 33u);
    EXPECT_TRUE(bare.CopyOnWrite());
    EXPECT_EQ(bare.HexDigits(), 3);
    EXPECT_TRUE(bare.LeadZero());
}

TEST(StringCopyOnWrite, SettingsOnOneCopyAreNotSeenByTheOther)
{
    String a;
    String b(a);
    // Writing a setting counts as a write: b separates, so a's 1 is unpadded while b's is padded
    // to five places.
    b << ZEP::width(5);
    a << 1;
    EXPECT_EQ(a, u"1");
    b << 1;
    EXPECT_EQ(b, u"    1");
}

TEST(StringCopyOnWrite, GrowStepIsSetOnTheSharedBody)
{
    String a;
    String b(a);
    // A step change does not separate the copies; b sees 500.
    a.SetBufferIncrementSize(500);
    EXPECT_EQ(b.GetImp()->BufferIncrementSize(), 500u);
}

TEST(StringCopyOnWrite, ThreadsWritingSeparateCopiesOfOneString)
{
    String const original(u"shared text");
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    std::vector<String> results(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        // Each round copies original twice, appends to one copy and overwrites the other's first
        // unit. A mismatch returns early and leaves results[t] empty, which fails the final check.
        threads.emplace_back([&original, &results, t] {
            String mine;
            for (int round = 0; round < kRounds; ++round) {
                String copy(original);
                String other = copy;
                copy << u"-" << t;
                other[0] = u'S';
                if (copy.Left(11) != u"shared text" || other.Right(4) != u"text")
                    return;
                mine = copy;
            }
            results[t] = mine;
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(original, u"shared text");
    // A count of 1 after the join shows that every copy gave its share back.
    EXPECT_EQ(original.GetImp()->RefCount(), 1);
    for (int t = 0; t < kThreads; ++t) {
        String expected(u"shared text-");
        expected << t;
        EXPECT_EQ(results[t], expected);
    }
}

// ---- UTF-8 glue ----

TEST(StringUTF8, GlueRoundTrips)
{
    String s(L"a\u00e9\u20ac\U0001F600");
    // Three units below U+FFFF and one surrogate pair make 5 units; FromStdUTF8 must reverse
    // ToStdUTF8 exactly.
    EXPECT_EQ(s.Len(), 5u);
    EXPECT_EQ(ZEP::ToStdUTF8(s), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(ZEP::FromStdUTF8(ZEP::ToStdUTF8(s)), s);
    EXPECT_EQ(ZEP::ToStdUTF8(String(u"x\xD800y")), "x\xEF\xBF\xBDy");
}

TEST(StringUTF8, BadOrTruncatedInputStopsAtTheEnd)
{
    struct Case {
        std::string bytes;
        char16_t const* text;
    };
    // Each broken or cut-off sequence becomes U+FFFD, with two for the two-byte case, and decoding
    // resumes at the next good byte.
    std::vector<Case> const cases = {
        {"ab\xE2\x82", u"ab\xFFFD"}, {"\xF0", u"\xFFFD"},           {"\xF0\x9F\x98", u"\xFFFD"},
        {"x\xFFy", u"x\xFFFDy"},     {"\xC0\xAF", u"\xFFFD\xFFFD"}, {"\xED\xA0\x80z", u"\xFFFDz"},
        {"\xE2(a", u"\xFFFD(a"},
    };
    for (auto const& c : cases) {
        // Copy into an exact-size heap block so that a read past the end is caught by sanitizers.
        std::string exact(c.bytes);
        exact.shrink_to_fit();
        EXPECT_EQ(ZEP::FromStdUTF8(exact), c.text);
    }
}

} // namespace
