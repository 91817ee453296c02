// The reader of the line-oriented XML text form. It works on views into the decoded text and
// makes Strings only for the names, values and attributes it keeps. Nesting is followed with
// an explicit stack, so deep documents cannot exhaust the thread's stack.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
        if (v.p[i] == needle[0] && std::memcmp(v.p + i, needle, needleLen * sizeof(char16_t)) == 0)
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

// Whether n units at a and b are equal (short texts: a loop beats a call).
bool SameUnits(char16_t const* a, char16_t const* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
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

// Names and short values repeat throughout a document: equal texts share one String (copy on
// write keeps them apart once one is changed). The table keeps the first texts it meets and
// stops growing when three quarters full, so any document costs little.
class TextTable {
public:
    // The shared String of the text; valid until the next call.
    String const& Get(View v)
    {
        uint32_t h = 2166136261u;
        for (size_t i = 0; i < v.n; ++i)
            h = (h ^ v.p[i]) * 16777619u;
        size_t const mask = kEntries - 1;
        for (size_t i = (h ^ (h >> 15)) & mask;; i = (i + 1) & mask) {
            Entry& e = entries[i];
            if (!e.used) {
                if (used >= kEntries / 4 * 3) {
                    spare = MakeString(v);
                    return spare;
                }
                e.text = MakeString(v);
                e.key = View{e.text.c_str(), v.n};
                e.used = true;
                ++used;
                return e.text;
            }
            if (e.key.n == v.n && SameUnits(e.key.p, v.p, v.n))
                return e.text;
        }
    }

private:
    static constexpr size_t kEntries = 256;
    struct Entry {
        View key;
        String text;
        bool used = false;
    };
    std::vector<Entry> entries = std::vector<Entry>(kEntries);
    size_t used = 0;
    String spare;
};

// The first index from i on that holds a CR, an LF or "!", or n.
size_t NextLineMark(char16_t const* p, size_t i, size_t n)
{
#ifdef __SSE2__
    __m128i const cr = _mm_set1_epi16(u'\r');
    __m128i const lf = _mm_set1_epi16(u'\n');
    __m128i const bang = _mm_set1_epi16(u'!');
    for (; i + 8 <= n; i += 8) {
        __m128i const v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + i));
        __m128i const hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf)),
                                         _mm_cmpeq_epi16(v, bang));
        if (int const mask = _mm_movemask_epi8(hit))
            return i + (static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(mask))) >> 1);
    }
#endif
    for (; i < n; ++i) {
        if (p[i] == u'\r' || p[i] == u'\n' || p[i] == u'!')
            return i;
    }
    return n;
}

// The lines of a text that the reader looks at: a line ends at CR LF, LF or a lone CR (an end
// at the very end of the text adds no empty line); empty lines and every line holding "!--"
// are left out.
void SplitLines(String const& text, std::vector<View>& lines)
{
    char16_t const* p = text.c_str();
    size_t const n = text.Len();
    size_t start = 0;
    bool comment = false;
    for (size_t i = NextLineMark(p, 0, n); i < n; i = NextLineMark(p, i + 1, n)) {
        char16_t const c = p[i];
        if (c == u'!') {
            if (i + 2 < n && p[i + 1] == u'-' && p[i + 2] == u'-')
                comment = true;
            continue;
        }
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
    explicit XMLReader(std::vector<View> const& documentLines)
        : lines(documentLines)
    {
    }

    ErrorInfo* Read(XMLTag* top);

private:
    // An element whose body spans several lines, with its name (for its end tag "</name>").
    struct Open {
        XMLTag* tag;
        View name;
    };

    // What the line of an element gives, before it goes into a tag.
    struct Element {
        View name;
        std::vector<std::pair<View, View>> attributes;
        bool hasValue = false;
        View value;
    };

    ErrorInfo* Parse(size_t line, Element& element, bool& open);
    // Parses the element at the line into top, or into a new tag under parent (made only
    // when the line is good).
    ErrorInfo* Start(XMLTag* top, XMLTag* parent, size_t line, XMLTag*& tag, bool& open, View& name);
    void AddAttributes(XMLTag* tag);
    String Value(View v) { return v.n <= kSharedValueMax ? values.Get(v) : MakeString(v); }

    // Short values (yes, no, numbers, codes) repeat as often as names do.
    static constexpr size_t kSharedValueMax = 24;

    std::vector<View> const& lines;
    TextTable names;
    TextTable values;
    Element parsed;
};

namespace {

// Whether "</name>" starts at index at of the line.
bool EndTagAt(View line, size_t at, View name)
{
    return at + name.n + 3 <= line.n && line.p[at] == u'<' && line.p[at + 1] == u'/' &&
        line.p[at + 2 + name.n] == u'>' && SameUnits(line.p + at + 2, name.p, name.n);
}

// Whether the line holds "</name>" anywhere.
bool HasEndTag(View line, View name)
{
    for (size_t i = 0; i + name.n + 3 <= line.n; ++i) {
        if (line.p[i] == u'<' && EndTagAt(line, i, name))
            return true;
    }
    return false;
}

} // namespace

// Reads the line of an element. Once the name is known, an error leaves the name and the
// attributes read before it in element.
ErrorInfo* XMLReader::Parse(size_t index, Element& out, bool& open)
{
    open = false;
    out.name = View{};
    out.attributes.clear();
    out.hasValue = false;
    if (index >= lines.size())
        return MakeError(u"Error in XML data");
    View const line = Trimmed(lines[index]);
    // One pass for the first "<", the first "</", the first ">" and any "/>".
    size_t lt = npos;
    size_t es = npos;
    size_t gt = npos;
    bool closed = false;
    auto mark = [&](size_t i) {
        char16_t const c = line.p[i];
        if (c == u'<') {
            if (lt == npos)
                lt = i;
            if (es == npos && i + 1 < line.n && line.p[i + 1] == u'/')
                es = i;
        } else if (c == u'>') {
            if (gt == npos)
                gt = i;
        } else if (c == u'/' && i + 1 < line.n && line.p[i + 1] == u'>') {
            closed = true;
        }
    };
    size_t i = 0;
#ifdef __SSE2__
    __m128i const lts = _mm_set1_epi16(u'<');
    __m128i const gts = _mm_set1_epi16(u'>');
    __m128i const slashes = _mm_set1_epi16(u'/');
    for (; i + 8 <= line.n; i += 8) {
        __m128i const v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(line.p + i));
        __m128i const hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, lts), _mm_cmpeq_epi16(v, gts)),
                                         _mm_cmpeq_epi16(v, slashes));
        // Two mask bits per unit, lowest unit first.
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        while (mask) {
            unsigned const bit = static_cast<unsigned>(__builtin_ctz(mask)) & ~1u;
            mask &= ~(3u << bit);
            mark(i + bit / 2);
        }
    }
#endif
    for (; i < line.n; ++i) {
        char16_t const c = line.p[i];
        if (c == u'<' || c == u'>' || c == u'/')
            mark(i);
    }
    if (lt == npos)
        return MakeError(u"Missing tag start in XML data");
    if (es != npos && es <= lt)
        return MakeError(u"Badly placed tag end in XML data");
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
    out.name = View{inner.p, nameLen};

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
            out.attributes.emplace_back(attrName, Sub(inner, valueStart, i));
            segment = i + 1;
            state = ReadingName;
        }
    }
    if (state != ReadingName)
        return MakeError(u"Badly formed XML attribute value");

    if (closed)
        return nullptr;
    if (es != npos) {
        // Every "</name>" starts with "</": the first one is at es or it is not the first.
        if (!EndTagAt(line, es, out.name))
            return MakeError(u"Badly formed end tag in XML data");
        out.hasValue = true;
        out.value = Sub(line, gt + 1, es);
        return nullptr;
    }
    open = true;
    return nullptr;
}

void XMLReader::AddAttributes(XMLTag* tag)
{
    for (auto const& a : parsed.attributes)
        tag->AddAttr(names.Get(a.first), Value(a.second));
}

ErrorInfo* XMLReader::Start(XMLTag* top, XMLTag* parent, size_t index, XMLTag*& tag, bool& open, View& name)
{
    tag = nullptr;
    ErrorInfo* error = Parse(index, parsed, open);
    name = parsed.name;
    if (top) {
        // The top tag keeps what was read before an error.
        if (parsed.name.p) {
            top->name = names.Get(parsed.name);
            AddAttributes(top);
        }
        if (parsed.hasValue)
            top->value = Value(parsed.value);
        tag = top;
        return error;
    }
    if (error)
        return error;
    View const v = parsed.value;
    if (!parsed.hasValue || v.n == 0)
        tag = new XMLTag(XMLTag::Parsed{}, parent, names.Get(parsed.name), nullptr, 0);
    else if (v.n <= kSharedValueMax)
        tag = new XMLTag(XMLTag::Parsed{}, parent, names.Get(parsed.name), values.Get(v));
    else
        tag = new XMLTag(XMLTag::Parsed{}, parent, names.Get(parsed.name), v.p, v.n);
    AddAttributes(tag);
    return nullptr;
}

ErrorInfo* XMLReader::Read(XMLTag* top)
{
    bool open = false;
    View name;
    XMLTag* tag = nullptr;
    ErrorInfo* error = Start(top, nullptr, 1, tag, open, name);
    if (error || !open)
        return error;

    // Elements whose body is being read; all but the first are not yet in their parent.
    std::vector<Open> stack;
    stack.push_back(Open{top, name});
    size_t current = 1;
    while (!error && !stack.empty()) {
        Open& element = stack.back();
        if (current + 1 >= lines.size()) {
            error = MakeError(u"Badly formed XML data");
            break;
        }
        View const line = lines[++current];
        if (HasEndTag(line, element.name)) {
            XMLTag* done = element.tag;
            stack.pop_back();
            if (!stack.empty())
                stack.back().tag->nested.Add(done);
            continue;
        }
        if (FindChar(line, u'<') == npos) {
            element.tag->value = Value(line);
            if (current + 1 >= lines.size())
                error = MakeError(u"Badly formed XML data");
            else if (!HasEndTag(lines[current + 1], element.name))
                error = MakeError(u"Missing end tag for XML data");
            continue;
        }
        XMLTag* parent = element.tag;
        error = Start(nullptr, parent, current, tag, open, name);
        if (error)
            break;
        if (open)
            stack.push_back(Open{tag, name});
        else
            parent->nested.Add(tag);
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
