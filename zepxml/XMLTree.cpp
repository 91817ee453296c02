// Tags, documents and the writer.
#include <atomic>
#include <cstring>
#include <vector>

#include "zepxml/XML.h"

namespace ZEP {

namespace {

std::atomic<int> appDataVersion{1};

String const kCrLf(u"\r\n");

// Empty texts share one body until they are given a value of their own, so that a document
// of many tags does not hold an empty buffer for each missing value and comment.
String const& SharedEmpty()
{
    static String const empty;
    return empty;
}

// A String of exactly the given units, its capacity fitting them.
String TextOf(char16_t const* units, size_t n)
{
    String text(u"", n + 1);
    StringImp* body = text.GetImp();
    std::memcpy(body->GetBuf(), units, n * sizeof(char16_t));
    body->Truncate(n);
    return text;
}

} // namespace

XMLTag::XMLTag(Parsed, XMLTag* owner, String const& tagName, String const& tagValue)
    : parent(owner)
    , name(tagName)
    , value(tagValue)
    , comment(SharedEmpty())
{
}

XMLTag::XMLTag(Parsed, XMLTag* owner, String const& tagName, char16_t const* valueText, size_t valueLength)
    : parent(owner)
    , name(tagName)
    , value(valueLength ? TextOf(valueText, valueLength) : SharedEmpty())
    , comment(SharedEmpty())
{
}

XMLTag::XMLTag(XMLTag* owner)
    : parent(owner)
    , name(SharedEmpty())
    , value(SharedEmpty())
    , comment(SharedEmpty())
{
}

XMLTag::XMLTag(XMLTag* owner, String tagName)
    : parent(owner)
    , name(tagName)
    , value(SharedEmpty())
    , comment(SharedEmpty())
{
}

XMLTag::XMLTag(XMLTag* owner, String tagName, String tagValue)
    : parent(owner)
    , name(tagName)
    , value(tagValue)
    , comment(SharedEmpty())
{
}

XMLTag::XMLTag(XMLTag const& other, XMLTag* owner)
    : parent(owner)
    , name(other.name)
    , value(other.value)
    , comment(other.comment)
{
    // Attributes are copied one by one so that the copy shares nothing with other.
    AttributeArray const& theirs = other.Attributes();
    for (size_t i = 0; i < theirs.Size(); ++i)
        ChangeAttributes().Add(theirs[i]);
    for (size_t i = 0; i < other.nested.Size(); ++i)
        nested.Add(new XMLTag(*other.nested[i], this));
}

XMLTag::~XMLTag() { ClearContent(); }

XMLTag::AttributeArray const& XMLTag::NoAttributes()
{
    // Never written and never destroyed, so it is safe from any thread and at exit.
    static AttributeArray const* none = new AttributeArray;
    return *none;
}

void XMLTag::ClearContent()
{
    // Deletes the subtree without recursion, so deep documents cannot exhaust the stack, in
    // document order (children pushed last first), the order in which a read made the tags.
    std::vector<XMLTag*> doomed;
    NestedTags const& mine = nested;
    for (size_t i = mine.Size(); i > 0; --i)
        doomed.push_back(mine[i - 1]);
    nested.Clear();
    while (!doomed.empty()) {
        XMLTag* tag = doomed.back();
        doomed.pop_back();
        NestedTags const& theirs = tag->nested;
        for (size_t i = theirs.Size(); i > 0; --i)
            doomed.push_back(theirs[i - 1]);
        tag->nested.Clear();
        delete tag;
    }
    attributes.reset();
}

XMLTag* XMLTag::AddAttr(String attrName, String attrValue)
{
    ChangeAttributes().Add(Attribute{attrName, attrValue});
    return this;
}

XMLTag* XMLTag::NestTag(XMLTag* tag)
{
    XMLTag* copy = new XMLTag(*tag, this);
    nested.Add(copy);
    return copy;
}

XMLTag* XMLTag::NestTag(String tagName, String tagValue, String attrName, String attrValue)
{
    XMLTag* tag = new XMLTag(this, tagName, tagValue.TrimAll());
    if (!attrName.IsEmpty())
        tag->AddAttr(attrName, attrValue);
    nested.Add(tag);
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
    for (size_t i = 0; i < nested.Size(); ++i) {
        if (nested[i]->name == tagName) {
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
        if (nested[i]->value == tagValue) {
            if (index)
                *index = i;
            return nested[i];
        }
    }
    return nullptr;
}

XMLTag* XMLTag::FindNestedTagOnAttrValue(String attrValue, int attrIndex, size_t* index) const
{
    if (attrIndex < 0)
        return nullptr;
    size_t const a = static_cast<size_t>(attrIndex);
    for (size_t i = 0; i < nested.Size(); ++i) {
        XMLTag* tag = nested[i];
        AttributeArray const& theirs = tag->Attributes();
        if (a < theirs.Size() && theirs[a].second == attrValue) {
            if (index)
                *index = i;
            return tag;
        }
    }
    return nullptr;
}

void XMLTag::TakeOut(size_t i) { nested.Remove(i); }

void XMLTag::PutIn(XMLTag* tag, size_t i) { nested.Insert(tag, i < nested.Size() ? i : nested.Size()); }

void XMLTag::MoveNestedTag(size_t from, size_t to)
{
    if (from >= nested.Size())
        return;
    XMLTag* tag = nested[from];
    TakeOut(from);
    PutIn(tag, to > from ? to - 1 : to);
}

void XMLTag::ReplaceNestedTag(size_t from, size_t to)
{
    if (from >= nested.Size() || from == to)
        return;
    XMLTag* tag = nested[from];
    TakeOut(from);
    size_t const place = to > from ? to - 1 : to;
    if (place < nested.Size()) {
        delete nested[place];
        nested[place] = tag;
    } else {
        nested.Add(tag);
    }
}

void XMLTag::Remove()
{
    if (!parent) {
        ClearContent();
        return;
    }
    for (size_t i = 0; i < parent->nested.Size(); ++i) {
        if (parent->nested[i] == this) {
            parent->TakeOut(i);
            break;
        }
    }
    delete this;
}

bool XMLTag::IsParentOf(XMLTag* tag) const
{
    for (size_t i = 0; i < nested.Size(); ++i) {
        if (nested[i] == tag || nested[i]->IsParentOf(tag))
            return true;
    }
    return false;
}

bool XMLTag::IsChildOf(XMLTag*) const { return true; }

XMLTag const& XMLTag::operator>>(int& n) const
{
    value >> n;
    return *this;
}

XMLTag const& XMLTag::operator>>(unsigned int& n) const
{
    value >> n;
    return *this;
}

XMLTag const& XMLTag::operator>>(long& n) const
{
    value >> n;
    return *this;
}

XMLTag const& XMLTag::operator>>(double& d) const
{
    value >> d;
    return *this;
}

XMLTag const& XMLTag::operator>>(String& s) const
{
    s = value;
    return *this;
}

XMLTag const& XMLTag::operator>>(bool& b) const
{
    b = value == u"yes";
    return *this;
}

XMLTag& XMLTag::operator<<(int n)
{
    String s;
    s << n;
    value = s;
    return *this;
}

XMLTag& XMLTag::operator<<(unsigned int n)
{
    String s;
    s << n;
    value = s;
    return *this;
}

XMLTag& XMLTag::operator<<(long n)
{
    String s;
    s << n;
    value = s;
    return *this;
}

XMLTag& XMLTag::operator<<(double d)
{
    String s;
    s << trunczero << whole(1) << dec(15) << d;
    value = s;
    return *this;
}

XMLTag& XMLTag::operator<<(bool b)
{
    value = String(b ? u"yes" : u"no");
    return *this;
}

XMLTag& XMLTag::operator<<(String const& s)
{
    value = s;
    return *this;
}

XMLTag& XMLTag::operator<<(char16_t const* s)
{
    value = String(s);
    return *this;
}

XMLTag& XMLTag::operator<<(wchar_t const* s)
{
    value = String(s);
    return *this;
}

namespace {

// The value line of a tag with nested tags: every line break becomes "[crlf]".
String FlattenBreaks(String const& text)
{
    String out;
    size_t const n = text.Len();
    char16_t const* p = text.c_str();
    size_t run = 0;
    for (size_t i = 0; i < n; ++i) {
        bool crlf = p[i] == u'\r' && i + 1 < n && p[i + 1] == u'\n';
        if (crlf || p[i] == u'\n') {
            out += text.Mid(run, i - run);
            out << u"[crlf]";
            if (crlf)
                ++i;
            run = i + 1;
        }
    }
    if (run == 0)
        return text;
    out += text.Mid(run);
    return out;
}

} // namespace

void XMLTag::WriteText(String& out, int depth) const
{
    if (!parent)
        out << u"<?xml version=\"1.0\"?>" << kCrLf;
    String indent;
    for (int i = 0; i < depth; ++i)
        indent << u'\t';
    out << indent << u"<" << name;
    AttributeArray const& mine = Attributes();
    for (size_t i = 0; i < mine.Size(); ++i)
        out << u" " << mine[i].first << u"=\"" << mine[i].second << u"\"";
    bool const hasNested = nested.Size() > 0;
    if (value.IsEmpty() && !hasNested) {
        out << u" />" << kCrLf;
        return;
    }
    if (!hasNested) {
        out << u">" << value << u"</" << name << u">" << kCrLf;
        if (!comment.IsEmpty())
            out << indent << u"<!-- " << comment << u" -->" << kCrLf;
        return;
    }
    out << u">" << kCrLf;
    if (!comment.IsEmpty())
        out << indent << u"<!-- " << comment << u" -->" << kCrLf;
    if (!value.IsEmpty())
        out << FlattenBreaks(value) << kCrLf;
    for (size_t i = 0; i < nested.Size(); ++i)
        nested[i]->WriteText(out, depth + 1);
    out << indent << u"</" << name << u">" << kCrLf;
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
    top->AddAttr(attrName, attrValue);
}

XML::XML(XML const& other)
    : top(new XMLTag(*other.top, nullptr))
{
}

XML& XML::operator=(XML const& other)
{
    if (this == &other)
        return *this;
    XMLTag* copy = new XMLTag(*other.top, nullptr);
    delete top;
    top = copy;
    return *this;
}

XML::~XML() { delete top; }

String XML::GetText() const
{
    String out;
    out.SetBufferIncrementSize(60000);
    top->WriteText(out, 0);
    return out;
}

ErrorInfo* XML::CheckVersion(String appName, String, int& version)
{
    version = 1;
    for (size_t i = 0; i < top->NoOfAttributes(); ++i) {
        if (top->GetAttrName(i) == u"Version") {
            top->GetAttrVal(i) >> version;
            break;
        }
    }
    int const supported = appDataVersion.load();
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

void XML::SetAppVersion(int version) { appDataVersion.store(version); }

int XML::AppVersion() { return appDataVersion.load(); }

} // namespace ZEP
