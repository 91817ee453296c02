// Markup of the program's pages, written so that no text from outside can become markup: a
// String goes in escaped (for text and for quoted attribute values alike); only string literals
// of the program's own markup, numbers and the output of other writers go in as they are.
#pragma once

#include <cstddef>

#include "zepgen/String.h"

namespace ZEP {

// A text whose line ends, CR LF or LF alone, and whose line-break marks "<br />" become line
// breaks of the page once the rest of it is escaped.
struct Lines {
    String const& text;
};

class PageWriter {
public:
    PageWriter() = default;

    // The program's own markup: a string literal only.
    template <size_t N> PageWriter& operator<<(char16_t const (&markup)[N])
    {
        Out() << static_cast<char16_t const*>(markup);
        return *this;
    }
    // Any other text: escaped.
    PageWriter& operator<<(String const& text);
    PageWriter& operator<<(Lines lines);
    PageWriter& operator<<(int number);
    PageWriter& operator<<(PageWriter const& written);
    PageWriter& operator<<(String& (*manipulator)(String&));

    // Makes room for units more units at once.
    void Reserve(size_t units);

    bool IsEmpty() const { return html.IsEmpty(); }
    String const& Html() const { return html; }

private:
    // The page, growing by at least its own length at a time, so a long page costs time in
    // proportion to its length.
    String& Out()
    {
        html.SetBufferIncrementSize(html.Len() + StringImp::kDefaultStep);
        return html;
    }

    String html;
};

// Puts written into page at offset at (at most the page's length).
void InsertMarkup(String& page, size_t at, PageWriter const& written);
// Puts written right after the first marker of page; false, and the page unchanged, without one.
bool InsertAfterMarker(String& page, String const& marker, PageWriter const& written);

// A page's own elements are found by a marker that names them in every language (an attribute,
// as id="begin"), never by their text, which a translation may write otherwise.
// The offset of the first close (as "</p>") after the first tag of page that holds marker; -1
// without them.
int MarkedClose(String const& page, String const& marker, String const& close);
// The value of the first tag of page that holds marker replaced by written; false, and the page
// unchanged, without such a tag or without its value.
bool ReplaceMarkedValue(String& page, String const& marker, PageWriter const& written);

} // namespace ZEP
