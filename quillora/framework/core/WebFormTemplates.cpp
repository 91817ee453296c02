// Page templates as text: reading them, refilling form fields line by line from field values,
// option lists, and the marks of rejected fields. Every value put into a page is HTML-escaped.
#include "framework/WebFormHandler.h"

#include <algorithm>
#include <memory>
#include <string>

#include "framework/PageWriter.h"
#include "framework/WebFormText.h"
#include "zepgen/Encodings.h"
#include "zepgen/Files.h"
#include "zeputil/Countries.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/TextUtils.h"

namespace ZEP {

namespace {

CritSection& CurrentPageSection()
{
    // A function-local static is built on first call, so it exists whatever order the static
    // objects are set up in.
    static CritSection section("WebFormHandler :: currentPageSection");
    return section;
}

// Callers must hold CurrentPageSection(). The path is shared by every handler.
String& CurrentPage() ZEP_REQUIRES(CurrentPageSection())
{
    static String path;
    return path;
}

// The text between the first occurrence of attribute (at or after from) and the next double
// quote; start gets its position. False when the attribute is missing.
bool AttributeText(String const& line, char16_t const* attribute, String& text, size_t& start)
{
    int a = line.Find(attribute);
    if (a < 0)
        return false;
    // For attribute x=" and line a x="ab" b: the attribute is found at 2, start is 5, the quote is
    // at 7, and the text is "ab". Without a closing quote, the text runs to the end of the line.
    start = static_cast<size_t>(a) + std::char_traits<char16_t>::length(attribute);
    int q = line.Find(u"\"", start);
    size_t end = q < 0 ? line.Len() : static_cast<size_t>(q);
    text = line.Mid(start, end - start);
    return true;
}

// line with the text between the attribute and the next quote replaced by value.
void ReplaceAttributeText(String& line, char16_t const* attribute, String const& value)
{
    String old;
    size_t start = 0;
    // A line without the attribute is left unchanged. The value is inserted as given, so callers
    // pass escaped text.
    if (!AttributeText(line, attribute, old, start))
        return;
    String out = line.Left(start);
    out << value << line.Mid(start + old.Len());
    line = out;
}

void InsertAt(String& line, size_t at, String const& text)
{
    String out = line.Left(at);
    out << text << line.Mid(at);
    line = out;
}

void ReplaceAt(String& line, size_t at, size_t n, String const& text)
{
    String out = line.Left(at);
    out << text << line.Mid(at + n);
    line = out;
}

// The position of the first of the text-like type texts that the line holds, -1 for none.
int TextLikePosition(String const& line)
{
    // The types are tried in this order, not by position: a line holding both a text and a hidden
    // type reports the text type's position.
    for (char16_t const* type :
         {webform::kTextField, webform::kPasswordField, webform::kHiddenField, webform::kTimeField}) {
        int t = line.Find(type);
        if (t >= 0)
            return t;
    }
    return -1;
}

// A submitted value equals a text of the page when it does so as typed or HTML-escaped.
bool SameValue(String const& pageText, String const& value, String const& escaped)
{
    // A page written earlier holds escaped values. Comparing with both forms matches a value
    // whether or not it was escaped when written.
    return pageText == value || pageText == escaped;
}

// Marks the option of one line when its text (plain option) or value (valued option) is v.
void MarkOption(String& line, String const& v, String const& ev)
{
    String plain(webform::kPlainOption);
    int p = line.Find(plain);
    // Only the first option of a line is considered. A plain option's text runs to the next '<'
    // and is trimmed before the comparison, and a plain option ends the search even when it does
    // not match.
    if (p >= 0) {
        size_t start = static_cast<size_t>(p) + plain.Len();
        int lt = line.Find(String(u"<"), start);
        String text = line.Mid(start, (lt < 0 ? line.Len() : static_cast<size_t>(lt)) - start);
        text.TrimAll();
        if (SameValue(text, v, ev))
            ReplaceAt(line, static_cast<size_t>(p), plain.Len(), webform::kSelectedPlainOption);
        return;
    }
    String valued(webform::kValuedOption);
    p = line.Find(valued);
    if (p < 0)
        return;
    String text;
    size_t start = 0;
    // The search runs on the line from the option onward, with the option's own start as the
    // attribute, so the text is that option's value.
    AttributeText(line.Mid(static_cast<size_t>(p)), webform::kValuedOption, text, start);
    if (SameValue(text, v, ev))
        ReplaceAt(line, static_cast<size_t>(p), valued.Len(), webform::kSelectedValuedOption);
}

// The option lines of the country list in the interface language, their texts escaped.
String LanguageOptions()
{
    String list = CreateLanguageSelectOptions();
    String out;
    out.SetBufferIncrementSize(list.Len() + webform::kPageGrowStep);
    String lineEnd(u"\n");
    String valueStart(webform::kValuedOption);
    String valueEnd(u"\">");
    String optionEnd(u"</option>");
    // The list is cut at each '\n'. Every line keeps its own line end, and the last line may have
    // none.
    for (size_t from = 0; from < list.Len();) {
        int e = list.Find(lineEnd, from);
        size_t next = e < 0 ? list.Len() : static_cast<size_t>(e) + 1;
        String line = list.Mid(from, next - from);
        from = next;
        int v = line.Find(valueStart);
        int q = v < 0 ? -1 : line.Find(valueEnd, static_cast<size_t>(v) + valueStart.Len());
        int c = q < 0 ? -1 : line.FindLast(optionEnd);
        // c < q also covers a missing "</option>" (c is -1). Such lines, and lines without a value
        // or a closing quote and '>', are copied unescaped.
        if (q < 0 || c < q) {
            out << line;
            continue;
        }
        size_t codeAt = static_cast<size_t>(v) + valueStart.Len();
        size_t textAt = static_cast<size_t>(q) + valueEnd.Len();
        // Only the code between the quotes and the text between the '>' and the last "</option>"
        // are escaped. The markup around them is kept as it is.
        out << line.Left(codeAt) << HtmlEscape(line.Mid(codeAt, static_cast<size_t>(q) - codeAt)) << valueEnd
            << HtmlEscape(line.Mid(textAt, static_cast<size_t>(c) - textAt))
            << line.Mid(static_cast<size_t>(c));
    }
    return out;
}

} // namespace

namespace webform {

String ErrorMark(String const& message)
{
    PageWriter mark;
    // The colour is the application's form error colour, or "red" when there is no application.
    mark << kMarkStart << FormErrorColour() << kMarkMiddle << Lines{message} << kMarkEnd;
    return mark.Html();
}

String ErrorBlock(String const& message)
{
    PageWriter block;
    block << kErrorBlockStart << FormErrorColour() << kErrorBlockMiddle << Lines{message} << kErrorBlockEnd;
    return block.Html();
}

String EditLines(String const& page, std::function<void(String& line, ParsableText& lines)> const& edit)
{
    String out;
    // The increment is the page's length plus a step, so the output usually needs one allocation.
    out.SetBufferIncrementSize(page.Len() + webform::kPageGrowStep);
    ParsableText lines(page);
    lines.SetLineSeparated(true);
    lines.CountElements();
    // One text for every line in turn (an edit may read on through lines, or replace the text).
    String line;
    // The index moves past the line before edit runs. An edit that reads on with GetNextElem
    // therefore starts at the following line, and the lines it takes are not visited again.
    while (lines.currentElement < lines.elements.Size()) {
        ParsableText::Element const e = lines.elements[lines.currentElement++];
        line.SetEmpty();
        line.AppendUnits(page.c_str() + e.start, e.end - e.start);
        edit(line, lines);
        // Every line, the last included, is ended with newline whatever its end in the page.
        out << line << newline;
    }
    return out;
}

} // namespace webform

bool WebFormHandler::LineFieldName(String const& line, String& name)
{
    size_t start = 0;
    return AttributeText(line, webform::kFieldName, name, start);
}

void WebFormHandler::SetCurrentPagePath(String path)
{
    path.Detach(); // a copy of its own, never shared with the caller's text
    CritSectionLock hold(&CurrentPageSection());
    CurrentPage() = path;
}

String WebFormHandler::GetCurrentPagePath()
{
    CritSectionLock hold(&CurrentPageSection());
    // The copy is detached while the lock is still held, so the caller's text shares no buffer
    // with the stored path.
    String path = CurrentPage();
    path.Detach();
    return path;
}

String WebFormHandler::ReadTemplateFile(String path)
{
    ReadableFile file(path, nullptr);
    ErrorInfo* error = file.Open();
    String text;
    if (!error) {
        // An empty file gives empty text without an error. The extra byte holds the terminator
        // that DecodeFromUTF8 reads up to.
        size_t size = static_cast<size_t>(file.GetFileSize());
        if (size > 0) {
            std::unique_ptr<char[]> bytes(new char[size + 1]);
            error = file.ReadFile(bytes.get(), size);
            if (!error) {
                bytes[size] = 0;
                text = DecodeFromUTF8(bytes.get(), false);
            }
        }
    }
    // A failed open or read is logged and gives empty text, which callers cannot tell from an
    // empty file.
    if (error) {
        error = error->PrependNewLine(MakeError(u"Couldn't read the page", path));
        LogAndResetError(error);
        return String();
    }
    return text;
}

String WebFormHandler::InsertLanguageOptions(String text, String languageMarker)
{
    // An empty marker, or one the text does not hold, leaves the text unchanged.
    if (languageMarker.IsEmpty())
        return text;
    int m = text.Find(languageMarker);
    if (m < 0)
        return text;
    String lineEnd(u"\n");
    int e = text.Find(lineEnd, static_cast<size_t>(m) + languageMarker.Len());
    // The options go at the start of the line after the marker's line. When the marker is on a
    // last line with no '\n', at is the text's length and a newline is written first.
    size_t at = e < 0 ? text.Len() : static_cast<size_t>(e) + 1;
    // A page shown before, read again, keeps the options it got then.
    int nextEnd = text.Find(lineEnd, at);
    String next = text.Mid(at, (nextEnd < 0 ? text.Len() : static_cast<size_t>(nextEnd)) - at);
    // A following line that already holds "<option" means the options were put in earlier, so they
    // are not added a second time.
    if (next.Find(String(u"<option")) >= 0)
        return text;
    String options = LanguageOptions();
    if (options.IsEmpty())
        return text;
    String out;
    out.SetBufferIncrementSize(text.Len() + options.Len() + webform::kPageGrowStep);
    out << text.Left(at);
    if (e < 0)
        out << newline;
    out << options << text.Mid(at);
    return out;
}

String WebFormHandler::FillTemplate(String text, StringMap const& values, String languageMarker)
{
    // The options are inserted before the lines are filled, so a select line filled afterwards can
    // mark one of them.
    return webform::EditLines(InsertLanguageOptions(text, languageMarker),
                              [&](String& line, ParsableText& lines) { FillFormLine(values, line, lines); });
}

String& WebFormHandler::LoadTemplate(String& out, StringMap const& values, String templatePath,
                                     String languageMarker)
{
    out = FillTemplate(ReadTemplateFile(templatePath), values, languageMarker);
    return out;
}

void WebFormHandler::FillFormLine(StringMap const& values, String& line, ParsableText& lines)
{
    int at = LineFieldIndex(values, line);
    // A line whose field has no entry in values is left as it is.
    if (at < 0)
        return;
    String const& v = values.ValueAt(static_cast<size_t>(at));
    String ev = HtmlEscape(v);

    int t = TextLikePosition(line);
    if (t >= 0) {
        if (line.Find(webform::kValueAttribute) >= 0) {
            // The existing value is replaced with the escaped value. Without a value attribute,
            // one is inserted just before the type text.
            ReplaceAttributeText(line, webform::kValueAttribute, ev);
        } else {
            String insert = webform::kValueInsertBefore;
            insert << ev << webform::kValueInsertAfter;
            InsertAt(line, static_cast<size_t>(t), insert);
        }
        return;
    }
    int c = line.Find(webform::kCheckBox);
    if (c >= 0) {
        // A checkbox is ticked for any value other than "n".
        if (v != u"n")
            InsertAt(line, static_cast<size_t>(c), webform::kTick);
        return;
    }
    int r = line.Find(webform::kRadioButton);
    if (r >= 0) {
        String own;
        size_t start = 0;
        // A radio button is ticked only when its own value matches, so in a group only the
        // submitted choice is ticked.
        if (AttributeText(line, webform::kValueAttribute, own, start) && SameValue(own, v, ev))
            InsertAt(line, static_cast<size_t>(r), webform::kTick);
        return;
    }
    if (line.Find(webform::kSelectField) >= 0) {
        String block = line;
        block.SetBufferIncrementSize(webform::kPageGrowStep);
        block << newline;
        String option;
        String const selectEnd(webform::kSelectEnd);
        // The lines after the select line are taken up to and including the one holding the select
        // end. Each option before it is marked. If the page has no select end, every remaining
        // line is taken.
        while (lines.GetNextElem(&option, 0)) {
            bool last = option.Find(selectEnd) >= 0;
            if (!last)
                MarkOption(option, v, ev);
            // The block grows by its own length: a long list is not copied again for every step.
            block.SetBufferIncrementSize(std::max(webform::kPageGrowStep, block.Len()));
            block << option << newline;
            if (last)
                break;
        }
        // The caller ends the block's last line.
        if (block.Len() >= 2)
            block.Truncate(block.Len() - 2);
        line = block;
        return;
    }
    int a = line.Find(webform::kTextAreaStart);
    if (a >= 0) {
        int g = line.Find(u">", static_cast<size_t>(a));
        if (g < 0)
            return;
        // The text between the first '>' after the start and the end tag is replaced. Without an
        // end tag, the rest of the line is dropped.
        int e = line.Find(webform::kTextAreaEnd, static_cast<size_t>(g));
        String out = line.Left(static_cast<size_t>(g) + 1);
        out << ev;
        if (e >= 0)
            out << line.Mid(static_cast<size_t>(e));
        line = out;
    }
}

String WebFormHandler::InsertSelectOptions(String html, String marker, VArray<String, String> const& options,
                                           bool selectFirst, String id, int const* selectedIndex)
{
    int m = html.Find(marker);
    // A missing marker leaves the html unchanged.
    if (m < 0)
        return html;
    int e = html.Find(String(webform::kSelectEnd), static_cast<size_t>(m));
    // The list goes just before the first select end after the marker, or at the end of the html
    // when there is none.
    size_t at = e < 0 ? html.Len() : static_cast<size_t>(e);
    PageWriter list;
    // Room for the whole list at once: each option on a line of its own (CR LF), in
    // "<option selected>" and "</option>" at most, and a line end after the last.
    size_t listLength = 2;
    for (size_t i = 0; i < options.Size(); ++i)
        listLength += 2 + 17 + 9 + HtmlEscapedLength(options[i]);
    list.Reserve(listLength);
    for (size_t i = 0; i < options.Size(); ++i) {
        // selectedIndex, when given, overrides selectFirst. An index outside the list selects no
        // option.
        bool selected = selectedIndex ? *selectedIndex == static_cast<int>(i) : (selectFirst && i == 0);
        list << newline;
        if (selected)
            list << u"<option selected>";
        else
            list << u"<option>";
        list << options[i] << u"</option>";
    }
    list << newline;
    InsertMarkup(html, at, list);
    if (id.IsEmpty())
        return html;

    // A list that carries the id and a size shows every option; a list after the marker that
    // has no id of its own is given this one.
    String sizeAttr = u"id=\"";
    sizeAttr << id << u"\" size=\"";
    // The id and size are looked up in the whole html, not only after the marker. With 3 options,
    // size="…" becomes size="3".
    int s = html.Find(sizeAttr);
    if (s >= 0) {
        size_t start = static_cast<size_t>(s) + sizeAttr.Len();
        int q = html.Find(String(u"\""), start);
        size_t end = q < 0 ? html.Len() : static_cast<size_t>(q);
        String count;
        count << static_cast<int>(options.Size());
        ReplaceAt(html, start, end - start, count);
        return html;
    }
    String selectTag(u"<select");
    int t = html.Find(selectTag, static_cast<size_t>(m));
    // A select tag is only given the id when it lies between the marker and the insertion point.
    if (t < 0 || static_cast<size_t>(t) >= at)
        return html;
    int g = html.Find(String(u">"), static_cast<size_t>(t));
    size_t tagAt = static_cast<size_t>(t);
    String tag = html.Mid(tagAt, (g < 0 ? html.Len() : static_cast<size_t>(g)) - tagAt);
    // A tag that already has an id keeps it.
    if (tag.Find(String(u" id=\"")) < 0) {
        String attr = u" id=\"";
        attr << HtmlEscape(id) << u"\"";
        InsertAt(html, tagAt + selectTag.Len(), attr);
    }
    return html;
}

bool WebFormHandler::MarkBadValue(BadValueMap const& bad_values, String& line)
{
    // True only for text, password and textarea fields. The caller then skips FillFormLine for the
    // line. For any other line it fills the line as usual.
    int at = LineFieldIndex(bad_values, line);
    if (at < 0)
        return false;
    BadValue const& record = bad_values.ValueAt(static_cast<size_t>(at));
    String mark = webform::ErrorMark(record.message);
    String value = HtmlEscape(record.value);

    int t = line.Find(String(webform::kTextField));
    if (t < 0)
        t = line.Find(String(webform::kPasswordField));
    if (t >= 0) {
        // The mark follows on a new line after the field. The field itself gets the rejected
        // value, escaped, so the user sees what was refused.
        line << newline << mark;
        if (line.Find(String(webform::kValueAttribute)) >= 0) {
            ReplaceAttributeText(line, webform::kValueAttribute, value);
        } else {
            String insert = webform::kValueInsertBefore;
            insert << value << webform::kValueInsertAfter;
            InsertAt(line, static_cast<size_t>(t), insert);
        }
        return true;
    }
    int a = line.Find(String(webform::kTextAreaStart));
    if (a >= 0) {
        int g = line.Find(String(u">"), static_cast<size_t>(a));
        if (g < 0)
            return false;
        int e = line.Find(String(webform::kTextAreaEnd), static_cast<size_t>(g));
        String out = line.Left(static_cast<size_t>(g) + 1);
        out << value;
        if (e >= 0)
            out << line.Mid(static_cast<size_t>(e));
        // A textarea's mark goes in a paragraph on the line after it.
        out << newline << u"<p>" << mark << u"</p>";
        line = out;
        return true;
    }
    return false;
}

void WebFormHandler::MarkFieldMessage(StringMap& bad_messages, String& line)
{
    // Where the mark goes depends on the field's kind: after a break for text and time fields,
    // before the line for a select, and before a radio button. Other kinds get no mark.
    int at = LineFieldIndex(bad_messages, line);
    if (at < 0)
        return;
    String mark = webform::ErrorMark(bad_messages.ValueAt(static_cast<size_t>(at)));
    if (line.Find(String(webform::kTextField)) >= 0 || line.Find(String(webform::kTimeField)) >= 0) {
        line << u"<br />" << mark;
    } else if (line.Find(String(u"<select")) >= 0) {
        line = mark + line;
    } else if (line.Find(String(u"radio")) >= 0) {
        String front = mark;
        front << u"<br />" << line;
        line = front;
        // The message is removed so that only the first radio button of its group is marked, which
        // is why bad_messages is not const.
        bad_messages.RemoveAt(static_cast<size_t>(at));
    }
}

} // namespace ZEP
