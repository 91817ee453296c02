// Names that can stand in file names.
#include "store/FileSafeName.h"

#include <string>

using ZEP::String;

namespace {

// Only ASCII letters and digits count, so a space, underscore, dot or any non-ASCII character is
// dropped.
bool IsFileSafe(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

} // namespace

String MakeFileSafeName(String text)
{
    std::u16string safe;
    safe.reserve(text.Len());
    for (size_t i = 0; i < text.Len(); ++i) {
        if (IsFileSafe(text[i]))
            safe += text[i];
    }
    return String(safe.c_str());
}

// An empty name is refused, and a name passes only if stripping changes nothing: "Act1" passes and
// "Act 1" fails.
bool IsFileSafeName(String const& name) { return !name.IsEmpty() && MakeFileSafeName(name) == name; }
