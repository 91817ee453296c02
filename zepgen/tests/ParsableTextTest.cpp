/*
 * Tests ParsableText, which walks a String and hands out one element at a time through
 * GetNextElem, split by whichever separator switches are set. Switches take hold from the start of
 * a walk, and CountElements counts without moving the walk. Elements collects every remaining
 * element with no skipping, so each case compares the complete split.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "zepgen/ParsableText.h"

using ZEP::ParsableText;
using ZEP::String;

namespace {

std::vector<String> Elements(ParsableText& p)
{
    std::vector<String> out;
    String e;
    while (p.GetNextElem(&e, 0))
        out.push_back(e);
    return out;
}

TEST(ParsableText, SplitsBySwitches)
{
    using Setup = std::function<void(ParsableText&)>;
    // Each Setup sets switches on a fresh parser. fullStopSeparated is a public field set
    // directly.
    Setup const none = [](ParsableText&) {};
    Setup const lines = [](ParsableText& p) { p.SetLineSeparated(true); };
    Setup const slashes = [](ParsableText& p) {
        p.SetBackslashSeparator(true);
        p.SetForwardslashSeparator(true);
    };
    Setup const forward = [](ParsableText& p) { p.SetForwardslashSeparator(true); };
    Setup const commaQuote = [](ParsableText& p) {
        p.SetCommaSeparated();
        p.SetQuoteSeparated();
    };
    Setup const quote = [](ParsableText& p) { p.SetQuoteSeparated(); };
    Setup const comma = [](ParsableText& p) { p.SetCommaSeparated(); };
    Setup const punctuation = [](ParsableText& p) { p.SetPunctuationSeparated(); };
    Setup const plus = [](ParsableText& p) { p.SetPlusSeparated(); };
    Setup const fullStopField = [](ParsableText& p) { p.fullStopSeparated = true; };

    struct Case {
        char const* name;
        Setup setup;
        char16_t const* text;
        std::vector<String> expected;
    };
    // With no switches, blanks, tabs and line ends all separate and empty elements are dropped.
    // With lines set only line ends separate: blanks stay, empty lines count, and a final line end
    // adds nothing, though a lone line end gives one empty element. A quoted stretch is one
    // element, adjacent quotes give an empty one, and a comma between quotes stands alone. After a
    // punctuation mark, a blank adds an empty element.
    std::vector<Case> const cases = {
        {"blanks", none, u"two  words", {u"two", u"words"}},
        {"tab", none, u"a\tb", {u"a", u"b"}},
        {"outer blanks", none, u"  lead trail  ", {u"lead", u"trail"}},
        {"line ends in default mode", none, u"a\r\nb\nc\r\n", {u"a", u"b", u"c"}},
        {"empty lines", lines, u"a\r\n\r\nb\r\n", {u"a", u"", u"b"}},
        {"blanks stay in lines", lines, u" one two\r\nthree", {u" one two", u"three"}},
        {"lone CR", lines, u"a\rb", {u"a", u"b"}},
        {"two lone CRs", lines, u"a\r\rb", {u"a", u"", u"b"}},
        {"line feeds", lines, u"a\n\nb\n", {u"a", u"", u"b"}},
        {"empty text", lines, u"", {}},
        {"only a line end", lines, u"\r\n", {u""}},
        {"path", slashes, u"c:\\dir/file", {u"c:", u"dir", u"file"}},
        {"forward slash only", forward, u"a\\b//c d/", {u"a\\b", u"c d"}},
        {"adjacent quotes", commaQuote, u"a,\"\",b", {u"a", u"", u"b"}},
        {"quoted stretch", commaQuote, u"\"x, y\",z", {u"x, y", u"z"}},
        {"quoted pair", quote, u"\"good day\" \"guten Tag\"", {u"good day", u"guten Tag"}},
        {"comma between quotes", quote, u"\"a b\",\"c d\"", {u"a b", u",", u"c d"}},
        {"line end inside quotes", quote, u"\"a\nb\"", {u"a", u"b"}},
        {"comma", comma, u"name, 1033,en-US", {u"name", u" 1033", u"en-US"}},
        {"punctuation", punctuation, u"a, b", {u"a", u"", u"b"}},
        {"punctuation marks",
         punctuation,
         u"Hi! Who? me;you:x_y",
         {u"Hi", u"", u"Who", u"", u"me", u"you", u"x", u"y"}},
        {"plus", plus, u"a+b c", {u"a", u"b c"}},
        {"full stop set as a field", fullStopField, u"one. two", {u"one", u" two"}},
    };
    for (auto const& c : cases) {
        ParsableText p{String(c.text)};
        c.setup(p);
        EXPECT_EQ(Elements(p), c.expected) << c.name;
    }
}

TEST(ParsableText, GetNextElemSkips)
{
    ParsableText p{String(u"a b c")};
    String e(u"unchanged");
    ASSERT_TRUE(p.GetNextElem(&e, 1));
    EXPECT_EQ(e, u"b");
    ASSERT_TRUE(p.GetNextElem(&e, 0));
    EXPECT_EQ(e, u"c");
    // At the end false is returned and e keeps "c".
    EXPECT_FALSE(p.GetNextElem(&e, 0));
    EXPECT_EQ(e, u"c");
    // A failed call stays behind the last element (3); from there back to the first.
    ASSERT_TRUE(p.GetNextElem(&e, -3));
    EXPECT_EQ(e, u"a");
    // Before the first element there is nothing.
    EXPECT_FALSE(p.GetNextElem(&e, -2));
    EXPECT_EQ(e, u"a");
}

TEST(ParsableText, CountAndProgress)
{
    ParsableText p{String(u"a b c d")};
    // Progress is 0 before any element and 50 after two of four, which also shows counting did not
    // move the walk.
    EXPECT_EQ(p.PercentParsed(), 0);
    EXPECT_EQ(p.CountElements(), 4);
    String e;
    p.GetNextElem(&e, 0);
    p.GetNextElem(&e, 0);
    EXPECT_EQ(p.PercentParsed(), 50);

    // An empty text counts 0 and yields nothing.
    ParsableText empty{String()};
    EXPECT_EQ(empty.CountElements(), 0);
    EXPECT_FALSE(empty.GetNextElem(&e, 0));
}

TEST(ParsableText, ManyLinesAreListedInOneAllocation)
{
    // A bundle of 200,001 mostly empty lines: the list is sized once, not grown step by step.
    std::u16string text;
    // Index 0 and every third after it give "x y", the rest empty lines: 200000 lines, plus
    // "last".
    for (size_t i = 0; i < 200000; ++i)
        text += i % 3 ? u"\r\n" : u"x y\n";
    text += u"last";
    ParsableText lines{String(text.c_str())};
    lines.SetLineSeparated(true);
    ASSERT_EQ(lines.CountElements(), 200001);
    // Capacity equal to size shows the list was allocated once, at the final count.
    EXPECT_EQ(lines.elements.CurrMaxElements(), lines.elements.Size());
    String e;
    ASSERT_TRUE(lines.GetNextElem(&e, 0));
    EXPECT_EQ(e, String(u"x y"));
    // Having taken element 1, skipping 199999 lands on element 200001, "last".
    ASSERT_TRUE(lines.GetNextElem(&e, lines.CountElements() - 2));
    EXPECT_EQ(e, String(u"last"));
}

// Lines alone are split by a scan for line ends; a switch that finds nothing in the text gives
// the general walk, which must find the same lines in every mix of line ends.
TEST(ParsableText, LinesAloneSplitAsTheGeneralWalk)
{
    char16_t const pieces[] = {u'a', u' ', u'"', u'\r', u'\n', u'\u0416'};
    // A fixed seed and a linear congruential step make the 2000 texts the same on every run, with
    // lengths from 0 to 12.
    unsigned seed = 12345;
    for (int round = 0; round < 2000; ++round) {
        std::u16string text;
        size_t const length = static_cast<size_t>(round % 13);
        for (size_t i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            text += pieces[(seed >> 16) % 6];
        }
        ParsableText fast{String(text.c_str())};
        fast.SetLineSeparated(true);
        ParsableText general{String(text.c_str())};
        general.SetLineSeparated(true);
        // No '+' is among the pieces, so the plus switch changes no split; it only moves the text
        // onto the general walk.
        general.SetPlusSeparated();
        ASSERT_EQ(Elements(fast), Elements(general)) << String(text.c_str());
    }
}

TEST(ParsableText, SwitchesTakeEffectAfterToStart)
{
    ParsableText p{String(u"a/b c")};
    // The count uses the default blank split: two elements.
    EXPECT_EQ(p.CountElements(), 2);
    // Switching on the slash leaves the current walk on blanks. After ToStart the slash separates
    // and blanks no longer do.
    p.SetForwardslashSeparator(true);
    EXPECT_EQ(Elements(p), (std::vector<String>{u"a/b", u"c"}));
    p.ToStart();
    EXPECT_EQ(Elements(p), (std::vector<String>{u"a", u"b c"}));
}

TEST(ParsableText, SentencesAcrossLines)
{
    ParsableText p{String(u"First line\r\ncontinues. Second\r\n  indented.\r\n\r\nThird")};
    // SetSentenceSeparated rewrites text, making each CR LF one blank, and turns line separation
    // off. Elements then end at full stops, with the blanks after a stop kept at the front of the
    // next element.
    p.SetSentenceSeparated();
    // The empty line adds a blank of its own.
    EXPECT_EQ(p.text, u"First line continues. Second  indented.  Third");
    EXPECT_FALSE(p.lineSeparated);
    EXPECT_EQ(Elements(p), (std::vector<String>{u"First line continues", u" Second  indented", u"  Third"}));
}

} // namespace
