// Helpers shared by the disc medium and the disc directory.
#pragma once

#include <cstdint>
#include <string>

#include "zepgen/String.h"

namespace ZEP {

// "Error code = " and the code in decimal, then a blank and the system's message for err
// when it has one.
String SystemErrorText(uint32_t code, int err);

// A path as the platform wants it (UTF-8).
std::string PlatformPath(String const& path);

// A new NUL-terminated UTF-8 copy, sized per unit before the conversion (array delete).
void NewUTF8Copy(char16_t const* text, char*& out, bool escape);
// A new NUL-terminated UTF-16 copy of a UTF-8 text (array delete).
char16_t* NewUTF16Copy(char const* text, bool escaped);

// Writes the plain UTF-8 form of length units (no NUL) to out, which holds three bytes a unit,
// and gives the bytes written; a surrogate pair cut at the end is taken as two lone surrogates.
size_t EncodeUTF8Units(char16_t const* units, size_t length, char* out);

// The bytes WriteableFile::WriteTextFile writes for text.
std::string EncodeText(String const& text, bool writeNul, int bom);

} // namespace ZEP
