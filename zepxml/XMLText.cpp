// The texts of tags: ranges of a document's bytes or Strings of their own.
#include "XMLStore.h"
#include "zepxml/XML.h"

namespace ZEP {

XMLText::XMLText(String const& text)
    : bytes(nullptr)
{
    // An empty text needs no String.
    if (!text.IsEmpty()) {
        new (&own) String(text);
        owned = true;
    }
}

void XMLText::CopyOwn(XMLText const& other)
{
    new (&own) String(other.own);
    owned = true;
}

XMLText& XMLText::operator=(XMLText const& other)
{
    if (this == &other)
        return *this;
    if (owned && other.owned) {
        own = other.own;
        return *this;
    }
    if (owned)
        own.~String();
    owned = other.owned;
    length = other.length;
    if (owned)
        new (&own) String(other.own);
    else
        bytes = other.bytes;
    return *this;
}

String XMLText::Get() const
{
    if (owned)
        return own;
    return DecodeUTF8(bytes, length);
}

bool XMLText::Equals(String const& text) const
{
    if (owned)
        return own == text;
    return SameUnits(bytes, length, text);
}

void XMLText::AppendTo(std::string& out) const
{
    if (owned)
        AppendUTF8(own, out);
    else if (length)
        out.append(bytes, length);
}

} // namespace ZEP
