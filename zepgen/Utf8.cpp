// UTF-8 conversion of Strings, unit by unit, in the plain and the escaped form.
#include "zepgen/Encodings.h"

#include <cstdint>
#include <cstring>
#include <string>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ZEP {

size_t EncodeToUTF8(String const& text, char* out, bool escaped)
{
    char16_t const* units = text;
    size_t const length = text.Len();

    if (!out) {
        size_t size = 1;
        for (size_t i = 0; i < length; ++i) {
            char16_t const u = units[i];
            if (u < 0x80)
                size += (escaped && u == u'=') ? 2 : 1;
            else if (u < 0x800)
                size += escaped ? 6 : 2;
            else
                size += escaped ? 9 : 3;
        }
        return size;
    }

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
    for (size_t i = 0; i < length; ++i) {
        unsigned const u = units[i];
        if (u < 0x80) {
            if (escaped && u == '=')
                *dst++ = '=';
            *dst++ = static_cast<char>(u);
        } else if (u < 0x800) {
            put(0xC0 | (u >> 6));
            put(0x80 | (u & 0x3F));
        } else {
            put(0xE0 | (u >> 12));
            put(0x80 | ((u >> 6) & 0x3F));
            put(0x80 | (u & 0x3F));
        }
    }
    *dst++ = '\0';
    return static_cast<size_t>(dst - out);
}

namespace {

// A String of exactly units characters taken from text, with the capacity a String made
// from that text gets (the smallest multiple of 80 holding the text and its NUL).
String ExactString(char16_t const* text, size_t units)
{
    String out;
    out.GetImp()->EnsureBufferCapacity(units + 1);
    std::memcpy(out.GetImp()->GetBuf(), text, units * sizeof(char16_t));
    out.GetImp()->Truncate(units);
    return out;
}

} // namespace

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
        unsigned unit;
        if (lead == 0) {
            break;
        } else if (lead < 0x80) {
            unit = lead;
            p += 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            // A NUL inside a sequence is the end of the text: the partial unit is dropped.
            if (!p[1])
                break;
            unit = ((lead & 0x1F) << 6) + (p[1] & 0x3F);
            p += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            if (!p[1] || !p[2])
                break;
            unit = ((lead & 0x0F) << 12) + ((p[1] & 0x3F) << 6) + (p[2] & 0x3F);
            p += 3;
        } else if (lead >= 0xF0 && lead <= 0xF7) {
            if (!p[1] || !p[2] || !p[3])
                break;
            unsigned long const code = (static_cast<unsigned long>(lead & 0x07) << 18) +
                ((p[1] & 0x3Fu) << 12) + ((p[2] & 0x3Fu) << 6) + (p[3] & 0x3Fu);
            unit = static_cast<unsigned>(code & 0xFFFF);
            p += 4;
        } else {
            break;
        }
        // A unit of zero ends the String as well.
        if (unit == 0)
            break;
        *q++ = static_cast<char16_t>(unit);
    }
    size_t const units = static_cast<size_t>(q - first);
    out.GetImp()->Truncate(units);
    size_t const step = StringImp::kDefaultStep;
    if (out.GetImp()->CurrCapacity() == ((units + step) / step) * step)
        return out;
    return ExactString(first, units);
}

} // namespace ZEP
