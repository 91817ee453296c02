// Markup of the program's pages with every inserted text escaped.
#include "framework/PageWriter.h"

#include "zeputil/TextUtils.h"

namespace ZEP {

// Text goes in HTML-escaped, so markup can only enter through a PageWriter or a manipulator.
PageWriter& PageWriter::operator<<(String const& text)
{
    AppendHtmlEscaped(Out(), text);
    return *this;
}

// Escapes first, then makes each line end a break: "a\r\nb" and "a\nb" both give "a<br />b", and a
// "<br />" written in the text, escaped to "&lt;br /&gt;", becomes a real break too.
PageWriter& PageWriter::operator<<(Lines lines)
{
    String const escaped = HtmlEscape(lines.text);
    String const mark(u"&lt;br /&gt;");
    // One step holds the whole text, however it is written.
    html.SetBufferIncrementSize(html.Len() + escaped.Len() + StringImp::kDefaultStep);
    for (size_t i = 0; i < escaped.Len();) {
        // The pair is tested before a lone "\n", so CRLF gives one break, not two.
        if (escaped[i] == u'\r' && i + 1 < escaped.Len() && escaped[i + 1] == u'\n') {
            html << u"<br />";
            i += 2;
        } else if (escaped[i] == u'\n') {
            html << u"<br />";
            ++i;
        } else if (escaped[i] == u'&' && escaped.Mid(i, mark.Len()) == mark) {
            html << u"<br />";
            i += mark.Len();
        } else {
            html << escaped[i];
            ++i;
        }
    }
    return *this;
}

PageWriter& PageWriter::operator<<(int number)
{
    Out() << number;
    return *this;
}

PageWriter& PageWriter::operator<<(PageWriter const& written)
{
    Out() << written.html;
    return *this;
}

PageWriter& PageWriter::operator<<(String& (*manipulator)(String&))
{
    manipulator(Out());
    return *this;
}

void PageWriter::Reserve(size_t units)
{
    html.SetBufferIncrementSize(html.Len() + units + 1);
    html.Detach();
    html.GetImp()->EnsureBufferCapacity(html.Len() + units + 1);
}

// Positions past the end clamp to it; the written markup is inserted as it stands, without a
// second escape.
void InsertMarkup(String& page, size_t at, PageWriter const& written)
{
    if (at > page.Len())
        at = page.Len();
    char16_t const* units = page;
    String out(u"", page.Len() + written.Html().Len() + 16);
    out.AppendUnits(units, at);
    out << written.Html();
    out.AppendUnits(units + at, page.Len() - at);
    page = out;
}

bool InsertAfterMarker(String& page, String const& marker, PageWriter const& written)
{
    // An empty marker never matches, and the page is then left unchanged.
    int const at = marker.IsEmpty() ? -1 : page.Find(marker);
    if (at < 0)
        return false;
    InsertMarkup(page, static_cast<size_t>(at) + marker.Len(), written);
    return true;
}

namespace {

// The offsets of the "<" and the ">" of the first tag of page that holds marker.
bool MarkedTag(String const& page, String const& marker, size_t& open, size_t& end)
{
    int const at = marker.IsEmpty() ? -1 : page.Find(marker);
    if (at < 0)
        return false;
    size_t start = static_cast<size_t>(at);
    // Walks back to the nearest "<" or ">": reaching ">" first means the marker lies outside a
    // tag, so the check below fails.
    while (start > 0 && page[start] != u'<' && page[start] != u'>')
        --start;
    int const close = page.Find(u">", static_cast<size_t>(at));
    if (page[start] != u'<' || close < 0)
        return false;
    open = start;
    end = static_cast<size_t>(close);
    return true;
}

} // namespace

int MarkedClose(String const& page, String const& marker, String const& close)
{
    size_t open = 0, end = 0;
    if (!MarkedTag(page, marker, open, end))
        return -1;
    // The search starts at the tag's own ">", so a close inside the tag is not found.
    return page.Find(close, end);
}

bool ReplaceMarkedValue(String& page, String const& marker, PageWriter const& written)
{
    size_t open = 0, end = 0;
    if (!MarkedTag(page, marker, open, end))
        return false;
    String const attribute(u" value=\"");
    int const value = page.Find(attribute, open);
    // The value must sit inside the marked tag: for <input id="m" value="old">, "old" is cut and
    // the markup goes between the quotes.
    if (value < 0 || static_cast<size_t>(value) > end)
        return false;
    size_t const from = static_cast<size_t>(value) + attribute.Len();
    int const quote = page.Find(u"\"", from);
    if (quote < 0 || static_cast<size_t>(quote) > end)
        return false;
    page = page.Left(from) + page.Mid(static_cast<size_t>(quote));
    InsertMarkup(page, from, written);
    return true;
}

} // namespace ZEP
