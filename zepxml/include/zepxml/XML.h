// A document of tags, written and read in the line-oriented XML text form of the program:
// every element on its own line, nothing escaped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"

namespace ZEP {

class FormatableTextFile;
class XMLStore;

// A text of a tag: a range of the UTF-8 bytes that its document read and keeps, or a String of
// its own. A range becomes a String only when one is asked for.
class XMLText {
public:
    XMLText()
        : bytes(nullptr)
    {
    }
    XMLText(char const* first, size_t count)
        : bytes(count ? first : nullptr)
        , length(static_cast<uint32_t>(count))
    {
    }
    explicit XMLText(String const& text);
    XMLText(XMLText const& other)
        : bytes(other.owned ? nullptr : other.bytes)
        , length(other.length)
    {
        if (other.owned)
            CopyOwn(other);
    }
    XMLText& operator=(XMLText const& other);
    ~XMLText()
    {
        if (owned)
            own.~String();
    }

    String Get() const;
    bool Equals(String const& text) const;
    bool IsEmpty() const { return owned ? own.IsEmpty() : length == 0; }
    // Appends the text as UTF-8.
    void AppendTo(std::string& out) const;
    // The same text as a String of its own, tied to no document.
    XMLText Detached() const { return owned ? *this : XMLText(Get()); }

private:
    // Takes a String of its own, the same as other's.
    void CopyOwn(XMLText const& other);

    union {
        char const* bytes;
        String own;
    };
    uint32_t length = 0;
    bool owned = false;
};

// The elements of an array that either its document's store holds (read, never changed) or the
// heap, growing by doubling. A store array is copied to the heap before its first change.
template <typename T> class XMLSlots {
public:
    XMLSlots() = default;
    XMLSlots(XMLSlots const&) = delete;
    XMLSlots& operator=(XMLSlots const&) = delete;
    ~XMLSlots() { Clear(); }

    size_t Size() const { return count; }
    T const& operator[](size_t i) const { return items[i]; }
    T& Change(size_t i)
    {
        OwnStorage(count);
        return items[i];
    }

    // Uses n elements that the store keeps for as long as this array.
    void Adopt(T* stored, size_t n)
    {
        Clear();
        items = stored;
        count = static_cast<uint32_t>(n);
    }
    // By value: the element may be one of this array's own.
    void Insert(T element, size_t i)
    {
        OwnStorage(count + 1);
        if (i > count)
            i = count;
        new (&items[count]) T(element);
        for (size_t k = count; k > i; --k)
            items[k] = items[k - 1];
        items[i] = element;
        ++count;
    }
    void Add(T element) { Insert(element, count); }
    void Remove(size_t i)
    {
        if (i >= count)
            return;
        OwnStorage(count);
        for (size_t k = i; k + 1 < count; ++k)
            items[k] = items[k + 1];
        items[--count].~T();
    }
    // Forgets every element and frees the heap storage.
    void Clear()
    {
        if (capacity) {
            for (size_t k = 0; k < count; ++k)
                items[k].~T();
            ::operator delete(items);
        }
        items = nullptr;
        count = 0;
        capacity = 0;
    }

private:
    void OwnStorage(size_t needed)
    {
        if (capacity >= needed && capacity != 0)
            return;
        size_t larger = capacity ? capacity : count;
        while (larger < needed || larger < 4)
            larger = larger < 4 ? 4 : larger * 2;
        T* grown = static_cast<T*>(::operator new(larger * sizeof(T)));
        for (size_t k = 0; k < count; ++k)
            new (&grown[k]) T(items[k]);
        T* old = items;
        size_t const n = count;
        bool const heap = capacity != 0;
        items = grown;
        capacity = static_cast<uint32_t>(larger);
        if (heap) {
            for (size_t k = 0; k < n; ++k)
                old[k].~T();
            ::operator delete(old);
        }
    }

    T* items = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0; // 0 with items: the store's array
};

class XMLTag {
public:
    explicit XMLTag(XMLTag* parent = nullptr);
    XMLTag(XMLTag* parent, String name);
    XMLTag(XMLTag* parent, String name, String value);
    // A deep copy of other (attributes and the whole subtree) under parent.
    XMLTag(XMLTag const& other, XMLTag* parent);
    ~XMLTag();
    XMLTag(XMLTag const&) = delete;
    XMLTag& operator=(XMLTag const&) = delete;

    XMLTag* GetParent() const { return parent; }

    String GetName() const { return name.Get(); }
    void SetName(String text);
    String GetValue() const { return value.Get(); }
    void SetValue(String text);
    String GetComment() const { return comment.Get(); }
    void AddComment(String text);

    size_t NoOfAttributes() const { return attributes.Size(); }
    String GetAttrName(size_t i) const { return attributes[i].name.Get(); }
    String GetAttrVal(size_t i) const { return attributes[i].value.Get(); }
    void SetAttrName(size_t i, String text);
    void SetAttrValue(size_t i, String text);
    XMLTag* AddAttr(String attrName, String attrValue);
    void RemoveAttr(size_t i);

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
    friend class XML;
    friend class XMLReader;
    friend class XMLWriter;

    struct Attribute {
        XMLText name;
        XMLText value;
    };

    // A tag with the given texts, as the reader makes them.
    XMLTag(XMLTag* owner, XMLText const& tagName, XMLText const& tagValue)
        : parent(owner)
        , name(tagName)
        , value(tagValue)
    {
    }

    // A copy of other under parent; texts stay ranges of the store they came from when
    // keepRanges is set (the copy's document then keeps that store too).
    static XMLTag* CopyTree(XMLTag const& other, XMLTag* parent, bool keepRanges);
    // Deletes a tag that this library made, in its store or on the heap.
    static void Destroy(XMLTag* tag);

    // Notes that a tag of a store is about to change (see XMLStore::Unchanged).
    void Touch();
    void PutIn(XMLTag* tag, size_t i);
    void ClearContent();

    XMLTag* parent;
    XMLText name;
    XMLText value;
    XMLText comment;
    XMLSlots<Attribute> attributes;
    XMLSlots<XMLTag*> nested;
    XMLStore* store = nullptr; // the store that holds this tag's memory, if any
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

    // Elements nest at most this deep when read; the writer indents no deeper, so a written
    // text stays linear in the size of its tree.
    static constexpr size_t kMaxDepth = 256;

    [[nodiscard]] ErrorInfo* ReadFile(String path);
    [[nodiscard]] ErrorInfo* ReadText(String text);
    // Reads UTF-8 bytes as they came, without a detour through a String; bytes that are not
    // plain UTF-8 are read as their decoded text. Stops at the first zero byte.
    [[nodiscard]] ErrorInfo* ReadUTF8(char const* bytes, size_t n);
    [[nodiscard]] ErrorInfo* Write(String path) const;
    void Write(FormatableTextFile& file) const;
    String GetText() const;

    [[nodiscard]] ErrorInfo* CheckVersion(String appName, String second, int& version);
    static void SetAppVersion(int version);
    static int AppVersion();

private:
    // Empties the top tag and reads the store's bytes into it.
    [[nodiscard]] ErrorInfo* Read(std::shared_ptr<XMLStore> bytes);

    XMLTag* top;
    // The bytes and tags of the latest read, kept while any tag refers to them.
    std::shared_ptr<XMLStore> store;
};

} // namespace ZEP
