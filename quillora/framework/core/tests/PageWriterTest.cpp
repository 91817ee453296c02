// The page writer: texts escaped for text and attribute places, line breaks of texts that carry
// them, the program's markup as it is, and fragments put into pages.
#include <gtest/gtest.h>

#include "framework/PageWriter.h"

#include <testsupport/AllocationCounter.h>

#include <atomic>

using namespace ZEP;

namespace {

// The writer's markup as UTF-8, for comparing with narrow string literals.
std::string U8(PageWriter const& page) { return ToStdUTF8(page.Html()); }

// Character literals go in as markup, while String values and char16_t pointers are escaped:
// apostrophe, ampersand, quote and angle brackets, with non-ASCII letters left as they are.
TEST(PageWriter, EveryTextGoesInEscapedAndOnlyTheProgramsMarkupAsItIs)
{
    struct Case {
        char16_t const* text;
        char const* written;
    };
    // The escaped form has to serve both inside a quoted attribute and as element text, because
    // each text is written in both places.
    Case const cases[] = {
        {u"O'Brien & \"Zoë\"", "O&#39;Brien &amp; &quot;Zoë&quot;"},
        {u"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {u"\" onmouseover=\"alert(2)", "&quot; onmouseover=&quot;alert(2)"},
        {u"Офелия, Lady Macbeth", "Офелия, Lady Macbeth"},
        {u"&amp;", "&amp;amp;"},
        {u"", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.written);
        String const text(c.text);
        char16_t const* pointer = c.text; // a pointer is text, never markup
        PageWriter page;
        // The literals pass through unchanged, the number 7 is written in decimal, and newline
        // adds "\r\n".
        page << u"<input value=\"" << text << u"\" /><p>" << pointer << u"</p>" << 7 << newline;
        EXPECT_EQ(U8(page),
                  std::string("<input value=\"") + c.written + "\" /><p>" + c.written + "</p>7\r\n");
    }
}

// A writer fed its own Html() escapes that text exactly once more, whether or not the buffer has
// to grow while the text is read.
TEST(PageWriter, AWritersOwnTextGoesInEscapedOnceWhateverRoomItHas)
{
    std::string once, twice;
    String text;
    // Forty copies of a 14-character text: escaped once that is 40 × 30 = 1200 characters, and
    // escaped twice 40 × 50 = 2000.
    for (int i = 0; i < 40; ++i) {
        text << u"<b>O'Brien</b>";
        once += "&lt;b&gt;O&#39;Brien&lt;/b&gt;";
        twice += "&amp;lt;b&amp;gt;O&amp;#39;Brien&amp;lt;/b&amp;gt;";
    }
    // Room 0 and 4 are smaller than one escape, 1200 is exactly the first write so the second must
    // grow, and 8192 holds both writes (3200).
    for (size_t room : {size_t(0), size_t(4), size_t(1200), size_t(8192)}) {
        PageWriter page;
        page.Reserve(room);
        page << text;
        // Html() is a String, so the entities of the first write get escaped again here.
        page << page.Html();
        EXPECT_EQ(U8(page), once + twice) << room;
    }
}

// Lines{...} escapes first, then turns "\n", "\r\n" and the exact text "<br />" into "<br />";
// "<br/>", an already escaped "&lt;br /&gt;" and an unfinished "<br /" stay as text.
TEST(PageWriter, LineEndsAndBreakMarksOfATextBecomeLineBreaksAfterEscaping)
{
    struct Case {
        char16_t const* text;
        char const* written;
    };
    Case const cases[] = {
        {u"Sending audio mix.\nThe upload may take some time.",
         "Sending audio mix.<br />The upload may take some time."},
        {u"one\r\ntwo<br />three", "one<br />two<br />three"},
        {u"<br/><b>x</b>\n", "&lt;br/&gt;&lt;b&gt;x&lt;/b&gt;<br />"},
        {u"&lt;br /&gt;", "&amp;lt;br /&amp;gt;"},
        {u"<br /", "&lt;br /"},
    };
    for (Case const& c : cases) {
        String const text(c.text);
        PageWriter page;
        page << Lines{text};
        EXPECT_EQ(U8(page), c.written) << c.written;
    }
}

// A writer put into another writer goes in as markup, since its own texts were escaped when it was
// built.
TEST(PageWriter, FragmentsGoIntoPagesAtTheirPlaceOrAfterTheirMarker)
{
    PageWriter name;
    name << u"<b>" << String(u"<Zoë>") << u"</b>";
    PageWriter page;
    page << u"<p>" << name << u"</p>";
    EXPECT_EQ(U8(page), "<p><b>&lt;Zoë&gt;</b></p>");

    String html = u"<div id=\"a\"></div>";
    // Puts the fragment right after the marker and reports true.
    EXPECT_TRUE(InsertAfterMarker(html, u"<div id=\"a\">", name));
    EXPECT_EQ(ToStdUTF8(html), "<div id=\"a\"><b>&lt;Zoë&gt;</b></div>");
    // An absent marker or an empty one gives false and leaves the text as it was.
    EXPECT_FALSE(InsertAfterMarker(html, u"<div id=\"b\">", name));
    EXPECT_FALSE(InsertAfterMarker(html, String(), name));
    EXPECT_EQ(ToStdUTF8(html), "<div id=\"a\"><b>&lt;Zoë&gt;</b></div>");
    // Inserts markup at a character position; 0 puts it at the front.
    InsertMarkup(html, 0, PageWriter() << u"[");
    // A position past the end, here 1000, puts the fragment at the end.
    InsertMarkup(html, 1000, PageWriter() << u"]");
    EXPECT_EQ(ToStdUTF8(html), "[<div id=\"a\"><b>&lt;Zoë&gt;</b></div>]");
}

// Elements are found by their marker, whatever their text: a value with an apostrophe, raw or
// escaped, is replaced whole; an element's close is the first after its marked tag.
TEST(PageWriter, MarkedElementsAreFoundByTheirMarkerWhateverTheirText)
{
    // Three labels: raw apostrophe, escaped apostrophe, and empty; each is replaced whole, and the
    // apostrophe in the earlier <p> does not throw off the search.
    for (char16_t const* label : {u"Commencer l'enregistrement", u"Commencer l&#39;enregistrement", u""}) {
        String html = String(u"<p>l'x</p><input id=\"begin\" type=\"submit\" value=\"") + label + u"\" />";
        // The new value is escaped for the attribute, so its apostrophe and quotes become
        // entities.
        EXPECT_TRUE(ReplaceMarkedValue(html, u"id=\"begin\"", PageWriter() << String(u"Pause d'\"x\"")));
        EXPECT_EQ(ToStdUTF8(html),
                  "<p>l'x</p><input id=\"begin\" type=\"submit\" value=\"Pause d&#39;&quot;x&quot;\" />");
    }
    String html = u"<p>Zoë</p><p id=\"x\">Jouer l'air :</p><input id=\"y\" />";
    String const before = html;
    // Index where the first "</p>" after the marked tag begins: "<p>Zoë</p>" is 10 UTF-16 units,
    // the marked tag 10 more, and the 13 characters of text bring it to 33.
    EXPECT_EQ(MarkedClose(html, u"id=\"x\"", u"</p>"), 33);
    EXPECT_EQ(MarkedClose(html, u"id=\"z\"", u"</p>"), -1);
    // The <input> marked "y" has no "</p>" after it, so -1; closes before the marker do not count.
    EXPECT_EQ(MarkedClose(html, u"id=\"y\"", u"</p>"), -1);
    // A tag without a value attribute, or an empty marker, gives false.
    EXPECT_FALSE(ReplaceMarkedValue(html, u"id=\"x\"", PageWriter() << u"v"));
    EXPECT_FALSE(ReplaceMarkedValue(html, u"id=\"y\"", PageWriter() << u"v"));
    EXPECT_FALSE(ReplaceMarkedValue(html, String(), PageWriter() << u"v"));
    // None of the failed calls changed the page.
    EXPECT_EQ(html, before);
}

// A list of ten times the options costs about ten times the bytes: the page grows by its own
// length, not by a fixed step.
TEST(PageWriter, ALongListCostsBytesInProportionToItsLength)
{
    // Counts the bytes allocated while a list with the given number of options is built.
    auto bytes = [](int options) {
        std::atomic<long> count{0};
        testsupport::CountAllocatedBytes counting(count);
        PageWriter list;
        for (int i = 0; i < options; ++i)
            list << newline << u"<option>" << String(u"Zoë O'Brien") << i << u"</option>";
        return count.load();
    };
    long const small = bytes(2000);
    // Ten times the options must cost less than fifteen times the bytes; growth by a fixed step
    // would make the cost rise with the square of the length.
    EXPECT_LT(bytes(20000), 15 * small) << small << " bytes for 2,000 options";
}

} // namespace
