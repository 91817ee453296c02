// Submitted fields and the line rules that refill, mark and extend form pages.
#include <gtest/gtest.h>

#include "framework/WebFormHandler.h"

using namespace ZEP;
using StringMap = WebFormHandler::StringMap;

namespace {

StringMap Fields(char16_t const* url)
{
    StringMap out;
    WebFormHandler::ParseQueryParameters(url, out);
    return out;
}

String Value(StringMap const& map, char16_t const* name)
{
    int at = map.Find(name);
    return at < 0 ? String(u"<missing>") : map.ValueAt(static_cast<size_t>(at));
}

// One line refilled; the following lines (for a select) come from rest.
String Fill(StringMap const& values, char16_t const* line, char16_t const* rest = u"")
{
    String text = line;
    ParsableText lines(rest);
    lines.SetLineSeparated(true);
    WebFormHandler::FillFormLine(values, text, lines);
    return text;
}

StringMap One(char16_t const* name, char16_t const* value)
{
    StringMap map;
    map.Add(name, value);
    return map;
}

} // namespace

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
    StringMap fields = Fields(u"http://a.htm/?src=p.htm&Box=a&Box=b&Box=c");
    EXPECT_EQ(Value(fields, u"Box"), String(u"a/b/c"));
    EXPECT_EQ(Fields(u"http://a.htm?nothing").Size(), 0u);
    EXPECT_EQ(Fields(u"http://a.htm").Size(), 0u);
    EXPECT_EQ(Fields(u"http://a.htm?").Size(), 0u);
}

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
    ASSERT_TRUE(lines.GetNextElem(&next, 0));
    EXPECT_EQ(next, String(u"<p>after</p>"));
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

    EXPECT_EQ(WebFormHandler::InsertSelectOptions(page, u"<nothere>", options, true, &id, nullptr), page);
    EXPECT_EQ(WebFormHandler::InsertSelectOptions(page, u"name=\"L\">", options, true, &id, nullptr),
              String(u"<select id=\"L\" size=\"3\" name=\"L\">\r\n\r\n<option selected>A</option>\r\n"
                     u"<option>B</option>\r\n<option>C</option>\r\n</select>\r\n"));
    EXPECT_EQ(WebFormHandler::InsertSelectOptions(page, u"name=\"L\">", options, true, nullptr, &second),
              String(u"<select id=\"L\" size=\"1\" name=\"L\">\r\n\r\n<option>A</option>\r\n"
                     u"<option selected>B</option>\r\n<option>C</option>\r\n</select>\r\n"));
    EXPECT_EQ(WebFormHandler::InsertSelectOptions(u"<p>M</p>", u"M", options, false, nullptr, nullptr),
              String(u"<p>M</p>\r\n<option>A</option>\r\n<option>B</option>\r\n<option>C</option>\r\n"));

    // Option texts come from outside (names of people, productions, translations): escaped.
    VArray<String, String> names;
    names.Add(u"Tom & \"Jo\"");
    names.Add(u"</option></select><script>x()</script>");
    EXPECT_EQ(
        WebFormHandler::InsertSelectOptions(page, u"name=\"L\">", names, false, nullptr, nullptr),
        String(u"<select id=\"L\" size=\"1\" name=\"L\">\r\n\r\n<option>Tom &amp; &quot;Jo&quot;</option>\r\n"
               u"<option>&lt;/option&gt;&lt;/select&gt;&lt;script&gt;x()&lt;/script&gt;</option>\r\n"
               u"</select>\r\n"));
}

TEST(WebFormLines, BadValuesAndMessagesAreMarkedEscaped)
{
    WebFormHandler::BadValueMap bad;
    bad.Add(u"N", WebFormHandler::BadValue{u"N", u"Too <short>", u"x\"y"});
    String mark = u"<font color=\"red\">Too &lt;short&gt; </font ><br /><br />";

    String line = u"<input type=\"text\" name=\"N\" value=\"old\" />";
    ASSERT_TRUE(WebFormHandler::MarkBadValue(bad, line));
    EXPECT_EQ(line, String(u"<input type=\"text\" name=\"N\" value=\"x&quot;y\" />\r\n") + mark);

    line = u"<input type=\"password\" name=\"N\" />";
    ASSERT_TRUE(WebFormHandler::MarkBadValue(bad, line));
    EXPECT_EQ(line, String(u"<input  value=\"x&quot;y\" type=\"password\" name=\"N\" />\r\n") + mark);

    line = u"<textarea name=\"N\">old</textarea>";
    ASSERT_TRUE(WebFormHandler::MarkBadValue(bad, line));
    EXPECT_EQ(line, String(u"<textarea name=\"N\">x&quot;y</textarea>\r\n<p>") + mark + u"</p>");

    line = u"<input type=\"checkbox\" name=\"N\" />";
    EXPECT_FALSE(WebFormHandler::MarkBadValue(bad, line));
    EXPECT_EQ(line, String(u"<input type=\"checkbox\" name=\"N\" />"));

    WebFormHandler::StringMap messages;
    messages.Add(u"T", u"Bad time");
    messages.Add(u"S", u"Pick one");
    messages.Add(u"R", u"Choose");
    auto markOf = [](char16_t const* text) {
        return String(u"<font color=\"red\">") + text + u" </font ><br /><br />";
    };

    line = u"<input type=\"time\" name=\"T\" />";
    WebFormHandler::MarkFieldMessage(messages, line);
    EXPECT_EQ(line, String(u"<input type=\"time\" name=\"T\" /><br />") + markOf(u"Bad time"));
    line = u"<select name=\"S\">";
    WebFormHandler::MarkFieldMessage(messages, line);
    EXPECT_EQ(line, markOf(u"Pick one") + u"<select name=\"S\">");
    // A radio group carries its message once, in front of its first line.
    String first = u"<input type=\"radio\" name=\"R\" value=\"1\" />";
    String second = first;
    WebFormHandler::MarkFieldMessage(messages, first);
    WebFormHandler::MarkFieldMessage(messages, second);
    EXPECT_EQ(first, markOf(u"Choose") + u"<br /><input type=\"radio\" name=\"R\" value=\"1\" />");
    EXPECT_EQ(second, String(u"<input type=\"radio\" name=\"R\" value=\"1\" />"));
}
