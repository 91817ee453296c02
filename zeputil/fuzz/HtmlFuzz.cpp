// Feeds arbitrary text to the HTML line parser: pre-filter, re-flow, collection and substitution.
#include <cstdint>
#include <string>

#include "zeputil/Html.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte sets the width, 1 to 80 (200 gives 41), and its low bit sets the flag given
    // to both extraction and substitution; the rest is the text.
    int width = 1 + data[0] % 80;
    ZEP::String text = ZEP::FromStdUTF8(std::string(reinterpret_cast<char const*>(data) + 1, size - 1));
    ZEP::HtmlParser wrap(text);
    wrap.FormatForCharactersWidth(width);
    ZEP::HtmlParser texts(text);
    ZEP::VArray<ZEP::String, ZEP::String> collected;
    texts.ExtractNativeStrings(collected, (data[0] & 1) != 0);
    ZEP::Map<ZEP::String, ZEP::String> map("fuzz");
    // At most 20 collected strings are mapped, each to "x".
    for (size_t i = 0; i < collected.Size() && i < 20; ++i)
        map.Add(collected[i], ZEP::String(u"x"));
    texts.SubstituteNativeStrings(map, (data[0] & 1) != 0);
    return 0;
}
