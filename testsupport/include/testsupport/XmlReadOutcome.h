// What the XML reader makes of a reply's bytes, for tests and fuzzers that compare two ways of
// reading the same text.
#pragma once

#include <zepxml/XML.h>

#include <string>

#include "testsupport/ZepText.h"

namespace testsupport {

// The error of reading the bytes as a reply, if any, and the document as it stands after the read.
inline std::string XmlReadOutcome(std::string const& text)
{
    ZEP::XML doc(u"Old");
    std::string const error = ErrorText(doc.ReadUTF8(text.data(), text.size()));
    return (error.empty() ? std::string("no error") : error) + " | " + ZEP::ToStdUTF8(doc.GetText());
}

// The text with a vertical tab before every line that holds a "<": white that the reader trims in
// front of a tag, but that takes the line past the one-pass reading of plain lines, so that the
// full line reader reads it. The two texts read alike.
inline std::string ThroughTheFullLineReader(std::string const& text)
{
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        end = end == std::string::npos ? text.size() : end;
        std::string const line = text.substr(start, end - start);
        if (line.find('<') != std::string::npos && line.find("<?xml") == std::string::npos)
            out += '\v';
        out += line;
        if (end < text.size())
            out += text[end];
        start = end + 1;
    }
    return out;
}

} // namespace testsupport
