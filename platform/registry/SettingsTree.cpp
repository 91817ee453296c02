// The settings tree held in memory.
#include "SettingsTree.h"

namespace platform::registry {

Node::~Node()
{
    if (keys.empty())
        return;
    // Each level's children are handed up here before they go, so that every destructor below
    // finds no children of its own.
    std::vector<std::map<std::u16string, Node>> pending(1);
    pending.back().swap(keys);
    while (!pending.empty()) {
        std::map<std::u16string, Node> level;
        level.swap(pending.back());
        pending.pop_back();
        // Each level map is destroyed at the end of its iteration holding only childless nodes, so
        // their destructors return at once.
        for (auto& entry : level)
            if (!entry.second.keys.empty()) {
                pending.emplace_back();
                pending.back().swap(entry.second.keys);
            }
    }
}

void Clear(Node& node)
{
    // The contents move into a local, so they are freed through ~Node's loop when gone leaves
    // scope.
    Node gone;
    gone.keys.swap(node.keys);
    gone.values.swap(node.values);
    node.name.clear();
}

// Only ASCII A–Z are folded: "Vendor" and "VENDOR" both give "vendor". Other letters keep their
// case.
std::u16string Fold(std::u16string const& name)
{
    std::u16string out(name);
    for (auto& c : out)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
    return out;
}

std::u16string FromPtr(char16_t const* text) { return text ? std::u16string(text) : std::u16string(); }

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Length is counted in UTF-16 units. A name is rejected if it is empty or too long, or holds a
// control character, a backslash or an unpaired surrogate.
bool ValidKeyName(std::u16string const& name)
{
    if (name.empty() || name.size() > kMaxKeyNameLength)
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char16_t c = name[i];
        if (c < 0x20 || c == u'\\')
            return false;
        if (IsHighSurrogate(c)) {
            if (i + 1 >= name.size() || !IsLowSurrogate(name[i + 1]))
                return false;
            ++i;
        } else if (IsLowSurrogate(c)) {
            return false;
        }
    }
    return true;
}

// One trailing backslash is allowed: "A\B\" gives A and B. A doubled or leading backslash yields
// an empty name, which returns false. Names are appended to whatever names already holds, and its
// size counts toward kMaxKeyDepth.
bool SplitPath(std::u16string path, std::vector<std::u16string>& names)
{
    if (path.empty())
        return true;
    if (path.back() == u'\\')
        path.pop_back();
    size_t start = 0;
    for (;;) {
        size_t end = path.find(u'\\', start);
        std::u16string piece = path.substr(start, end == std::u16string::npos ? end : end - start);
        if (!ValidKeyName(piece) || names.size() == kMaxKeyDepth)
            return false;
        names.push_back(piece);
        if (end == std::u16string::npos)
            return true;
        start = end + 1;
    }
}

// The names must already be folded, because they are looked up directly. An empty path gives root,
// and any missing level gives nullptr.
Node* Walk(Node* root, std::vector<std::u16string> const& foldedPath)
{
    Node* node = root;
    for (auto const& name : foldedPath) {
        auto it = node->keys.find(name);
        if (it == node->keys.end())
            return nullptr;
        node = &it->second;
    }
    return node;
}

} // namespace platform::registry
