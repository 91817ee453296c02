// Arbitrary bytes through the reader's own UTF-8 path and through the decoders it stands in
// for: whatever that path takes as plain must give exactly the units the decoders give, and a
// reply read either way must give the same document.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "../XMLStore.h"
#include "zepgen/Encodings.h"
#include "zepxml/XML.h"

namespace {

bool SameUnitsOf(ZEP::String const& a, ZEP::String const& b)
{
    return std::u16string(a.c_str(), a.Len()) == std::u16string(b.c_str(), b.Len());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    char const* const bytes = reinterpret_cast<char const*>(data);
    std::string const text(bytes, size);
    if (ZEP::IsPlainUTF8(bytes, size)) {
        ZEP::String const fast = ZEP::DecodeUTF8(bytes, size);
        if (!SameUnitsOf(fast, ZEP::FromStdUTF8(text)) ||
            !SameUnitsOf(fast, ZEP::DecodeFromUTF8(text.c_str(), false)))
            std::abort();
        if (ZEP::CountUnits(bytes, size) != fast.Len() || !ZEP::SameUnits(bytes, size, fast))
            std::abort();
    }

    // The bytes as the value of a reply's tag: read as they came, and read as decoded text.
    std::string const reply = "<?xml version=\"1.0\"?>\r\n<T>\r\n<V>" + text + "</V>\r\n</T>\r\n";
    ZEP::XML asBytes, asText;
    std::unique_ptr<ZEP::ErrorInfo> bytesError(asBytes.ReadUTF8(reply.data(), reply.size()));
    std::unique_ptr<ZEP::ErrorInfo> textError(
        asText.ReadText(ZEP::FromStdUTF8(reply.substr(0, reply.find('\0')))));
    if (!bytesError != !textError)
        std::abort();
    if (bytesError && !SameUnitsOf(bytesError->Text(), textError->Text()))
        std::abort();
    if (!SameUnitsOf(asBytes.GetText(), asText.GetText()))
        std::abort();
    return 0;
}
