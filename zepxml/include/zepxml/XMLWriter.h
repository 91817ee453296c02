// The writer of the line-oriented XML text form. XML::Write walks a tree with it; a caller that
// has its elements at hand can also give them to it one by one and get the same bytes that a
// tree of those elements would be written as, without building the tree.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"

namespace ZEP {

class XMLTag;

class XMLWriter {
public:
    // Starts a document: the header line, then the top tag, open.
    explicit XMLWriter(String const& topTag);

    // Opens an element inside the innermost open one. Its text is kept as XMLTag::NestTag keeps
    // one: without white space at either end.
    void Open(String const& name);
    void Open(String const& name, String const& text);
    // Adds an attribute to the element opened last; once something is nested in it, its opening
    // line is written and an attribute is no longer taken.
    void Attribute(String const& name, String const& value);
    // Closes the innermost open element.
    void Close();
    // An element with a text and nothing inside.
    void Element(String const& name, String const& text)
    {
        Open(name, text);
        Close();
    }

    // Closes every open element and writes the text to path through ReplaceFile.
    [[nodiscard]] ErrorInfo* Write(String const& path);

private:
    friend class XML;
    friend class XMLTag;

    // Appends the text of the tag and its subtree, the tag at the given depth.
    static void Append(XMLTag const& root, int depth, std::string& out);
    // Writes the tag's line, or the opening line of a tag with nested tags (true then).
    static bool OpenTag(XMLTag const& tag, size_t depth, std::string& out);
    static void CommentLine(XMLTag const& tag, size_t depth, std::string& out);

    // Ends the opening line of the element opened last, which now holds another one.
    void Nest();

    // Where the name of each open element stands in the text.
    struct Name {
        size_t at;
        size_t size;
    };
    std::string out;
    std::vector<Name> open;
    // The element opened last has nothing nested yet: its opening line is not ended, and its
    // text waits here (as UTF-8) for the attributes.
    bool pending = false;
    std::string pendingText;
};

} // namespace ZEP
