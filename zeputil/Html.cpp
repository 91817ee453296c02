// The HTML line parser: pre-filter, paragraph re-flow, and collection or substitution of
// interface texts.
#include "zeputil/Html.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace ZEP {

namespace {

// The CR LF line end that AppendLine, CollectOrSubstitute and TranslateInterruptedParagraph write
// after each line.
String const NL(u"\r\n");

// Where marker first occurs in text at or after from; -1 when it does not.
int FindIn(String const& text, std::u16string_view marker, size_t from = 0)
{
    // The view's length comes from Len rather than from a terminator. A from beyond the end gives
    // npos, and so -1.
    std::u16string_view const t(static_cast<char16_t const*>(text), text.Len());
    size_t const at = t.find(marker, from);
    return at == std::u16string_view::npos ? -1 : static_cast<int>(at);
}

// The marker's length is taken up to its terminating zero.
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
        // For "a\r\n\r\nb" the pieces are "a", "" and "b". A CR directly followed by LF ends one
        // line, not two.
        lines.push_back(text.Mid(start, i - start));
        if (t[i] == u'\r' && i + 1 < n && t[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // Only a last line without a line end is added here. So "a\r\n" gives just "a", and an empty
    // text gives no lines.
    if (start < n)
        lines.push_back(text.Mid(start, n - start));
    return lines;
}

// Reads the lines of a text one at a time, as views into it, split as SplitLines splits them.
class LineReader {
public:
    explicit LineReader(std::u16string_view text)
        : text(text)
    {
    }

    // The next line, without its line end; false after the last.
    bool Next(std::u16string_view& line)
    {
        size_t const n = text.size();
        // Scanning resumes at start, the first unit after the previous line end, so each call
        // costs only the length of the line it returns.
        for (size_t i = start; i < n; ++i) {
            // Both line-end units are below every other unit a page line is mostly made of.
            if (text[i] > u'\r' || (text[i] != u'\r' && text[i] != u'\n'))
                continue;
            line = text.substr(start, i - start);
            if (text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
            return true;
        }
        // start reaches n only after the last line has been returned or when the text ends with a
        // line end. As in SplitLines, a trailing line end adds no empty line.
        if (start >= n)
            return false;
        line = text.substr(start);
        start = n;
        return true;
    }

private:
    // Only a view: the text it refers to must stay alive and unchanged while the reader is used.
    std::u16string_view text;
    size_t start = 0;
};

// The lines of a text as views into it.
std::vector<std::u16string_view> LineViews(std::u16string_view text)
{
    // The views point into the same storage as text, so they are valid only while that storage is
    // not changed.
    std::vector<std::u16string_view> lines;
    std::u16string_view line;
    for (LineReader reader(text); reader.Next(line);)
        lines.push_back(line);
    return lines;
}

// Whether text is whole lines, each ended by CR LF, with no CR or LF alone: the form the
// line-by-line passes write.
bool IsCrLfLines(std::u16string_view text)
{
    size_t const n = text.size();
    for (size_t i = 0; i < n; ++i) {
        if (text[i] > u'\r' || (text[i] != u'\r' && text[i] != u'\n'))
            continue;
        // The form breaks on an LF not preceded by CR, a CR at the very end, or a CR followed by
        // anything but LF. For "a\r\nb" the loop passes, but the check below fails because the
        // last line has no line end.
        if (text[i] == u'\n' || i + 1 >= n || text[i + 1] != u'\n')
            return false;
        ++i;
    }
    // An empty text counts as whole lines.
    return n == 0 || text[n - 1] == u'\n';
}

// The view refers to the String's own units, so it is valid only until that String is changed or
// destroyed.
std::u16string_view View(String const& text) { return {static_cast<char16_t const*>(text), text.Len()}; }

// A String of the units, zeros included, in one block.
String ToString(std::u16string_view units)
{
    String out;
    out.SetBufferIncrementSize(units.size() + 1);
    // AppendUnits is given the count, so zero units inside the view are copied like any other.
    out.AppendUnits(units.data(), units.size());
    return out;
}

bool IsBlank(std::u16string_view line)
{
    // Blank means made only of spaces and the control units tab through CR (0x09 to 0x0D). An
    // empty line is blank, so PreFilter drops it.
    for (char16_t c : line)
        if (c != u' ' && c != u'\t' && !(c >= 0x09 && c <= 0x0D))
            return false;
    return true;
}

// A page written line by line, allocated once at the expected size and grown in steps of it.
class PageText {
public:
    explicit PageText(size_t expected)
    {
        // Capacity for expected units and a terminating unit is set up before the first line.
        // Later growth comes in steps of that same size.
        text.SetBufferIncrementSize(expected + 1);
        text.Detach();
        text.GetImp()->EnsureBufferCapacity(expected + 1);
    }

    // Appends line and a CR LF.
    void AppendLine(std::u16string_view line)
    {
        text.AppendUnits(line.data(), line.size());
        text.AppendUnits(u"\r\n", 2);
    }

    String const& Text() const { return text; }

private:
    String text;
};

// Whether line holds one of the tag texts that normalising puts onto lines of their own.
bool HasLayoutTag(std::u16string_view line)
{
    // Matching is by prefix, so "<h" also catches "<html", "<head" and "<hr", and "<p" catches any
    // tag starting with p. Such lines take the splitting path too.
    static constexpr std::u16string_view kTags[] = {u"<p",      u"<td",   u"<div",  u"</p>",   u"</div>",
                                                    u"</form>", u"</td>", u"<br/>", u"<br />", u"<h"};
    // Prefixes are compared only at a '<', so a line without one is rejected in a single pass.
    for (size_t at = 0; at < line.size(); ++at) {
        if (line[at] != u'<')
            continue;
        std::u16string_view const rest = line.substr(at);
        for (std::u16string_view const tag : kTags)
            if (rest.substr(0, tag.size()) == tag)
                return true;
    }
    return false;
}

// An empty text that grows in steps of about the size of the page it is built from, so that
// building it line by line costs time in proportion to its length.
String PageBuffer(size_t expected)
{
    String out;
    // With expected 0, as when only collecting texts, the text still grows in steps of 16 * 1024
    // units.
    out.SetBufferIncrementSize(expected + 16 * 1024);
    return out;
}

// An empty word does not end with a full stop.
bool EndsWithFullStop(String const& word) { return word.Len() > 0 && word[word.Len() - 1] == u'.'; }

} // namespace

HtmlParser::HtmlParser(String text)
    : html(text)
{
    // PreFilter runs here, so every other method works on the normalised page, whose lines all end
    // in CR LF.
    PreFilter();
}

void HtmlParser::PreFilter()
{
    static constexpr std::u16string_view kNL = u"\r\n";
    // Splitting adds line ends and indents, so a quarter more than the page plus 16 units is
    // expected.
    PageText kept(html.Len() + html.Len() / 4 + 16);
    // cur holds the line being split, and out is the scratch buffer swapped with it after each
    // split. indent is the run before the first split tag, reused for every later split of the
    // same line.
    std::u16string cur, out, indent;
    // Keeps the lines of cur that are not blank, each ended by a line end.
    auto keep = [&](std::u16string_view text) {
        // Pieces are cut at each CR LF, and the piece after the last one is checked too. Blank
        // pieces, such as the empty one before a leading line end, are dropped.
        for (size_t from = 0;;) {
            size_t const end = text.find(kNL, from);
            std::u16string_view const line = text.substr(from, end == text.npos ? text.npos : end - from);
            if (!IsBlank(line)) {
                kept.AppendLine(line);
            }
            if (end == text.npos)
                break;
            from = end + kNL.size();
        }
    };
    auto find = [&](std::u16string_view marker, size_t from = 0) {
        size_t const at = cur.find(marker.data(), from, marker.size());
        return at == cur.npos ? -1 : static_cast<int>(at);
    };
    // Splits cur at marker position m: before, NL, [indent] middle, NL, [indent] rest. With
    // ownLine false the tag and the rest stay together on the middle line.
    auto split = [&](int m, size_t tagLength, bool ownLine) {
        size_t const at = static_cast<size_t>(m);
        // For cur "  <p class=x>Hi" with the tag at 2, indent becomes two spaces and cur becomes
        // "\r\n  <p class=x>\r\n  Hi". keep later drops the blank first piece.
        size_t cut = at;
        // Only the first split of a line reads the indent. Once it is set, the spaces before a
        // later tag stay on the line before it.
        if (indent.empty()) {
            // The run of spaces and tabs before the tag, nearest first.
            while (cut > 0 && (cur[cut - 1] == u' ' || cur[cut - 1] == u'\t'))
                indent += cur[--cut];
        }
        // A tag length reaching past the end is cut at the end. A length of 0 leaves the middle
        // empty, and with ownLine false the line then just breaks before the tag: this is how the
        // formatable div is split.
        size_t const rest = std::min(at + tagLength, cur.size());
        out.assign(cur, 0, cut);
        out.append(kNL).append(indent).append(cur, at, rest - at);
        if (ownLine)
            out.append(kNL).append(indent);
        out.append(cur, rest, cur.npos);
        // The swap hands the result to cur and keeps the old buffer in out for the next split.
        cur.swap(out);
    };
    // An opening tag up to its ">" on a line of its own.
    auto splitOpening = [&](std::u16string_view marker) {
        // Only the first occurrence of the marker on the line is split. Without a '>' after it,
        // the line stays as it is.
        int const m = find(marker);
        if (m < 0)
            return;
        int const close = find(u">", static_cast<size_t>(m));
        if (close < 0)
            return;
        split(m, static_cast<size_t>(close - m + 1), true);
    };
    // Both spellings of a break become " <br />" on a line of its own.
    static constexpr std::u16string_view kBrokenLine = u"\r\n <br />\r\n";

    std::u16string_view input;
    for (LineReader lines(View(html)); lines.Next(input);) {
        // A line without any of the tags below stays as it is (it holds no line end).
        if (!HasLayoutTag(input)) {
            if (!IsBlank(input))
                kept.AppendLine(input);
            continue;
        }
        cur.assign(input);
        indent.clear();
        splitOpening(u"<p");
        splitOpening(u"<td");
        // The formatable div starts a new line but keeps what follows it on that same line. Any
        // other first div gets its opening tag alone on a line.
        int const formatable = find(u"<div id=\"formatable\"");
        if (formatable >= 0)
            split(formatable, 0, false);
        else
            splitOpening(u"<div");
        // Each closing tag is split at its first occurrence only.
        for (std::u16string_view closing : {u"</p>", u"</div>", u"</form>", u"</td>"}) {
            int const m = find(closing);
            if (m >= 0)
                split(m, closing.size(), true);
        }
        for (std::u16string_view br : {u"<br/>", u"<br />"}) {
            for (size_t from = 0;;) {
                int const m = find(br, from);
                if (m < 0)
                    break;
                // Searching resumes after the inserted text, because that text itself holds "<br
                // />" and would otherwise be found again and again. A "<br/>" replaced by the
                // first loop is broken once more by the second; keep drops the blank pieces this
                // leaves.
                cur.replace(static_cast<size_t>(m), br.size(), kBrokenLine);
                from = static_cast<size_t>(m) + kBrokenLine.size();
            }
        }
        int const heading = find(u"<h");
        // A line end goes before the first "<h" unless it opens "<html", with no indent added. If
        // that first match is "<html", a later heading on the line is not split.
        if (heading >= 0 && find(u"<html", static_cast<size_t>(heading)) != heading)
            cur.insert(static_cast<size_t>(heading), kNL);
        keep(cur);
    }
    // Every kept line ends in CR LF and none is blank, so IsCrLfLines holds for html from here on.
    html = kept.Text();
}

void HtmlParser::PushWordToLineBelow(String word, Lines& lines, size_t index, int width)
{
    // Missing lines up to index are created empty first.
    while (lines.Size() <= index)
        lines.Add(Words());
    lines[index].Insert(word, 0);
    auto length = [](Words const& w) {
        size_t n = 0;
        for (size_t i = 0; i < w.Size(); ++i)
            n += w[i].Len() + (i ? 1 : 0);
        return n;
    };
    // While the line is wider than width (one space counted between words), its last word moves to
    // the front of the next line, so overflow cascades down. A single word wider than width stays
    // put. For width 10 and "hello world" (11 wide), "world" moves down.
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

// Each line is followed by CR LF. TranslateInterruptedParagraph removes only the last one.
void HtmlParser::AddLineToParagraph(String line, String& paragraph) { AppendLine(paragraph, line); }

namespace {

using Words = NonSortableVArray<String>;

int Length(Words const& w)
{
    // The width is the word lengths plus one space between each pair; an empty line is 0 wide.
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
    // target spreads total evenly: the smallest n with total / n at most width. For four 5-unit
    // words (total 24) and width 20, n = 2 gives target 12. The loop ends because total / n falls
    // to 0, and the caller keeps width at least 1.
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
        // Words are filled greedily against target rather than width. With target 12 the four
        // words give two lines of two, since the third would make 5 + 12 = 17.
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
        // A line whose second-last word ends a sentence passes its last word down, so the new
        // sentence starts the next line. A next line starting with a sentence-ending word passes
        // it up. Either move can make a line wider than target or width.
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
    // Two balancing passes even out neighbouring lines one word at a time. A word never moves
    // across a sentence end, and moves only while the gap is at least that word plus its space.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i + 1 < out.size(); ++i) {
            Words& a = out[i];
            Words& b = out[i + 1];
            int la = Length(a), lb = Length(b);
            // Lines emptied by the sentence moves are left as they are.
            if (la == 0 || lb == 0)
                continue;
            // For a = "aa bb cc" (8) and b = "dd" (2), "cc" moves down (gap 6, step 3). Both lines
            // become 5 wide, and the loop stops.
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
    // "one <br /> two" gives the words "one", "<br", "/>" and "two", and so the lines "one" and
    // "two". Two breaks in a row leave an empty line, which the caller counts as blank. A "<br/>"
    // without a space is one word and stays in the line.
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
    static constexpr std::u16string_view kNL = u"\r\n";
    static constexpr std::u16string_view kBreak = u" <br />\r\n";
    // A width below 1 is raised to 1, which Reflow's search for an even target needs in order to
    // end.
    if (width < 1)
        width = 1;
    auto has = [](std::u16string_view line, std::u16string_view marker) {
        return line.find(marker) != line.npos;
    };
    static constexpr std::u16string_view kRegion = u"<div id=\"formatable\"";
    // Without the region every line is written as it is: a page in that form stays as it is.
    if (View(html).find(kRegion) == std::u16string_view::npos && IsCrLfLines(View(html)))
        return;
    // These views point into html, which is replaced only at the end.
    std::vector<std::u16string_view> const lines = LineViews(View(html));
    std::u16string result;
    result.reserve(html.Len() + html.Len() / 4 + 16);
    auto appendLine = [&](std::u16string_view line) { result.append(line).append(kNL); };
    std::u16string paragraph;
    // depth is 0 outside the region and 1 from the line holding the region's tag. After that,
    // lines with "<div" add one and lines with "</div>" take one away, one step per line, so the
    // region ends when its closing line brings depth back to 0.
    int depth = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::u16string_view const line = lines[i];
        // Each line, the "<p>" line included, is written unchanged before it is examined.
        appendLine(line);
        if (depth == 0) {
            if (has(line, kRegion))
                depth = 1;
            continue;
        }
        std::u16string_view examined = line;
        if (has(line, u"<p>")) {
            paragraph.clear();
            size_t j = i + 1;
            // The paragraph is the lines after "<p>" up to, but not including, the first one
            // holding "</p>" or "<span", joined by CR LF.
            while (j < lines.size() && !has(lines[j], u"</p>") && !has(lines[j], u"<span")) {
                if (j > i + 1)
                    paragraph.append(kNL);
                paragraph.append(lines[j]);
                ++j;
            }
            if (j >= lines.size())
                break; // not closed: the collected lines are not written
            // For the lines "a", empty, empty, "b": "a" sets blankLines to 1. The first empty line
            // writes a break (2), the second writes nothing (3), then "b" follows.
            int blankLines = 0;
            for (Words const& paragraphLine : ParagraphLines(ToString(paragraph))) {
                if (paragraphLine.Size() == 0) {
                    if (blankLines < 2)
                        result.append(kBreak);
                    ++blankLines;
                    continue;
                }
                for (Words const& out : Reflow(paragraphLine, width)) {
                    // Reflow can return a line without words. It is written as a break while fewer
                    // than two blank lines have run, and as a bare line end after that.
                    if (out.Size() == 0) {
                        result.append(blankLines < 2 ? kBreak : kNL);
                        ++blankLines;
                        continue;
                    }
                    for (size_t k = 0; k < out.Size(); ++k) {
                        if (k)
                            result += u' ';
                        result.append(View(out[k]));
                    }
                    // Each re-flowed line ends with " <br />" and CR LF. It sets blankLines to 1,
                    // so one empty line after it still writes a break.
                    result.append(kBreak);
                    blankLines = 1;
                }
            }
            // The closing line is written unchanged. Depth is then judged on it, not on the "<p>"
            // line or the collected lines.
            appendLine(lines[j]);
            examined = lines[j];
            i = j;
        }
        if (has(examined, u"<div"))
            ++depth;
        else if (has(examined, u"</div>"))
            --depth;
    }
    // html becomes the rebuilt page, every line of which ends in CR LF.
    html = ToString(result);
}

void HtmlParser::ExtractNativeStrings(VArray<String, String>& collected, bool startsWithHead)
{
    // Passing only collected puts the shared pass into collection mode, which leaves html
    // unchanged.
    ParseOutFromHtmlElements(&collected, nullptr, startsWithHead);
}

void HtmlParser::SubstituteNativeStrings(Map<String, String> const& translations, bool startsWithHead)
{
    // Passing only translations makes the shared pass rewrite html with the translated texts.
    ParseOutFromHtmlElements(nullptr, &translations, startsWithHead);
}

namespace {

// The line with the text found at position at (trimmed) replaced by its translation; the line
// unchanged when there is none. A new text goes into collected (and unsorted).
String Handle(String const& text, String const& line, int at, VArray<String, String>* collected,
              Map<String, String> const* translations, NonSortableVArray<String>* unsorted)
{
    // Trimming makes " Save " and "Save" the same text. A text of blanks only is ignored.
    String trimmed = text;
    trimmed.TrimAll();
    if (trimmed.IsEmpty())
        return line;
    if (collected) {
        // A text is added only once. collected is kept sorted, and unsorted gets the same texts in
        // the order they are first met. The line comes back unchanged.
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
    // Only the first occurrence of the trimmed text from at onward is replaced (from the line
    // start when at is -1), so the blanks around it stay. For "<h1> Save </h1>" with at 4, "Save"
    // at 5 is replaced.
    int start = line.Find(trimmed, at < 0 ? 0 : static_cast<size_t>(at));
    if (start < 0)
        return line;
    return line.Left(static_cast<size_t>(start)) + translations->ValueAt(static_cast<size_t>(index)) +
        line.Mid(static_cast<size_t>(start) + trimmed.Len());
}

// The text between open (searched from from) and the next close; false when either is missing.
bool Between(String const& line, size_t from, String const& close, String& text, int& at)
{
    // at is set to from, where the text starts. An empty text results when close follows at once.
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
    // at -1 makes Handle search the whole line. The line goes to out only when substituting, since
    // only then is the page rebuilt.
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
    // Only the CR LF that AddLineToParagraph put after the last line is removed. The ones between
    // lines stay, so a paragraph of several lines is collected and looked up with its inner CR LF.
    if (lines.Len() >= 2 && lines.Right(2) == NL)
        lines.Truncate(lines.Len() - 2);
    String text = lines;
    text.TrimAll();
    // A paragraph that is just "&nbsp;" is written back as it is and never collected.
    if (text == u"&nbsp;")
        out += lines + NL;
    else
        CollectOrSubstitute(text, lines, out, collected, translations);
    // The paragraph is emptied so it is not handled twice.
    paragraph.SetEmpty();
}

void HtmlParser::ParseOutFromHtmlElements(VArray<String, String>* collected,
                                          Map<String, String> const* translations, bool startsWithHead)
{
    // The output is sized to the page only when substituting, since only then is it copied into
    // html.
    String out = PageBuffer(translations ? html.Len() : 0);
    // Until a line with "</head>", only the description and the title are looked at.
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
            // The meta description's content is preferred. The title is taken only from a line
            // without that meta tag, and 7 skips "<title>".
            if (m >= 0 && Between(line, static_cast<size_t>(m) + meta.Len(), String(u"\""), text, at))
                write(Handle(text, line, at, collected, translations, unsorted));
            else if (m < 0 && t >= 0 &&
                     Between(line, static_cast<size_t>(t) + 7, String(u"</title>"), text, at))
                write(Handle(text, line, at, collected, translations, unsorted));
            else
                write(line);
            // The "</head>" line itself is still handled by the head rules.
            if (Has(line, u"</head>"))
                inHead = false;
            continue;
        }
        String text;
        int at = 0;
        // At most one of the checks below applies to a line, tried in this order: label, heading,
        // link, value or placeholder, paragraph start, paragraph end, paragraph body.
        int label = FindIn(line, u"<label");
        // "<h" also matches tags such as "<hr" in the body. Such a line with no "</h" is written
        // as it is.
        int heading = FindIn(line, u"<h");
        String anchor(u"<a href=\"");
        int link = line.Find(anchor);
        bool hasValue = Has(line, u"value=\"") || Has(line, u"placeholder=\"");
        if (label >= 0) {
            // Label text runs from the first '>' after "<label" to the next '<'. A label line
            // without one is kept in an open paragraph or written as is.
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
                // The text is what lies between the last '>' before "</h" and "</h" itself. For
                // "<h2 id=x>Title</h2>" that is "Title".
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
            // Link text runs from the '>' closing the anchor to "</a".
            if (gt >= 0 && Between(line, static_cast<size_t>(gt) + 1, String(u"</a"), text, at))
                write(Handle(text, line, at, collected, translations, unsorted));
            else
                write(line);
        } else if (hasValue) {
            // An open paragraph is handled first, so its text is written before this line.
            if (inParagraph)
                TranslateInterruptedParagraph(paragraph, out, collected, translations);
            String changed = line;
            // Radio, checkbox and hidden inputs are written unchanged. Only the first value and
            // the first placeholder of a line are handled, and a value holding ".htm" is left as
            // it is.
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
                    // Handle works on changed, so the placeholder is looked for in the line as
                    // already substituted for its value.
                    changed = Handle(text, changed, at, collected, translations, unsorted);
                }
            }
            write(changed);
        } else if (Has(line, u"<p")) {
            if (inParagraph)
                TranslateInterruptedParagraph(paragraph, out, collected, translations);
            inParagraph = true;
            paragraph.SetEmpty();
            // The opening line is written as it is; the paragraph collects only the lines after
            // it.
            write(line);
        } else if (Has(line, u"</p>")) {
            if (inParagraph)
                TranslateInterruptedParagraph(paragraph, out, collected, translations);
            // After the closing line, nothing collects into a paragraph until the next "<p".
            inParagraph = false;
            write(line);
        } else if (inParagraph) {
            bool interrupts = false;
            // These markers end the paragraph's text early: what has been collected is handled as
            // one text, and the interrupting line is written unchanged. Later lines still collect
            // into the same open paragraph.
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
    // Collecting leaves html as it was.
    if (translations)
        html = out;
}

} // namespace ZEP
