// UTF-8 conversion of Strings, unit by unit, in the plain and the escaped form.
#include "zepgen/Encodings.h"

#include <string>

namespace ZEP {

size_t EncodeToUTF8(String const& text, char* out, bool escaped) {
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

String DecodeFromUTF8(char const* text, bool /*escaped*/) {
    auto const* p = reinterpret_cast<unsigned char const*>(text);
    std::u16string units;
    for (;;) {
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
            unsigned long const code = (static_cast<unsigned long>(lead & 0x07) << 18) + ((p[1] & 0x3Fu) << 12) +
                                       ((p[2] & 0x3Fu) << 6) + (p[3] & 0x3Fu);
            unit = static_cast<unsigned>(code & 0xFFFF);
            p += 4;
        } else {
            break;
        }
        // A unit of zero ends the String as well.
        if (unit == 0)
            break;
        units.push_back(static_cast<char16_t>(unit));
    }
    return String(units.c_str());
}

} // namespace ZEP
