// The HTML line parser: pre-filter, paragraph re-flow, and collection or substitution of
// interface texts.
#include "zeputil/Html.h"

#include <string_view>
#include <vector>

namespace ZEP {

namespace {

String const NL(u"\r\n");

// Where marker first occurs in text at or after from; -1 when it does not.
int FindIn(String const& text, std::u16string_view marker, size_t from = 0)
{
    std::u16string_view const t(static_cast<char16_t const*>(text), text.Len());
    size_t const at = t.find(marker, from);
    return at == std::u16string_view::npos ? -1 : static_cast<int>(at);
}

bool Has(String const& line, char16_t const* marker) { return FindIn(line, marker) >= 0; }

// Appends line and a line end.
void AppendLine(String& out, String const& line)
{
    out += line;
    out += NL;
}

// The lines of a text: CR LF, CR and LF each end one (an empty line stays an empty line).
std::vector<String> SplitLines(String const& text)
{
    std::vector<String> lines;
    char16_t const* t = text;
    size_t const n = text.Len();
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        if (t[i] != u'\r' && t[i] != u'\n')
            continue;
        lines.push_back(text.Mid(start, i - start));
        if (t[i] == u'\r' && i + 1 < n && t[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.push_back(text.Mid(start, n - start));
    return lines;
}

// An empty text that grows in steps of about the size of the page it is built from, so that
// building it line by line costs time in proportion to its length.
String PageBuffer(size_t expected)
{
    String out;
    out.SetBufferIncrementSize(expected + 16 * 1024);
    return out;
}

bool IsBlankOrEmpty(String const& line)
{
    for (size_t i = 0; i < line.Len(); ++i) {
        char16_t c = line[i];
        if (c != u' ' && c != u'\t' && !(c >= 0x09 && c <= 0x0D))
            return false;
    }
    return true;
}

bool EndsWithFullStop(String const& word) { return word.Len() > 0 && word[word.Len() - 1] == u'.'; }

} // namespace

HtmlParser::HtmlParser(String text)
    : html(text)
{
    PreFilter();
}

String HtmlParser::StepBackOverWhitespace(String text, int& position)
{
    String run;
    while (position > 0 && (text[position - 1] == u' ' || text[position - 1] == u'\t')) {
        run << text[position - 1];
        --position;
    }
    return run;
}

void HtmlParser::PreFilter()
{
    String result = PageBuffer(html.Len());
    for (String const& input : SplitLines(html)) {
        String cur = input;
        String indent;

        // Splits cur at marker position m: before, NL, [indent] middle, NL, [indent] rest. With
        // ownLine false the tag and the rest stay together on the middle line.
        auto split = [&](int m, size_t tagLength, bool ownLine) {
            int cut = m;
            if (indent.IsEmpty())
                indent = StepBackOverWhitespace(cur, cut);
            String before = cur.Left(static_cast<size_t>(cut));
            String out = before + NL + indent;
            if (ownLine)
                out += cur.Mid(static_cast<size_t>(m), tagLength) + NL + indent +
                    cur.Mid(static_cast<size_t>(m) + tagLength);
            else
                out += cur.Mid(static_cast<size_t>(m));
            cur = out;
        };
        // An opening tag up to its ">" on a line of its own.
        auto splitOpening = [&](char16_t const* marker) {
            int m = FindIn(cur, marker);
            if (m < 0)
                return;
            int close = FindIn(cur, u">", static_cast<size_t>(m));
            if (close < 0)
                return;
            split(m, static_cast<size_t>(close - m + 1), true);
        };

        splitOpening(u"<p");
        splitOpening(u"<td");
        int formatable = FindIn(cur, u"<div id=\"formatable\"");
        if (formatable >= 0)
            split(formatable, 0, false);
        else
            splitOpening(u"<div");
        for (char16_t const* closing : {u"</p>", u"</div>", u"</form>", u"</td>"}) {
            int m = FindIn(cur, closing);
            if (m >= 0)
                split(m, String(closing).Len(), true);
        }
        for (char16_t const* br : {u"<br/>", u"<br />"}) {
            String marker(br);
            String replacement = NL + u" <br />" + NL;
            size_t from = 0;
            for (;;) {
                int m = cur.Find(marker, from);
                if (m < 0)
                    break;
                cur = cur.Left(static_cast<size_t>(m)) + replacement +
                    cur.Mid(static_cast<size_t>(m) + marker.Len());
                from = static_cast<size_t>(m) + replacement.Len();
            }
        }
        int heading = FindIn(cur, u"<h");
        if (heading >= 0 && FindIn(cur, u"<html", static_cast<size_t>(heading)) != heading)
            cur = cur.Left(static_cast<size_t>(heading)) + NL + cur.Mid(static_cast<size_t>(heading));
        AppendLine(result, cur);
    }
    String kept = PageBuffer(result.Len());
    for (String const& line : SplitLines(result))
        if (!IsBlankOrEmpty(line))
            AppendLine(kept, line);
    html = kept;
}

void HtmlParser::PushWordToLineBelow(String word, Lines& lines, size_t index, int width)
{
    while (lines.Size() <= index)
        lines.Add(Words());
    lines[index].Insert(word, 0);
    auto length = [](Words const& w) {
        size_t n = 0;
        for (size_t i = 0; i < w.Size(); ++i)
            n += w[i].Len() + (i ? 1 : 0);
        return n;
    };
    while (lines[index].Size() > 1 && length(lines[index]) > static_cast<size_t>(width)) {
        Words& line = lines[index];
        String last = line[line.Size() - 1];
        line.Remove(line.Size() - 1);
        if (index + 1 >= lines.Size())
            lines.Add(Words());
        lines[index + 1].Insert(last, 0);
        ++index;
    }
}

void HtmlParser::AddLineToParagraph(String line, String& paragraph) { AppendLine(paragraph, line); }

namespace {

using Words = NonSortableVArray<String>;

int Length(Words const& w)
{
    int n = 0;
    for (size_t i = 0; i < w.Size(); ++i)
        n += static_cast<int>(w[i].Len()) + (i ? 1 : 0);
    return n;
}

bool EndsSentence(Words const& w) { return w.Size() > 0 && EndsWithFullStop(w[w.Size() - 1]); }

// Re-flows one paragraph line (steps: target, greedy fill, sentence ends, balancing).
std::vector<Words> Reflow(Words const& words, int width)
{
    int total = 0;
    for (size_t i = 0; i < words.Size(); ++i)
        total += static_cast<int>(words[i].Len()) + 1;
    int target = width;
    if (total > width)
        for (int n = 1;; ++n)
            if (total / n <= width) {
                target = total / n;
                break;
            }
    std::vector<Words> out(1);
    int pos = 0;
    for (size_t i = 0; i < words.Size(); ++i) {
        int len = static_cast<int>(words[i].Len());
        if (len + pos > target) {
            out.emplace_back();
            out.back().Add(words[i]);
            pos = len + 1;
        } else {
            out.back().Add(words[i]);
            pos += len + 1;
        }
    }
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        Words& a = out[i];
        Words& b = out[i + 1];
        if (a.Size() >= 2 && EndsWithFullStop(a[a.Size() - 2])) {
            String last = a[a.Size() - 1];
            a.Remove(a.Size() - 1);
            b.Insert(last, 0);
        }
        if (b.Size() > 0 && EndsWithFullStop(b[0])) {
            String first = b[0];
            b.Remove(0);
            a.Add(first);
        }
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i + 1 < out.size(); ++i) {
            Words& a = out[i];
            Words& b = out[i + 1];
            int la = Length(a), lb = Length(b);
            if (la == 0 || lb == 0)
                continue;
            if (lb < la) {
                while (lb < la && !EndsSentence(a)) {
                    String w = a[a.Size() - 1];
                    int step = static_cast<int>(w.Len()) + 1;
                    if (la - lb < step)
                        break;
                    a.Remove(a.Size() - 1);
                    b.Insert(w, 0);
                    la -= step;
                    lb += step;
                }
            } else if (la < lb && !EndsSentence(a)) {
                while (la < lb && !EndsSentence(a)) {
                    String w = b[0];
                    if (b.Size() > 1 && EndsWithFullStop(b[1]))
                        break;
                    int step = static_cast<int>(w.Len()) + 1;
                    if (lb - la < step)
                        break;
                    b.Remove(0);
                    a.Add(w);
                    la += step;
                    lb -= step;
                }
            }
        }
    }
    return out;
}

// The paragraph's lines of words (runs between spaces, tabs and line ends); a word "<br" ends a
// line and the word after it is dropped.
std::vector<Words> ParagraphLines(String const& text)
{
    std::vector<Words> lines(1);
    char16_t const* t = text;
    size_t const n = text.Len();
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    bool dropNext = false;
    for (size_t i = 0; i < n;) {
        if (blank(t[i])) {
            ++i;
            continue;
        }
        size_t const start = i;
        while (i < n && !blank(t[i]))
            ++i;
        String const word = text.Mid(start, i - start);
        if (dropNext) {
            dropNext = false;
        } else if (word == u"<br") {
            lines.emplace_back();
            dropNext = true;
        } else {
            lines.back().Add(word);
        }
    }
    return lines;
}

} // namespace

void HtmlParser::FormatForCharactersWidth(int width)
{
    if (width < 1)
        width = 1;
    std::vector<String> lines = SplitLines(html);
    String result = PageBuffer(html.Len());
    int depth = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        String const& line = lines[i];
        AppendLine(result, line);
        if (depth == 0) {
            if (Has(line, u"<div id=\"formatable\""))
                depth = 1;
            continue;
        }
        String const* examined = &line;
        if (Has(line, u"<p>")) {
            String paragraph = PageBuffer(0);
            size_t j = i + 1;
            while (j < lines.size() && !Has(lines[j], u"</p>") && !Has(lines[j], u"<span")) {
                paragraph += (j > i + 1 ? NL : String()) + lines[j];
                ++j;
            }
            if (j >= lines.size())
                break; // not closed: the collected lines are not written
            int blankLines = 0;
            for (Words const& paragraphLine : ParagraphLines(paragraph)) {
                if (paragraphLine.Size() == 0) {
                    if (blankLines < 2)
                        result += String(u" <br />") + NL;
                    ++blankLines;
                    continue;
                }
                for (Words const& out : Reflow(paragraphLine, width)) {
                    if (out.Size() == 0) {
                        if (blankLines < 2)
                            result += String(u" <br />") + NL;
                        else
                            result += NL;
                        ++blankLines;
                        continue;
                    }
                    String text;
                    for (size_t k = 0; k < out.Size(); ++k)
                        text += (k ? String(u" ") : String()) + out[k];
                    result += text + u" <br />" + NL;
                    blankLines = 1;
                }
            }
            AppendLine(result, lines[j]);
            examined = &lines[j];
            i = j;
        }
        if (Has(*examined, u"<div"))
            ++depth;
        else if (Has(*examined, u"</div>"))
            --depth;
    }
    html = result;
}

void HtmlParser::ExtractNativeStrings(VArray<String, String>& collected, bool startsWithHead)
{
    ParseOutFromHtmlElements(&collected, nullptr, startsWithHead);
}

void HtmlParser::SubstituteNativeStrings(Map<String, String> const& translations, bool startsWithHead)
{
    ParseOutFromHtmlElements(nullptr, &translations, startsWithHead);
}

namespace {

// The line with the text found at position at (trimmed) replaced by its translation; the line
// unchanged when there is none. A new text goes into collected (and unsorted).
String Handle(String const& text, String const& line, int at, VArray<String, String>* collected,
              Map<String, String> const* translations, NonSortableVArray<String>* unsorted)
{
    String trimmed = text;
    trimmed.TrimAll();
    if (trimmed.IsEmpty())
        return line;
    if (collected) {
        if (collected->Find(trimmed) < 0) {
            collected->AddWithSort(trimmed);
            if (unsorted)
                unsorted->Add(trimmed);
        }
        return line;
    }
    if (!translations)
        return line;
    int index = translations->Find(trimmed);
    if (index < 0)
        return line;
    int start = line.Find(trimmed, at < 0 ? 0 : static_cast<size_t>(at));
    if (start < 0)
        return line;
    return line.Left(static_cast<size_t>(start)) + translations->ValueAt(static_cast<size_t>(index)) +
        line.Mid(static_cast<size_t>(start) + trimmed.Len());
}

// The text between open (searched from from) and the next close; false when either is missing.
bool Between(String const& line, size_t from, String const& close, String& text, int& at)
{
    int end = line.Find(close, from);
    if (end < 0)
        return false;
    at = static_cast<int>(from);
    text = line.Mid(from, static_cast<size_t>(end) - from);
    return true;
}

} // namespace

void HtmlParser::CollectOrSubstitute(String text, String line, String& out, VArray<String, String>* collected,
                                     Map<String, String> const* translations)
{
    String changed = Handle(text, line, -1, collected, translations, unsorted);
    if (translations)
        out += changed + NL;
}

void HtmlParser::TranslateInterruptedParagraph(String& paragraph, String& out,
                                               VArray<String, String>* collected,
                                               Map<String, String> const* translations)
{
    if (paragraph.IsEmpty())
        return;
    String lines = paragraph;
    if (lines.Len() >= 2 && lines.Right(2) == NL)
        lines.Truncate(lines.Len() - 2);
    String text = lines;
    text.TrimAll();
    if (text == u"&nbsp;")
        out += lines + NL;
    else
        CollectOrSubstitute(text, lines, out, collected, translations);
    paragraph.SetEmpty();
}

void HtmlParser::ParseOutFromHtmlElements(VArray<String, String>* collected,
                                          Map<String, String> const* translations, bool startsWithHead)
{
    String out = PageBuffer(translations ? html.Len() : 0);
    bool inHead = startsWithHead;
    bool inParagraph = false;
    String paragraph = PageBuffer(0);
    auto write = [&](String const& line) { AppendLine(out, line); };
    for (String const& line : SplitLines(html)) {
        if (inHead) {
            String meta(u"<meta name=\"description\" content=\"");
            int m = line.Find(meta);
            int t = FindIn(line, u"<title>");
            String text;
            int at = 0;
            if (m >= 0 && Between(line, static_cast<size_t>(m) + meta.Len(), String(u"\""), text, at))
                write(Handle(text, line, at, collected, translations, unsorted));
            else if (m < 0 && t >= 0 &&
                     Between(line, static_cast<size_t>(t) + 7, String(u"</title>"), text, at))
                write(Handle(text, line, at, collected, translations, unsorted));
            else
                write(line);
            if (Has(line, u"</head>"))
                inHead = false;
            continue;
        }
        String text;
        int at = 0;
        int label = FindIn(line, u"<label");
        int heading = FindIn(line, u"<h");
        String anchor(u"<a href=\"");
        int link = line.Find(anchor);
        bool hasValue = Has(line, u"value=\"") || Has(line, u"placeholder=\"");
        if (label >= 0) {
            int gt = FindIn(line, u">", static_cast<size_t>(label));
            if (gt >= 0 && Between(line, static_cast<size_t>(gt) + 1, String(u"<"), text, at))
                write(Handle(text, line, at, collected, translations, unsorted));
            else if (inParagraph)
                AddLineToParagraph(line, paragraph);
            else
                write(line);
        } else if (heading >= 0) {
            int close = FindIn(line, u"</h");
            if (close < 0) {
                write(line);
            } else {
                int gt = -1;
                for (int k = close - 1; k >= 0; --k)
                    if (line[k] == u'>') {
                        gt = k;
                        break;
                    }
                if (gt < 0) {
                    write(line);
                } else {
                    text = line.Mid(static_cast<size_t>(gt) + 1, static_cast<size_t>(close - gt - 1));
                    write(Handle(text, line, gt + 1, collected, translations, unsorted));
                }
            }
        } else if (link >= 0) {
            int gt = FindIn(line, u">", static_cast<size_t>(link));
            if (gt >= 0 && Between(line, static_cast<size_t>(gt) + 1, String(u"</a"), text, at))
                write(Handle(text, line, at, collected, translations, unsorted));
            else
                write(line);
        } else if (hasValue) {
            if (inParagraph)
                TranslateInterruptedParagraph(paragraph, out, collected, translations);
            String changed = line;
            if (!Has(line, u"type=\"radio\"") && !Has(line, u"type=\"checkbox\"") &&
                !Has(line, u"type=\"hidden\"")) {
                for (char16_t const* attribute : {u"value=\"", u"placeholder=\""}) {
                    String marker(attribute);
                    int m = changed.Find(marker);
                    if (m < 0)
                        continue;
                    if (!Between(changed, static_cast<size_t>(m) + marker.Len(), String(u"\""), text, at))
                        continue;
                    if (attribute[0] == u'v' && FindIn(text, u".htm") >= 0)
                        continue;
                    changed = Handle(text, changed, at, collected, translations, unsorted);
                }
            }
            write(changed);
        } else if (Has(line, u"<p")) {
            if (inParagraph)
                TranslateInterruptedParagraph(paragraph, out, collected, translations);
            inParagraph = true;
            paragraph.SetEmpty();
            write(line);
        } else if (Has(line, u"</p>")) {
            if (inParagraph)
                TranslateInterruptedParagraph(paragraph, out, collected, translations);
            inParagraph = false;
            write(line);
        } else if (inParagraph) {
            bool interrupts = false;
            for (char16_t const* marker : {u"<select", u"</select>", u"<h", u"<input", u"<form", u"</form>",
                                           u"&nbsp;", u"<br", u"type=\"hidden\""})
                if (Has(line, marker))
                    interrupts = true;
            if (interrupts) {
                TranslateInterruptedParagraph(paragraph, out, collected, translations);
                write(line);
            } else {
                AddLineToParagraph(line, paragraph);
            }
        } else {
            write(line);
        }
    }
    // Lines of a paragraph that was never closed are kept as they were.
    if (!paragraph.IsEmpty())
        out += paragraph;
    if (translations)
        html = out;
}

} // namespace ZEP
