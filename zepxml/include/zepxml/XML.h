// A document of tags, written and read in the line-oriented XML text form of the program:
// every element on its own line, nothing escaped.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "zepgen/Containers.h"
#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"

namespace ZEP {

class FormatableTextFile;

class XMLTag {
public:
    using Attribute = pair<String, String>;

    explicit XMLTag(XMLTag* parent = nullptr);
    XMLTag(XMLTag* parent, String name);
    XMLTag(XMLTag* parent, String name, String value);
    // A deep copy of other (attributes and the whole subtree) under parent.
    XMLTag(XMLTag const& other, XMLTag* parent);
    ~XMLTag();
    XMLTag(XMLTag const&) = delete;
    XMLTag& operator=(XMLTag const&) = delete;

    XMLTag* GetParent() const { return parent; }

    String GetName() const { return name; }
    void SetName(String text) { name = text; }
    String GetValue() const { return value; }
    void SetValue(String text) { value = text; }
    String GetComment() const { return comment; }
    void AddComment(String text) { comment = text; }

    size_t NoOfAttributes() const { return Attributes().Size(); }
    String GetAttrName(size_t i) const { return Attributes()[i].first; }
    String GetAttrVal(size_t i) const { return Attributes()[i].second; }
    void SetAttrName(size_t i, String text) { ChangeAttributes()[i].first = text; }
    void SetAttrValue(size_t i, String text) { ChangeAttributes()[i].second = text; }
    XMLTag* AddAttr(String attrName, String attrValue);
    void RemoveAttr(size_t i)
    {
        if (attributes)
            attributes->Remove(i);
    }

    size_t NoOfNestedTags() const { return nested.Size(); }
    XMLTag* GetNestedTag(size_t i) const { return i < nested.Size() ? nested[i] : nullptr; }

    XMLTag* NestTag(XMLTag* tag);
    XMLTag* NestTag(String tagName, String tagValue, String attrName, String attrValue);
    XMLTag* NestTag(String tagName, String tagValue);
    XMLTag* NestTag(String tagName);
    XMLTag* NestTagBeforeIndex(String tagName, size_t i);

    XMLTag* FindNestedTag(String tagName, size_t* index = nullptr) const;
    XMLTag* FindNestedTagOnValue(String tagValue, size_t* index = nullptr) const;
    XMLTag* FindNestedTagOnAttrValue(String attrValue, int attrIndex, size_t* index = nullptr) const;

    void MoveNestedTag(size_t from, size_t to);
    void ReplaceNestedTag(size_t from, size_t to);
    // With a parent: taken out of it and deleted. A top tag: loses its nested tags and
    // attributes and keeps its name, value and comment.
    void Remove();

    bool IsParentOf(XMLTag* tag) const;
    // Nothing calls it; answers true as it always has.
    bool IsChildOf(XMLTag* tag) const;

    XMLTag const& operator>>(int& n) const;
    XMLTag const& operator>>(unsigned int& n) const;
    XMLTag const& operator>>(long& n) const;
    XMLTag const& operator>>(double& d) const;
    XMLTag const& operator>>(String& s) const;
    XMLTag const& operator>>(bool& b) const;

    XMLTag& operator<<(int n);
    XMLTag& operator<<(unsigned int n);
    XMLTag& operator<<(long n);
    XMLTag& operator<<(double d);
    XMLTag& operator<<(bool b);
    XMLTag& operator<<(String const& s);
    XMLTag& operator<<(char16_t const* s);
    XMLTag& operator<<(wchar_t const* s);

    // Appends this tag and its subtree as text at the given depth.
    void WriteText(String& out, int depth) const;

private:
    friend class XMLReader;

    // The nested tags in order, growing 18 at a time; owned by the tag, never shared, so
    // they need no copy-on-write body of their own.
    class NestedTags {
    public:
        size_t Size() const { return tags.size(); }
        XMLTag* operator[](size_t i) const { return tags[i]; }
        XMLTag*& operator[](size_t i) { return tags[i]; }
        void Add(XMLTag* tag) { Insert(tag, tags.size()); }
        void Insert(XMLTag* tag, size_t i)
        {
            if (tags.size() == tags.capacity())
                tags.reserve(tags.size() + 18);
            tags.insert(tags.begin() + static_cast<std::ptrdiff_t>(i < tags.size() ? i : tags.size()), tag);
        }
        void Remove(size_t i)
        {
            if (i < tags.size())
                tags.erase(tags.begin() + static_cast<std::ptrdiff_t>(i));
        }
        // Forgets every pointer (the tags are not deleted) and frees the storage.
        void Clear() { std::vector<XMLTag*>().swap(tags); }

    private:
        std::vector<XMLTag*> tags;
    };

    // For the reader: a tag with its name, and a value shared or made straight from the text
    // (none when valueLength is 0).
    struct Parsed {};
    XMLTag(Parsed, XMLTag* parent, String const& tagName, String const& tagValue);
    XMLTag(Parsed, XMLTag* parent, String const& tagName, char16_t const* valueText, size_t valueLength);

    using AttributeArray = NonSortableVArray<Attribute>;
    // Most tags have no attributes: their array is made with the first one.
    AttributeArray const& Attributes() const { return attributes ? *attributes : NoAttributes(); }
    AttributeArray& ChangeAttributes()
    {
        if (!attributes)
            attributes.emplace();
        return *attributes;
    }
    static AttributeArray const& NoAttributes();

    void TakeOut(size_t i);
    void PutIn(XMLTag* tag, size_t i);
    void ClearContent();

    XMLTag* parent;
    String name;
    String value;
    String comment;
    std::optional<AttributeArray> attributes;
    NestedTags nested;
};

class XML {
public:
    XML();
    explicit XML(String name);
    XML(String name, String value);
    XML(String name, String value, String attrName, String attrValue);
    XML(XML const& other);
    XML& operator=(XML const& other);
    virtual ~XML();

    XMLTag* TopTag() const { return top; }

    ErrorInfo* ReadFile(String path);
    ErrorInfo* ReadText(String text);
    ErrorInfo* Write(String path) const;
    void Write(FormatableTextFile& file) const;
    String GetText() const;

    ErrorInfo* CheckVersion(String appName, String second, int& version);
    static void SetAppVersion(int version);
    static int AppVersion();

private:
    XMLTag* top;
};

} // namespace ZEP
