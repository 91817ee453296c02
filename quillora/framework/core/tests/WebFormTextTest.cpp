// Submitted fields and the line rules that refill, mark and extend form pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "framework/WebFormHandler.h"
#include "testsupport/AllocationCounter.h"
#include "zeputil/Countries.h"
#include "zeputil/Native.h"

using namespace ZEP;
using StringMap = WebFormHandler::StringMap;

namespace {

// Runs ParseQueryParameters on a whole URL and returns the fields it found in the query part.
StringMap Fields(char16_t const* url)
{
    StringMap out;
    WebFormHandler::ParseQueryParameters(url, out);
    return out;
}

// A missing field gives "<missing>", which differs from every expected value, so a field that is
// absent cannot pass for one that is present but empty.
String Value(StringMap const& map, char16_t const* name)
{
    int at = map.Find(name);
    return at < 0 ? String(u"<missing>") : map.ValueAt(static_cast<size_t>(at));
}

// One line refilled; the following lines (for a select) come from rest.
String Fill(StringMap const& values, char16_t const* line, char16_t const* rest = u"")
{
    // FillFormLine rewrites the line in place; for a select it also reads the following lines, so
    // rest is split on line ends the same way a page would be.
    String text = line;
    ParsableText lines(rest);
    lines.SetLineSeparated(true);
    WebFormHandler::FillFormLine(values, text, lines);
    return text;
}

// A map with a single field, which is the smallest input FillFormLine needs.
StringMap One(char16_t const* name, char16_t const* value)
{
    StringMap map;
    map.Add(name, value);
    return map;
}

} // namespace

// In these cases "+" becomes a space, and each %XX is decoded after the query has been split at
// "&" and "=". "%2541" gives "100%41" because it is decoded only once; a second pass would turn
// "%41" into "A". "++word++" decodes to "  word  " and is then trimmed. "%C3%A9" is read as UTF-8
// and gives é. Names are decoded the same way as values, and a part without "=" ("flag") is
// skipped while the pairs after it are still read.
TEST(WebFormFields, SplitFirstThenDecodeEachPartOnce)
{
    struct Case {
        char16_t const* url;
        char16_t const* name;
        char16_t const* value;
    } const cases[] = {
        {u"http://a.htm?src=p.htm&Title=Romeo+%26+Juliet", u"Title", u"Romeo & Juliet"},
        {u"http://a.htm?src=p.htm&Sum=1%2B1%3D2", u"Sum", u"1+1=2"},
        {u"http://a.htm?src=p.htm&Pct=100%2541", u"Pct", u"100%41"}, // decoded once, not twice
        {u"http://a.htm?src=p.htm&Empty=", u"Empty", u""},
        {u"http://a.htm?src=p.htm&Pad=++word++", u"Pad", u"word"},
        {u"http://a.htm?src=p.htm&Name=Ren%C3%A9e", u"Name", u"Ren\u00e9e"},
        {u"http://a.htm?src=p.htm&My+Field=x", u"My Field", u"x"},
        {u"http://a.htm?flag&x=1", u"x", u"1"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(ToStdUTF8(c.url));
        StringMap fields = Fields(c.url);
        EXPECT_EQ(Value(fields, c.name), String(c.value));
    }
    // A typed "&" or "=" cannot add fields.
    StringMap injected = Fields(u"http://a.htm?src=p.htm&Title=a%26src%3Devil.htm");
    EXPECT_EQ(Value(injected, u"src"), String(u"p.htm"));
    EXPECT_EQ(injected.Size(), 2u);
}

TEST(WebFormFields, RepeatedNamesJoinAndQueriesWithoutFieldsGiveNone)
{
    // Repeated names are joined with "/" in the order they were submitted.
    StringMap fields = Fields(u"http://a.htm/?src=p.htm&Box=a&Box=b&Box=c");
    EXPECT_EQ(Value(fields, u"Box"), String(u"a/b/c"));
    // A query with no name=value pair, no query at all, and a bare "?" all give an empty map.
    EXPECT_EQ(Fields(u"http://a.htm?nothing").Size(), 0u);
    EXPECT_EQ(Fields(u"http://a.htm").Size(), 0u);
    EXPECT_EQ(Fields(u"http://a.htm?").Size(), 0u);
}

// Each input type here (text, password, hidden, time) gets its value replaced. When there is no
// value attribute, one is added straight after "<input", which leaves two spaces. The value is
// HTML-escaped but never URL-decoded, so "%41" stays "%41". Fields with another name, and lines
// without a field, stay as they are.
TEST(WebFormLines, TextLikeFieldsGetTheValueEscaped)
{
    struct Case {
        char16_t const* line;
        char16_t const* value;
        char16_t const* expected;
    } const cases[] = {
        {u"<input type=\"text\" name=\"N\" value=\"old\" />", u"new",
         u"<input type=\"text\" name=\"N\" value=\"new\" />"},
        {u"<input type=\"text\" name=\"N\" />", u"v", u"<input  value=\"v\" type=\"text\" name=\"N\" />"},
        {u"<input type=\"password\" name=\"N\" value=\"\" />", u"pw",
         u"<input type=\"password\" name=\"N\" value=\"pw\" />"},
        {u"<input type=\"hidden\" name=\"N\" value=\"x\" />", u"y",
         u"<input type=\"hidden\" name=\"N\" value=\"y\" />"},
        {u"<input type=\"time\" name=\"N\" value=\"\" />", u"10:30",
         u"<input type=\"time\" name=\"N\" value=\"10:30\" />"},
        {u"<input type=\"text\" name=\"N\" value=\"\" />", u"\"><script>x</script>",
         u"<input type=\"text\" name=\"N\" value=\"&quot;&gt;&lt;script&gt;x&lt;/script&gt;\" />"},
        {u"<input type=\"text\" name=\"N\" value=\"\" />", u"%41",
         u"<input type=\"text\" name=\"N\" value=\"%41\" />"},
        {u"<input type=\"text\" name=\"Other\" value=\"keep\" />", u"v",
         u"<input type=\"text\" name=\"Other\" value=\"keep\" />"},
        {u"<p>no field</p>", u"v", u"<p>no field</p>"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(ToStdUTF8(c.line));
        EXPECT_EQ(Fill(One(u"N", c.value), c.line), String(c.expected));
    }
}

// A checkbox gets CHECKED only for "y". A radio button gets it only when the submitted value
// equals its own value exactly, so "20" does not match "2". A textarea's contents are replaced and
// escaped; if the line has no closing tag, the rest of the line is dropped and no closing tag is
// added.
TEST(WebFormLines, TicksAndTextAreas)
{
    struct Case {
        char16_t const* line;
        char16_t const* value;
        char16_t const* expected;
    } const cases[] = {
        {u"<input type=\"checkbox\" name=\"N\" />", u"y", u"<input  CHECKED type=\"checkbox\" name=\"N\" />"},
        {u"<input type=\"checkbox\" name=\"N\" />", u"n", u"<input type=\"checkbox\" name=\"N\" />"},
        {u"<input type=\"radio\" name=\"N\" value=\"2\" />", u"2",
         u"<input  CHECKED type=\"radio\" name=\"N\" value=\"2\" />"},
        {u"<input type=\"radio\" name=\"N\" value=\"2\" />", u"20",
         u"<input type=\"radio\" name=\"N\" value=\"2\" />"},
        {u"<textarea name=\"N\" rows=\"3\">old</textarea>", u"a<b",
         u"<textarea name=\"N\" rows=\"3\">a&lt;b</textarea>"},
        {u"<textarea name=\"N\">rest dropped", u"v", u"<textarea name=\"N\">v"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(ToStdUTF8(c.line));
        EXPECT_EQ(Fill(One(u"N", c.value), c.line), String(c.expected));
    }
}

// The select line takes in the following option lines up to </select>, joined with \r\n, and the
// result ends at "</select>" with no line end. Only options whose text or value attribute equals
// "10" are marked; "1" is not. When an option has a value attribute, "selected" is placed in front
// of it.
TEST(WebFormLines, OptionListsMarkOnlyTheEqualOption)
{
    char16_t const* options =
        u"<option>1</option>\r\n<option>10</option>\r\n<option value=\"1\">One</option>\r\n"
        u"<option value=\"10\">Ten</option>\r\n</select>\r\n<p>after</p>";
    String text = u"<select name=\"N\">";
    ParsableText lines(options);
    lines.SetLineSeparated(true);
    WebFormHandler::FillFormLine(One(u"N", u"10"), text, lines);
    EXPECT_EQ(text,
              String(u"<select name=\"N\">\r\n<option>1</option>\r\n<option selected>10</option>\r\n"
                     u"<option value=\"1\">One</option>\r\n<option selected value=\"10\">Ten</option>\r\n"
                     u"</select>"));
    // The select consumed its lines up to its end, and no further.
    String next;
    // FillFormLine used up the lines it read from lines, so the next element is the first line
    // after the list.
    ASSERT_TRUE(lines.GetNextElem(&next, 0));
    EXPECT_EQ(next, String(u"<p>after</p>"));
}

// A list of ten times the options costs about ten times the bytes to fill: the block of the list
// grows with its own length, not by a fixed step.
TEST(WebFormLines, AListCostsBytesInProportionToItsOptions)
{
    // Builds a list of the given number of options, each with a non-ASCII name and an apostrophe,
    // and counts only the bytes allocated while FillFormLine runs.
    auto bytes = [](int options) {
        String text;
        text.SetBufferIncrementSize(static_cast<size_t>(options) * 64);
        for (int i = 0; i < options; ++i)
            text << u"<option value=\"" << i << u"\">Zo\u00eb O'Brien " << i << u"</option>\r\n";
        text << u"</select>\r\n";
        ParsableText lines(text);
        lines.SetLineSeparated(true);
        String line = u"<select name=\"N\">";
        StringMap const values = One(u"N", u"7");
        std::atomic<long> count{0};
        {
            // The counter is active only inside this block, so neither building the source text
            // nor later destructors are counted.
            testsupport::CountAllocatedBytes counting(count);
            WebFormHandler::FillFormLine(values, line, lines);
        }
        EXPECT_NE(line.Find(String(u"<option selected value=\"7\">")), -1);
        return count.load();
    };
    long const small = bytes(2000);
    long const large = bytes(20000);
    // 20,000 options is ten times 2,000. The limit of 15 times leaves room above linear growth,
    // while a block grown by a fixed step copies its contents over and over, and the cost rises
    // with the square of the length, far past the limit.
    EXPECT_LT(large, 15 * small) << small << " bytes for 2,000 options, " << large << " for 20,000";
}

TEST(WebFormLines, InsertSelectOptions)
{
    VArray<String, String> options;
    options.Add(u"A");
    options.Add(u"B");
    options.Add(u"C");
    String page = u"<select id=\"L\" size=\"1\" name=\"L\">\r\n</select>\r\n";
    int second = 1;
    String id = u"L";
    String none;

    // Without the marker, the page comes back unchanged.
    EXPECT_EQ(WebFormHandler::InsertSelectOptions(page, u"<nothere>", options, true, id, nullptr), page);
    // The options go after the line holding the marker, each on its own line. With the id "L",
    // that list's size attribute becomes the number of options, 3, and true marks the first option
    // selected.
    EXPECT_EQ(WebFormHandler::InsertSelectOptions(page, u"name=\"L\">", options, true, id, nullptr),
              String(u"<select id=\"L\" size=\"3\" name=\"L\">\r\n\r\n<option selected>A</option>\r\n"
                     u"<option>B</option>\r\n<option>C</option>\r\n</select>\r\n"));
    // With no id, size stays 1, and the given index 1 moves the selection to B.
    EXPECT_EQ(WebFormHandler::InsertSelectOptions(page, u"name=\"L\">", options, true, none, &second),
              String(u"<select id=\"L\" size=\"1\" name=\"L\">\r\n\r\n<option>A</option>\r\n"
                     u"<option selected>B</option>\r\n<option>C</option>\r\n</select>\r\n"));
    // The marker need not be in a select, and false marks no option.
    EXPECT_EQ(WebFormHandler::InsertSelectOptions(u"<p>M</p>", u"M", options, false, none, nullptr),
              String(u"<p>M</p>\r\n<option>A</option>\r\n<option>B</option>\r\n<option>C</option>\r\n"));

    // Option texts come from outside (names of people, productions, translations): escaped.
    VArray<String, String> names;
    names.Add(u"Tom & \"Jo\"");
    names.Add(u"</option></select><script>x()</script>");
    EXPECT_EQ(
        WebFormHandler::InsertSelectOptions(page, u"name=\"L\">", names, false, none, nullptr),
        String(u"<select id=\"L\" size=\"1\" name=\"L\">\r\n\r\n<option>Tom &amp; &quot;Jo&quot;</option>\r\n"
               u"<option>&lt;/option&gt;&lt;/select&gt;&lt;script&gt;x()&lt;/script&gt;</option>\r\n"
               u"</select>\r\n"));
}

// The marker here comes before the select rather than inside it; the options still go after the
// select's own line.
TEST(WebFormLines, TheSelectListBehindTheMarkerGetsTheId)
{
    VArray<String, String> options;
    options.Add(u"A");
    struct Case {
        char16_t const* page;
        char16_t const* id;
        char16_t const* result;
    } cases[] = {
        {u"<div class=\"select-style\">\r\n<select name=\"S\">\r\n</select>\r\n", u"scene_selector",
         u"<div class=\"select-style\">\r\n<select id=\"scene_selector\" name=\"S\">\r\n\r\n"
         u"<option selected>A</option>\r\n</select>\r\n"},
        // A list with an id of its own keeps it.
        {u"<div class=\"select-style\">\r\n<select id=\"own\" name=\"S\">\r\n</select>\r\n",
         u"scene_selector",
         u"<div class=\"select-style\">\r\n<select id=\"own\" name=\"S\">\r\n\r\n"
         u"<option selected>A</option>\r\n</select>\r\n"},
        // No select between the marker and the options: nothing to give the id to.
        {u"<div class=\"select-style\">\r\n", u"scene_selector",
         u"<div class=\"select-style\">\r\n\r\n<option selected>A</option>\r\n"},
        // The id is escaped like every other text put into a page.
        {u"<div class=\"select-style\"><select>\r\n</select>", u"a\"b",
         u"<div class=\"select-style\"><select id=\"a&quot;b\">\r\n\r\n<option "
         u"selected>A</option>\r\n</select>"},
        // Without an id the list stays as it is.
        {u"<div class=\"select-style\"><select>\r\n</select>", u"",
         u"<div class=\"select-style\"><select>\r\n\r\n<option selected>A</option>\r\n</select>"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(WebFormHandler::InsertSelectOptions(c.page, u"<div class=\"select-style\">", options, true,
                                                      c.id, nullptr),
                  String(c.result))
            << ToStdUTF8(c.page);
}

// The country list in the interface language, with one name translated into markup.
class LanguageOptions : public ::testing::Test {
protected:
    // The translation for Anguilla holds markup and an ampersand. It is installed only while
    // MakeCountries builds the country names, so the list contains the translated text, and it is
    // cleared again once the names are built.
    static void SetUpTestSuite()
    {
        static Map<String, String> translations("translations");
        translations.RemoveAll();
        translations.Add(u"Anguilla", u"Angu<i>lla & Co");
        UseNativeStrings(translations);
        static Map<String, String> codes("codes"), names("names"); // the country lookups keep them
        MakeCountries(codes, names);
        translations.RemoveAll();
        UseNativeStrings(translations);
    }
};

// The options go after the line that holds the marker, whether that line ends in \r\n or \n. They
// are not added if the select already has options or the marker is absent, and an empty marker
// inserts nothing.
TEST_F(LanguageOptions, GoBehindTheLineHoldingTheMarkerOnceAndEscaped)
{
    String const marker = u"name=\"Country\"";
    struct Case {
        char16_t const* before; // up to the insertion point
        char16_t const* after;
        bool inserted;
    } cases[] = {
        {u"<p>a</p>\r\n<select name=\"Country\">\r\n", u"</select>\r\n", true},
        {u"<select name=\"Country\">\n", u"</select>\n", true},
        // A page shown before keeps the options that it has.
        {u"<select name=\"Country\">\r\n", u"<option value=\"NL\">Netherlands</option>\r\n</select>\r\n",
         false},
        {u"<select name=\"Other\">\r\n", u"</select>\r\n", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(ToStdUTF8(c.before));
        String page = String(c.before) + c.after;
        String result = WebFormHandler::InsertLanguageOptions(page, marker);
        EXPECT_EQ(WebFormHandler::InsertLanguageOptions(page, String()), page)
            << "an empty marker inserts nothing";
        if (!c.inserted) {
            EXPECT_EQ(result, page);
            continue;
        }
        String before(c.before), after(c.after);
        ASSERT_GT(result.Len(), page.Len());
        EXPECT_EQ(result.Left(before.Len()), before);
        EXPECT_EQ(result.Right(after.Len()), after);
        // before and after are both intact, so the inserted block is exactly the length added,
        // taken from where before ends.
        std::string options = ToStdUTF8(result.Mid(before.Len(), result.Len() - page.Len()));
        EXPECT_EQ(options.rfind("\t\t\t\t<option value=\"AF\">Afghanistan</option>\r\n", 0), 0u);
        EXPECT_NE(options.find("<option value=\"AI\">Angu&lt;i&gt;lla &amp; Co</option>\r\n"),
                  std::string::npos);
        EXPECT_EQ(options.find("<i>"), std::string::npos);
        // Each option ends in a line end, so 248 line ends means 248 options.
        EXPECT_EQ(std::count(options.begin(), options.end(), '\n'), 248);
        EXPECT_EQ(WebFormHandler::InsertLanguageOptions(result, marker), result) << "never twice";
    }

    // The marker on the last line, without a line end: the options follow on a line of their own.
    String last = WebFormHandler::InsertLanguageOptions(u"<select name=\"Country\">", marker);
    EXPECT_EQ(ToStdUTF8(last).rfind("<select name=\"Country\">\r\n\t\t\t\t<option value=\"AF\">", 0), 0u);
}

TEST_F(LanguageOptions, TheFilledTemplateSelectsTheSubmittedCountry)
{
    // FillTemplate first inserts the country list behind the marker, then marks the option whose
    // value equals the submitted code. With an empty marker, nothing is inserted and so nothing
    // can be selected.
    String page = WebFormHandler::FillTemplate(u"<select name=\"Country\">\r\n</select>\r\n",
                                               One(u"Country", u"NL"), u"name=\"Country\"");
    EXPECT_GE(page.Find(String(u"<option selected value=\"NL\">Netherlands</option>")), 0) << ToStdUTF8(page);
    EXPECT_LT(page.Find(String(u"<option selected value=\"AF\">")), 0);
    EXPECT_EQ(WebFormHandler::FillTemplate(u"<select name=\"Country\">\r\n</select>\r\n",
                                           One(u"Country", u"NL"), String()),
              String(u"<select name=\"Country\">\r\n</select>\r\n"));
}

TEST(WebFormLines, BadValuesAndMessagesAreMarkedEscaped)
{
    WebFormHandler::BadValueMap bad;
    // The message and the value both hold characters that need escaping.
    bad.Add(u"N", WebFormHandler::BadValue{u"N", u"Too <short>", u"x\"y"});
    String mark = u"<font color=\"red\">Too &lt;short&gt; </font ><br /><br />";

    String line = u"<input type=\"text\" name=\"N\" value=\"old\" />";
    // The value becomes the escaped bad value, and the escaped message follows on a new line in
    // red.
    ASSERT_TRUE(WebFormHandler::MarkBadValue(bad, line));
    EXPECT_EQ(line, String(u"<input type=\"text\" name=\"N\" value=\"x&quot;y\" />\r\n") + mark);

    line = u"<input type=\"password\" name=\"N\" />";
    // A password field with no value attribute gets one added after "<input".
    ASSERT_TRUE(WebFormHandler::MarkBadValue(bad, line));
    EXPECT_EQ(line, String(u"<input  value=\"x&quot;y\" type=\"password\" name=\"N\" />\r\n") + mark);

    line = u"<textarea name=\"N\">old</textarea>";
    // For a textarea, the message is wrapped in a paragraph after the closing tag.
    ASSERT_TRUE(WebFormHandler::MarkBadValue(bad, line));
    EXPECT_EQ(line, String(u"<textarea name=\"N\">x&quot;y</textarea>\r\n<p>") + mark + u"</p>");

    line = u"<input type=\"checkbox\" name=\"N\" />";
    // A checkbox is not marked: the call returns false and the line is left unchanged.
    EXPECT_FALSE(WebFormHandler::MarkBadValue(bad, line));
    EXPECT_EQ(line, String(u"<input type=\"checkbox\" name=\"N\" />"));

    WebFormHandler::StringMap messages;
    messages.Add(u"T", u"Bad time");
    messages.Add(u"S", u"Pick one");
    messages.Add(u"R", u"Choose");
    auto markOf = [](char16_t const* text) {
        return String(u"<font color=\"red\">") + text + u" </font ><br /><br />";
    };

    // Where the message goes depends on the field: after a time input with a line break, and in
    // front of a select.
    line = u"<input type=\"time\" name=\"T\" />";
    WebFormHandler::MarkFieldMessage(messages, line);
    EXPECT_EQ(line, String(u"<input type=\"time\" name=\"T\" /><br />") + markOf(u"Bad time"));
    line = u"<select name=\"S\">";
    WebFormHandler::MarkFieldMessage(messages, line);
    EXPECT_EQ(line, markOf(u"Pick one") + u"<select name=\"S\">");
    // A radio group carries its message once, in front of its first line.
    String first = u"<input type=\"radio\" name=\"R\" value=\"1\" />";
    String second = first;
    // The first radio line of a name gets the message and a break in front of it; a later line
    // with the same name gets nothing.
    WebFormHandler::MarkFieldMessage(messages, first);
    WebFormHandler::MarkFieldMessage(messages, second);
    EXPECT_EQ(first, markOf(u"Choose") + u"<br /><input type=\"radio\" name=\"R\" value=\"1\" />");
    EXPECT_EQ(second, String(u"<input type=\"radio\" name=\"R\" value=\"1\" />"));
}
