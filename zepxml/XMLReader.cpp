// The reader of the line-oriented XML text form. One pass over the UTF-8 bytes finds each
// line and the marks in it; the tags it makes live in the document's store and keep their
// texts as ranges of its bytes. Lines of the plain form that nearly every line has are read
// byte by byte in a single pass, straight into their tags; any other line goes to the full
// line reader, which gives every error. Nesting is followed with an explicit stack, so deep
// documents cannot exhaust the thread's stack.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "XMLStore.h"
#include "zepxml/XML.h"

namespace ZEP {

namespace {

constexpr size_t npos = static_cast<size_t>(-1);

bool IsWhite(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// A line with the places of its first "<", first "</", first ">", whether "/>" is in it and
// whether "</" is in it more than once, counted from its first byte.
struct Line {
    char const* p = nullptr;
    size_t n = 0;
    size_t lt = npos;
    size_t es = npos;
    size_t gt = npos;
    bool closed = false;
    bool endsAgain = false;
};

// The lines of a text that the reader looks at: a line ends at CR LF, LF or a lone CR (an end
// at the very end of the text adds no empty line); empty lines and every line holding "!--"
// are left out.
class LineCursor {
public:
    // The bytes must be followed by XMLStore::kPadding readable zero bytes.
    LineCursor(char const* bytes, size_t n)
        : at(bytes)
        , end(bytes + n)
    {
    }

    bool Next(Line& line)
    {
        if (peeked) {
            peeked = false;
            line = ahead;
            return true;
        }
        return Scan(line);
    }

    // The next line without moving past it.
    bool Peek(Line const*& line)
    {
        if (!peeked && !Scan(ahead))
            return false;
        peeked = true;
        line = &ahead;
        return true;
    }

    // Where the next line starts when none has been looked at ahead; null when one has.
    char const* Position() const { return peeked ? nullptr : at; }
    char const* End() const { return end; }
    // Moves on to the line that starts at next, a place after Position().
    void MoveTo(char const* next) { at = next; }

private:
    bool Scan(Line& line);
    bool ScanShort(Line& line, bool& comment);

    char const* at;
    char const* const end;
    bool peeked = false;
    Line ahead;
};

// For the sixteen bytes from p, one bit a byte: line ends, "<", ">", "/", "!", "<" followed by
// "/" and "/" followed by ">". The zero padding after the text holds none of them.
struct Marks {
    unsigned ends, lt, gt, bang, endStart, closing;
};

#ifdef __SSE2__
inline unsigned MaskOf(__m128i v, char c)
{
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
}
#endif

inline Marks MarksAt(char const* p)
{
    Marks m;
#ifdef __SSE2__
    __m128i const v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
    __m128i const after = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + 1));
    m.ends = MaskOf(v, '\r') | MaskOf(v, '\n');
    m.lt = MaskOf(v, '<');
    m.gt = MaskOf(v, '>');
    m.bang = MaskOf(v, '!');
    m.endStart = m.lt & MaskOf(after, '/');
    m.closing = MaskOf(v, '/') & MaskOf(after, '>');
#else
    m = Marks{0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 16; ++i) {
        unsigned const bit = 1u << i;
        char const c = p[i];
        if (c == '\r' || c == '\n')
            m.ends |= bit;
        if (c == '<')
            m.lt |= bit;
        if (c == '>')
            m.gt |= bit;
        if (c == '!')
            m.bang |= bit;
        if (c == '<' && p[i + 1] == '/')
            m.endStart |= bit;
        if (c == '/' && p[i + 1] == '>')
            m.closing |= bit;
    }
#endif
    return m;
}

// A line of at most 64 bytes, its marks gathered over its blocks and placed at its end; false,
// with nothing moved, for a longer one.
bool LineCursor::ScanShort(Line& line, bool& comment)
{
    char const* const start = at;
    uint64_t lt = 0, gt = 0, endStart = 0, closing = 0, bang = 0;
    size_t n = 0;
    for (size_t base = 0;; base += 16) {
        if (base == 64)
            return false;
        char const* const block = start + base;
        if (block >= end) {
            n = static_cast<size_t>(end - start);
            at = end;
            break;
        }
        Marks m = MarksAt(block);
        if (m.ends) {
            // The bytes of the block that are still in the line.
            unsigned const inLine = (m.ends & (0u - m.ends)) - 1;
            m.lt &= inLine;
            m.gt &= inLine;
            m.endStart &= inLine;
            m.closing &= inLine;
            m.bang &= inLine;
        }
        lt |= uint64_t(m.lt) << base;
        gt |= uint64_t(m.gt) << base;
        endStart |= uint64_t(m.endStart) << base;
        closing |= uint64_t(m.closing) << base;
        bang |= uint64_t(m.bang) << base;
        if (m.ends) {
            char const* const q = block + __builtin_ctz(m.ends);
            n = static_cast<size_t>(q - start);
            at = q + 1 + (*q == '\r' && q + 1 < end && q[1] == '\n');
            break;
        }
    }
    line.p = start;
    line.n = n;
    line.lt = lt ? static_cast<size_t>(__builtin_ctzll(lt)) : npos;
    line.gt = gt ? static_cast<size_t>(__builtin_ctzll(gt)) : npos;
    line.es = endStart ? static_cast<size_t>(__builtin_ctzll(endStart)) : npos;
    line.endsAgain = (endStart & (endStart - 1)) != 0;
    line.closed = closing != 0;
    comment = false;
    for (; bang; bang &= bang - 1) {
        char const* const q = start + __builtin_ctzll(bang);
        if (q + 2 < end && q[1] == '-' && q[2] == '-')
            comment = true;
    }
    return true;
}

bool LineCursor::Scan(Line& line)
{
    while (at < end) {
        bool comment = false;
        if (ScanShort(line, comment)) {
            if (line.n > 0 && !comment)
                return true;
            continue;
        }
        char const* const start = at;
        line = Line();
        line.p = start;
        for (char const* block = start;; block += 16) {
            if (block >= end) {
                line.n = static_cast<size_t>(end - start);
                at = end;
                break;
            }
            Marks const m = MarksAt(block);
            // The bytes of the block that are still in the line.
            unsigned const inLine = m.ends ? (m.ends & (0u - m.ends)) - 1 : 0xFFFFu;
            size_t const base = static_cast<size_t>(block - start);
            if (line.lt == npos && (m.lt & inLine))
                line.lt = base + __builtin_ctz(m.lt & inLine);
            if (line.gt == npos && (m.gt & inLine))
                line.gt = base + __builtin_ctz(m.gt & inLine);
            if (unsigned const ends = m.endStart & inLine) {
                if (line.es == npos) {
                    line.es = base + __builtin_ctz(ends);
                    line.endsAgain = (ends & (ends - 1)) != 0;
                } else {
                    line.endsAgain = true;
                }
            }
            if (m.closing & inLine)
                line.closed = true;
            for (unsigned bangs = m.bang & inLine; bangs; bangs &= bangs - 1) {
                char const* const q = block + __builtin_ctz(bangs);
                if (q + 2 < end && q[1] == '-' && q[2] == '-')
                    comment = true;
            }
            if (m.ends) {
                char const* const q = block + __builtin_ctz(m.ends);
                if (q >= end) {
                    line.n = static_cast<size_t>(end - start);
                    at = end;
                } else {
                    line.n = static_cast<size_t>(q - start);
                    at = q + 1 + (*q == '\r' && q + 1 < end && q[1] == '\n');
                }
                break;
            }
        }
        if (line.n > 0 && !comment)
            return true;
    }
    return false;
}

// How many of the first limit bytes from p are white before another byte; reads up to 16
// bytes from p, which the store's padding allows.
inline size_t LeadingWhite(char const* p, size_t limit)
{
#ifdef __SSE2__
    if (limit <= 16) {
        __m128i const v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
        __m128i const controls = _mm_sub_epi8(v, _mm_set1_epi8(0x09)); // 0 to 4 for tab to CR
        __m128i const white =
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
                         _mm_cmpeq_epi8(_mm_min_epu8(controls, _mm_set1_epi8(4)), controls));
        unsigned const other = ~static_cast<unsigned>(_mm_movemask_epi8(white)) & ((1u << limit) - 1);
        return other ? static_cast<size_t>(__builtin_ctz(other)) : limit;
    }
#endif
    size_t n = 0;
    while (n < limit && IsWhite(p[n]))
        ++n;
    return n;
}

struct Range {
    char const* p = nullptr;
    size_t n = 0;
};

// Whether the n bytes at a and b are the same; names are short, so no call is made.
inline bool SameBytes(char const* a, char const* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// The index of the first of the bytes from p[i] on before p[n] that is a, b or c; n when none
// is. Reads up to 15 bytes past p[n], which the store's padding allows.
inline size_t FindAny(char const* p, size_t i, size_t n, char a, char b, char c)
{
#ifdef __SSE2__
    __m128i const wa = _mm_set1_epi8(a), wb = _mm_set1_epi8(b), wc = _mm_set1_epi8(c);
    for (; i < n; i += 16) {
        __m128i const v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + i));
        unsigned const found = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, wa), _mm_cmpeq_epi8(v, wb)), _mm_cmpeq_epi8(v, wc))));
        if (found) {
            size_t const k = i + __builtin_ctz(found);
            return k < n ? k : n;
        }
    }
    return n;
#else
    for (; i < n; ++i) {
        if (p[i] == a || p[i] == b || p[i] == c)
            return i;
    }
    return n;
#endif
}

// The places of the bytes that an element's tag is cut at, for a tag of at most 64 bytes: one
// bit a byte, none past the tag. Reads up to 15 bytes past it, which the store's padding allows.
struct TagMarks {
    static constexpr size_t kMax = 64;
    uint64_t blank = 0, slash = 0, equals = 0, doubleQuote = 0, singleQuote = 0;

    TagMarks(char const* p, size_t n)
    {
        for (size_t at = 0; at < n; at += 16) {
#ifdef __SSE2__
            __m128i const v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + at));
            auto bits = [&v](char c) {
                return static_cast<uint64_t>(
                    static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c)))));
            };
            blank |= (bits(' ') | bits('\t')) << at;
            slash |= bits('/') << at;
            equals |= bits('=') << at;
            doubleQuote |= bits('"') << at;
            singleQuote |= bits('\'') << at;
#else
            for (size_t i = at; i < at + 16; ++i) {
                uint64_t const bit = uint64_t(1) << i;
                char const c = p[i];
                blank |= c == ' ' || c == '\t' ? bit : 0;
                slash |= c == '/' ? bit : 0;
                equals |= c == '=' ? bit : 0;
                doubleQuote |= c == '"' ? bit : 0;
                singleQuote |= c == '\'' ? bit : 0;
            }
#endif
        }
        uint64_t const inTag = n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
        blank &= inTag;
        slash &= inTag;
        equals &= inTag;
        doubleQuote &= inTag;
        singleQuote &= inTag;
    }

    // The first of the marked bytes from index i on; n when there is none.
    static size_t First(uint64_t marks, size_t i, size_t n)
    {
        uint64_t const from = i >= 64 ? 0 : marks & (~uint64_t(0) << i);
        return from ? static_cast<size_t>(__builtin_ctzll(from)) : n;
    }
};

// Whether "</name>" starts at index at of the line.
inline bool EndTagAt(Line const& line, size_t at, Range name)
{
    return at + name.n + 3 <= line.n && line.p[at] == '<' && line.p[at + 1] == '/' &&
        line.p[at + 2 + name.n] == '>' && SameBytes(line.p + at + 2, name.p, name.n);
}

// Whether "</name>" stands in the line after its first "</".
bool HasLaterEndTag(Line const& line, Range name)
{
    for (size_t i = line.es + 1; i + name.n + 3 <= line.n; ++i) {
        char const* lt = static_cast<char const*>(std::memchr(line.p + i, '<', line.n - i));
        if (!lt)
            return false;
        i = static_cast<size_t>(lt - line.p);
        if (EndTagAt(line, i, name))
            return true;
    }
    return false;
}

// Whether the line holds "</name>" anywhere; every one starts with "</", the first at es.
inline bool HasEndTag(Line const& line, Range name)
{
    if (line.es == npos)
        return false;
    return EndTagAt(line, line.es, name) || (line.endsAgain && HasLaterEndTag(line, name));
}

// From byte from, the byte after the given number of UTF-16 units (or limit).
size_t SkipUnits(char const* p, size_t from, size_t limit, size_t units)
{
    size_t i = from;
    while (units > 0 && i < limit) {
        unsigned const lead = static_cast<unsigned char>(p[i]);
        size_t const width = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        units -= lead >= 0xF0 && units >= 2 ? 2 : 1;
        i += width;
    }
    return i < limit ? i : limit;
}

// What each byte is to the reading of a plain line (see XMLReader::ReadPlainLine): a byte of a
// name or a text, a blank, an equals sign, a quote, ">", "/", or one that leaves the line to the
// full reader (line ends, zero, "<", "!" and the other white bytes). A text holds the kinds up to
// kGreater, an attribute's value those up to kSingleQuote but its own quote.
enum ByteKind : uint8_t { kText, kBlank, kEquals, kDoubleQuote, kSingleQuote, kGreater, kSlash, kOther };

struct ByteKinds {
    uint8_t kind[256];

    constexpr ByteKinds()
        : kind()
    {
        for (int c = 0; c < 256; ++c)
            kind[c] = kText;
        kind[static_cast<unsigned char>(' ')] = kBlank;
        kind[static_cast<unsigned char>('\t')] = kBlank;
        kind[static_cast<unsigned char>('=')] = kEquals;
        kind[static_cast<unsigned char>('"')] = kDoubleQuote;
        kind[static_cast<unsigned char>('\'')] = kSingleQuote;
        kind[static_cast<unsigned char>('>')] = kGreater;
        kind[static_cast<unsigned char>('/')] = kSlash;
        for (char c : {'\0', '\n', '\v', '\f', '\r', '<', '!'})
            kind[static_cast<unsigned char>(c)] = kOther;
    }
};

constexpr ByteKinds kKinds;

inline ByteKind KindOf(char c) { return static_cast<ByteKind>(kKinds.kind[static_cast<unsigned char>(c)]); }

// Past the line end at p (CR LF, LF, a lone CR, or the end of the text); null when p is not at one.
inline char const* PastLineEnd(char const* p, char const* end)
{
    if (p == end)
        return end;
    if (*p == '\n')
        return p + 1;
    if (*p == '\r')
        return p + 1 + (p + 1 < end && p[1] == '\n');
    return nullptr;
}

} // namespace

class XMLReader {
public:
    XMLReader(XMLStore& documentStore)
        : store(documentStore)
        , lines(store.Bytes(), store.Size())
    {
        // About one tag in every 32 bytes, so that the list rarely grows and copies.
        pending.reserve(std::min<size_t>(store.Size() / 32, size_t(1) << 20));
    }

    [[nodiscard]] ErrorInfo* Read(XMLTag* top);

private:
    // What the line of an element gives, before it goes into a tag.
    struct Element {
        Range name;
        std::vector<std::pair<Range, Range>> attributes;
        bool hasValue = false;
        Range value;
    };

    // An element whose body spans several lines, with the first of its nested tags in pending.
    struct Open {
        XMLTag* tag;
        Range name;
        size_t firstNested;
    };

    // Field by field: a whole element built first and copied in is read back across the
    // stores that made it, which stalls.
    static void Push(std::vector<Open>& stack, XMLTag* tag, Range name, size_t firstNested)
    {
        Open& element = stack.emplace_back();
        element.tag = tag;
        element.name = name;
        element.firstNested = firstNested;
    }

    // Reads the line of an element. Once the name is known, an error leaves the name and the
    // attributes read before it in element.
    [[nodiscard]] ErrorInfo* Parse(Line const& line, Element& element, bool& open);
    // The top tag takes what its line gives as Strings of its own (also before an error).
    [[nodiscard]] ErrorInfo* StartTop(XMLTag* top, Line const& line, bool& open);
    // A new tag in the store for a good line.
    [[nodiscard]] ErrorInfo* Start(XMLTag* parent, Line const& line, XMLTag*& tag, bool& open);
    // Gives the tag the nested tags that pending holds from first on.
    void Close(XMLTag* tag, size_t first);
    // A tag in the store from the name and value that parsed holds and the given attributes.
    XMLTag* Make(XMLTag* parent, std::pair<Range, Range> const* attributes, size_t n);
    // Ends the innermost open element.
    void EndElement(std::vector<Open>& stack);
    // Reads the next line in one pass over its bytes when it has the plain form of nearly every
    // line: blanks, then "</name>" of the open element, "<name a="v" ...>" alone, with "/>" or
    // with a text and its end tag, then the line's end, with none of the bytes that the full
    // reader looks at further. Gives the same as the full reader; false, with nothing read, for
    // any other line, which the full reader then reads.
    bool ReadPlainLine(std::vector<Open>& stack);

    XMLStore& store;
    LineCursor lines;
    Element parsed;
    // The attributes of a plain line, written in place, growing when a line has more.
    std::vector<std::pair<Range, Range>> plainAttributes = std::vector<std::pair<Range, Range>>(8);
    std::vector<XMLTag*> pending;
};

ErrorInfo* XMLReader::Parse(Line const& whole, Element& out, bool& open)
{
    open = false;
    out.name = Range();
    out.attributes.clear();
    out.hasValue = false;
    if (whole.lt == npos)
        return MakeError(u"Missing tag start in XML data");
    // The line trimmed of its leading blanks, which stop at the "<" at the latest; the marks are
    // not white, so trimming moves them all by the same amount.
    size_t const lead = LeadingWhite(whole.p, whole.lt);
    char const* const line = whole.p + lead;
    size_t const lt = whole.lt - lead;
    size_t const es = whole.es == npos ? npos : whole.es - lead;
    size_t const gt = whole.gt == npos ? npos : whole.gt - lead;
    if (es != npos && es <= lt)
        return MakeError(u"Badly placed tag end in XML data");
    if (gt == npos || gt < lt)
        return MakeError(u"Badly formed XML data");

    char const* const inner = line + lt + 1;
    size_t const innerLength = gt - lt - 1;
    if (innerLength == 0 || inner[0] == ' ' || inner[0] == '\t')
        return MakeError(u"Badly formed XML tag name");
    // A short tag has the places of its marks found at once.
    bool const marked = innerLength <= TagMarks::kMax;
    TagMarks const marks = marked ? TagMarks(inner, innerLength) : TagMarks(inner, 0);
    size_t const nameLength = marked ? TagMarks::First(marks.blank, 0, innerLength)
                                     : FindAny(inner, 0, innerLength, ' ', '\t', '\t');
    out.name = Range{inner, nameLength};

    // Attributes: name = 'value' or name = "value"; a slash ends the scan. The scan starts as
    // many characters past the name as the "<" stands from the line's start, plus one.
    // After the name stands a blank, a tab or nothing, so for a line that begins with "<" that
    // is one byte.
    size_t segment =
        lt == 0 ? nameLength + 1 : SkipUnits(inner, nameLength, innerLength, CountUnits(line, lt) + 1);
    // The first byte from i on that is a slash, a or b (a short tag's
    // marks of them in others); innerLength when there is none. A slash ends the scan.
    auto find = [&](size_t i, uint64_t others, char a, char b) {
        return marked ? TagMarks::First(others | marks.slash, i, innerLength)
                      : FindAny(inner, i, innerLength, '/', a, b);
    };
    auto ends = [&](size_t i) { return i == innerLength || inner[i] == '/'; };
    for (size_t i = segment;; segment = ++i) {
        i = find(i, marks.equals, '=', '=');
        if (ends(i))
            break;
        size_t first = segment;
        while (first < i && IsWhite(inner[first]))
            ++first;
        Range const attrName{inner + first, i - first};
        i = find(i + 1, marks.doubleQuote | marks.singleQuote, '"', '\'');
        if (ends(i))
            return MakeError(u"Badly formed XML attribute value");
        char const quote = inner[i];
        size_t const valueStart = i + 1;
        i = find(valueStart, quote == '"' ? marks.doubleQuote : marks.singleQuote, quote, quote);
        if (ends(i))
            return MakeError(u"Badly formed XML attribute value");
        out.attributes.emplace_back(attrName, Range{inner + valueStart, i - valueStart});
    }

    if (whole.closed)
        return nullptr;
    if (es != npos) {
        // Every "</name>" starts with "</": the first one is at es or it is not the first.
        if (!EndTagAt(whole, whole.es, out.name))
            return MakeError(u"Badly formed end tag in XML data");
        out.hasValue = true;
        out.value = es > gt ? Range{line + gt + 1, es - gt - 1} : Range();
        return nullptr;
    }
    open = true;
    return nullptr;
}

ErrorInfo* XMLReader::StartTop(XMLTag* top, Line const& line, bool& open)
{
    ErrorInfo* error = Parse(line, parsed, open);
    if (parsed.name.p) {
        top->name = XMLText(DecodeUTF8(parsed.name.p, parsed.name.n));
        for (auto const& a : parsed.attributes)
            top->attributes.Add(XMLTag::Attribute{XMLText(DecodeUTF8(a.first.p, a.first.n)),
                                                  XMLText(DecodeUTF8(a.second.p, a.second.n))});
    }
    if (parsed.hasValue)
        top->value = XMLText(DecodeUTF8(parsed.value.p, parsed.value.n));
    return error;
}

ErrorInfo* XMLReader::Start(XMLTag* parent, Line const& line, XMLTag*& tag, bool& open)
{
    tag = nullptr;
    if (ErrorInfo* error = Parse(line, parsed, open))
        return error;
    tag = Make(parent, parsed.attributes.data(), parsed.attributes.size());
    return nullptr;
}

XMLTag* XMLReader::Make(XMLTag* parent, std::pair<Range, Range> const* given, size_t n)
{
    XMLText const value = parsed.hasValue ? XMLText(parsed.value.p, parsed.value.n) : XMLText();
    XMLTag* tag =
        new (store.Allocate(sizeof(XMLTag))) XMLTag(parent, XMLText(parsed.name.p, parsed.name.n), value);
    tag->store = &store;
    if (n) {
        auto* attributes = store.AllocateArray<XMLTag::Attribute>(n);
        for (size_t i = 0; i < n; ++i) {
            auto const& a = given[i];
            new (&attributes[i])
                XMLTag::Attribute{XMLText(a.first.p, a.first.n), XMLText(a.second.p, a.second.n)};
        }
        tag->attributes.Adopt(attributes, n);
    }
    return tag;
}

void XMLReader::EndElement(std::vector<Open>& stack)
{
    XMLTag* done = stack.back().tag;
    Close(done, stack.back().firstNested);
    stack.pop_back();
    if (!stack.empty())
        pending.push_back(done);
}

bool XMLReader::ReadPlainLine(std::vector<Open>& stack)
{
    char const* p = lines.Position();
    if (!p)
        return false;
    char const* const end = lines.End();
    // Past the end stand zero bytes, which end every run of bytes below.
    while (KindOf(*p) == kBlank)
        ++p;
    if (*p != '<')
        return false;
    ++p;
    Open const& element = stack.back();
    if (*p == '/') {
        ++p;
        Range const name = element.name;
        if (static_cast<size_t>(end - p) <= name.n || !SameBytes(p, name.p, name.n) || p[name.n] != '>')
            return false;
        char const* const next = PastLineEnd(p + name.n + 1, end);
        if (!next)
            return false;
        lines.MoveTo(next);
        EndElement(stack);
        return true;
    }
    char const* const name = p;
    while (KindOf(*p) == kText)
        ++p;
    // A slash right after the name belongs to it for the full reader.
    if (p == name || *p == '/')
        return false;
    parsed.name = Range{name, static_cast<size_t>(p - name)};
    parsed.hasValue = false;
    size_t count = 0;
    while (KindOf(*p) == kBlank) {
        do
            ++p;
        while (KindOf(*p) == kBlank);
        if (KindOf(*p) != kText)
            break;
        Range const attrName{p, 0};
        while (KindOf(*p) == kText)
            ++p;
        if (*p != '=')
            return false;
        size_t const attrNameLength = static_cast<size_t>(p - attrName.p);
        ++p;
        ByteKind const quote = KindOf(*p);
        if (quote != kDoubleQuote && quote != kSingleQuote)
            return false;
        char const* const value = ++p;
        ByteKind kind;
        while ((kind = KindOf(*p)) != quote && kind <= kSingleQuote)
            ++p;
        if (kind != quote)
            return false;
        if (count == plainAttributes.size())
            plainAttributes.resize(count * 2);
        plainAttributes[count++] = {Range{attrName.p, attrNameLength},
                                    Range{value, static_cast<size_t>(p - value)}};
        ++p;
    }
    bool open = false;
    if (*p == '/') {
        // "/>" and the line's end: an element without a text.
        if (p[1] != '>')
            return false;
        p += 2;
    } else if (*p == '>') {
        ++p;
        if (*p == '<') {
            parsed.hasValue = true;
            parsed.value = Range();
        } else if (!PastLineEnd(p, end)) {
            // A text may hold slashes and ">", as dates and paths do, but never "/>".
            char const* const value = p;
            ByteKind kind;
            while ((kind = KindOf(*p)) <= kGreater || (kind == kSlash && p[1] != '>'))
                ++p;
            if (*p != '<')
                return false;
            parsed.hasValue = true;
            parsed.value = Range{value, static_cast<size_t>(p - value)};
        } else {
            open = true;
        }
        if (parsed.hasValue) {
            // "</name>" of this element, which must not be that of the open one: that line ends it.
            Range const own = parsed.name;
            ++p;
            if (*p != '/' || static_cast<size_t>(end - p) <= own.n + 1 || !SameBytes(p + 1, own.p, own.n) ||
                p[own.n + 1] != '>' || (own.n == element.name.n && SameBytes(own.p, element.name.p, own.n)))
                return false;
            p += own.n + 2;
        }
    } else {
        return false;
    }
    char const* const next = PastLineEnd(p, end);
    if (!next || (open && stack.size() >= XML::kMaxDepth))
        return false;
    lines.MoveTo(next);
    XMLTag* const tag = Make(element.tag, plainAttributes.data(), count);
    if (open)
        Push(stack, tag, parsed.name, pending.size());
    else
        pending.push_back(tag);
    return true;
}

void XMLReader::Close(XMLTag* tag, size_t first)
{
    size_t const n = pending.size() - first;
    if (n) {
        XMLTag** nested = store.AllocateArray<XMLTag*>(n);
        XMLTag* const* from = pending.data() + first;
        if (n > 16)
            std::memcpy(nested, from, n * sizeof(XMLTag*));
        else
            std::copy(from, from + n, nested);
        tag->nested.Adopt(nested, n);
    }
    pending.resize(first);
}

ErrorInfo* XMLReader::Read(XMLTag* top)
{
    Line header, line;
    if (!lines.Next(header) || !lines.Next(line))
        return MakeError(u"Empty XML data");
    static char const version[] = "xml version=\"1.0\"";
    if (!memmem(header.p, header.n, version, sizeof version - 1))
        return MakeError(u"Unrecognised XML version");
    bool open = false;
    ErrorInfo* error = StartTop(top, line, open);
    if (error || !open)
        return error;

    // Elements whose body is being read; nested tags wait in pending until their element ends.
    std::vector<Open> stack;
    Push(stack, top, parsed.name, 0);
    while (!stack.empty()) {
        if (ReadPlainLine(stack))
            continue;
        Open& element = stack.back();
        if (!lines.Next(line)) {
            error = MakeError(u"Badly formed XML data");
            break;
        }
        if (HasEndTag(line, element.name)) {
            EndElement(stack);
            continue;
        }
        if (line.lt == npos) {
            // The whole line is the value; the element must end on the next one.
            if (element.tag == top)
                top->value = XMLText(DecodeUTF8(line.p, line.n));
            else
                element.tag->value = XMLText(line.p, line.n);
            Line const* next = nullptr;
            if (!lines.Peek(next))
                error = MakeError(u"Badly formed XML data");
            else if (!HasEndTag(*next, element.name))
                error = MakeError(u"Missing end tag for XML data");
            if (error)
                break;
            continue;
        }
        XMLTag* tag = nullptr;
        error = Start(element.tag, line, tag, open);
        if (error)
            break;
        if (open && stack.size() >= XML::kMaxDepth) {
            String text(u"XML data nested deeper than ");
            text << static_cast<unsigned long>(XML::kMaxDepth) << u" levels";
            error = MakeError(text);
            break;
        }
        if (open)
            Push(stack, tag, parsed.name, pending.size());
        else
            pending.push_back(tag);
    }
    // The top tag keeps the nested tags that were complete before an error; elements left
    // unfinished are dropped (the store frees them with everything under them).
    if (error) {
        pending.resize(stack.size() > 1 ? stack[1].firstNested : pending.size());
        Close(top, 0);
    }
    return error;
}

ErrorInfo* XML::Read(std::shared_ptr<XMLStore> bytes)
{
    try {
        store = std::move(bytes);
        XMLReader reader(*store);
        return reader.Read(top);
    } catch (...) {
        return MakeError(u"Unknown exception reading xml");
    }
}

ErrorInfo* XML::ReadText(String text)
{
    top->Remove();
    store.reset();
    try {
        auto bytes = std::make_shared<XMLStore>(UTF8Size(text));
        EncodeUTF8(text, bytes->Bytes());
        return Read(std::move(bytes));
    } catch (...) {
        return MakeError(u"Unknown exception reading xml");
    }
}

ErrorInfo* XML::ReadUTF8(char const* bytes, size_t n)
{
    top->Remove();
    store.reset();
    // A terminated text: it ends at its first zero byte, which plain UTF-8 never holds.
    if (!IsPlainUTF8(bytes, n)) {
        if (char const* zero = static_cast<char const*>(std::memchr(bytes, 0, n)))
            n = static_cast<size_t>(zero - bytes);
        if (!IsPlainUTF8(bytes, n))
            return ReadText(FromStdUTF8(std::string(bytes, n)));
    }
    try {
        auto copy = std::make_shared<XMLStore>(n);
        std::memcpy(copy->Bytes(), bytes, n);
        return Read(std::move(copy));
    } catch (...) {
        return MakeError(u"Unknown exception reading xml");
    }
}

} // namespace ZEP
