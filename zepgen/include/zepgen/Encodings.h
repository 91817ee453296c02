// Byte encodings between Strings and the outside world: UTF-8 (plain or escaped),
// Base64 and MD5 digests as hexadecimal text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zepgen/String.h"

namespace ZEP {

// Writes the UTF-8 form of text and a NUL to out and returns the bytes written, the NUL
// included. With out null nothing is written and the size needed is returned.
// A surrogate pair is one four-byte sequence; a surrogate without its partner is written
// as U+FFFD. The escaped form keeps every byte printable:
// '=' becomes "==" and each byte of a multi-byte sequence "=XX" (upper-case hex).
size_t EncodeToUTF8(String const& text, char* out, bool escaped);

// The String of a NUL-terminated UTF-8 text. A byte that cannot begin a sequence, or a
// sequence cut short by the NUL, ends the String there. A four-byte sequence, or a pair
// written as two three-byte sequences, gives a surrogate pair; a surrogate on its own and a
// four-byte sequence outside U+10000 to U+10FFFF give U+FFFD. escaped has no effect.
String DecodeFromUTF8(char const* text, bool escaped);

// Bytes Base64EncodeBuffer needs for n input bytes (text, NUL, and room for line breaks).
// Sizes beyond 32 bits give 0xFFFFFFFF, for which the encoder writes an empty text.
unsigned int CalculateRequiredEncodeOutputBufferSize(unsigned int n);

// Writes the Base64 text of n bytes and a NUL to out, which holds at least
// CalculateRequiredEncodeOutputBufferSize(n) bytes; every byte of that size after the text is zero.
void Base64EncodeBuffer(char const* in, unsigned int n, char* out);

// Bytes that Base64DecodeBuffer writes at most for a NUL-terminated text.
unsigned int CalculateRequiredDecodeOutputBufferSize(char const* text);

// Decodes a NUL-terminated Base64 text into out and returns the bytes written. Characters
// outside the alphabet and '=' are skipped; a group cut short by the end yields nothing.
unsigned int Base64DecodeBuffer(char const* text, char* out);

// MD5 digests as 32 lower-case hexadecimal digits.
class Encrypter {
public:
    Encrypter();

    // A new array of 33 characters holding the digest text and a NUL; the caller deletes it.
    char* md5_deletable(unsigned char const* data, size_t n);
    String md5_undeletable(unsigned char const* data, size_t n);

private:
    void Digest(unsigned char const* data, size_t n);

    uint32_t state[4];
    char digestText[33];
};

} // namespace ZEP
