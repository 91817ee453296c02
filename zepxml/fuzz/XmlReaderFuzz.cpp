// Feeds arbitrary text to the XML reader, then writes whatever it read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "zepxml/XML.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    ZEP::String text;
    if (data[0] & 1) {
        // The rest as UTF-16 units, so that any code unit (lone surrogates too) reaches the reader.
        std::u16string units;
        for (size_t i = 1; i + 1 < size; i += 2) {
            char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
            if (c)
                units.push_back(c);
        }
        text = ZEP::String(units.c_str());
    } else {
        text = ZEP::FromStdUTF8(std::string(reinterpret_cast<char const*>(data) + 1, size - 1));
    }
    ZEP::XML doc(u"Old");
    doc.TopTag()->NestTag(u"Kept", u"1");
    std::unique_ptr<ZEP::ErrorInfo> error(doc.ReadText(text));
    ZEP::String written = doc.GetText();
    ZEP::XML copy(doc);
    std::unique_ptr<ZEP::ErrorInfo> again(copy.ReadText(written));
    return 0;
}
