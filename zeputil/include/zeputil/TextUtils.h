// Texts from web forms and URLs, checks of what users type, month names, random numbers,
// code-page conversion and two small image-resampling helpers.
#pragma once

#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"

#include <cstddef>
#include <string>

namespace ZEP {

// Code pages (65001 UTF-8, 1252, 28591 and so on). The caller frees the buffer with delete[].
// *length (when not null) receives the size with the NUL: bytes, or wide characters.
// A null text, or a code page the system does not know, gives null and a length of 0.
char* ConvertToMultibyte(char16_t const* text, unsigned int codePage, unsigned int* length);
char* ConvertToMultibyte(wchar_t const* text, unsigned int codePage, unsigned int* length);
char16_t* ConvertFromMultibyte(char const* text, unsigned int codePage, unsigned int* length);

// "+" becomes a blank, then HtmlDecode.
void UrlDecode(String& text);
// Decodes percent escapes; escaped UTF-8 sequences become their characters.
String HtmlDecode(String text);
// Text safe inside an element or a double-quoted attribute: & < > " ' become entities.
String HtmlEscape(String const& text);
// The length of HtmlEscape(text).
size_t HtmlEscapedLength(String const& text);
// Appends text to out escaped as HtmlEscape escapes it.
void AppendHtmlEscaped(String& out, String const& text);
// c - 48 for "0" to "9", else c - 55 ("A" to "F" give 10 to 15).
int HexVal(char16_t c);
String UrlSpacesToPlus(String text);
// Replaces every occurrence of find (not empty), going on after each replacement.
void HtmlReplace(String find, String replacement, String& text);
String HtmlLinespace();
bool SupportsHtmlTimeSelector();

// Checks: null when acceptable, else a new error holding the message in the interface language.
[[nodiscard]] ErrorInfo* InvalidEmailAddress(String address);
// Only the country "uk" has rules; the code is trimmed and its blanks mended in place.
[[nodiscard]] ErrorInfo* CheckPostalCodeFormat(String& code, String country);
// Empty when the text holds none of ' " \ ; % _ #, else a message naming those it holds.
String SQLSafe(String text, bool quotesAllowed);
bool IsNumeric(std::u16string const& text);
bool IsNumeric(std::wstring const& text);

// "Jan" ... "Dec" ("Jly" for July) untranslated, or the full names translated.
String EnglishMonth(int month, bool abbreviated);
// From the first three characters; anything unknown gives 12.
int MonthNumber(String text);

// 0 to n inclusive, from one process-wide generator (not to be called from two threads at once).
unsigned int random_number(unsigned int n);

enum RGBConversionType { NoConversion = 0, BGRToYUV = 1, YUVToBGR = 2 };

// Shrinks an image by factor (1 to 15), averaging factor x factor blocks.
void DownsizeRGB(unsigned char const* src, unsigned int width, unsigned int height,
                 unsigned int bytesPerPixel, unsigned int factor, unsigned char* dst, unsigned int dstWidth,
                 unsigned int dstHeight, RGBConversionType type, size_t dstStride);
// Doubles an image in both directions into 2 x width by 2 x height packed pixels.
void DoubleUpRGB(unsigned char const* src, unsigned int width, unsigned int height, unsigned char* dst,
                 RGBConversionType type);

} // namespace ZEP
