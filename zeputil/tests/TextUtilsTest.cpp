/*
 * Google Test checks of the ZEP text utilities: email and UK postcode validation messages, URL and
 * percent decoding, HTML escaping and replacing, SQL character checks, number and month texts,
 * bounded random numbers, code page conversion, and two BGR/YUV image resizers. Most tests are
 * tables of inputs, each paired with the exact text or value it must give, and a failing row names
 * its input in the gtest message.
 */
#include "zeputil/TextUtils.h"

#include <gtest/gtest.h>

#include "testsupport/ZepText.h"

#include <cstring>
#include <string>
#include <vector>

using testsupport::ErrorText;
using ZEP::String;

namespace {

TEST(TextUtils, EmailRulesInOrder)
{
    struct Case {
        char16_t const* address;
        char const* message;
    };
    // Each address breaks one rule, and the expected message shows which check fires first; blanks
    // around the address are trimmed. In j.o@com and jo.smith@com the only dot lies before the
    // '@': one character before it fails the dot rule, while two pass it and fail the '@'-to-dot
    // rule instead. The name check is case-sensitive, since info is refused and Info at the end is
    // accepted; my.webmaster is refused as well.
    Case cases[] = {
        {u"  jo.smith@example.com \t", ""},
        {u"ab@cd.org", ""},
        {u"   ", "Email address must not be blank"},
        {u"jo.example.com", "Email address must contain an '@' character"},
        {u"jo@ex@ample.com", "Email address should have only one '@' character"},
        {u"jo@example", "Email address must contain a '.' character"},
        {u"jo@example..com", "Email address has two dots '..' instead of '.' "},
        {u"j.o@com", "Email address must have at least two characters before the '.'"},
        {u"jo@example.c", "Email address has insufficient characters after the '.'"},
        {u"jo@.com", "Email address has insufficient characters between the '@' and the '.'"},
        {u"jo.smith@com", "Email address has insufficient characters between the '@' and the '.'"},
        {u"j@example.com", "Email address has insufficient characters before  the '@'"},
        {u"info@example.com", "Email address not acceptable. Please choose another address."},
        {u"my.webmaster@example.com", "Email address not acceptable. Please choose another address."},
        {u"jo smith@example.com", "Email address has spaces. Remove the spaces."},
        {u"jo\tsmith@example.com", "Email address has spaces. Remove the spaces."},
        {u"jo&smith@example.com", "Email address should not have a & or +."},
        {u"jo+smith@example.com", "Email address should not have a & or +."},
        {u"jo,smith@example.com", "Email address has a comma in it. Did you mean to type a '.' instead?"},
        {u"Info@example.com", ""},
    };
    for (auto const& c : cases)
        EXPECT_EQ(ErrorText(ZEP::InvalidEmailAddress(c.address)), c.message) << ZEP::ToStdUTF8(c.address);
}

TEST(TextUtils, UkPostcodes)
{
    struct Case {
        char16_t const* code;
        char16_t const* country;
        char const* message;
        char16_t const* after;
    };
    // A valid code is trimmed and its inner run of spaces cut to one, so '  EC1A  1BB ' becomes
    // 'EC1A 1BB'; an invalid code is left as given, and a blank one is cleared. Lowercase letters,
    // a C among the last two letters, and a missing middle space are all refused. A country such
    // as nl is not checked at all, and uk matches in either case.
    Case cases[] = {
        {u"SW1A 1AA", u"uk", "", u"SW1A 1AA"},
        {u"M1 1AE", u"uk", "", u"M1 1AE"},
        {u"  EC1A  1BB ", u"uk", "", u"EC1A 1BB"},
        {u"CR2 6XH", u"uk", "", u"CR2 6XH"},
        {u"DN55 1PT", u"uk", "", u"DN55 1PT"},
        {u"B33 8TH", u"uk", "", u"B33 8TH"},
        {u"W1A 0AX", u"uk", "", u"W1A 0AX"},
        {u"SW1A 1CA", u"uk", "Postal code incorrectly formatted.", u"SW1A 1CA"},
        {u"SW1A  1CA", u"uk", "Postal code incorrectly formatted.", u"SW1A  1CA"},
        {u"sw1a 1aa", u"uk", "Postal code incorrectly formatted.", u"sw1a 1aa"},
        {u"SW1A 11A", u"uk", "Postal code incorrectly formatted.", u"SW1A 11A"},
        {u"ABCDE 1AA", u"uk", "Postal code incorrectly formatted.", u"ABCDE 1AA"},
        {u"A 1AA", u"uk", "Postal code incorrectly formatted.", u"A 1AA"},
        {u"SW1A1AA", u"uk", "Postcode needs a separating space in the middle.", u"SW1A1AA"},
        {u"M11A", u"uk", "Postcode too short", u"M11A"},
        {u"  ", u"uk", "No postcode supplied.", u""},
        {u" anything ", u"nl", "", u" anything "},
        {u"SW1A 1AA", u"UK", "", u"SW1A 1AA"},
    };
    for (auto const& c : cases) {
        String code(c.code);
        EXPECT_EQ(ErrorText(ZEP::CheckPostalCodeFormat(code, c.country)), c.message)
            << ZEP::ToStdUTF8(c.code);
        // The code is passed by reference, so its text after the call is checked as well.
        EXPECT_EQ(code, c.after) << ZEP::ToStdUTF8(c.code);
    }
}

TEST(TextUtils, UrlAndPercentDecoding)
{
    String url(u"a+b%20c");
    ZEP::UrlDecode(url);
    EXPECT_EQ(url, u"a b c");
    struct Case {
        char16_t const* in;
        char16_t const* out;
    };
    // HtmlDecode reads percent escapes as UTF-8 bytes, so %C3%A9 becomes one character. A '%'
    // without two hex digits after it stays as text, and the output is not decoded a second time,
    // so %2541 gives %41.
    Case cases[] = {
        {u"%C3%A9", u"\u00e9"}, {u"caf%C3%A9 %E2%82%AC5", u"caf\u00e9 \u20ac5"},
        {u"50%", u"50%"},       {u"5%2", u"5%2"},
        {u"%\"x", u"%\"x"},     {u"%\"%41", u"%\"A"},
        {u"%2541", u"%41"},     {u"no escapes \u00e9", u"no escapes \u00e9"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(ZEP::HtmlDecode(c.in), c.out) << ZEP::ToStdUTF8(c.in);
    EXPECT_EQ(ZEP::HexVal(u'7'), 7);
    EXPECT_EQ(ZEP::HexVal(u'F'), 15);
    EXPECT_EQ(ZEP::UrlSpacesToPlus(u"a b  c"), u"a+b++c");
}

TEST(TextUtils, HtmlEscapeMakesEntitiesOfMarkupCharacters)
{
    EXPECT_EQ(ZEP::HtmlEscape(u"<a href=\"x\">R&D's</a>"),
              u"&lt;a href=&quot;x&quot;&gt;R&amp;D&#39;s&lt;/a&gt;");
    EXPECT_EQ(ZEP::HtmlEscape(u""), u"");
    // For each text, including empty and non-ASCII ones, HtmlEscapedLength must predict the
    // escaped length exactly, and AppendHtmlEscaped must add the same text after what the string
    // already holds.
    for (char16_t const* text :
         {u"", u"plain", u"'Zo\u00eb' & \"\u041e\u0444\u0435\u043b\u0438\u044f\" <>", u"&"}) {
        EXPECT_EQ(ZEP::HtmlEscapedLength(text), ZEP::HtmlEscape(text).Len());
        String out(u"<p>");
        ZEP::AppendHtmlEscaped(out, text);
        EXPECT_EQ(out, String(u"<p>") + ZEP::HtmlEscape(text));
    }
}

TEST(TextUtils, HtmlReplaceGoesOnAfterEachReplacement)
{
    String text(u"a-b-c");
    // Replacing '-' with '--' ends after one pass, which shows the search goes on after each
    // inserted text instead of finding it again. An empty pattern changes nothing.
    ZEP::HtmlReplace(u"-", u"--", text);
    EXPECT_EQ(text, u"a--b--c");
    ZEP::HtmlReplace(u"b", u"", text);
    EXPECT_EQ(text, u"a----c");
    ZEP::HtmlReplace(u"", u"x", text);
    EXPECT_EQ(text, u"a----c");
    EXPECT_EQ(ZEP::HtmlLinespace(), u"<p>&nbsp;</p>");
}

TEST(TextUtils, SqlSafeNamesTheCharactersFound)
{
    // Disallowed characters are listed in a fixed order, not in the order they occur; true as the
    // second argument lets both kinds of quote through.
    EXPECT_EQ(ZEP::SQLSafe(u"plain text", false), u"");
    EXPECT_EQ(ZEP::SQLSafe(u"100% it's", false), u"Disallowed characters in text: ' %");
    EXPECT_EQ(ZEP::SQLSafe(u"100% it's", true), u"Disallowed characters in text: %");
    EXPECT_EQ(ZEP::SQLSafe(u"#_%;\\\"'", false), u"Disallowed characters in text: ' \" \\ ; % _ #");
    EXPECT_EQ(ZEP::SQLSafe(u"say \"hi\"", true), u"");
}

TEST(TextUtils, NumbersAndMonths)
{
    EXPECT_TRUE(ZEP::IsNumeric(std::u16string(u"0123")));
    EXPECT_FALSE(ZEP::IsNumeric(std::u16string(u"")));
    EXPECT_FALSE(ZEP::IsNumeric(std::u16string(u"12a")));
    EXPECT_FALSE(ZEP::IsNumeric(std::wstring(L"-1")));
    EXPECT_TRUE(ZEP::IsNumeric(std::wstring(L"42")));

    EXPECT_EQ(ZEP::EnglishMonth(7, true), u"Jly");
    EXPECT_EQ(ZEP::EnglishMonth(7, false), u"July");
    EXPECT_EQ(ZEP::EnglishMonth(12, false), u"December");
    EXPECT_EQ(ZEP::EnglishMonth(13, false), u"Unknown");
    EXPECT_EQ(ZEP::EnglishMonth(0, true), u"Unknown");
    struct Case {
        char16_t const* text;
        int number;
    };
    // MonthNumber accepts full names, three-letter names and Jly, and ignores text after the name.
    // Unrecognised text, lowercase jan and empty text all give 12.
    Case months[] = {{u"Jul", 7},       {u"July", 7}, {u"Jly", 7},  {u"Jan 5", 1}, {u"Nov", 11},
                     {u"december", 12}, {u"Dec", 12}, {u"jan", 12}, {u"", 12}};
    for (auto const& m : months)
        EXPECT_EQ(ZEP::MonthNumber(m.text), m.number) << ZEP::ToStdUTF8(m.text);
}

TEST(TextUtils, RandomNumbersStayInRange)
{
    // random_number(n) must stay within 0 to n inclusive, and 500 tries of random_number(1) are
    // expected to hit 1 at least once.
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(ZEP::random_number(0), 0u);
        EXPECT_LE(ZEP::random_number(6), 6u);
    }
    bool sawTop = false;
    for (int i = 0; i < 500 && !sawTop; ++i)
        sawTop = ZEP::random_number(1) == 1;
    EXPECT_TRUE(sawTop);
}

TEST(TextUtils, CodePages)
{
    unsigned int length = 99;
    // The returned length counts the terminating zero: A, é and € take one, two and three bytes in
    // UTF-8, six in all, plus one gives 7.
    char* utf8 = ZEP::ConvertToMultibyte(u"A\u00e9\u20ac", 65001, &length);
    ASSERT_NE(utf8, nullptr);
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(std::string(utf8, length), std::string("A\xC3\xA9\xE2\x82\xAC", 7));
    delete[] utf8;

    // A character the target code page can't hold is written as '?'; the length of 5 again
    // includes the terminating zero.
    char* latin = ZEP::ConvertToMultibyte(L"A\u00e9\u20ac\u4e00", 1252, &length);
    ASSERT_NE(latin, nullptr);
    EXPECT_EQ(std::string(latin, length), std::string("A\xE9\x80?", 5));
    delete[] latin;

    char16_t* wide = ZEP::ConvertFromMultibyte("A\xE9\x80", 1252, &length);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(std::u16string(wide), u"A\u00e9\u20ac");
    delete[] wide;

    // The literal is split so that b is not read as part of the \xFF escape; the invalid byte
    // becomes U+FFFD.
    wide = ZEP::ConvertFromMultibyte("a\xFF"
                                     "b",
                                     65001, &length);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(wide), u"a\ufffdb");
    delete[] wide;

    // Null input and an unknown code page both return nullptr and set the length to 0.
    EXPECT_EQ(ZEP::ConvertToMultibyte(static_cast<char16_t const*>(nullptr), 65001, &length), nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(ZEP::ConvertToMultibyte(u"x", 12345, &length), nullptr);
    EXPECT_EQ(length, 0u);
}

TEST(TextUtils, DownsizeAveragesBlocks)
{
    // 4 x 2 packed BGR image, factor 2: two output pixels.
    std::vector<unsigned char> src = {
        10, 20, 30, 20, 30, 40, 0, 0, 0, 255, 255, 255, // row 0
        30, 40, 50, 40, 50, 60, 0, 0, 0, 255, 255, 255, // row 1
    };
    unsigned char dst[6] = {};
    // With factor 2, each output pixel is the per-channel mean of a 2 x 2 block, rounded down. The
    // first block gives (10+20+30+40)/4 = 25, and two black and two white pixels give 510/4 =
    // 127.5, stored as 127.
    ZEP::DownsizeRGB(src.data(), 4, 2, 3, 2, dst, 2, 1, ZEP::NoConversion, 0);
    EXPECT_EQ(std::vector<unsigned char>(dst, dst + 6),
              (std::vector<unsigned char>{25, 35, 45, 127, 127, 127}));

    // White and black to YUV planes.
    unsigned char bgr[6] = {255, 255, 255, 0, 0, 0};
    unsigned char yuv[6] = {};
    // White becomes Y 235 and black Y 16; the two Y values come first, followed by two planes of
    // 128.
    ZEP::DownsizeRGB(bgr, 2, 1, 3, 1, yuv, 2, 1, ZEP::BGRToYUV, 0);
    EXPECT_EQ(std::vector<unsigned char>(yuv, yuv + 6),
              (std::vector<unsigned char>{235, 16, 128, 128, 128, 128}));

    // And back, from planar input.
    unsigned char back[6] = {};
    ZEP::DownsizeRGB(yuv, 2, 1, 1, 1, back, 2, 1, ZEP::YUVToBGR, 0);
    EXPECT_EQ(std::vector<unsigned char>(back, back + 6),
              (std::vector<unsigned char>{255, 255, 255, 0, 0, 0}));
}

TEST(TextUtils, DoubleUpRepeatsPixelsAndRows)
{
    unsigned char src[6] = {1, 2, 3, 4, 5, 6}; // 2 x 1
    unsigned char dst[24] = {};
    // Each source pixel is written twice across and each widened row twice down, so 2 x 1 pixels
    // become a 4 x 2 image of 24 bytes.
    ZEP::DoubleUpRGB(src, 2, 1, dst, ZEP::NoConversion);
    std::vector<unsigned char> row = {1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6};
    EXPECT_EQ(std::vector<unsigned char>(dst, dst + 12), row);
    EXPECT_EQ(std::vector<unsigned char>(dst + 12, dst + 24), row);
}

} // namespace
