// A reply in the program's line form: "<?xml version="1.0"?>" first, one element per line,
// a leaf as <Tag>value</Tag>, an empty element as <Tag />, nothing escaped.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace service {

class Element {
public:
    explicit Element(std::string name, std::string value = {});

    Element& Attr(std::string name, std::string value);
    // Appends a child and gives it, for filling.
    Element& Add(std::string name, std::string value = {});
    // Appends a leaf whose value is known to be carriable (Base64 text checked as it was
    // stored), so that a large one is not scanned again.
    Element& AddChecked(std::string name, std::string value);

    std::string const& Name() const { return name; }
    std::string const& Value() const { return value; }
    std::vector<std::unique_ptr<Element>> const& Children() const { return children; }
    Element const* Find(std::string const& childName) const;

    // True when every name, value and attribute can be carried by the line form.
    bool Carriable() const;
    // The element's lines; the value of `hole`, when it is this one or below it, is left out and
    // where it goes is put in `holeAt`.
    void Write(std::string& out, int depth, Element const* hole = nullptr, size_t* holeAt = nullptr) const;
    // The bytes of the values below, for reserving the text.
    size_t ValueBytes() const;

private:
    friend class Reply;
    // This element or one below with the largest value.
    Element* LargestValue();

    std::string name;
    std::string value;
    bool checked = false;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::unique_ptr<Element>> children;
};

class Reply {
public:
    // A reply whose top element has the given name; Success is added by Text().
    explicit Reply(std::string top = "QuilloraReply");

    Element& Top() { return top; }
    Element& Add(std::string name, std::string value = {})
    {
        return top.Add(std::move(name), std::move(value));
    }

    // A refusal: Success 1 and, when a field is named, ErrorPrefix "Field:message".
    static Reply Refusal(std::string const& field, std::string const& message);
    bool Refused() const { return refused; }
    // The whole text as Text() gives it, or nothing when the line form cannot carry the content.
    std::optional<std::string> Written() const&;
    // The same, made around the largest value in its own block when it is large (a piece of a
    // recording), rather than copied; that value is taken from the reply.
    std::optional<std::string> Written() &&;
    std::string const& ErrorPrefix() const { return errorPrefix; }

    // The whole text; Success (and ErrorPrefix) are appended after the content. A content that
    // the form cannot carry gives a refusal instead.
    std::string Text() const;

private:
    std::string WriteText(Element const* hole, size_t* holeAt) const;

    Element top;
    bool refused = false;
    std::string errorPrefix;
};

} // namespace service
