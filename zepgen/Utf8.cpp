// UTF-8 conversion of Strings, in the plain and the escaped form. A surrogate pair is one
// four-byte sequence; a surrogate without its partner is written and read as U+FFFD.
#include "zepgen/Encodings.h"

#include "FileInternals.h"

#include <cstdint>
#include <cstring>
#include <string>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ZEP {

namespace {

bool IsHighSurrogate(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; }
char32_t Paired(unsigned high, unsigned low) { return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00); }
constexpr char32_t kReplacement = 0xFFFD;

// The character at units[i], with i moved past it: a surrogate pair is one character and a
// surrogate without its partner is U+FFFD.
char32_t NextCharacter(char16_t const* units, size_t length, size_t& i)
{
    unsigned const u = units[i++];
    if (IsHighSurrogate(u) && i < length && IsLowSurrogate(units[i]))
        return Paired(u, units[i++]);
    if (IsHighSurrogate(u) || IsLowSurrogate(u))
        return kReplacement;
    return u;
}

// How many units from units on are ASCII, counted in blocks of eight: a block holding another
// unit ends the count, which may then fall short of the run.
size_t AsciiRun(char16_t const* units, size_t length)
{
    size_t n = 0;
#ifdef __SSE2__
    __m128i const high = _mm_set1_epi16(static_cast<short>(0xFF80));
    __m128i const zero = _mm_setzero_si128();
    while (length - n >= 8) {
        __m128i const block = _mm_loadu_si128(reinterpret_cast<__m128i const*>(units + n));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(block, high), zero)) != 0xFFFF)
            break;
        n += 8;
    }
#else
    (void)units;
    (void)length;
#endif
    return n;
}

size_t SequenceLength(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// The value of a three-byte sequence; continuation bytes are taken as they come.
char32_t ThreeByteValue(unsigned char const* p)
{
    return ((p[0] & 0x0Fu) << 12) + ((p[1] & 0x3Fu) << 6) + (p[2] & 0x3Fu);
}

// A String of exactly units characters taken from text, with the capacity a String made
// from that text gets (the smallest multiple of 80 holding the text and its NUL).
String ExactString(char16_t const* text, size_t units)
{
    std::u16string const exact(text, units);
    return String(exact.c_str());
}

// Writes the UTF-8 form of length units to out and gives the end of what it wrote.
char* EncodeUnits(char16_t const* units, size_t length, char* out, bool escaped)
{
    static char const hex[] = "0123456789ABCDEF";
    char* dst = out;
    auto put = [&dst, escaped](unsigned byte) {
        if (escaped) {
            dst[0] = '=';
            dst[1] = hex[byte >> 4];
            dst[2] = hex[byte & 0x0F];
            dst += 3;
        } else {
            *dst++ = static_cast<char>(byte);
        }
    };
    for (size_t i = 0; i < length;) {
        if (!escaped) {
            size_t const ascii = AsciiRun(units + i, length - i);
            for (size_t k = 0; k < ascii; ++k)
                dst[k] = static_cast<char>(units[i + k]);
            dst += ascii;
            i += ascii;
            if (i == length)
                break;
        }
        char32_t const c = NextCharacter(units, length, i);
        if (c < 0x80) {
            if (escaped && c == '=')
                *dst++ = '=';
            *dst++ = static_cast<char>(c);
        } else if (c < 0x800) {
            put(0xC0 | (c >> 6));
            put(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            put(0xE0 | (c >> 12));
            put(0x80 | ((c >> 6) & 0x3F));
            put(0x80 | (c & 0x3F));
        } else {
            put(0xF0 | (c >> 18));
            put(0x80 | ((c >> 12) & 0x3F));
            put(0x80 | ((c >> 6) & 0x3F));
            put(0x80 | (c & 0x3F));
        }
    }
    return dst;
}

} // namespace

size_t EncodeToUTF8(String const& text, char* out, bool escaped)
{
    char16_t const* units = text;
    size_t const length = text.Len();

    if (!out) {
        size_t size = 1;
        for (size_t i = 0; i < length;) {
            if (!escaped) {
                size_t const ascii = AsciiRun(units + i, length - i);
                size += ascii;
                i += ascii;
                if (i == length)
                    break;
            }
            char32_t const c = NextCharacter(units, length, i);
            if (c < 0x80)
                size += (escaped && c == U'=') ? 2 : 1;
            else
                size += SequenceLength(c) * (escaped ? 3 : 1);
        }
        return size;
    }

    char* const end = EncodeUnits(units, length, out, escaped);
    *end = '\0';
    return static_cast<size_t>(end - out) + 1;
}

size_t EncodeUTF8Units(char16_t const* units, size_t length, char* out)
{
    return static_cast<size_t>(EncodeUnits(units, length, out, false) - out);
}

String DecodeFromUTF8(char const* text, bool /*escaped*/)
{
    auto const* p = reinterpret_cast<unsigned char const*>(text);
    unsigned char const* const end = p + std::strlen(text);
    // Every byte gives at most one unit: decode straight into a buffer that size, which is
    // already the right one when every byte is ASCII.
    String out;
    out.GetImp()->EnsureBufferCapacity(static_cast<size_t>(end - p) + 1);
    char16_t* const first = out.GetImp()->GetBuf();
    char16_t* q = first;
    for (;;) {
        // Runs of ASCII sixteen or eight bytes at a time (there is no NUL before end).
#ifdef __SSE2__
        while (end - p >= 16) {
            __m128i const bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
            if (_mm_movemask_epi8(bytes))
                break;
            __m128i const zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 8), _mm_unpackhi_epi8(bytes, zero));
            p += 16;
            q += 16;
        }
#endif
        while (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull)
                break;
            for (int k = 0; k < 8; ++k)
                q[k] = p[k];
            p += 8;
            q += 8;
        }
        unsigned const lead = *p;
        char32_t c;
        if (lead == 0) {
            break;
        } else if (lead < 0x80) {
            c = lead;
            p += 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            // A NUL inside a sequence is the end of the text: the partial unit is dropped.
            if (!p[1])
                break;
            c = ((lead & 0x1F) << 6) + (p[1] & 0x3F);
            p += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            if (!p[1] || !p[2])
                break;
            c = ThreeByteValue(p);
            p += 3;
            // A pair written as two three-byte sequences is read as that pair; any other
            // surrogate on its own is not a character.
            if (IsHighSurrogate(c) && p[0] == 0xED && p[1] && p[2] && IsLowSurrogate(ThreeByteValue(p))) {
                c = Paired(c, ThreeByteValue(p));
                p += 3;
            } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
                c = kReplacement;
            }
        } else if (lead >= 0xF0 && lead <= 0xF7) {
            if (!p[1] || !p[2] || !p[3])
                break;
            c = ((lead & 0x07u) << 18) + ((p[1] & 0x3Fu) << 12) + ((p[2] & 0x3Fu) << 6) + (p[3] & 0x3Fu);
            p += 4;
            if (c < 0x10000 || c > 0x10FFFF)
                c = kReplacement;
        } else {
            break;
        }
        // A unit of zero ends the String as well.
        if (c == 0)
            break;
        if (c < 0x10000) {
            *q++ = static_cast<char16_t>(c);
        } else {
            // Never more units than bytes: four bytes give two.
            *q++ = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            *q++ = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    size_t const units = static_cast<size_t>(q - first);
    out.GetImp()->Truncate(units);
    if (out.GetImp()->CurrCapacity() == units + 1)
        return out;
    return ExactString(first, units);
}

} // namespace ZEP
