// The reader of the line-oriented XML text form. It works on views into the decoded text and
// makes Strings only for the names, values and attributes it keeps. Nesting is followed with
// an explicit stack, so deep documents cannot exhaust the thread's stack.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "zepxml/XML.h"

namespace ZEP {

namespace {

struct View {
    char16_t const* p = nullptr;
    size_t n = 0;
};

constexpr size_t npos = static_cast<size_t>(-1);

bool IsWhite(char16_t c) { return c == u' ' || (c >= 0x09 && c <= 0x0D); }

size_t FindIn(View v, char16_t const* needle, size_t needleLen, size_t start = 0)
{
    if (needleLen > v.n)
        return npos;
    for (size_t i = start; i + needleLen <= v.n; ++i) {
        if (v.p[i] == needle[0] &&
            std::memcmp(v.p + i, needle, needleLen * sizeof(char16_t)) == 0)
            return i;
    }
    return npos;
}

size_t FindChar(View v, char16_t c)
{
    for (size_t i = 0; i < v.n; ++i)
        if (v.p[i] == c)
            return i;
    return npos;
}

View Trimmed(View v)
{
    while (v.n && IsWhite(v.p[v.n - 1]))
        --v.n;
    while (v.n && IsWhite(v.p[0])) {
        ++v.p;
        --v.n;
    }
    return v;
}

View Sub(View v, size_t start, size_t end)
{
    View s;
    if (start < end && start < v.n) {
        s.p = v.p + start;
        s.n = (end < v.n ? end : v.n) - start;
    }
    return s;
}

// A String holding exactly the view (its capacity fits the text), so that documents with many
// short names and values stay small.
String MakeString(View v)
{
    String s(u"", v.n + 1);
    StringImp* body = s.GetImp();
    if (v.n)
        std::memcpy(body->GetBuf(), v.p, v.n * sizeof(char16_t));
    body->Truncate(v.n);
    return s;
}

// Names repeat throughout a document: equal names share one String (copy on write keeps
// them apart once one is changed). A small direct-mapped table, so any document costs little.
class NameTable {
public:
    String const& Get(View v)
    {
        uint32_t h = 2166136261u;
        for (size_t i = 0; i < v.n; ++i)
            h = (h ^ v.p[i]) * 16777619u;
        Entry& e = entries[(h ^ (h >> 16)) % kEntries];
        if (!e.used || e.key.n != v.n || std::memcmp(e.key.p, v.p, v.n * sizeof(char16_t)) != 0) {
            e.text = MakeString(v);
            e.key = View{e.text.c_str(), v.n};
            e.used = true;
        }
        return e.text;
    }

private:
    static constexpr size_t kEntries = 61;
    struct Entry {
        View key;
        String text;
        bool used = false;
    };
    Entry entries[kEntries];
};

// The lines of a text that the reader looks at: a line ends at CR LF, LF or a lone CR (an end
// at the very end of the text adds no empty line); empty lines and every line holding "!--"
// are left out.
void SplitLines(String const& text, std::vector<View>& lines)
{
    char16_t const* p = text.c_str();
    size_t const n = text.Len();
    size_t start = 0;
    bool comment = false;
    for (size_t i = 0; i < n; ++i) {
        char16_t const c = p[i];
        if (c > u'!')
            continue;
        if (c == u'!') {
            if (i + 2 < n && p[i + 1] == u'-' && p[i + 2] == u'-')
                comment = true;
            continue;
        }
        if (c != u'\r' && c != u'\n')
            continue;
        if (i > start && !comment)
            lines.push_back(View{p + start, i - start});
        if (c == u'\r' && i + 1 < n && p[i + 1] == u'\n')
            ++i;
        start = i + 1;
        comment = false;
    }
    if (start < n && !comment)
        lines.push_back(View{p + start, n - start});
}

} // namespace

class XMLReader {
public:
    explicit XMLReader(std::vector<View> const& documentLines) : lines(documentLines) {}

    ErrorInfo* Read(XMLTag* top);

private:
    // The end tag "</name>" of an element whose body spans several lines.
    struct Open {
        XMLTag* tag;
        std::u16string endTag;
    };

    ErrorInfo* Start(XMLTag* tag, size_t line, bool& open, std::u16string& endTag);

    std::vector<View> const& lines;
    NameTable names;
};

ErrorInfo* XMLReader::Start(XMLTag* tag, size_t index, bool& open, std::u16string& endTag)
{
    open = false;
    if (index >= lines.size())
        return MakeError(u"Error in XML data");
    View const line = Trimmed(lines[index]);
    size_t const lt = FindChar(line, u'<');
    if (lt == npos)
        return MakeError(u"Missing tag start in XML data");
    size_t const es = FindIn(line, u"</", 2);
    if (es != npos && es <= lt)
        return MakeError(u"Badly placed tag end in XML data");
    size_t const gt = FindChar(line, u'>');
    if (gt == npos || gt < lt)
        return MakeError(u"Badly formed XML data");

    View const inner = Sub(line, lt + 1, gt);
    if (inner.n == 0 || inner.p[0] == u' ' || inner.p[0] == u'\t')
        return MakeError(u"Badly formed XML tag name");
    size_t nameLen = inner.n;
    for (size_t i = 0; i < inner.n; ++i) {
        if (inner.p[i] == u' ' || inner.p[i] == u'\t') {
            nameLen = i;
            break;
        }
    }
    View const nameView{inner.p, nameLen};
    tag->name = names.Get(nameView);

    // Attributes: name = 'value' or name = "value"; a slash ends the scan.
    enum { ReadingName, ExpectingQuote, ReadingValue } state = ReadingName;
    size_t segment = lt + 1 + nameLen;
    size_t valueStart = 0;
    char16_t quote = 0;
    View attrName;
    for (size_t i = segment; i < inner.n; ++i) {
        char16_t const c = inner.p[i];
        if (c == u'/')
            break;
        if (state == ReadingName) {
            if (c == u'=') {
                attrName = Sub(inner, segment, i);
                while (attrName.n && IsWhite(attrName.p[0])) {
                    ++attrName.p;
                    --attrName.n;
                }
                state = ExpectingQuote;
            }
        } else if (state == ExpectingQuote) {
            if (c == u'"' || c == u'\'') {
                quote = c;
                valueStart = i + 1;
                state = ReadingValue;
            }
        } else if (c == quote) {
            tag->attributes.Add(XMLTag::Attribute{names.Get(attrName), MakeString(Sub(inner, valueStart, i))});
            segment = i + 1;
            state = ReadingName;
        }
    }
    if (state != ReadingName)
        return MakeError(u"Badly formed XML attribute value");

    if (FindIn(line, u"/>", 2) != npos)
        return nullptr;

    endTag.assign(u"</");
    endTag.append(nameView.p, nameView.n);
    endTag.push_back(u'>');
    if (es != npos) {
        if (FindIn(line, endTag.data(), endTag.size()) != es)
            return MakeError(u"Badly formed end tag in XML data");
        tag->value = MakeString(Sub(line, gt + 1, es));
        return nullptr;
    }
    open = true;
    return nullptr;
}

ErrorInfo* XMLReader::Read(XMLTag* top)
{
    bool open = false;
    std::u16string endTag;
    ErrorInfo* error = Start(top, 1, open, endTag);
    if (error || !open)
        return error;

    // Elements whose body is being read; all but the first are not yet in their parent.
    std::vector<Open> stack;
    stack.push_back(Open{top, endTag});
    size_t current = 1;
    while (!error && !stack.empty()) {
        Open& element = stack.back();
        if (current + 1 >= lines.size()) {
            error = MakeError(u"Badly formed XML data");
            break;
        }
        View const line = lines[++current];
        if (FindIn(line, element.endTag.data(), element.endTag.size()) != npos) {
            XMLTag* done = element.tag;
            stack.pop_back();
            if (!stack.empty())
                stack.back().tag->nested.Add(done);
            continue;
        }
        if (FindChar(line, u'<') == npos) {
            element.tag->value = MakeString(line);
            if (current + 1 >= lines.size())
                error = MakeError(u"Badly formed XML data");
            else if (FindIn(lines[current + 1], element.endTag.data(), element.endTag.size()) ==
                     npos)
                error = MakeError(u"Missing end tag for XML data");
            continue;
        }
        XMLTag* child = new XMLTag(element.tag);
        error = Start(child, current, open, endTag);
        if (error) {
            delete child;
        } else if (open) {
            stack.push_back(Open{child, endTag});
        } else {
            element.tag->nested.Add(child);
        }
    }
    // Elements left unfinished by an error are dropped with everything under them.
    for (size_t i = 1; i < stack.size(); ++i)
        delete stack[i].tag;
    return error;
}

ErrorInfo* XML::ReadText(String text)
{
    try {
        top->Remove();
        std::vector<View> lines;
        lines.reserve(text.Len() / 32 + 16);
        SplitLines(text, lines);
        if (lines.size() < 2)
            return MakeError(u"Empty XML data");
        if (FindIn(lines[0], u"xml version=\"1.0\"", 17) == npos)
            return MakeError(u"Unrecognised XML version");
        XMLReader reader(lines);
        return reader.Read(top);
    } catch (...) {
        return MakeError(u"Unknown exception reading xml");
    }
}

} // namespace ZEP
