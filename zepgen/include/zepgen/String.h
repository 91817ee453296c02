// Copy-on-write text of UTF-16 code units with stream-like number formatting.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string>
#include <type_traits>

namespace ZEP {

// The capacity a String's buffer or an array's slots grow to from capacity so that needed units
// or slots fit: whole steps while short, and at least half as much again once past 128,
// so that any run of appends costs time in proportion to its length, whatever the step.
size_t GrownCapacity(size_t capacity, size_t needed, size_t step);

// The shared body of a String: the text buffer, its sizes, the reference count
// and the pending number-format settings. The reference count is atomic, so copies and
// releases need no lock; bodies made by String keep their first buffer in the same heap block.
class StringImp {
public:
    static constexpr size_t kDefaultStep = 80;

    static void* operator new(size_t size);
    static void operator delete(void* block);

    StringImp();
    // count includes the terminating NUL; step 0 is taken as 1.
    StringImp(char16_t const* text, size_t count, size_t step);
    // Deep copy with its own buffer and a reference count of 1.
    StringImp(StringImp const& other);
    StringImp& operator=(StringImp const&) = delete;
    ~StringImp();

    int RefCount() const { return refCount.load(std::memory_order_acquire); }
    void IncRefCount() { refCount.fetch_add(1, std::memory_order_relaxed); }
    int DecRefCount() { return refCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }

    size_t Len() const { return length; }
    // Recounts the length up to the first NUL (after writing through GetBuf).
    void UpdateLen();
    size_t CurrCapacity() const { return capacity; }
    void SetBufferIncrementSize(size_t step) { growStep = step ? step : 1; }
    size_t BufferIncrementSize() const { return growStep; }
    bool CopyOnWrite() const { return copyOnWrite; }
    void SetCopyOnWrite(bool on) { copyOnWrite = on; }
    char16_t* GetBuf() { return text; }
    char16_t const* GetBuf() const { return text; }

    void SetLeftJustify(bool on) { leftJustify = on; }
    void SetLeadZero(bool on) { leadZero = on; }
    void SetTruncZero(bool on) { truncZero = on; }
    void SetMinWidth(int n) { minWidth = n; }
    void SetWholePlaces(int n) { wholePlaces = n; }
    void SetDecPlaces(int n) { decPlaces = n; }
    void SetHexDigits(int n) { hexDigits = n; }

    // Each returns the setting and puts back its initial value.
    int WholePlaces();
    int DecPlaces();
    int HexDigits();
    int StrMinWidth();
    bool LeftJustify();
    bool LeadZero();
    bool TruncZero();

    void TrimLeft();
    void TrimRight();
    // Sets the length to n and writes the NUL; n must be below the capacity.
    void Truncate(size_t n);
    // Grows (GrownCapacity) until n characters (the NUL included) fit.
    void EnsureBufferCapacity(size_t n);

    // The process-wide recursive string lock, for code that wants to hold it; the counts
    // themselves are atomic and do not need it.
    static void EnterStringLock();
    static void LeaveStringLock();

    // As the constructors, with the first buffer right behind the body in one heap block.
    static StringImp* MakeInline(char16_t const* text, size_t count, size_t step);
    static StringImp* MakeInlineCopy(StringImp const& other);

private:
    friend class String;

    struct InlineText {};
    static void* operator new(size_t size, InlineText, size_t units);
    static void operator delete(void* block, InlineText, size_t units);
    StringImp(InlineText, char16_t const* text, size_t count, size_t step);
    StringImp(InlineText, StringImp const& other);
    // What every constructor does, given the buffer (on the heap or right behind the body) that
    // holds the text: a new text, or a copy of another body's text and settings.
    StringImp(char16_t* buffer, bool inlineText, char16_t const* text, size_t count, size_t step);
    StringImp(char16_t* buffer, bool inlineText, StringImp const& other);
    char16_t* InlineBuffer() { return reinterpret_cast<char16_t*>(this + 1); }

    char16_t* text;
    size_t growStep;
    size_t capacity;
    size_t length;
    std::atomic<int> refCount;
    bool textInline;
    bool copyOnWrite;
    int wholePlaces;
    int decPlaces;
    int hexDigits;
    int minWidth;
    bool leftJustify;
    bool leadZero;
    bool truncZero;
};

class String {
public:
    struct FormatManipulationData {
        void (*setter)(StringImp*, int);
        int arg;
    };
    using Manipulator = String& (*)(String&);

    String();
    String(char16_t const* text);
    String(char16_t const* text, size_t step);
    // Linux wide text (UTF-32), converted to UTF-16.
    String(wchar_t const* text);
    String(wchar_t const* text, size_t step);
    String(String const& other);
    String& operator=(String const& other);
    ~String();

    void SetBufferIncrementSize(size_t step);

    size_t Len() const { return imp->Len(); }
    bool IsEmpty() const { return imp->Len() == 0; }
    operator char16_t const*() const { return imp->GetBuf(); }
    char16_t const* c_str() const { return imp->GetBuf(); }

    // Templates so that s[0] is not ambiguous with the pointer conversion.
    template <typename I, typename = std::enable_if_t<std::is_integral_v<I>>> char16_t operator[](I i) const
    {
        return imp->GetBuf()[static_cast<size_t>(i)];
    }
    template <typename I, typename = std::enable_if_t<std::is_integral_v<I>>> char16_t& operator[](I i)
    {
        return WritableAt(static_cast<size_t>(i));
    }

    int Find(String const& sub, size_t start = 0) const;
    // The same for a NUL-terminated text, without making a String of it.
    int Find(char16_t const* sub, size_t start = 0) const;
    int FindLast(String const& sub) const;
    String Mid(size_t start, size_t n) const;
    String Mid(size_t start) const;
    String Left(size_t n) const;
    String Right(size_t n) const;

    int Compare(String const& other) const;
    int CompareNoCase(String const& other) const;
    int CompareNoCase(char16_t const* text) const;

    void SetEmpty();
    void Truncate(size_t n);
    void MakeLower();
    void MakeUpper();
    String AsLower() const;
    String AsUpper() const;
    void TrimLeft();
    void TrimRight();
    String& TrimAll();

    String& operator+=(String const& other);
    String operator+(String const& other) const;
    String operator+(char16_t const* text) const;

    String& operator<<(char16_t const* text);
    String& operator<<(wchar_t const* text);
    String& operator<<(String const& text);
    String& operator<<(char16_t c);
    String& operator<<(wchar_t c);
    String& operator<<(int n);
    String& operator<<(long n);
    String& operator<<(long long n);
    String& operator<<(unsigned int n);
    String& operator<<(unsigned long n);
    String& operator<<(unsigned long long n);
    String& operator<<(double d);
    String& operator<<(Manipulator manip);
    String& operator<<(FormatManipulationData const& data);

    // Numbers are read as signed 32-bit values (see the .cpp).
    String const& operator>>(int& n) const;
    String const& operator>>(unsigned int& n) const;
    String const& operator>>(long& n) const;
    String const& operator>>(unsigned long& n) const;
    String const& operator>>(double& d) const;

    // The body, for code that fills the buffer directly; call Detach first.
    StringImp* GetImp() const { return imp; }
    // Gives this String a body of its own when the body is shared.
    void Detach();
    // Appends n units, zeros included; they may lie inside this String.
    void AppendUnits(char16_t const* units, size_t n);

private:
    explicit String(StringImp* body)
        : imp(body)
    {
        imp->SetCopyOnWrite(true);
    }
    char16_t& WritableAt(size_t i);
    // AppendUnits when the body is shared or the units do not fit.
    void AppendUnitsGrowing(char16_t const* units, size_t n);
    void AppendSigned(long long n);
    void AppendUnsigned(unsigned long long n);

    StringImp* imp;
};

bool operator==(String const& a, String const& b);
bool operator!=(String const& a, String const& b);
bool operator<(String const& a, String const& b);
bool operator<=(String const& a, String const& b);
bool operator>(String const& a, String const& b);
bool operator>=(String const& a, String const& b);
bool operator==(String const& a, char16_t const* b);
bool operator!=(String const& a, char16_t const* b);
bool operator<(String const& a, char16_t const* b);
bool operator<=(String const& a, char16_t const* b);
bool operator>(String const& a, char16_t const* b);
bool operator>=(String const& a, char16_t const* b);
bool operator==(char16_t const* a, String const& b);
bool operator!=(char16_t const* a, String const& b);
bool operator<(char16_t const* a, String const& b);
bool operator<=(char16_t const* a, String const& b);
bool operator>(char16_t const* a, String const& b);
bool operator>=(char16_t const* a, String const& b);
String operator+(char16_t const* a, String const& b);

// The appends of every short text, inline: a body of its own with room enough keeps its buffer
// where it is, so the units may even lie inside it.
inline void String::AppendUnits(char16_t const* units, size_t n)
{
    StringImp* const body = imp;
    size_t const held = body->length;
    if (held + n >= body->capacity || (body->copyOnWrite && body->RefCount() > 1)) {
        AppendUnitsGrowing(units, n);
        return;
    }
    char16_t* const at = body->text + held;
    if (n == 1)
        *at = *units;
    else
        std::memmove(at, units, n * sizeof(char16_t));
    body->length = held + n;
    at[n] = 0;
}

inline String& String::operator<<(char16_t const* text)
{
    if (text)
        AppendUnits(text, std::char_traits<char16_t>::length(text));
    else
        Detach();
    return *this;
}

inline String& String::operator<<(char16_t c)
{
    AppendUnits(&c, 1);
    return *this;
}

String const GetEmptyString();

// Manipulators.
String& leadzero(String& s);
String& trunczero(String& s);
String& left(String& s);
String& newline(String& s);
String& tab(String& s);
String& YMDdate(String& s);
String& DMYdate(String& s);
String& MDYdate(String& s);
String& HMtime(String& s);
String& HMStime(String& s);

String::FormatManipulationData whole(int n);
String::FormatManipulationData dec(int n);
String::FormatManipulationData hex(int n);
String::FormatManipulationData width(int n);

// UTF-8 glue for calls into Linux. Surrogate pairs become one 4-byte sequence,
// an unpaired surrogate becomes U+FFFD.
std::string ToStdUTF8(String const& s);
// Bad or truncated sequences become U+FFFD; nothing past the end is read.
String FromStdUTF8(std::string const& s);

// Writes the text as UTF-8 (for test output and diagnostics).
std::ostream& operator<<(std::ostream& os, String const& s);

} // namespace ZEP
