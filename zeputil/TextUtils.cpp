// Text and value utilities: form and URL texts, checks, months, random numbers, code pages.
#include "zeputil/TextUtils.h"

#include "zepgen/Encodings.h"
#include "zeputil/Native.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iconv.h>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace ZEP {

namespace {

// The iconv name of a code page; empty when unknown.
std::string CodePageName(unsigned int codePage)
{
    // Code pages listed here map straight to their iconv names; any other value falls through to
    // the rules below.
    switch (codePage) {
    case 65001:
        return "UTF-8";
    case 65000:
        return "UTF-7";
    case 1200:
        return "UTF-16LE";
    case 1201:
        return "UTF-16BE";
    case 20127:
        return "ASCII";
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    case 936:
        return "GBK";
    case 950:
        return "BIG5";
    case 54936:
        return "GB18030";
    default:
        break;
    }
    // The ISO range maps by offset, so 28592 gives "ISO-8859-2". Zero gives an empty name, which
    // every caller treats as failure, and any other number becomes "CP" plus the number, such as
    // "CP1252".
    if (codePage >= 28591 && codePage <= 28605)
        return "ISO-8859-" + std::to_string(codePage - 28590);
    if (codePage == 0)
        return "";
    return "CP" + std::to_string(codePage);
}

// Converts in (from) to out (to); an input that cannot be converted is skipped by skipUnit
// bytes and replaced by the bytes of replacement.
bool Iconv(std::string const& from, std::string const& to, char const* in, size_t inBytes, std::string& out,
           size_t skipUnit, std::string const& replacement)
{
    // iconv_open fails when either name is unknown to iconv; false is then returned and out is
    // left untouched.
    iconv_t cd = ::iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    // The output buffer is reused for each chunk of the input. When it fills, iconv reports E2BIG,
    // the loop appends what was written and continues from where the input stopped.
    std::vector<char> buffer(inBytes * 4 + 16);
    char* src = const_cast<char*>(in);
    size_t left = inBytes;
    while (left > 0) {
        char* dst = buffer.data();
        size_t room = buffer.size();
        size_t r = ::iconv(cd, &src, &left, &dst, &room);
        // Output is appended before the result is checked, so bytes converted ahead of an error or
        // a full buffer are kept.
        out.append(buffer.data(), static_cast<size_t>(dst - buffer.data()));
        // A result other than -1 means all input was consumed, so the loop ends.
        if (r != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL: replace one unit and go on.
        size_t skip = std::min(skipUnit, left);
        src += skip;
        left -= skip;
        // One replacement is appended for each skipped unit, and the reset that follows clears the
        // converter's shift state before it continues.
        out += replacement;
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    ::iconv_close(cd);
    // True even when units were replaced; only an unknown encoding name fails.
    return true;
}

// Values of 128 and above are rejected before the C classifiers run, so only ASCII letters and
// digits match.
bool IsUpperLetter(char16_t c) { return c < 128 && std::isupper(static_cast<int>(c)); }
bool IsDigit(char16_t c) { return c < 128 && std::isdigit(static_cast<int>(c)); }

} // namespace

// Returns a new[] buffer the caller frees with delete[], holding the converted text and its
// terminating NUL. *length counts the bytes, NUL included. A null text or unknown code page gives
// nullptr with *length set to 0.
char* ConvertToMultibyte(char16_t const* text, unsigned int codePage, unsigned int* length)
{
    if (length)
        *length = 0;
    if (!text)
        return nullptr;
    std::string name = CodePageName(codePage);
    if (name.empty())
        return nullptr;
    // The NUL is converted along with the text, so the output ends in the target encoding's own
    // terminator.
    size_t units = std::char_traits<char16_t>::length(text) + 1; // with the NUL
    std::string out;
    if (name == "UTF-8") {
        // Lone surrogates become U+FFFD, as the system's converter does.
        String s(text);
        out = ToStdUTF8(s);
        out += '\0';
    } else if (!Iconv("UTF-16LE", name, reinterpret_cast<char const*>(text), units * 2, out, 2, "?")) {
        return nullptr;
    }
    // Sized to the converted bytes exactly: u"ab" to UTF-8 gives 'a', 'b' and NUL, so *length is
    // 3.
    char* result = new char[out.size()];
    std::memcpy(result, out.data(), out.size());
    if (length)
        *length = static_cast<unsigned int>(out.size());
    return result;
}

char* ConvertToMultibyte(wchar_t const* text, unsigned int codePage, unsigned int* length)
{
    if (!text) {
        if (length)
            *length = 0;
        return nullptr;
    }
    // The wide text is converted to String first; length handling and failures then follow the
    // char16_t form.
    String s(text);
    return ConvertToMultibyte(s.c_str(), codePage, length);
}

char16_t* ConvertFromMultibyte(char const* text, unsigned int codePage, unsigned int* length)
{
    if (length)
        *length = 0;
    if (!text)
        return nullptr;
    std::string name = CodePageName(codePage);
    if (name.empty())
        return nullptr;
    std::string out;
    // Input runs up to and including its NUL. Each byte that cannot be converted is skipped alone
    // and replaced by the two given bytes, which make one UTF-16LE unit.
    if (!Iconv(name, "UTF-16LE", text, std::strlen(text) + 1, out, 1, std::string("\xFD\xFF", 2)))
        return nullptr;
    // Units are assembled from little-endian byte pairs, so the result does not depend on the
    // host's byte order. *length counts units including the terminator.
    size_t units = out.size() / 2;
    // At least one unit is allocated, so even an empty result is a NUL-terminated buffer.
    char16_t* result = new char16_t[units ? units : 1];
    for (size_t i = 0; i < units; ++i)
        result[i] = static_cast<char16_t>(static_cast<unsigned char>(out[2 * i]) |
                                          (static_cast<unsigned char>(out[2 * i + 1]) << 8));
    if (!units)
        result[0] = 0;
    if (length)
        *length = static_cast<unsigned int>(units);
    return result;
}

int HexVal(char16_t c)
{
    // Digits give 0 to 9; anything else gives c - 55, which maps 'A' to 10 and 'F' to 15.
    if (c >= u'0' && c <= u'9')
        return c - 48;
    return c - 55;
}

// Replaces each "%XX" escape with one unit holding the byte value, so "%41" becomes 4 * 16 + 1 =
// 65, 'A'. When any escape was replaced, the whole text is then read as UTF-8 bytes and decoded.
String HtmlDecode(String text)
{
    bool replaced = false;
    size_t pos = 0;
    for (;;) {
        int found = text.Find(String(u"%"), pos);
        // Stops when the '%' has fewer than two units after it: in "ab%4" the '%' is at 2, and 2 +
        // 2 >= 4, so no escape is read.
        if (found < 0 || static_cast<size_t>(found) + 2 >= text.Len())
            break;
        size_t at = static_cast<size_t>(found);
        // A '%' followed by a double quote is left as it is.
        if (text[at + 1] == u'"') {
            pos = at + 1;
            continue;
        }
        int value = HexVal(text[at + 1]) * 16 + HexVal(text[at + 2]);
        String decoded = text.Left(at);
        decoded << static_cast<char16_t>(value);
        decoded += text.Mid(at + 3);
        text = decoded;
        replaced = true;
        // The search resumes after the decoded unit, so "%25" yields a '%' that is not read again
        // as the start of an escape.
        pos = at + 1;
    }
    // Text with no escapes is returned unchanged, without the byte pass below.
    if (!replaced)
        return text;
    std::string bytes;
    bytes.reserve(text.Len());
    // Each unit is narrowed to its low byte; escape results are all in 0 to 255 and survive
    // exactly.
    for (size_t i = 0; i < text.Len(); ++i)
        bytes += static_cast<char>(text[i] & 0xFF);
    return DecodeFromUTF8(bytes.c_str(), false);
}

namespace {

// The entity that stands for c in a page; empty when c stands for itself.
std::u16string_view HtmlEntity(char16_t c)
{
    // Every character that becomes an entity is at most ">".
    if (c > u'>')
        return {};
    // Only these five characters become entities.
    switch (c) {
    case u'&':
        return u"&amp;";
    case u'<':
        return u"&lt;";
    case u'>':
        return u"&gt;";
    case u'"':
        return u"&quot;";
    case u'\'':
        return u"&#39;";
    default:
        return {};
    }
}

} // namespace

// Starts from the unescaped length and adds what each entity adds beyond its one unit: "a<b" gives
// 3 + (4 - 1) = 6, the length of "a&lt;b".
size_t HtmlEscapedLength(String const& text)
{
    char16_t const* units = text;
    size_t const n = text.Len();
    size_t escaped = n;
    for (size_t i = 0; i < n; ++i) {
        size_t const entity = HtmlEntity(units[i]).size();
        escaped += entity ? entity - 1 : 0;
    }
    return escaped;
}

void AppendHtmlEscaped(String& out, String const& text)
{
    char16_t const* units = text;
    size_t const n = text.Len();
    if (n == 0)
        return;
    // Growing out would move the units when out is text: escape a copy then.
    if (units == static_cast<char16_t const*>(out)) {
        // Mid gives a separate String, so the recursive call reads from units that growing out
        // cannot move.
        AppendHtmlEscaped(out, text.Mid(0, n));
        return;
    }
    // The buffer is grown once to the old length, the escaped length and one more unit, so the raw
    // writes below stay inside it.
    size_t const escaped = HtmlEscapedLength(text);
    out.Detach();
    StringImp* body = out.GetImp();
    size_t const len = body->Len();
    body->EnsureBufferCapacity(len + escaped + 1);
    char16_t* to = body->GetBuf() + len;
    for (size_t i = 0; i < n; ++i) {
        std::u16string_view const entity = HtmlEntity(units[i]);
        if (entity.empty()) {
            *to++ = units[i];
        } else {
            std::memcpy(to, entity.data(), entity.size() * sizeof(char16_t));
            to += entity.size();
        }
    }
    // The new length is set from how far the write pointer moved past the start of the buffer.
    body->Truncate(static_cast<size_t>(to - body->GetBuf()));
}

String HtmlEscape(String const& text)
{
    // A step near the text's own length keeps long values linear.
    String out(u"", text.Len() + text.Len() / 4 + 16);
    AppendHtmlEscaped(out, text);
    return out;
}

// Plus signs become spaces before the escapes are decoded, so an encoded "%2B" still ends up as a
// literal '+'.
void UrlDecode(String& text)
{
    String plusFree;
    for (size_t i = 0; i < text.Len(); ++i)
        plusFree << (text[i] == u'+' ? u' ' : text[i]);
    text = HtmlDecode(plusFree);
}

String UrlSpacesToPlus(String text)
{
    String out;
    // Only spaces are changed; other characters, including '+', are copied as they are.
    for (size_t i = 0; i < text.Len(); ++i)
        out << (text[i] == u' ' ? u'+' : text[i]);
    return out;
}

void HtmlReplace(String find, String replacement, String& text)
{
    // An empty search text would match at the same place forever, so it changes nothing.
    if (find.IsEmpty())
        return;
    size_t pos = 0;
    for (;;) {
        int found = text.Find(find, pos);
        if (found < 0)
            return;
        size_t at = static_cast<size_t>(found);
        text = text.Left(at) + replacement + text.Mid(at + find.Len());
        // Searching resumes after the inserted text, so a replacement that contains find, such as
        // "a" into "aa", does not match again and the loop ends.
        pos = at + replacement.Len();
    }
}

String HtmlLinespace() { return String(u"<p>&nbsp;</p>"); }

bool SupportsHtmlTimeSelector() { return false; }

// Checks a trimmed copy, leaving address unchanged, and reports only the first rule that fails, in
// this order; null means the address passed every rule.
ErrorInfo* InvalidEmailAddress(String address)
{
    String a = address;
    a.TrimAll();
    if (a.IsEmpty())
        return MakeError(NATIVE(u"Email address must not be blank"));
    int at = a.Find(String(u"@"));
    if (at < 0)
        return MakeError(NATIVE(u"Email address must contain an '@' character"));
    if (a.Find(String(u"@"), static_cast<size_t>(at) + 1) >= 0)
        return MakeError(NATIVE(u"Email address should have only one '@' character"));
    // The dot rules below use the last '.' in the address.
    int dot = a.FindLast(String(u"."));
    if (dot < 0)
        return MakeError(NATIVE(u"Email address must contain a '.' character"));
    if (a.Find(String(u"..")) >= 0)
        return MakeError(NATIVE(u"Email address has two dots '..' instead of '.' "));
    if (dot <= 1)
        return MakeError(NATIVE(u"Email address must have at least two characters before the '.'"));
    if (static_cast<int>(a.Len()) - dot - 1 < 2)
        return MakeError(NATIVE(u"Email address has insufficient characters after the '.'"));
    // At least one character must sit between '@' and the last dot: "ab@.de" has '@' at 2 and the
    // dot at 3, and 3 < 4 fails.
    if (dot < at + 2)
        return MakeError(NATIVE(u"Email address has insufficient characters between the '@' and the '.'"));
    if (at < 2)
        return MakeError(NATIVE(u"Email address has insufficient characters before  the '@'"));
    // These names match anywhere in the address, so "myroot@" also matches "root@".
    for (char16_t const* name : {u"abuse@", u"root@", u"info@", u"postmaster@", u"support@", u"webmaster@"})
        if (a.Find(String(name)) >= 0)
            return MakeError(NATIVE(u"Email address not acceptable. Please choose another address."));
    // The trim only removed outer spaces; these catch spaces and tabs inside the address.
    if (a.Find(String(u" ")) >= 0 || a.Find(String(u"\t")) >= 0)
        return MakeError(NATIVE(u"Email address has spaces. Remove the spaces."));
    if (a.Find(String(u"&")) >= 0 || a.Find(String(u"+")) >= 0)
        return MakeError(NATIVE(u"Email address should not have a & or +."));
    if (a.Find(String(u",")) >= 0)
        return MakeError(NATIVE(u"Email address has a comma in it. Did you mean to type a '.' instead?"));
    return nullptr;
}

ErrorInfo* CheckPostalCodeFormat(String& code, String country)
{
    // Only the "uk" country is checked; any other country is accepted with code unchanged.
    if (country != u"uk")
        return nullptr;
    code.TrimAll();
    if (code.IsEmpty())
        return MakeError(NATIVE(u"No postcode supplied."));
    int blank = code.Find(String(u" "));
    // Without a space, codes of four characters or fewer are reported as too short, longer ones as
    // missing the space.
    if (blank < 0) {
        if (code.Len() <= 4)
            return MakeError(NATIVE(u"Postcode too short"));
        return MakeError(NATIVE(u"Postcode needs a separating space in the middle."));
    }
    String outward = code.Left(static_cast<size_t>(blank));
    size_t start = static_cast<size_t>(blank) + 1;
    bool removed = false;
    // Extra spaces after the first one are skipped, and removed records that the code had more
    // than one.
    while (start < code.Len() && code[start] == u' ') {
        ++start;
        removed = true;
    }
    String inward = code.Mid(start);
    bool ok = true;
    for (size_t i = 0; i < inward.Len(); ++i) {
        char16_t c = inward[i];
        // Any of these letters anywhere in the inward part makes the code invalid.
        if (c == u'C' || c == u'I' || c == u'K' || c == u'M' || c == u'O' || c == u'V')
            ok = false;
    }
    // Code is rewritten with a single space only when the inward part passed the letter check, so
    // "AB1   2EF" becomes "AB1 2EF".
    if (ok && removed)
        code = outward + u" " + inward;
    // Pattern of upper-case letters (L) and digits (D).
    auto pattern = [](String const& s) {
        std::u16string p;
        for (size_t i = 0; i < s.Len(); ++i)
            p += IsUpperLetter(s[i]) ? u'L' : IsDigit(s[i]) ? u'D' : u'?';
        return p;
    };
    if (ok) {
        std::u16string in = pattern(inward), out = pattern(outward);
        // The inward part must be a digit and two upper-case letters, and the outward part one of
        // six patterns: "AB12 3EF" gives "LLDD" and "DLL" and passes. Lower-case letters map to
        // '?' and fail.
        ok = in == u"DLL" &&
            (out == u"LD" || out == u"LDD" || out == u"LLD" || out == u"LDL" || out == u"LLDD" ||
             out == u"LLDL");
    }
    if (!ok)
        return MakeError(u"Postal code incorrectly formatted.");
    return nullptr;
}

// Returns a message listing each disallowed character found, separated by spaces and in this
// list's order, or an empty String when none is found; text itself is not changed. With
// quotesAllowed the quote characters are not checked.
String SQLSafe(String text, bool quotesAllowed)
{
    String found;
    for (char16_t c : {u'\'', u'"', u'\\', u';', u'%', u'_', u'#'}) {
        if (quotesAllowed && (c == u'\'' || c == u'"'))
            continue;
        char16_t one[2] = {c, 0};
        if (text.Find(String(one)) < 0)
            continue;
        if (found.IsEmpty())
            found = NATIVE(u"Disallowed characters in text: ");
        else
            found << u' ';
        found << c;
    }
    return found;
}

// True only for a non-empty text made wholly of ASCII digits, so signs, spaces and decimal points
// all give false.
bool IsNumeric(std::u16string const& text)
{
    if (text.empty())
        return false;
    for (char16_t c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

bool IsNumeric(std::wstring const& text)
{
    if (text.empty())
        return false;
    for (wchar_t c : text)
        if (c < L'0' || c > L'9')
            return false;
    return true;
}

String EnglishMonth(int month, bool abbreviated)
{
    static char16_t const* const shortNames[] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                 u"Jly", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    static char16_t const* const longNames[] = {u"January",   u"February", u"March",    u"April",
                                                u"May",       u"June",     u"July",     u"August",
                                                u"September", u"October",  u"November", u"December"};
    // Months are numbered 1 to 12; anything else gives "Unknown".
    if (month < 1 || month > 12)
        return NATIVE(u"Unknown");
    if (abbreviated)
        return String(shortNames[month - 1]);
    return NATIVE(longNames[month - 1]);
}

int MonthNumber(String text)
{
    // Only the first three characters are compared, matching case exactly. "Dec" and anything
    // unmatched, an empty text included, give 12.
    String m = text.Left(3);
    static struct {
        char16_t const* name;
        int number;
    } const months[] = {{u"Jan", 1}, {u"Feb", 2}, {u"Mar", 3}, {u"Apr", 4}, {u"May", 5},  {u"Jun", 6},
                        {u"Jly", 7}, {u"Jul", 7}, {u"Aug", 8}, {u"Sep", 9}, {u"Oct", 10}, {u"Nov", 11}};
    for (auto const& entry : months)
        if (m == entry.name)
            return entry.number;
    return 12;
}

// Returns a number from 0 to n inclusive: n = 5 gives value % 6. The generator is seeded once, on
// the first call, from the steady clock.
unsigned int random_number(unsigned int n)
{
    static std::mt19937 generator;
    static bool seeded = false;
    if (!seeded) {
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
        generator.seed(static_cast<uint32_t>(ns));
        seeded = true;
    }
    uint32_t value = static_cast<uint32_t>(generator());
    // n + 1 would wrap to 0 and make the modulo divide by zero, so the largest n returns the raw
    // value.
    if (n == 0xFFFFFFFFu)
        return value;
    return value % (n + 1);
}

namespace {

void YuvToBgr(int y, int u, int v, unsigned char* out)
{
    // Coefficients are scaled by 256; adding 128 rounds before the shift, and each result is
    // clamped to 0 to 255.
    auto clamp = [](int x) { return static_cast<unsigned char>(x < 0 ? 0 : x > 255 ? 255 : x); };
    int c = y - 16, d = u - 128, e = v - 128;
    out[0] = clamp((298 * c + 516 * d + 128) >> 8);
    out[1] = clamp((298 * c - 100 * d - 208 * e + 128) >> 8);
    out[2] = clamp((298 * c + 409 * e + 128) >> 8);
}

} // namespace

void DownsizeRGB(unsigned char const* src, unsigned int width, unsigned int height,
                 unsigned int bytesPerPixel, unsigned int factor, unsigned char* dst, unsigned int dstWidth,
                 unsigned int dstHeight, RGBConversionType type, size_t dstStride)
{
    // Factors outside 1 to 15 write nothing.
    if (factor < 1 || factor > 15)
        return;
    // Output covers only whole blocks that fit both images: a 640-wide source with factor 4 gives
    // 160 columns, fewer when dstWidth is smaller.
    unsigned int cols = std::min(width / factor, dstWidth);
    unsigned int rows = std::min(height / factor, dstHeight);
    size_t plane = static_cast<size_t>(width) * height;
    size_t dstPlane = static_cast<size_t>(dstWidth) * dstHeight;
    // Packed output uses dstStride bytes per row when given, else three bytes per pixel; planar
    // output uses a third of dstStride, else dstWidth.
    size_t packedStep = dstStride ? dstStride : static_cast<size_t>(dstWidth) * 3;
    size_t planeStep = dstStride ? dstStride / 3 : dstWidth;
    unsigned int area = factor * factor;
    for (unsigned int row = 0; row < rows; ++row) {
        for (unsigned int col = 0; col < cols; ++col) {
            unsigned int s0 = 0, s1 = 0, s2 = 0;
            for (unsigned int dy = 0; dy < factor; ++dy) {
                size_t y = static_cast<size_t>(row) * factor + dy;
                for (unsigned int dx = 0; dx < factor; ++dx) {
                    size_t x = static_cast<size_t>(col) * factor + dx;
                    // A YUV source is planar, with the three planes of width * height bytes one
                    // after another.
                    if (type == YUVToBGR) {
                        size_t at = y * width * bytesPerPixel + x;
                        s0 += src[at];
                        s1 += src[plane + at];
                        s2 += src[2 * plane + at];
                    } else {
                        unsigned char const* p = src + (y * width + x) * bytesPerPixel;
                        s0 += p[0];
                        s1 += p[1];
                        s2 += p[2];
                    }
                }
            }
            // Integer division truncates each average: a sum of 1021 over four pixels gives 255.
            int p0 = static_cast<int>(s0 / area), p1 = static_cast<int>(s1 / area),
                p2 = static_cast<int>(s2 / area);
            if (type == NoConversion) {
                unsigned char* out = dst + row * packedStep + col * 3;
                out[0] = static_cast<unsigned char>(p0);
                out[1] = static_cast<unsigned char>(p1);
                out[2] = static_cast<unsigned char>(p2);
            } else if (type == BGRToYUV) {
                size_t at = row * planeStep + col;
                // Planar YUV output goes to three planes of dstWidth * dstHeight bytes, one after
                // another.
                dst[at] = static_cast<unsigned char>(((66 * p2 + 129 * p1 + 25 * p0 + 128) >> 8) + 16);
                dst[dstPlane + at] =
                    static_cast<unsigned char>(((112 * p0 - 74 * p1 - 38 * p2 + 128) >> 8) + 128);
                dst[2 * dstPlane + at] =
                    static_cast<unsigned char>(((112 * p2 - 94 * p1 - 18 * p0 + 128) >> 8) + 128);
            } else {
                YuvToBgr(p0, p1, p2, dst + row * packedStep + col * 3);
            }
        }
    }
}

// Turns each source pixel into a 2x2 block of packed three-byte pixels; only NoConversion and
// YUVToBGR fill pixels. dst needs room for twice the height in rows of width * 6 bytes.
void DoubleUpRGB(unsigned char const* src, unsigned int width, unsigned int height, unsigned char* dst,
                 RGBConversionType type)
{
    size_t plane = static_cast<size_t>(width) * height;
    size_t rowBytes = static_cast<size_t>(width) * 6;
    for (unsigned int y = 0; y < height; ++y) {
        unsigned char* out = dst + 2 * y * rowBytes;
        for (unsigned int x = 0; x < width; ++x) {
            unsigned char* pair = out + x * 6;
            if (type == NoConversion) {
                unsigned char const* p = src + (static_cast<size_t>(y) * width + x) * 3;
                for (int k = 0; k < 3; ++k)
                    pair[k] = pair[3 + k] = p[k];
            } else if (type == YUVToBGR) {
                size_t at = static_cast<size_t>(y) * width + x;
                YuvToBgr(src[at], src[plane + at], src[2 * plane + at], pair);
                for (int k = 0; k < 3; ++k)
                    pair[3 + k] = pair[k];
            }
        }
        // The finished row is copied to the row below, doubling the height.
        std::memcpy(out + rowBytes, out, rowBytes);
    }
}

} // namespace ZEP
