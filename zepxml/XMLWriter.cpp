// The writer of the line-oriented XML text form. It builds UTF-8 in one buffer that grows by
// doubling and walks the tree with an explicit stack, so neither the size nor the depth of a
// document makes it slow, grow faster than the tree or exhaust the thread's stack.
#include <string>
#include <vector>

#include "XMLStore.h"
#include "zepgen/Files.h"
#include "zepgen/ReplaceFile.h"
#include "zepxml/XML.h"

namespace ZEP {

class XMLWriter {
public:
    // Appends the text of the tag and its subtree, the tag at the given depth.
    static void Append(XMLTag const& root, int depth, std::string& out);

private:
    // Deeper than a reader accepts, the indent stops growing: the reader ignores it, and a
    // deep tree written stays linear in its size.
    static void Indent(int depth, std::string& out)
    {
        size_t const tabs = static_cast<size_t>(depth);
        out.append(tabs < XML::kMaxDepth ? tabs : XML::kMaxDepth, '\t');
    }
    static void CommentLine(XMLTag const& tag, int depth, std::string& out);
    // The value line of a tag with nested tags: every line break becomes "[crlf]".
    static void FlatValueLine(XMLTag const& tag, std::string& out);
    // Writes the tag's line, or the opening line of a tag with nested tags (true then).
    static bool Open(XMLTag const& tag, int depth, std::string& out);
};

void XMLWriter::CommentLine(XMLTag const& tag, int depth, std::string& out)
{
    if (tag.comment.IsEmpty())
        return;
    Indent(depth, out);
    out += "<!-- ";
    tag.comment.AppendTo(out);
    out += " -->\r\n";
}

void XMLWriter::FlatValueLine(XMLTag const& tag, std::string& out)
{
    std::string value;
    tag.value.AppendTo(value);
    size_t const n = value.size();
    for (size_t i = 0; i < n; ++i) {
        bool const crlf = value[i] == '\r' && i + 1 < n && value[i + 1] == '\n';
        if (crlf || value[i] == '\n') {
            out += "[crlf]";
            i += crlf ? 1 : 0;
        } else {
            out += value[i];
        }
    }
    out += "\r\n";
}

bool XMLWriter::Open(XMLTag const& tag, int depth, std::string& out)
{
    Indent(depth, out);
    out += '<';
    tag.name.AppendTo(out);
    for (size_t i = 0; i < tag.attributes.Size(); ++i) {
        out += ' ';
        tag.attributes[i].name.AppendTo(out);
        out += "=\"";
        tag.attributes[i].value.AppendTo(out);
        out += '"';
    }
    bool const hasNested = tag.nested.Size() > 0;
    if (tag.value.IsEmpty() && !hasNested) {
        out += " />\r\n";
        return false;
    }
    if (!hasNested) {
        out += '>';
        tag.value.AppendTo(out);
        out += "</";
        tag.name.AppendTo(out);
        out += ">\r\n";
        CommentLine(tag, depth, out);
        return false;
    }
    out += ">\r\n";
    CommentLine(tag, depth, out);
    if (!tag.value.IsEmpty())
        FlatValueLine(tag, out);
    return true;
}

void XMLWriter::Append(XMLTag const& root, int depth, std::string& out)
{
    if (!root.parent)
        out += "<?xml version=\"1.0\"?>\r\n";
    // Tags whose nested tags are being written, with the index of the next one.
    struct Frame {
        XMLTag const* tag;
        size_t next;
        int depth;
    };
    std::vector<Frame> open;
    if (Open(root, depth, out))
        open.push_back(Frame{&root, 0, depth});
    while (!open.empty()) {
        Frame& frame = open.back();
        if (frame.next < frame.tag->nested.Size()) {
            XMLTag const* child = frame.tag->nested[frame.next++];
            int const childDepth = frame.depth + 1;
            if (Open(*child, childDepth, out))
                open.push_back(Frame{child, 0, childDepth});
            continue;
        }
        Indent(frame.depth, out);
        out += "</";
        frame.tag->name.AppendTo(out);
        out += ">\r\n";
        open.pop_back();
    }
}

void XMLTag::WriteText(String& out, int depth) const
{
    std::string text;
    XMLWriter::Append(*this, depth, text);
    out += DecodeUTF8(text.data(), text.size());
}

String XML::GetText() const
{
    std::string text;
    XMLWriter::Append(*top, 0, text);
    return DecodeUTF8(text.data(), text.size());
}

ErrorInfo* XML::Write(String path) const
{
    std::string text;
    XMLWriter::Append(*top, 0, text);
    return ReplaceFile(path, text);
}

void XML::Write(FormatableTextFile& file) const { static_cast<String&>(file) += GetText(); }

} // namespace ZEP
