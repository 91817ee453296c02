// Feeds arbitrary bytes to the UTF-8 and Base64 decoders, each reading a buffer of exactly
// the input and its NUL and writing into exactly the size it asked for.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "zepgen/Encodings.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::unique_ptr<char[]> text(new char[size + 1]);
    std::memcpy(text.get(), data, size);
    text[size] = '\0';

    ZEP::String const decoded = ZEP::DecodeFromUTF8(text.get(), false);
    // Decoded text re-encodes within the size the encoder reports.
    size_t const need = ZEP::EncodeToUTF8(decoded, nullptr, true);
    std::unique_ptr<char[]> utf8(new char[need]);
    if (ZEP::EncodeToUTF8(decoded, utf8.get(), true) != need)
        std::abort();
    // Decoded text written as plain UTF-8 reads back the same.
    std::unique_ptr<char[]> plain(new char[ZEP::EncodeToUTF8(decoded, nullptr, false)]);
    ZEP::EncodeToUTF8(decoded, plain.get(), false);
    if (ZEP::DecodeFromUTF8(plain.get(), false) != decoded ||
        ZEP::FromStdUTF8(ZEP::ToStdUTF8(decoded)) != decoded)
        std::abort();

    unsigned const room = ZEP::CalculateRequiredDecodeOutputBufferSize(text.get());
    std::unique_ptr<char[]> bytes(new char[room ? room : 1]);
    unsigned const n = ZEP::Base64DecodeBuffer(text.get(), bytes.get());
    if (n > room)
        std::abort();

    // Bytes encode and decode back to themselves.
    unsigned const encodedSize = ZEP::CalculateRequiredEncodeOutputBufferSize(static_cast<unsigned>(size));
    std::unique_ptr<char[]> encoded(new char[encodedSize]);
    ZEP::Base64EncodeBuffer(reinterpret_cast<char const*>(data), static_cast<unsigned>(size), encoded.get());
    std::vector<char> back(ZEP::CalculateRequiredDecodeOutputBufferSize(encoded.get()) + 1);
    if (ZEP::Base64DecodeBuffer(encoded.get(), back.data()) != size ||
        std::memcmp(back.data(), data, size) != 0)
        std::abort();
    return 0;
}
