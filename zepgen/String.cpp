/*
 * Implements a reference-counted UTF-16 text handle: each String points at a StringImp body that
 * holds the NUL-terminated units, a reference count and a set of formatting settings. Copies share
 * a body, and every change first calls Detach, which gives this String its own copy when the body
 * is shared and marked copy-on-write. A new body carries its text inline, in memory reserved
 * behind the object, and moves to a separate heap buffer the first time an append outgrows it.
 * Manipulators store settings in the body, and each number written reads and resets the settings
 * it uses, so they apply to the next number only. Numbers are read back by the >> operators, and
 * text converts to and from UTF-8.
 */
#include "zepgen/String.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <ostream>
#include <system_error>

#include "zepgen/Encodings.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ZEP {

namespace {

std::recursive_mutex& StringLock()
{
    // Never destroyed, so Strings released during exit still find it.
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

// Built when zepgen is loaded.
[[maybe_unused]] std::recursive_mutex& stringLockAtLoad = StringLock();

// Rounds count up to a multiple of step, which must not be 0: RoundUp(15, 8) is 16.
size_t RoundUp(size_t count, size_t step) { return ((count + step - 1) / step) * step; }

// The units of a new body's buffer: the text of count units, its NUL included (0 for no text);
// the grow step applies once the text is appended to.
size_t BufferUnits(size_t count) { return count ? count : 1; }

// Below this capacity growth goes by the step alone.
constexpr size_t kGeometricFrom = 128;

size_t UnitsLen(char16_t const* p)
{
    size_t n = 0;
    while (p[n])
        ++n;
    return n;
}

// White space is the blank and the control units 0x09 to 0x0D: tab, line feed, vertical tab, form
// feed and carriage return.
bool IsWhite(char16_t c) { return c == u' ' || (c >= 0x09 && c <= 0x0D); }

// Only ASCII letters change; every other unit, accented letters included, passes through.
char16_t ToLowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

char16_t ToUpperAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

// Orders by code unit, then by length, so a prefix sorts first: "ab" comes before "abc".
int CompareUnits(char16_t const* a, size_t na, char16_t const* b, size_t nb)
{
    size_t n = na < nb ? na : nb;
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    if (na == nb)
        return 0;
    return na < nb ? -1 : 1;
}

// wchar_t values below 0x10000, lone surrogates included, become one unit. Values up to 0x10FFFF
// become a pair, so 0x1F600 gives D83D DE00, and larger ones become U+FFFD. A null pointer gives
// an empty text.
std::u16string WideToUnits(wchar_t const* text)
{
    std::u16string out;
    if (!text)
        return out;
    for (; *text; ++text) {
        auto cp = static_cast<uint32_t>(*text);
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else if (cp <= 0x10FFFF) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(u'\xFFFD');
        }
    }
    return out;
}

// The first place at or after start where the m units of pattern stand in the n units of text.
int FindUnits(char16_t const* text, size_t n, char16_t const* pattern, size_t m, size_t start)
{
    // A pattern longer than the text, or a start past the last place, finds nothing. An empty
    // pattern is found at start itself, for any start up to the length.
    if (m > n || start > n - m)
        return -1;
    if (m == 0)
        return static_cast<int>(start);
    size_t const last = n - m;
    size_t i = start;
    auto matches = [&](size_t at) {
        // The first unit is already known to match, so only the remaining m - 1 units are
        // compared.
        return std::memcmp(text + at + 1, pattern + 1, (m - 1) * sizeof(char16_t)) == 0;
    };
#ifdef __SSE2__
    // Eight places at a time are tested for the first unit.
    __m128i const first = _mm_set1_epi16(static_cast<short>(pattern[0]));
    // i + 7 <= last keeps the 16-byte load inside the text, since last is at most n - 1.
    for (; i + 7 <= last; i += 8) {
        __m128i const units = _mm_loadu_si128(reinterpret_cast<__m128i const*>(text + i));
        unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(units, first)));
        while (hits) {
            // Each unit gives two bits of the mask.
            unsigned const unit = static_cast<unsigned>(__builtin_ctz(hits)) / 2;
            if (matches(i + unit))
                return static_cast<int>(i + unit);
            // Both mask bits of the unit just tried are cleared so the next hit comes up; hits
            // 0b1100, for example, gives unit 1.
            hits &= ~(3u << (2 * unit));
        }
    }
#endif
    // Finishes the places the vector loop left, or all of them without SSE2.
    for (; i <= last; ++i) {
        if (text[i] == pattern[0] && matches(i))
            return static_cast<int>(i);
    }
    return -1;
}

// len + 1 counts the NUL, which is the count MakeInline expects.
StringImp* NewBody(char16_t const* text, size_t len, size_t step)
{
    return StringImp::MakeInline(text, len + 1, step);
}

// Signed 32-bit reading: white space, optional sign, digits; clamps to the limits.
int32_t ReadInt32(char16_t const* p)
{
    while (IsWhite(*p))
        ++p;
    bool negative = false;
    if (*p == u'-' || *p == u'+') {
        negative = *p == u'-';
        ++p;
    }
    int64_t value = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        // Digits beyond the limit are still passed over but no longer added, so value stays far
        // inside int64_t. "99999999999" clamps to INT32_MAX and "-2147483648" comes out exact; no
        // digits at all give 0.
        if (value <= int64_t(INT32_MAX) + 1)
            value = value * 10 + (*p - u'0');
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The lead-zero setting is read, and so reset, only when padding happens: "7" with width 3 gives
// "007" with lead zero and "  7" without.
void PadFront(std::string& text, int width, String& s)
{
    if (width > 0 && text.size() < static_cast<size_t>(width)) {
        bool zero = s.GetImp()->LeadZero();
        text.insert(0, static_cast<size_t>(width) - text.size(), zero ? '0' : ' ');
    }
}

} // namespace

// ---- StringImp ----

void* StringImp::operator new(size_t size) { return ::operator new(size); }

// Reserves room for units more code units behind the object, the storage that an inline body's
// text uses.
void* StringImp::operator new(size_t size, InlineText, size_t units)
{
    return ::operator new(size + units * sizeof(char16_t));
}

void StringImp::operator delete(void* block) { ::operator delete(block); }

// Pairs with the placement new above, so the block is freed if a constructor throws.
void StringImp::operator delete(void* block, InlineText, size_t) { ::operator delete(block); }

StringImp* StringImp::MakeInline(char16_t const* text, size_t count, size_t step)
{
    // count includes the NUL, and BufferUnits turns 0 into 1 so there is always room for it.
    return new (InlineText{}, BufferUnits(count)) StringImp(InlineText{}, text, count, step);
}

StringImp* StringImp::MakeInlineCopy(StringImp const& other)
{
    // Reserves the full capacity of other, since the copy constructor copies capacity and length +
    // 1 units.
    return new (InlineText{}, other.capacity) StringImp(InlineText{}, other);
}

StringImp::StringImp()
    : StringImp(nullptr, 0, kDefaultStep)
{
}

StringImp::StringImp(char16_t const* source, size_t count, size_t step)
    : StringImp(new char16_t[BufferUnits(count)], false, source, count, step)
{
}

StringImp::StringImp(InlineText, char16_t const* source, size_t count, size_t step)
    : StringImp(InlineBuffer(), true, source, count, step)
{
}

StringImp::StringImp(StringImp const& other)
    : StringImp(new char16_t[other.capacity], false, other)
{
}

StringImp::StringImp(InlineText, StringImp const& other)
    : StringImp(InlineBuffer(), true, other)
{
}

// count includes the NUL: "abc" comes as count 4 and gives length 3 and capacity 4. A step of 0 is
// taken as 1. The formatting fields start at the same defaults the one-shot getters restore.
StringImp::StringImp(char16_t* buffer, bool inlineText, char16_t const* source, size_t count, size_t step)
    : text(buffer)
    , growStep(step ? step : 1)
    , capacity(BufferUnits(count))
    , length(count ? count - 1 : 0)
    , refCount(1)
    , textInline(inlineText)
    , copyOnWrite(false)
    , wholePlaces(1)
    , decPlaces(6)
    , hexDigits(0)
    , minWidth(0)
    , leftJustify(false)
    , leadZero(false)
    , truncZero(false)
{
    if (length)
        std::memcpy(text, source, length * sizeof(char16_t));
    text[length] = 0;
}

StringImp::StringImp(char16_t* buffer, bool inlineText, StringImp const& other)
    : text(buffer)
    , growStep(other.growStep)
    , capacity(other.capacity)
    , length(other.length)
    , refCount(1)
    , textInline(inlineText)
    , copyOnWrite(other.copyOnWrite)
    , wholePlaces(other.wholePlaces)
    , decPlaces(other.decPlaces)
    , hexDigits(other.hexDigits)
    , minWidth(other.minWidth)
    , leftJustify(other.leftJustify)
    , leadZero(other.leadZero)
    , truncZero(other.truncZero)
{
    std::memcpy(text, other.text, (length + 1) * sizeof(char16_t));
}

StringImp::~StringImp()
{
    if (!textInline)
        delete[] text;
}

// Rescans for the NUL after writes made straight into the buffer. If no NUL comes before the last
// unit, that unit is overwritten with one, so length stays below capacity.
void StringImp::UpdateLen()
{
    size_t n = 0;
    while (n + 1 < capacity && text[n])
        ++n;
    text[n] = 0;
    length = n;
}

// Each of these getters returns its setting and restores the default, so a manipulator affects
// only the next value that reads it. After dec(2), one double uses 2 places and the next uses 6
// again.
int StringImp::WholePlaces()
{
    int v = wholePlaces;
    wholePlaces = 1;
    return v;
}

int StringImp::DecPlaces()
{
    int v = decPlaces;
    decPlaces = 6;
    return v;
}

int StringImp::HexDigits()
{
    int v = hexDigits;
    hexDigits = 0;
    return v;
}

int StringImp::StrMinWidth()
{
    int v = minWidth;
    minWidth = 0;
    return v;
}

bool StringImp::LeftJustify()
{
    bool v = leftJustify;
    leftJustify = false;
    return v;
}

bool StringImp::LeadZero()
{
    bool v = leadZero;
    leadZero = false;
    return v;
}

bool StringImp::TruncZero()
{
    bool v = truncZero;
    truncZero = false;
    return v;
}

void StringImp::TrimLeft()
{
    size_t n = 0;
    while (n < length && IsWhite(text[n]))
        ++n;
    if (n) {
        // Moves length - n + 1 units so that the NUL comes along.
        std::memmove(text, text + n, (length - n + 1) * sizeof(char16_t));
        length -= n;
    }
}

void StringImp::TrimRight()
{
    while (length && IsWhite(text[length - 1]))
        --length;
    text[length] = 0;
}

void StringImp::Truncate(size_t n)
{
    // Checks n only against capacity; the callers keep n within the text.
    assert(n < capacity);
    length = n;
    text[n] = 0;
}

// Below 128 units, growth goes by whole steps; from 128 on it is also at least half the capacity.
// Capacity 10, need 25 and step 8 give 10 + 16 = 26; capacity 200 and need 201 give 300.
size_t GrownCapacity(size_t capacity, size_t needed, size_t step)
{
    size_t const grown =
        needed > capacity ? capacity + RoundUp(needed - capacity, step ? step : 1) : capacity;
    return capacity >= kGeometricFrom ? std::max(grown, capacity + capacity / 2) : grown;
}

void StringImp::EnsureBufferCapacity(size_t n)
{
    if (n <= capacity)
        return;
    size_t const newCapacity = GrownCapacity(capacity, n, growStep);
    // From here on the text lives in its own buffer, which the destructor frees; the inline room
    // goes with the body itself.
    auto* buffer = new char16_t[newCapacity];
    std::memcpy(buffer, text, (length + 1) * sizeof(char16_t));
    if (!textInline)
        delete[] text;
    text = buffer;
    textInline = false;
    capacity = newCapacity;
}

void StringImp::EnterStringLock() { StringLock().lock(); }

void StringImp::LeaveStringLock() { StringLock().unlock(); }

// ---- String: lifetime ----

String::String()
    : imp(StringImp::MakeInline(u"", 1, StringImp::kDefaultStep))
{
    imp->SetCopyOnWrite(true);
}

String::String(char16_t const* text)
    : String(text, StringImp::kDefaultStep)
{
}

String::String(char16_t const* text, size_t step)
    : imp(text ? NewBody(text, UnitsLen(text), step) : NewBody(u"", 0, step))
{
    imp->SetCopyOnWrite(true);
}

String::String(wchar_t const* text)
    : String(text, StringImp::kDefaultStep)
{
}

String::String(wchar_t const* text, size_t step)
{
    std::u16string units = WideToUnits(text);
    imp = NewBody(units.c_str(), units.size(), step);
    imp->SetCopyOnWrite(true);
}

// Shares the body and counts one more holder.
String::String(String const& other)
    : imp(other.imp)
{
    imp->IncRefCount();
}

String& String::operator=(String const& other)
{
    if (this == &other || imp == other.imp)
        return *this;
    other.imp->IncRefCount();
    StringImp* dropped = imp;
    imp = other.imp;
    // A count of 1 means no other String holds the body, so it is deleted without the atomic
    // decrement; otherwise the last holder to decrement deletes it.
    if (dropped->RefCount() == 1 || dropped->DecRefCount() == 0)
        delete dropped;
    return *this;
}

String::~String()
{
    // A sole owner needs no atomic step: no other String can reach the body to copy it.
    if (imp->RefCount() == 1 || imp->DecRefCount() == 0)
        delete imp;
}

void String::Detach()
{
    // A body without copy-on-write is changed in place even while shared, so the change shows
    // through every sharer.
    if (imp->CopyOnWrite() && imp->RefCount() > 1) {
        // The copy carries the formatting settings and the copy-on-write flag along.
        StringImp* copy = StringImp::MakeInlineCopy(*imp);
        // The other sharers may have let go meanwhile: the last one out frees the body.
        if (imp->DecRefCount() == 0)
            delete imp;
        imp = copy;
    }
}

String const GetEmptyString() { return String(); }

void String::SetBufferIncrementSize(size_t step) { imp->SetBufferIncrementSize(step); }

// ---- Queries ----

char16_t& String::WritableAt(size_t i)
{
    // Detaches first so the write reaches only this String. i must be below the length, and the
    // reference holds only until the next change that can grow the buffer.
    Detach();
    return imp->GetBuf()[i];
}

int String::Find(String const& sub, size_t start) const
{
    return FindUnits(imp->GetBuf(), Len(), sub.imp->GetBuf(), sub.Len(), start);
}

int String::Find(char16_t const* sub, size_t start) const
{
    return FindUnits(imp->GetBuf(), Len(), sub ? sub : u"", sub ? UnitsLen(sub) : 0, start);
}

int String::FindLast(String const& sub) const
{
    // An empty pattern gives the last index, or 0 for empty text. Searching again from each hit
    // plus one counts overlapping matches: "aa" in "aaa" gives 1.
    if (sub.IsEmpty())
        return IsEmpty() ? 0 : static_cast<int>(Len()) - 1;
    int last = -1;
    int hit = Find(sub, 0);
    while (hit >= 0) {
        last = hit;
        hit = Find(sub, static_cast<size_t>(hit) + 1);
    }
    return last;
}

String String::Mid(size_t start, size_t n) const
{
    size_t len = Len();
    // Zero units, or a start at or past the end, give an empty String, and n is cut to what is
    // left: "hello".Mid(3, 10) is "lo".
    if (n == 0 || start >= len)
        return String();
    if (n > len - start)
        n = len - start;
    return String(NewBody(imp->GetBuf() + start, n, StringImp::kDefaultStep));
}

String String::Mid(size_t start) const
{
    size_t len = Len();
    return Mid(start, start < len ? len - start : 0);
}

String String::Left(size_t n) const { return Mid(0, n); }

String String::Right(size_t n) const
{
    size_t len = Len();
    if (n > len)
        n = len;
    // An n larger than the text takes all of it.
    return Mid(len - n, n);
}

int String::Compare(String const& other) const
{
    return CompareUnits(imp->GetBuf(), Len(), other.imp->GetBuf(), other.Len());
}

int String::CompareNoCase(String const& other) const { return CompareNoCase(other.imp->GetBuf()); }

// Walks both texts to their NULs with ASCII letters lowered and returns the difference of the
// first unlike units, not just -1 or 1: "a" against "C" gives -2. A null other counts as empty.
int String::CompareNoCase(char16_t const* other) const
{
    char16_t const* a = imp->GetBuf();
    char16_t const* b = other ? other : u"";
    for (;; ++a, ++b) {
        char16_t ca = ToLowerAscii(*a);
        char16_t cb = ToLowerAscii(*b);
        if (ca != cb)
            return static_cast<int>(ca) - static_cast<int>(cb);
        if (!ca)
            return 0;
    }
}

bool operator==(String const& a, String const& b) { return a.Compare(b) == 0; }
bool operator!=(String const& a, String const& b) { return a.Compare(b) != 0; }
bool operator<(String const& a, String const& b) { return a.Compare(b) < 0; }
bool operator<=(String const& a, String const& b) { return a.Compare(b) <= 0; }
bool operator>(String const& a, String const& b) { return a.Compare(b) > 0; }
bool operator>=(String const& a, String const& b) { return a.Compare(b) >= 0; }

namespace {
int CompareText(String const& a, char16_t const* b)
{
    // A null text compares as empty.
    if (!b)
        b = u"";
    return CompareUnits(a.c_str(), a.Len(), b, UnitsLen(b));
}
} // namespace

bool operator==(String const& a, char16_t const* b) { return CompareText(a, b) == 0; }
bool operator!=(String const& a, char16_t const* b) { return CompareText(a, b) != 0; }
bool operator<(String const& a, char16_t const* b) { return CompareText(a, b) < 0; }
bool operator<=(String const& a, char16_t const* b) { return CompareText(a, b) <= 0; }
bool operator>(String const& a, char16_t const* b) { return CompareText(a, b) > 0; }
bool operator>=(String const& a, char16_t const* b) { return CompareText(a, b) >= 0; }
bool operator==(char16_t const* a, String const& b) { return CompareText(b, a) == 0; }
bool operator!=(char16_t const* a, String const& b) { return CompareText(b, a) != 0; }
// The mirrored forms swap the sides: a < b holds exactly when b compares greater than a.
bool operator<(char16_t const* a, String const& b) { return CompareText(b, a) > 0; }
bool operator<=(char16_t const* a, String const& b) { return CompareText(b, a) >= 0; }
bool operator>(char16_t const* a, String const& b) { return CompareText(b, a) < 0; }
bool operator>=(char16_t const* a, String const& b) { return CompareText(b, a) <= 0; }

// ---- Changes ----

void String::SetEmpty()
{
    Detach();
    imp->Truncate(0);
}

void String::Truncate(size_t n)
{
    Detach();
    // An n at or past the length leaves the text as it is, but the body is still detached.
    if (n < Len())
        imp->Truncate(n);
}

void String::MakeLower()
{
    String lowered = AsLower();
    *this = lowered;
}

void String::MakeUpper()
{
    String raised = AsUpper();
    *this = raised;
}

String String::AsLower() const
{
    // Works on a fresh body, so this String and its sharers keep their case.
    String out(NewBody(imp->GetBuf(), Len(), StringImp::kDefaultStep));
    char16_t* p = out.imp->GetBuf();
    for (size_t i = 0; i < out.Len(); ++i)
        p[i] = ToLowerAscii(p[i]);
    return out;
}

String String::AsUpper() const
{
    String out(NewBody(imp->GetBuf(), Len(), StringImp::kDefaultStep));
    char16_t* p = out.imp->GetBuf();
    for (size_t i = 0; i < out.Len(); ++i)
        p[i] = ToUpperAscii(p[i]);
    return out;
}

// A text with nothing to trim keeps its shared body.
void String::TrimLeft()
{
    if (IsEmpty() || !IsWhite(imp->GetBuf()[0]))
        return;
    Detach();
    imp->TrimLeft();
}

void String::TrimRight()
{
    if (IsEmpty() || !IsWhite(imp->GetBuf()[Len() - 1]))
        return;
    Detach();
    imp->TrimRight();
}

String& String::TrimAll()
{
    TrimRight();
    TrimLeft();
    return *this;
}

void String::AppendUnitsGrowing(char16_t const* units, size_t n)
{
    // units may point into this String's own buffer, so the offset is noted before
    // EnsureBufferCapacity can move the buffer, and the pointer is rebuilt after. std::less orders
    // even pointers into unrelated arrays, and memmove copes with the overlap.
    Detach();
    char16_t const* buf = imp->GetBuf();
    std::less<char16_t const*> before;
    bool inside = !before(units, buf) && before(units, buf + imp->CurrCapacity());
    size_t offset = inside ? static_cast<size_t>(units - buf) : 0;
    size_t len = imp->Len();
    imp->EnsureBufferCapacity(len + n + 1);
    if (inside)
        units = imp->GetBuf() + offset;
    std::memmove(imp->GetBuf() + len, units, n * sizeof(char16_t));
    // Truncate sets the new length and writes its NUL.
    imp->Truncate(len + n);
}

String& String::operator+=(String const& other)
{
    // Keep the other body alive even if it is this String's and the detach drops it.
    String keep(other);
    AppendUnits(keep.imp->GetBuf(), keep.Len());
    return *this;
}

String String::operator+(String const& other) const
{
    // Copies this text into a fresh body so that this String stays unchanged.
    String out(NewBody(imp->GetBuf(), Len(), StringImp::kDefaultStep));
    out += other;
    return out;
}

String String::operator+(char16_t const* text) const
{
    String out(NewBody(imp->GetBuf(), Len(), StringImp::kDefaultStep));
    if (text)
        out.AppendUnits(text, UnitsLen(text));
    return out;
}

String operator+(char16_t const* a, String const& b)
{
    String out(a);
    out += b;
    return out;
}

// ---- Output ----

String& String::operator<<(wchar_t const* text)
{
    std::u16string units = WideToUnits(text);
    AppendUnits(units.data(), units.size());
    return *this;
}

String& String::operator<<(String const& text) { return *this += text; }

String& String::operator<<(wchar_t c)
{
    // A NUL character appends nothing, since the two-unit array ends at it.
    wchar_t text[2] = {c, 0};
    return *this << text;
}

namespace {
void AppendAscii(String& s, std::string const& text)
{
    // Widens each byte to one unit; only the ASCII digits, signs and blanks that the formatters
    // make come through here.
    std::u16string units(text.begin(), text.end());
    s << units.c_str();
}
} // namespace

void String::AppendSigned(long long n)
{
    Detach();
    std::string text = std::to_string(n);
    // Pads to the one-shot minimum width: 42 with width 5 gives "   42".
    PadFront(text, imp->StrMinWidth(), *this);
    AppendAscii(*this, text);
}

void String::AppendUnsigned(unsigned long long n)
{
    Detach();
    int hexDigits = imp->HexDigits();
    std::string text;
    int padWidth;
    // A hex setting of 1 or more takes over: lower-case digits behind 0x, padded to hexDigits,
    // with 0 written as a plain "0". 255 with hex(6) gives "  0xff". The minimum width is not read
    // on this path, so it stays for the next number.
    if (hexDigits >= 1) {
        if (n == 0) {
            text = "0";
        } else {
            char digits[32];
            auto res = std::to_chars(digits, digits + sizeof digits, n, 16);
            text = "0x" + std::string(digits, res.ptr);
        }
        padWidth = hexDigits;
    } else {
        text = std::to_string(n);
        padWidth = imp->StrMinWidth();
    }
    PadFront(text, padWidth, *this);
    AppendAscii(*this, text);
}

String& String::operator<<(int n)
{
    AppendSigned(n);
    return *this;
}

String& String::operator<<(long n)
{
    AppendSigned(n);
    return *this;
}

String& String::operator<<(long long n)
{
    AppendSigned(n);
    return *this;
}

String& String::operator<<(unsigned int n)
{
    AppendUnsigned(n);
    return *this;
}

String& String::operator<<(unsigned long n)
{
    AppendUnsigned(n);
    return *this;
}

String& String::operator<<(unsigned long long n)
{
    AppendUnsigned(n);
    return *this;
}

String& String::operator<<(double d)
{
    Detach();
    imp->LeftJustify(); // a field without width: no effect on the text
    int wholePlaces = imp->WholePlaces();
    int decPlaces = imp->DecPlaces();
    // The general format gets whole plus decimal places as significant digits; with the defaults 1
    // and 6, 3.14159265 gives "3.141593".
    int precision = wholePlaces + decPlaces;
    if (precision < 0)
        precision = 6; // a negative precision counts as none given
    // Digits, sign, point and exponent, or the longest fixed form of a double.
    std::string text(static_cast<size_t>(precision) + 400, '\0');
    auto res =
        std::to_chars(text.data(), text.data() + text.size(), d, std::chars_format::general, precision);
    text.resize(static_cast<size_t>(res.ptr - text.data()));

    bool truncZero = imp->TruncZero();
    size_t point = text.find('.');
    // Blanks make up the decimals the general format dropped: 2.5 with dec(2) has precision 3,
    // gives "2.5" and becomes "2.5 ". trunczero leaves the blanks off.
    if (!truncZero) {
        int pad;
        if (point != std::string::npos) {
            int after = 0;
            for (size_t i = point + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
                ++after;
            pad = decPlaces - after;
        } else {
            // With no point, blanks stand in for the point and every decimal, so 3 with the
            // defaults gets seven.
            pad = decPlaces + 1;
        }
        if (pad > 0)
            text.append(static_cast<size_t>(pad), ' ');
    }
    // Without a point the length counts the blanks just appended.
    int front = wholePlaces - static_cast<int>(point != std::string::npos ? point : text.size());
    // Blanks in front fill the whole places: whole(4) and 2.5 put three blanks before "2.5".
    if (front > 0)
        text.insert(0, static_cast<size_t>(front), ' ');
    AppendAscii(*this, text);
    return *this;
}

String& String::operator<<(Manipulator manip)
{
    Detach();
    return manip(*this);
}

String& String::operator<<(FormatManipulationData const& data)
{
    Detach();
    // The setter writes into the detached body, so the setting reaches no other String.
    data.setter(imp, data.arg);
    return *this;
}

// ---- Reading ----

String const& String::operator>>(int& n) const
{
    // Reading stops at the first non-digit: "12abc" gives 12, and text without digits gives 0.
    n = ReadInt32(imp->GetBuf());
    return *this;
}

String const& String::operator>>(unsigned int& n) const
{
    // Read as a signed 32-bit number and then cast: "-1" gives 4294967295, and "3000000000" clamps
    // to 2147483647.
    n = static_cast<uint32_t>(ReadInt32(imp->GetBuf()));
    return *this;
}

String const& String::operator>>(long& n) const
{
    n = ReadInt32(imp->GetBuf());
    return *this;
}

String const& String::operator>>(unsigned long& n) const
{
    n = static_cast<uint32_t>(ReadInt32(imp->GetBuf()));
    return *this;
}

String const& String::operator>>(double& d) const
{
    char16_t const* p = imp->GetBuf();
    while (IsWhite(*p))
        ++p;
    // Take the decimal number (sign, digits, point, fraction, exponent) as ASCII.
    std::string text;
    size_t i = 0;
    bool negative = false;
    // The sign is taken off here because std::from_chars accepts no leading '+'.
    if (p[i] == u'+' || p[i] == u'-')
        negative = p[i++] == u'-';
    auto digits = [&] {
        size_t start = i;
        while (p[i] >= u'0' && p[i] <= u'9')
            text.push_back(static_cast<char>(p[i++]));
        return i - start;
    };
    size_t count = digits();
    if (p[i] == u'.') {
        text.push_back('.');
        ++i;
        count += digits();
    }
    d = 0.0;
    // Without a single digit, as in ".e5" or "abc", the result is 0.
    if (count == 0)
        return *this;
    if (p[i] == u'e' || p[i] == u'E') {
        size_t j = i + 1;
        std::string exponent = "e";
        if (p[j] == u'+' || p[j] == u'-')
            exponent.push_back(static_cast<char>(p[j++]));
        // An exponent is taken only with digits behind it, so "1e" and "1e+" both read as 1.
        if (p[j] >= u'0' && p[j] <= u'9') {
            while (p[j] >= u'0' && p[j] <= u'9')
                exponent.push_back(static_cast<char>(p[j++]));
            text += exponent;
        }
    }
    double value = 0.0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    if (res.ec == std::errc::result_out_of_range) {
        // Follow the C library: huge values become infinity, tiny ones zero.
        bool tiny = text.find_first_of("123456789") != std::string::npos &&
            text.find('e') != std::string::npos && text[text.find('e') + 1] == '-';
        // The text counts as tiny when it has a non-zero digit and a negative exponent: "1e-999"
        // gives 0 and "1e999" gives HUGE_VAL.
        value = tiny ? 0.0 : HUGE_VAL;
    }
    d = negative ? -value : value;
    return *this;
}

// ---- Manipulators ----

String& leadzero(String& s)
{
    // Detaches so that the flag lands only in this String's own body.
    s.Detach();
    s.GetImp()->SetLeadZero(true);
    return s;
}

String& trunczero(String& s)
{
    s.Detach();
    s.GetImp()->SetTruncZero(true);
    return s;
}

String& left(String& s)
{
    s.Detach();
    s.GetImp()->SetLeftJustify(true);
    return s;
}

// Lines end with CR LF.
String& newline(String& s) { return s << u"\r\n"; }

String& tab(String& s) { return s << u"\t"; }

namespace {
std::tm Now()
{
    // Each date or time manipulator reads the clock once, in local time.
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

// The number uses up both settings, so 7 gives "07".
String& TwoDigits(String& s, int n) { return s << leadzero << width(2) << n; }
} // namespace

String& YMDdate(String& s)
{
    std::tm t = Now();
    s << (t.tm_year + 1900) << u"/";
    TwoDigits(s, t.tm_mon + 1) << u"/";
    return TwoDigits(s, t.tm_mday);
}

String& DMYdate(String& s)
{
    std::tm t = Now();
    TwoDigits(s, t.tm_mday) << u"/";
    TwoDigits(s, t.tm_mon + 1) << u"/";
    return s << (t.tm_year + 1900);
}

String& MDYdate(String& s)
{
    std::tm t = Now();
    TwoDigits(s, t.tm_mon + 1) << u"/";
    TwoDigits(s, t.tm_mday) << u"/";
    return s << (t.tm_year + 1900);
}

String& HMtime(String& s)
{
    std::tm t = Now();
    TwoDigits(s, t.tm_hour) << u":";
    return TwoDigits(s, t.tm_min);
}

String& HMStime(String& s)
{
    std::tm t = Now();
    TwoDigits(s, t.tm_hour) << u":";
    TwoDigits(s, t.tm_min) << u":";
    return TwoDigits(s, t.tm_sec);
}

namespace {
// Sets both the whole places for doubles and the width for integers. A double reads only the whole
// places, so after whole(n) and a double, the width still applies to the next integer.
void SetWhole(StringImp* imp, int n)
{
    imp->SetWholePlaces(n);
    imp->SetMinWidth(n);
}
void SetDec(StringImp* imp, int n) { imp->SetDecPlaces(n); }
void SetHex(StringImp* imp, int n) { imp->SetHexDigits(n); }
void SetWidth(StringImp* imp, int n) { imp->SetMinWidth(n); }
} // namespace

// Each returns a setter and its argument, which operator<< applies to the detached body.
String::FormatManipulationData whole(int n) { return {SetWhole, n}; }
String::FormatManipulationData dec(int n) { return {SetDec, n}; }
String::FormatManipulationData hex(int n) { return {SetHex, n}; }
String::FormatManipulationData width(int n) { return {SetWidth, n}; }

// ---- UTF-8 glue ----

std::string ToStdUTF8(String const& s)
{
    // A first call with no output gives the size, NUL included, and the second call fills the
    // string.
    std::string out(EncodeToUTF8(s, nullptr, false), '\0');
    EncodeToUTF8(s, &out[0], false);
    out.pop_back(); // the NUL
    return out;
}

String FromStdUTF8(std::string const& s)
{
    std::u16string out;
    out.reserve(s.size());
    auto const* p = reinterpret_cast<unsigned char const*>(s.data());
    size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        unsigned char b = p[i];
        uint32_t cp;
        size_t extra;
        uint32_t min;
        // ASCII stays one unit. Leads C2 to DF, E0 to EF and F0 to F4 start two-, three- and
        // four-byte forms. C0, C1, F5 and up, and a stray continuation byte each give one U+FFFD.
        if (b < 0x80) {
            cp = b, extra = 0, min = 0;
        } else if (b >= 0xC2 && b <= 0xDF) {
            cp = b & 0x1F, extra = 1, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            cp = b & 0x0F, extra = 2, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            cp = b & 0x07, extra = 3, min = 0x10000;
        } else {
            out.push_back(u'\xFFFD');
            ++i;
            continue;
        }
        size_t j = 1;
        for (; j <= extra; ++j) {
            if (i + j >= n || (p[i + j] & 0xC0) != 0x80)
                break;
            cp = (cp << 6) | (p[i + j] & 0x3F);
        }
        // Also rejected are overlong forms such as E0 80 80, values past 0x10FFFF and surrogates
        // such as ED A0 80. The lead and the continuation bytes read so far are passed over, so E2
        // 82 41 gives U+FFFD then "A".
        if (j <= extra || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            // A cut or malformed sequence: one replacement, resume at the next lead byte.
            out.push_back(u'\xFFFD');
            i += j;
            continue;
        }
        i += j;
        // Values from 0x10000 up are written as a surrogate pair.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    // The constructor measures up to the first zero unit, so a NUL byte in s ends the text there.
    return String(out.c_str());
}

// Writes the text to the stream as UTF-8.
std::ostream& operator<<(std::ostream& os, String const& s) { return os << ToStdUTF8(s); }

} // namespace ZEP
