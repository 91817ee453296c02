/*
 * Tests HtmlParser on CR LF pages built from lines. Page joins lines into a page, and Lines splits
 * the altered HTML back into lines for comparison. The pre-filter puts certain tags on lines of
 * their own, and FormatForCharactersWidth reflows text only inside the formatable div.
 * ExtractNativeStrings and SubstituteNativeStrings collect and replace interface texts. Two tests
 * bound the bytes and allocations the parser needs as pages grow.
 */
#include "zeputil/Html.h"

#include <gtest/gtest.h>

#include <testsupport/AllocationCounter.h>

#include <string>
#include <vector>

using ZEP::HtmlParser;
using ZEP::String;

namespace {

// Splits the UTF-8 form of the text at each CR LF. A tail without CR LF is reported as a failure
// and dropped, so it never appears as a line.
std::vector<std::string> Lines(String const& text)
{
    std::vector<std::string> lines;
    std::string s = ZEP::ToStdUTF8(text);
    size_t pos = 0;
    while (pos < s.size()) {
        size_t end = s.find("\r\n", pos);
        EXPECT_NE(end, std::string::npos) << "every line ends in CR LF";
        if (end == std::string::npos)
            break;
        lines.push_back(s.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

// Ends every line in CR LF, so a page made here always passes the line-end check in Lines.
String Page(std::vector<std::string> const& lines)
{
    std::string s;
    for (auto const& l : lines)
        s += l + "\r\n";
    return ZEP::FromStdUTF8(s);
}

TEST(HtmlPreFilter, TagsGoOntoLinesOfTheirOwn)
{
    struct Case {
        std::vector<std::string> in;
        std::vector<std::string> out;
    };
    // The expected lines show the rules. Blank lines are dropped, and a lone CR or LF also ends a
    // line. A <br/> becomes " <br />" on its own line. Leading whitespace is carried onto each
    // piece, and an h2 keeps its text on its line. Text after an opening formatable div stays on
    // the div's line.
    Case cases[] = {
        {{"<p>first<br/>second</p>"}, {"<p>", "first", " <br />", "second", "</p>"}},
        {{"  <p class=\"x\">text</p>"}, {"  <p class=\"x\">", "  text", "  </p>"}},
        {{"\t <td>cell</td>"}, {" \t<td>", " \tcell", " \t</td>"}},
        {{"x <div id=\"formatable\">y"}, {"x", " <div id=\"formatable\">y"}},
        {{"<div class=\"c\">in</div>"}, {"<div class=\"c\">", "in", "</div>"}},
        {{"text<h2>Head</h2>", "<html>"}, {"text", "<h2>Head</h2>", "<html>"}},
        {{"", "   ", "a <br /> b"}, {"a ", " <br />", " b"}},
        {{"<form action=\"x\">", "</form>tail"}, {"<form action=\"x\">", "</form>", "tail"}},
        {{"one\ntwo\rthree\r\r\nfour"}, {"one", "two", "three", "four"}},
        // Markup without those tags stays on its line as it is.
        {{"  <option>Zo\xc3\xab O'Brien</option> ", "a < b <span>c</span>"},
         {"  <option>Zo\xc3\xab O'Brien</option> ", "a < b <span>c</span>"}},
        {{"<option>x</option><br/>"}, {"<option>x</option>", " <br />"}},
    };
    for (auto const& c : cases) {
        HtmlParser parser(Page(c.in));
        // The failure message names only the first input line of the case.
        EXPECT_EQ(Lines(parser.GetAlteredHtml()), c.out) << c.in[0];
    }
}

// Wraps body in <html>, the formatable div and a paragraph, then reflows it to width. It checks
// that the three opening and two closing lines come back unchanged and returns only the lines
// between them.
std::vector<std::string> Wrap(std::vector<std::string> const& body, int width)
{
    std::vector<std::string> page = {"<html>", "<div id=\"formatable\">", "<p>"};
    page.insert(page.end(), body.begin(), body.end());
    page.push_back("</p>");
    page.push_back("</div>");
    HtmlParser parser(Page(page));
    parser.FormatForCharactersWidth(width);
    std::vector<std::string> lines = Lines(parser.GetAlteredHtml());
    EXPECT_GE(lines.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
              std::vector<std::string>(page.begin(), page.begin() + 3));
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"</p>", "</div>"}));
    return std::vector<std::string>(lines.begin() + 3, lines.end() - 2);
}

TEST(HtmlWrap, ParagraphsAreReflowed)
{
    std::string twenty;
    for (int i = 0; i < 20; ++i)
        twenty += std::string(i ? " " : "") + "word";
    std::string five = "word word word word word <br />";
    // Each output line holds five words and a closing " <br />", so twenty words give four lines.
    EXPECT_EQ(Wrap({twenty}, 30), (std::vector<std::string>{five, five, five, five}));
    // Runs of spaces and tabs collapse to one space, and a short paragraph still ends in " <br
    // />".
    EXPECT_EQ(Wrap({"short   \t line"}, 30), (std::vector<std::string>{"short line <br />"}));
    // Each <br/> yields its own line, so breaks before any text appear as lines holding just " <br
    // />".
    EXPECT_EQ(Wrap({"<br/><br/><br/>after"}, 30),
              (std::vector<std::string>{" <br />", " <br />", "after <br />"}));
    // "end." would start the second line: it goes back up.
    EXPECT_EQ(Wrap({"aaaa bbbb cccc dddd end. eeee ffff gggg"}, 20),
              (std::vector<std::string>{"aaaa bbbb cccc dddd end. <br />", "eeee ffff gggg <br />"}));
    // A sentence that ends before the last word of a line takes that word down.
    EXPECT_EQ(Wrap({"aaaa bbbb. cccc dddd eeee ffff"}, 16),
              (std::vector<std::string>{"aaaa bbbb. <br />", "cccc dddd eeee ffff <br />"}));
    // A word longer than the width is not split; it gets a line of its own, and here an empty
    // break line comes before it.
    EXPECT_EQ(Wrap({"averyveryverylongword x"}, 5),
              (std::vector<std::string>{" <br />", "averyveryverylongword <br />", "x <br />"}));
}

TEST(HtmlWrap, TextOutsideTheRegionIsLeftAsItWas)
{
    // There is no formatable div, so nothing is reflowed even at width 5, and the page comes back
    // byte for byte.
    String page = Page({"<html>", "<p>", "one two three four five six seven", "</p>", "</html>"});
    HtmlParser parser(page);
    parser.FormatForCharactersWidth(5);
    EXPECT_EQ(parser.GetAlteredHtml(), page);

    // The inner div's </div> does not end the region; the next one does. So the paragraph after it
    // lies outside and stays as it was.
    String region =
        Page({"<div id=\"formatable\">", "<div>", "</div>", "</div>", "<p>", "after region", "</p>"});
    HtmlParser nested(region);
    nested.FormatForCharactersWidth(5);
    EXPECT_EQ(nested.GetAlteredHtml(), region);

    // Lines a translation brought in end in CR LF like the others, region or not.
    ZEP::Map<String, String> nl("nl");
    // The translation holds a bare LF and a bare CR. Each becomes a line end of its own in the
    // output.
    nl.Add(u"Welcome", u"Welkom\nbij \u00c9\u00e9n\rtwee");
    HtmlParser translated(Page({"<head>", "<title>Welcome</title>", "</head>"}));
    translated.SubstituteNativeStrings(nl, true);
    translated.FormatForCharactersWidth(5);
    EXPECT_EQ(Lines(translated.GetAlteredHtml()),
              (std::vector<std::string>{"<head>", "<title>Welkom", "bij \xc3\x89\xc3\xa9n", "twee</title>",
                                        "</head>"}));

    // An unclosed paragraph ends the text where it opened.
    HtmlParser open(Page({"<div id=\"formatable\">", "<p>", "never closed"}));
    open.FormatForCharactersWidth(30);
    EXPECT_EQ(Lines(open.GetAlteredHtml()), (std::vector<std::string>{"<div id=\"formatable\">", "<p>"}));
}

// A page with a text in each place the extraction reads: the meta description, title, heading,
// label, placeholder, submit value, paragraphs and link. A hidden input, a submit whose value is
// next.htm, and &nbsp; give no text.
String const kPage = Page({
    "<head>",
    "<meta name=\"description\" content=\"Rehearse your lines\">",
    "<title>Welcome</title>",
    "</head>",
    "<body>",
    "<h1>Your productions</h1>",
    "<form action=\"http://start.htm\">",
    "<label for=\"Name\">Name</label>",
    "<input type=\"text\" name=\"Name\" value=\"\" placeholder=\"Your name\">",
    "<input type=\"submit\" value=\"Save\">",
    "<input type=\"hidden\" name=\"src\" value=\"Hidden\">",
    "<input type=\"submit\" value=\"next.htm\">",
    "</form>",
    "<p>",
    "Press the button",
    "to start.",
    "</p>",
    "<p>&nbsp;</p>",
    "<p>",
    "Before a break<br/>after it",
    "</p>",
    "<a href=\"help.htm\">Help</a>",
    "</body>",
});

TEST(HtmlTexts, CollectsInterfaceTextsOnce)
{
    ZEP::VArray<String, String> collected;
    ZEP::NonSortableVArray<String> unsorted;
    // Help is collected in advance, so the link text is not added again and does not show up in
    // unsorted.
    collected.AddWithSort(u"Help");
    HtmlParser parser(kPage);
    String before = parser.GetAlteredHtml();
    parser.SetUnsortedExtraction(&unsorted);
    parser.ExtractNativeStrings(collected, true);
    // Extraction only reads: the altered HTML is the same as before.
    EXPECT_EQ(parser.GetAlteredHtml(), before);
    std::vector<std::string> inOrder;
    for (size_t i = 0; i < unsorted.Size(); ++i)
        inOrder.push_back(ZEP::ToStdUTF8(unsorted[i]));
    // Paragraph lines join with CR LF into one text, while a <br/> splits a paragraph into two
    // texts.
    EXPECT_EQ(
        inOrder,
        (std::vector<std::string>{"Rehearse your lines", "Welcome", "Your productions", "Name", "Your name",
                                  "Save", "Press the button\r\nto start.", "Before a break", "after it"}));
    // Nine new texts plus the Help collected in advance make ten, and collected is kept in
    // ascending order.
    ASSERT_EQ(collected.Size(), 10u);
    for (size_t i = 1; i < collected.Size(); ++i)
        EXPECT_TRUE(collected[i - 1] < collected[i]);
}

TEST(HtmlTexts, SubstitutesTranslations)
{
    ZEP::Map<String, String> fr("fr");
    fr.Add(u"Welcome", u"Bienvenue");
    fr.Add(u"Name", u"Nom");
    fr.Add(u"Your name", u"Votre nom");
    fr.Add(u"Save", u"Enregistrer");
    fr.Add(u"Help", u"Aide");
    fr.Add(u"Press the button\r\nto start.", u"Appuyez pour commencer.");
    fr.Add(u"after it", u"ensuite");
    HtmlParser parser(kPage);
    parser.SubstituteNativeStrings(fr, true);
    std::vector<std::string> lines = Lines(parser.GetAlteredHtml());
    // A parser that does nothing but pre-filter gives the base lines, so expected differs from
    // lines only where a translation applies. "Your productions" and "Before a break" have none
    // and stay.
    std::vector<std::string> expected = Lines(HtmlParser(kPage).GetAlteredHtml());
    auto replace = [&](std::string const& from, std::string const& to) {
        for (auto& l : expected)
            if (l == from)
                l = to;
    };
    replace("<title>Welcome</title>", "<title>Bienvenue</title>");
    replace("<label for=\"Name\">Name</label>", "<label for=\"Name\">Nom</label>");
    replace("<input type=\"text\" name=\"Name\" value=\"\" placeholder=\"Your name\">",
            "<input type=\"text\" name=\"Name\" value=\"\" placeholder=\"Votre nom\">");
    replace("<input type=\"submit\" value=\"Save\">", "<input type=\"submit\" value=\"Enregistrer\">");
    replace("<a href=\"help.htm\">Help</a>", "<a href=\"help.htm\">Aide</a>");
    replace("after it", "ensuite");
    // The two paragraph lines become one translated text.
    for (size_t i = 0; i + 1 < expected.size(); ++i)
        if (expected[i] == "Press the button") {
            expected[i] = "Appuyez pour commencer.";
            // The joined translation replaces both paragraph lines, so the line after "Press the
            // button" goes.
            expected.erase(expected.begin() + static_cast<long>(i) + 1);
            break;
        }
    EXPECT_EQ(lines, expected);
}

// The bytes a page of n persons (options, and a paragraph of n words in the re-flow region) costs
// to normalise, re-flow and translate.
long BytesToFormat(int n)
{
    std::vector<std::string> lines = {"<html>", "<form>", "<select name=\"AddedPerson\">"};
    for (int i = 0; i < n; ++i)
        lines.push_back("<option>Zo\xc3\xab O'Brien " + std::to_string(i) + "-zoe@example.org</option>");
    lines.insert(lines.end(), {"</select>", "</form>", "<div id=\"formatable\">", "<p>"});
    std::string words;
    for (int i = 0; i < n; ++i)
        words += "Lady Macbeth walks. ";
    lines.insert(lines.end(), {words, "</p>", "</div>", "</html>"});
    String const page = Page(lines);
    ZEP::Map<String, String> translations("nl");
    translations.Add(u"Lady", u"Vrouwe");
    // The inner scope holds both the counter and the parser, so the count covers building,
    // reflowing and translating the page.
    std::atomic<long> bytes{0};
    {
        testsupport::CountAllocatedBytes count(bytes);
        HtmlParser parser(page);
        parser.FormatForCharactersWidth(60);
        parser.SubstituteNativeStrings(translations, false);
    }
    return bytes.load();
}

TEST(HtmlPages, WorkGrowsInProportionToThePage)
{
    long const small = BytesToFormat(300);
    long const large = BytesToFormat(3000);
    // Ten times the persons may cost less than fifteen times the bytes. That leaves room for
    // linear growth but not for quadratic growth, which would be near a hundred times.
    EXPECT_LT(large, 15 * small) << small << " bytes for 300 persons, " << large << " for 3000";
}

// Lines outside paragraphs cost no allocation of their own: a page of a thousand lines with tags
// to split is normalised and re-flowed in a few blocks, as one of ten lines is.
TEST(HtmlPages, LinesOutsideParagraphsAllocateNothingOfTheirOwn)
{
    auto allocations = [](int n) {
        std::vector<std::string> lines = {"<html>", "<form>", "<select name=\"AddedPerson\">"};
        for (int i = 0; i < n; ++i)
            lines.push_back("  <option>Zo\xc3\xab O'Brien " + std::to_string(i) +
                            "</option><br/><td class=\"c\">x</td></p>");
        lines.insert(lines.end(),
                     {"</select>", "</form>", "<div id=\"formatable\">", "<h2>Lady Macbeth</h2>", "</div>",
                      "</html>"});
        String const page = Page(lines);
        std::atomic<long> count{0};
        {
            testsupport::CountAllocations counting(count);
            HtmlParser parser(page);
            parser.FormatForCharactersWidth(60);
        }
        return count.load();
    };
    long const few = allocations(10);
    // A thousand lines may cost at most 40 allocations more than ten lines, so splitting and
    // reflowing cannot allocate once per line.
    EXPECT_LE(allocations(1000), few + 40) << few << " allocations for 10 lines";
}

} // namespace
