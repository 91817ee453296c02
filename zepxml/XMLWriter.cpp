// The writer of the line-oriented XML text form. It builds UTF-8 in one buffer that grows by
// doubling and walks a tree with an explicit stack, so neither the size nor the depth of a
// document makes it slow, grow faster than the tree or exhaust the thread's stack. The lines of
// a tree and of elements given one by one are made by the same pieces below.
#include "zepxml/XMLWriter.h"

#include <string>
#include <vector>

#include "XMLStore.h"
#include "zepgen/Files.h"
#include "zepgen/ReplaceFile.h"
#include "zepxml/XML.h"

namespace ZEP {

namespace {

// Deeper than a reader accepts, the indent stops growing: the reader ignores it, and a deep
// tree written stays linear in its size.
void Indent(size_t depth, std::string& out)
{
    out.append(depth < XML::kMaxDepth ? depth : XML::kMaxDepth, '\t');
}

// Bytes already written, at that place of the text.
struct Written {
    size_t at;
    size_t size;
};

void Put(XMLText const& text, std::string& out) { text.AppendTo(out); }
void Put(String const& text, std::string& out) { AppendUTF8(text, out); }
void Put(std::string const& bytes, std::string& out) { out += bytes; }
void Put(Written bytes, std::string& out) { out.append(out, bytes.at, bytes.size); }

// Gives where the name stands in the text.
template <typename Name> size_t StartLine(size_t depth, Name const& name, std::string& out)
{
    Indent(depth, out);
    out += '<';
    size_t const at = out.size();
    Put(name, out);
    return at;
}

template <typename Text> void AttributeText(Text const& name, Text const& value, std::string& out)
{
    out += ' ';
    Put(name, out);
    out += "=\"";
    Put(value, out);
    out += '"';
}

void EndEmpty(std::string& out) { out += " />\r\n"; }

template <typename Value, typename Name> void EndLeaf(Value const& value, Name const& name, std::string& out)
{
    out += '>';
    Put(value, out);
    out += "</";
    Put(name, out);
    out += ">\r\n";
}

void EndOpening(std::string& out) { out += ">\r\n"; }

// The value line of a tag with nested tags: every line break becomes "[crlf]".
template <typename Value> void FlatValueLine(Value const& text, std::string& out)
{
    std::string value;
    Put(text, value);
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

template <typename Name> void CloseLine(size_t depth, Name const& name, std::string& out)
{
    Indent(depth, out);
    out += "</";
    Put(name, out);
    out += ">\r\n";
}

} // namespace

// ---------------------------------------------------------------- a tree

void XMLWriter::CommentLine(XMLTag const& tag, size_t depth, std::string& out)
{
    if (tag.comment.IsEmpty())
        return;
    Indent(depth, out);
    out += "<!-- ";
    tag.comment.AppendTo(out);
    out += " -->\r\n";
}

bool XMLWriter::OpenTag(XMLTag const& tag, size_t depth, std::string& out)
{
    StartLine(depth, tag.name, out);
    for (size_t i = 0; i < tag.attributes.Size(); ++i)
        AttributeText(tag.attributes[i].name, tag.attributes[i].value, out);
    bool const hasNested = tag.nested.Size() > 0;
    if (tag.value.IsEmpty() && !hasNested) {
        EndEmpty(out);
        return false;
    }
    if (!hasNested) {
        EndLeaf(tag.value, tag.name, out);
        CommentLine(tag, depth, out);
        return false;
    }
    EndOpening(out);
    CommentLine(tag, depth, out);
    if (!tag.value.IsEmpty())
        FlatValueLine(tag.value, out);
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
        size_t depth;
    };
    std::vector<Frame> open;
    size_t const rootDepth = depth > 0 ? static_cast<size_t>(depth) : 0;
    if (OpenTag(root, rootDepth, out))
        open.push_back(Frame{&root, 0, rootDepth});
    while (!open.empty()) {
        Frame& frame = open.back();
        if (frame.next < frame.tag->nested.Size()) {
            XMLTag const* child = frame.tag->nested[frame.next++];
            size_t const childDepth = frame.depth + 1;
            if (OpenTag(*child, childDepth, out))
                open.push_back(Frame{child, 0, childDepth});
            continue;
        }
        CloseLine(frame.depth, frame.tag->name, out);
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

// ---------------------------------------------------------------- elements one by one

XMLWriter::XMLWriter(String const& topTag)
{
    out += "<?xml version=\"1.0\"?>\r\n";
    Open(topTag);
}

void XMLWriter::Nest()
{
    if (!pending)
        return;
    EndOpening(out);
    if (!pendingText.empty())
        FlatValueLine(pendingText, out);
    pending = false;
}

void XMLWriter::Open(String const& name)
{
    Nest();
    size_t const at = StartLine(open.size(), name, out);
    open.push_back(Name{at, out.size() - at});
    pending = true;
    pendingText.clear();
}

void XMLWriter::Open(String const& name, String const& text)
{
    Open(name);
    String trimmed = text;
    AppendUTF8(trimmed.TrimAll(), pendingText);
}

void XMLWriter::Attribute(String const& name, String const& value)
{
    // Past the opening line there is no place for it.
    if (pending)
        AttributeText(name, value, out);
}

void XMLWriter::Close()
{
    if (open.empty())
        return;
    Written const name{open.back().at, open.back().size};
    open.pop_back();
    if (!pending) {
        CloseLine(open.size(), name, out);
        return;
    }
    if (pendingText.empty())
        EndEmpty(out);
    else
        EndLeaf(pendingText, name, out);
    pending = false;
}

ErrorInfo* XMLWriter::Write(String const& path)
{
    while (!open.empty())
        Close();
    return ReplaceFile(path, out);
}

} // namespace ZEP
