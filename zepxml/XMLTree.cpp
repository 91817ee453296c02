// Tags and documents. Deep trees are copied, searched and deleted with explicit stacks, so
// their depth cannot exhaust the thread's stack.
#include <atomic>
#include <utility>
#include <vector>

#include "XMLStore.h"
#include "zepxml/XML.h"

namespace ZEP {

namespace {

// The highest data version the application handles, shared by every document in the process and
// starting at 1; it is atomic so that SetAppVersion and CheckVersion may run on different threads.
std::atomic<int> appDataVersion{1};

} // namespace

XMLTag::XMLTag(XMLTag* owner)
    : parent(owner)
{
}

XMLTag::XMLTag(XMLTag* owner, String tagName)
    : parent(owner)
    , name(tagName)
{
}

XMLTag::XMLTag(XMLTag* owner, String tagName, String tagValue)
    : parent(owner)
    , name(tagName)
    , value(tagValue)
{
}

// Every text is taken in its detached form and each nested tag goes through CopyTree without kept
// ranges. The copy therefore has no tie to the other tag's store, and the depth below each child
// is walked with a stack rather than recursion.
XMLTag::XMLTag(XMLTag const& other, XMLTag* owner)
    : parent(owner)
    , name(other.name.Detached())
    , value(other.value.Detached())
    , comment(other.comment.Detached())
{
    for (size_t i = 0; i < other.attributes.Size(); ++i)
        attributes.Add(Attribute{other.attributes[i].name.Detached(), other.attributes[i].value.Detached()});
    for (size_t i = 0; i < other.nested.Size(); ++i)
        nested.Add(CopyTree(*other.nested[i], this, false));
}

XMLTag::~XMLTag() { ClearContent(); }

// When keepRanges is true, the texts are copied as they are, so they may still be ranges of the
// source's bytes. When it is false, their detached forms are used.
XMLTag* XMLTag::CopyTree(XMLTag const& other, XMLTag* owner, bool keepRanges)
{
    auto copyOne = [keepRanges](XMLTag const& from, XMLTag* under) {
        auto text = [keepRanges](XMLText const& t) { return keepRanges ? t : t.Detached(); };
        XMLTag* tag = new XMLTag(under);
        tag->name = text(from.name);
        tag->value = text(from.value);
        tag->comment = text(from.comment);
        for (size_t i = 0; i < from.attributes.Size(); ++i)
            tag->attributes.Add(Attribute{text(from.attributes[i].name), text(from.attributes[i].value)});
        return tag;
    };
    XMLTag* root = copyOne(other, owner);
    try {
        // Each popped pair has all its children copied and appended in order before any of them is
        // visited. Sibling order is therefore kept, even though the walk descends from the last
        // child pushed.
        std::vector<std::pair<XMLTag const*, XMLTag*>> work{{&other, root}};
        while (!work.empty()) {
            XMLTag const* from = work.back().first;
            XMLTag* to = work.back().second;
            work.pop_back();
            for (size_t i = 0; i < from->nested.Size(); ++i) {
                XMLTag* child = copyOne(*from->nested[i], to);
                to->nested.Add(child);
                work.emplace_back(from->nested[i], child);
            }
        }
    } catch (...) {
        // Each child is added to its parent's nested tags before it is pushed. Deleting the root
        // therefore reaches every tag copied so far through ~XMLTag's ClearContent.
        delete root;
        throw;
    }
    return root;
}

// A tag with a store lives in that store's memory, so only its destructor runs. Any other tag was
// made by new.
void XMLTag::Destroy(XMLTag* tag)
{
    if (tag->store)
        tag->~XMLTag(); // the store frees the memory
    else
        delete tag;
}

// Once the store is marked changed, ClearContent stops skipping its tags, because they may now own
// Strings or hold tags made by new.
void XMLTag::Touch()
{
    if (store)
        store->NoteChange();
}

void XMLTag::ClearContent()
{
    // Deletes the subtree in document order (children pushed last first), the order in which
    // a read made the tags. The tags of an unchanged store hold nothing to free.
    std::vector<XMLTag*> doomed;
    auto push = [&doomed](XMLSlots<XMLTag*> const& tags) {
        for (size_t i = tags.Size(); i > 0; --i) {
            XMLTag* tag = tags[i - 1];
            // A skipped tag's nested tags are never pushed, so a whole unchanged subtree is passed
            // over at once.
            if (!tag->store || !tag->store->Unchanged())
                doomed.push_back(tag);
        }
    };
    push(nested);
    nested.Clear();
    while (!doomed.empty()) {
        XMLTag* tag = doomed.back();
        doomed.pop_back();
        push(tag->nested);
        // Clearing the nested tags first lets the destroyed tag's own ClearContent find nothing,
        // so deletion never recurses however deep the tree is.
        tag->nested.Clear();
        Destroy(tag);
    }
    attributes.Clear();
}

void XMLTag::SetName(String text)
{
    // Touch comes before the text is replaced, so the store is marked changed before any tag holds
    // a String of its own.
    Touch();
    name = XMLText(text);
}

void XMLTag::SetValue(String text)
{
    Touch();
    value = XMLText(text);
}

void XMLTag::AddComment(String text)
{
    Touch();
    comment = XMLText(text);
}

void XMLTag::SetAttrName(size_t i, String text)
{
    Touch();
    attributes.Change(i).name = XMLText(text);
}

void XMLTag::SetAttrValue(size_t i, String text)
{
    Touch();
    attributes.Change(i).value = XMLText(text);
}

XMLTag* XMLTag::AddAttr(String attrName, String attrValue)
{
    Touch();
    attributes.Add(Attribute{XMLText(attrName), XMLText(attrValue)});
    return this;
}

void XMLTag::RemoveAttr(size_t i)
{
    Touch();
    attributes.Remove(i);
}

XMLTag* XMLTag::NestTag(XMLTag* tag)
{
    // The given tag is left untouched. Its whole tree is copied with detached texts, so the copy
    // does not depend on the source document's store.
    XMLTag* copy = CopyTree(*tag, this, false);
    PutIn(copy, nested.Size());
    return copy;
}

XMLTag* XMLTag::NestTag(String tagName, String tagValue, String attrName, String attrValue)
{
    // The value is trimmed. An empty attrName adds no attribute.
    XMLTag* tag = new XMLTag(this, tagName, tagValue.TrimAll());
    if (!attrName.IsEmpty())
        tag->AddAttr(attrName, attrValue);
    PutIn(tag, nested.Size());
    return tag;
}

XMLTag* XMLTag::NestTag(String tagName, String tagValue)
{
    return NestTag(tagName, tagValue, String(), String());
}

XMLTag* XMLTag::NestTag(String tagName) { return NestTag(tagName, String(), String(), String()); }

XMLTag* XMLTag::NestTagBeforeIndex(String tagName, size_t i)
{
    XMLTag* tag = new XMLTag(this, tagName);
    PutIn(tag, i);
    return tag;
}

XMLTag* XMLTag::FindNestedTag(String tagName, size_t* index) const
{
    // The first match in order wins, and index is written only when a tag is found.
    for (size_t i = 0; i < nested.Size(); ++i) {
        if (nested[i]->name.Equals(tagName)) {
            if (index)
                *index = i;
            return nested[i];
        }
    }
    return nullptr;
}

XMLTag* XMLTag::FindNestedTagOnValue(String tagValue, size_t* index) const
{
    for (size_t i = 0; i < nested.Size(); ++i) {
        if (nested[i]->value.Equals(tagValue)) {
            if (index)
                *index = i;
            return nested[i];
        }
    }
    return nullptr;
}

XMLTag* XMLTag::FindNestedTagOnAttrValue(String attrValue, int attrIndex, size_t* index) const
{
    // A negative attrIndex finds nothing. Tags with too few attributes are skipped.
    if (attrIndex < 0)
        return nullptr;
    size_t const a = static_cast<size_t>(attrIndex);
    for (size_t i = 0; i < nested.Size(); ++i) {
        XMLTag* tag = nested[i];
        if (a < tag->attributes.Size() && tag->attributes[a].value.Equals(attrValue)) {
            if (index)
                *index = i;
            return tag;
        }
    }
    return nullptr;
}

void XMLTag::PutIn(XMLTag* tag, size_t i)
{
    Touch();
    nested.Insert(tag, i);
}

void XMLTag::MoveNestedTag(size_t from, size_t to)
{
    if (from >= nested.Size())
        return;
    XMLTag* tag = nested[from];
    Touch();
    nested.Remove(from);
    // Removing the tag shifts later indices down by one, so a later target is reduced. For A B C
    // D, moving 0 to 3 gives B C A D, and a target of nested.Size() moves the tag to the end.
    PutIn(tag, to > from ? to - 1 : to);
}

void XMLTag::ReplaceNestedTag(size_t from, size_t to)
{
    if (from >= nested.Size() || from == to)
        return;
    XMLTag* tag = nested[from];
    Touch();
    nested.Remove(from);
    // The target indexes the original order. For A B C, from 0 to 2 removes A, then place 1
    // destroys C and puts A there, giving B A.
    size_t const place = to > from ? to - 1 : to;
    if (place < nested.Size()) {
        Destroy(nested[place]);
        nested.Change(place) = tag;
    } else {
        nested.Add(tag);
    }
}

void XMLTag::Remove()
{
    Touch();
    // A tag without a parent cannot unlink itself, so it only loses its nested tags and
    // attributes.
    if (!parent) {
        ClearContent();
        return;
    }
    for (size_t i = 0; i < parent->nested.Size(); ++i) {
        if (parent->nested[i] == this) {
            parent->Touch();
            parent->nested.Remove(i);
            break;
        }
    }
    // After this the tag is gone, so the caller must not use it.
    Destroy(this);
}

// This is true for any descendant, not only direct children, and false for the tag itself.
bool XMLTag::IsParentOf(XMLTag* tag) const
{
    std::vector<XMLTag const*> work{this};
    while (!work.empty()) {
        XMLTag const* t = work.back();
        work.pop_back();
        for (size_t i = 0; i < t->nested.Size(); ++i) {
            if (t->nested[i] == tag)
                return true;
            work.push_back(t->nested[i]);
        }
    }
    return false;
}

bool XMLTag::IsChildOf(XMLTag*) const { return true; }

XMLTag const& XMLTag::operator>>(int& n) const
{
    value.Get() >> n;
    return *this;
}

XMLTag const& XMLTag::operator>>(unsigned int& n) const
{
    value.Get() >> n;
    return *this;
}

XMLTag const& XMLTag::operator>>(long& n) const
{
    value.Get() >> n;
    return *this;
}

XMLTag const& XMLTag::operator>>(double& d) const
{
    value.Get() >> d;
    return *this;
}

XMLTag const& XMLTag::operator>>(String& s) const
{
    s = value.Get();
    return *this;
}

XMLTag const& XMLTag::operator>>(bool& b) const
{
    // Only a value of exactly "yes" reads as true; any other text, empty included, gives false.
    b = value.Equals(u"yes");
    return *this;
}

XMLTag& XMLTag::operator<<(int n)
{
    String s;
    s << n;
    SetValue(s);
    return *this;
}

XMLTag& XMLTag::operator<<(unsigned int n)
{
    String s;
    s << n;
    SetValue(s);
    return *this;
}

XMLTag& XMLTag::operator<<(long n)
{
    String s;
    s << n;
    SetValue(s);
    return *this;
}

XMLTag& XMLTag::operator<<(double d)
{
    String s;
    s << trunczero << whole(1) << dec(15) << d;
    SetValue(s);
    return *this;
}

XMLTag& XMLTag::operator<<(bool b)
{
    // These are the two words operator>> for bool reads back.
    SetValue(String(b ? u"yes" : u"no"));
    return *this;
}

XMLTag& XMLTag::operator<<(String const& s)
{
    SetValue(s);
    return *this;
}

XMLTag& XMLTag::operator<<(char16_t const* s)
{
    SetValue(String(s));
    return *this;
}

XMLTag& XMLTag::operator<<(wchar_t const* s)
{
    SetValue(String(s));
    return *this;
}

XML::XML()
    : top(new XMLTag())
{
}

XML::XML(String name)
    : top(new XMLTag(nullptr, name))
{
}

XML::XML(String name, String value)
    : top(new XMLTag(nullptr, name, value.TrimAll()))
{
}

XML::XML(String name, String value, String attrName, String attrValue)
    : top(new XMLTag(nullptr, name, value.TrimAll()))
{
    // Unlike NestTag, the attribute is added even when attrName is empty.
    top->AddAttr(attrName, attrValue);
}

// The copy keeps the other's store, so the texts it read need not become Strings.
XML::XML(XML const& other)
    : top(XMLTag::CopyTree(*other.top, nullptr, true))
    , store(other.store)
{
}

XML& XML::operator=(XML const& other)
{
    if (this == &other)
        return *this;
    // The copy is made before the old tree is deleted, so a throwing copy leaves this document as
    // it was. The old tags are deleted before the store is replaced, so those living in the old
    // store's memory are destroyed while that store still exists.
    XMLTag* copy = XMLTag::CopyTree(*other.top, nullptr, true);
    delete top;
    top = copy;
    store = other.store;
    return *this;
}

XML::~XML() { delete top; }

ErrorInfo* XML::CheckVersion(String appName, String, int& version)
{
    // A top tag without a Version attribute counts as version 1. Only the first Version attribute
    // is read.
    version = 1;
    for (size_t i = 0; i < top->NoOfAttributes(); ++i) {
        if (top->attributes[i].name.Equals(u"Version")) {
            top->GetAttrVal(i) >> version;
            break;
        }
    }
    int const supported = appDataVersion.load();
    // For example, a file of version 3 is accepted when the supported version is 3 or more. When
    // the supported version is 2, it gives an error naming both numbers.
    if (version <= supported)
        return nullptr;
    String text(u"Sorry. A data file loaded by this application has been found to have a data "
                u"version number of ");
    text << version << u". The " << appName << u" software handles only data files of version number "
         << supported
         << u" or less. You need to upgrade to the latest software. Please visit our web site. "
            u"Program may not be able to continue because of this error - ";
    return MakeError(text);
}

// This changes the limit that CheckVersion applies in every document of the process.
void XML::SetAppVersion(int version) { appDataVersion.store(version); }

int XML::AppVersion() { return appDataVersion.load(); }

} // namespace ZEP
