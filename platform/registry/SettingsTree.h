// The settings tree held in memory: keys with their values, and the rules for key names.
#pragma once

#include "platform/registry/Registry.h"

#include <map>
#include <string>
#include <vector>

namespace platform::registry {

struct Value {
    std::u16string name;
    uint32_t type = REG_NONE;
    std::vector<unsigned char> data;
};

// One key. Children and values are kept by folded name. Freeing a tree never recurses over its
// depth.
struct Node {
    Node() = default;
    Node(Node const&) = delete;
    Node& operator=(Node const&) = delete;
    ~Node();

    std::u16string name;
    std::map<std::u16string, Node> keys;
    std::map<std::u16string, Value> values;
};

// Empties node, freeing what was below it.
void Clear(Node& node);

// A name with A-Z folded to a-z, the form names are compared in.
std::u16string Fold(std::u16string const& name);

std::u16string FromPtr(char16_t const* text);

bool IsHighSurrogate(char16_t c);
bool IsLowSurrogate(char16_t c);

// A key name is 1 to kMaxKeyNameLength units and holds no control character, backslash or
// lone surrogate.
bool ValidKeyName(std::u16string const& name);

// Appends the names of "a\b\c" to names; a trailing backslash is allowed. False for an empty
// piece, a name that is not valid, or names past kMaxKeyDepth.
bool SplitPath(std::u16string path, std::vector<std::u16string>& names);

// The node at the folded path below root, or null.
Node* Walk(Node* root, std::vector<std::u16string> const& foldedPath);

} // namespace platform::registry
