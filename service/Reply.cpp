/*
 * Builds an XML-like reply as a tree of Element nodes and writes it out as text with CR LF line
 * ends and tab indents. A Reply owns the top element, and callers grow the tree through Add,
 * AddChecked and Attr. Written checks the whole tree with Carriable and returns nothing when some
 * part cannot be written. Refused replies skip that check. The rvalue Written can move the one
 * largest leaf value into the result instead of copying it, using Write's hole offset to splice
 * the surrounding text around it.
 */
#include "service/Reply.h"

#include "rules/TextRules.h"

namespace service {

Element::Element(std::string name, std::string value)
    : name(std::move(name))
    , value(std::move(value))
{
}

Element& Element::Attr(std::string attrName, std::string attrValue)
{
    // Returns this element rather than a new one, so several Attr calls can be chained on one
    // element.
    attributes.emplace_back(std::move(attrName), std::move(attrValue));
    return *this;
}

Element& Element::Add(std::string childName, std::string childValue)
{
    // Returns the new child so that its own children and attributes can be added to it; the child
    // is owned by this element through unique_ptr.
    children.push_back(std::make_unique<Element>(std::move(childName), std::move(childValue)));
    return *children.back();
}

Element& Element::AddChecked(std::string childName, std::string childValue)
{
    Element& child = Add(std::move(childName), std::move(childValue));
    // A checked child skips the rules::CanCarryValue test in Carriable, but its name and
    // attributes are still tested.
    child.checked = true;
    return child;
}

size_t Element::ValueBytes() const
{
    // Counts only value text, not names, attributes or markup; WriteText uses it to size its
    // buffer.
    size_t bytes = value.size();
    for (auto const& child : children)
        bytes += child->ValueBytes();
    return bytes;
}

Element const* Element::Find(std::string const& childName) const
{
    // Looks only at direct children and returns the first match when names repeat.
    for (auto const& child : children)
        if (child->name == childName)
            return child.get();
    return nullptr;
}

bool Element::Carriable() const
{
    auto isName = [](std::string const& text) {
        // A name must be non-empty, pass CanCarryAttribute and hold no space, tab, '=', '<' or
        // quote, since any of these would break the tag as written.
        return !text.empty() && rules::CanCarryAttribute(text) &&
            text.find_first_of(" \t=<'") == std::string::npos;
    };
    if (!isName(name) || (!checked && !rules::CanCarryValue(value)))
        return false;
    // A value and children together cannot be read back.
    if (!value.empty() && !children.empty())
        return false;
    // Attribute names get the same name test, and values only the attribute rule, because Write
    // puts them in double quotes unescaped.
    for (auto const& attribute : attributes)
        if (!isName(attribute.first) || !rules::CanCarryAttribute(attribute.second))
            return false;
    for (auto const& child : children)
        if (!child->Carriable())
            return false;
    return true;
}

Element* Element::LargestValue()
{
    Element* largest = this;
    for (auto const& child : children) {
        Element* const below = child->LargestValue();
        // The strict comparison keeps the earlier element on a tie, so equal sizes resolve to this
        // element before its children.
        if (below->value.size() > largest->value.size())
            largest = below;
    }
    return largest;
}

void Element::Write(std::string& out, int depth, Element const* hole, size_t* holeAt) const
{
    // Indents with one tab per depth level; children are written at depth + 1.
    out.append(static_cast<size_t>(depth), '\t');
    out += '<';
    out += name;
    for (auto const& attribute : attributes) {
        out += ' ';
        out += attribute.first;
        out += "=\"";
        out += attribute.second;
        out += '"';
    }
    if (children.empty()) {
        // A leaf with an empty value is written as a self-closing tag, except the hole, which
        // always gets an open and a close tag so its value has a place.
        if (value.empty() && this != hole) {
            out += " />\r\n";
        } else {
            out += '>';
            // For the hole, nothing is written as its value; holeAt records the offset where it
            // would begin.
            if (this == hole)
                *holeAt = out.size();
            else
                out += value;
            out += "</";
            out += name;
            out += ">\r\n";
        }
        return;
    }
    out += ">\r\n";
    for (auto const& child : children)
        child->Write(out, depth + 1, hole, holeAt);
    out.append(static_cast<size_t>(depth), '\t');
    out += "</";
    out += name;
    out += ">\r\n";
}

Reply::Reply(std::string topName)
    : top(std::move(topName))
{
}

Reply Reply::Refusal(std::string const& field, std::string const& message)
{
    Reply reply;
    reply.refused = true;
    if (!field.empty())
        reply.errorPrefix = field + ":" + message;
    return reply;
}

std::string Reply::Text() const
{
    auto text = Written();
    // The fallback is a refused reply, which Written never rejects, so this cannot recurse
    // further.
    return text ? std::move(*text) : Refusal("Server", "The reply cannot be written").Text();
}

std::optional<std::string> Reply::Written() const&
{
    // Refused replies are written without the Carriable check.
    if (!refused && !top.Carriable())
        return std::nullopt;
    return WriteText(nullptr, nullptr);
}

std::optional<std::string> Reply::Written() &&
{
    // Below this a copy costs less than the moves around the value.
    constexpr size_t kMadeInPlace = 64 * 1024;
    Element* const largest = top.LargestValue();
    // Falls back to plain writing when the largest value is in the top element, under 64 KiB, or
    // in an element that has children, because such a value is not written in place of a hole.
    if (largest == &top || largest->value.size() < kMadeInPlace || !largest->children.empty())
        return static_cast<Reply const&>(*this).Written();
    // The check runs before the value is moved out, so the element is judged with its real value.
    if (!refused && !top.Carriable())
        return std::nullopt;
    // The value is moved out and cleared, so only the shell is written around it; the element's
    // value stays empty afterward.
    std::string text = std::move(largest->value);
    largest->value.clear();
    size_t at = 0;
    std::string const around = WriteText(largest, &at);
    // In the value's own block when it has room (a piece is read with room for its frame).
    text.insert(0, around, 0, at);
    text.append(around, at, std::string::npos);
    return text;
}

std::string Reply::WriteText(Element const* hole, size_t* holeAt) const
{
    // Only the top element's name and its children are written, not its own value or attributes.
    Element const* content = &top;
    // The status goes after the content, in a copy of the top element's shell.
    std::string out;
    // Reserves the value bytes plus 4096 for markup, so most replies are built without regrowing.
    out.reserve(content->ValueBytes() + 4096);
    out += "<?xml version=\"1.0\"?>\r\n";
    out += '<';
    out += content->Name();
    out += ">\r\n";
    for (auto const& child : content->Children())
        child->Write(out, 1, hole, holeAt);
    out += refused ? "\t<Success>1</Success>\r\n" : "\t<Success>0</Success>\r\n";
    // ErrorPrefix is left out when it is empty or fails CanCarryValue.
    if (!errorPrefix.empty() && rules::CanCarryValue(errorPrefix)) {
        out += "\t<ErrorPrefix>";
        out += errorPrefix;
        out += "</ErrorPrefix>\r\n";
    }
    out += "</";
    out += content->Name();
    out += ">\r\n";
    return out;
}

} // namespace service
