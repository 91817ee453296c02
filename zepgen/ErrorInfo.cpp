/*
 * Builds error messages as heap-allocated ErrorInfo objects that callers pass around as raw
 * pointers, and SafeConcat treats a null pointer as no error. The MakeError overloads join their
 * parts with single blanks into a new object. AppendText, AddNewLine and PrependNewLine grow a
 * message in place. The two line joiners and SafeConcat delete the error they take in, so the
 * caller must not use it afterwards. LogToIDE writes to standard error, ending each text with CR
 * LF, only while the debug-output environment variable is set.
 */
#include "zepgen/ErrorInfo.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace ZEP {

ErrorInfo::ErrorInfo(String text)
    : message(text)
{
}

ErrorInfo::~ErrorInfo() = default;

ErrorInfo* ErrorInfo::AppendText(String text)
{
    message << u" " << text;
    return this;
}

ErrorInfo* ErrorInfo::AddNewLine(ErrorInfo* other)
{
    // An empty message gets no line break in front, so joining onto an empty error leaves just the
    // other's text.
    if (!message.IsEmpty())
        message << newline;
    message << other->message;
    delete other;
    return this;
}

ErrorInfo* ErrorInfo::PrependNewLine(ErrorInfo* other)
{
    // The other's text goes first: this "b" and other "a" give "a", CR LF, "b".
    String joined = other->message;
    if (!message.IsEmpty())
        joined << newline << message;
    message = joined;
    delete other;
    return this;
}

ErrorInfo* ErrorInfo::CopyError() const { return new ErrorInfo(message); }

ErrorInfo* MakeError(String a) { return new ErrorInfo(a); }

ErrorInfo* MakeError(String a, String b)
{
    String m(a);
    m << u" " << b;
    return new ErrorInfo(m);
}

ErrorInfo* MakeError(String a, char16_t const* b) { return MakeError(a, String(b)); }

ErrorInfo* MakeError(String a, wchar_t const* b) { return MakeError(a, String(b)); }

ErrorInfo* MakeError(String a, String b, String c)
{
    String m(a);
    m << u" " << b << u" " << c;
    return new ErrorInfo(m);
}

ErrorInfo* MakeError(String a, int n)
{
    String m(a);
    m << u" " << n;
    return new ErrorInfo(m);
}

ErrorInfo* MakeError(String a, int n, String b)
{
    String m(a);
    m << u" " << n << u" " << b;
    return new ErrorInfo(m);
}

ErrorInfo* MakeError(String a, int n, String b, int m)
{
    String t(a);
    t << u" " << n << u" " << b << u" " << m;
    return new ErrorInfo(t);
}

ErrorInfo* SafeConcat(ErrorInfo* first, ErrorInfo* second)
{
    // Either null side gives back the other unchanged. Otherwise second goes through AppendText,
    // which puts a blank before it, and is then deleted, so both arguments pass to the result.
    if (!second)
        return first;
    if (!first)
        return second;
    first->AppendText(*second);
    delete second;
    return first;
}

namespace {

// Only the variable's presence counts, so even an empty value turns output on.
bool DebugOutputOn() { return std::getenv("QUILLORA_DEBUG_OUTPUT") != nullptr; }

void Output(std::string const& text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace

void LogToIDE(char const* text)
{
    if (!DebugOutputOn())
        return;
    // A null text prints as an empty line.
    Output(text ? text : "");
    Output("\r\n");
}

void LogToIDE(char const* text, void* pointer)
{
    if (!DebugOutputOn())
        return;
    // Holds "0x", up to 16 hex digits and the NUL. A null pointer prints as "0", and address 4096
    // prints as "0x1000".
    char address[32];
    if (pointer)
        std::snprintf(address, sizeof address, "%#lx",
                      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pointer)));
    else
        std::snprintf(address, sizeof address, "0");
    Output(std::string(address) + ": " + (text ? text : ""));
    Output("\r\n");
}

void LogToIDE(String text)
{
    if (!DebugOutputOn())
        return;
    Output(ToStdUTF8(text));
    Output("\r\n");
}

} // namespace ZEP
