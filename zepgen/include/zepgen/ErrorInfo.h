// Error objects: a heap object holding one message; null means success.
#pragma once

#include "zepgen/String.h"

namespace ZEP {

class ErrorInfo {
public:
    ErrorInfo(String text);
    virtual ~ErrorInfo();

    // Appends one blank and the text (the blank also when the message is empty).
    ErrorInfo* AppendText(String text);
    // Appends CR LF (unless the message is empty) and other's message; deletes other.
    ErrorInfo* AddNewLine(ErrorInfo* other);
    // Puts other's message in front, then CR LF and the old message when there was one; deletes other.
    ErrorInfo* PrependNewLine(ErrorInfo* other);

    operator String const&() const { return message; }
    String const& Text() const { return message; }

    [[nodiscard]] ErrorInfo* CopyError() const;

private:
    String message;
};

[[nodiscard]] ErrorInfo* MakeError(String a);
[[nodiscard]] ErrorInfo* MakeError(String a, String b);
[[nodiscard]] ErrorInfo* MakeError(String a, char16_t const* b);
[[nodiscard]] ErrorInfo* MakeError(String a, wchar_t const* b);
[[nodiscard]] ErrorInfo* MakeError(String a, String b, String c);
[[nodiscard]] ErrorInfo* MakeError(String a, int n);
[[nodiscard]] ErrorInfo* MakeError(String a, int n, String b);
[[nodiscard]] ErrorInfo* MakeError(String a, int n, String b, int m);

// Joins two results that may each be null; deletes second when both are set.
[[nodiscard]] ErrorInfo* SafeConcat(ErrorInfo* first, ErrorInfo* second);

// Deletes an error on purpose, unread: each call says on its line why nobody needs it.
inline void DiscardError(ErrorInfo* error) { delete error; }

// Debugger output: standard error, only when QUILLORA_DEBUG_OUTPUT is set.
void LogToIDE(char const* text);
void LogToIDE(char const* text, void* pointer);
void LogToIDE(String text);

} // namespace ZEP
