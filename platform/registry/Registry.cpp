// The calls of platform/registry/Registry.h over the two stores.
#include "platform/registry/Registry.h"

#include "SettingsText.h"
#include "StoreFile.h"
#include "platform/locks/Mutex.h"

#include <cstring>
#include <iterator>

namespace platform::registry {

// An open key: which store it belongs to, the folded names from that store's root, and the rights
// it was opened with. predefined marks the two static roots, which RegCloseKey never deletes.
struct KeyHandle {
    int root; // 0 user, 1 machine
    std::vector<std::u16string> path; // folded names from the root
    uint32_t access;
    bool predefined;
};

namespace {

// The machine root carries only read rights; writes to the machine store are refused by the
// Machine() checks in any case.
KeyHandle userRoot{0, {}, KEY_ALL_ACCESS, true};
KeyHandle machineRoot{1, {}, KEY_READ, true};

// Rights that count as asking to write. RegOpenKeyEx and RegCreateKeyEx refuse any of them on the
// machine store, even for a key that exists.
constexpr uint32_t kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE_ACCESS | 0x00040000u | 0x00080000u;

// Every call reaches the stores and their trees under this lock.
platform::locks::Mutex& Lock()
{
    // A function-local static is built on first use, so it exists before any caller locks it,
    // whatever order statics in other files are initialised in.
    static platform::locks::Mutex m;
    return m;
}

Store& StoreOf(int root) ZEP_REQUIRES(Lock())
{
    // Both stores are built on the first call, which happens with the lock held; any root other
    // than 0 selects the machine store.
    static Store user(false);
    static Store machine(true);
    return root == 0 ? user : machine;
}

// Only null counts as invalid; any other HKEY is used as a KeyHandle.
bool ValidHandle(HKEY key) { return key != nullptr; }

// The node of an open handle in a tree read for this call; status tells why there is none.
Node* NodeOf(HKEY key, Status& status) ZEP_REQUIRES(Lock())
{
    // The handle's path is walked again in the tree read for this call. A key removed through
    // another handle therefore gives ERROR_KEY_DELETED instead of a stale node.
    Node* root = StoreOf(key->root).Read(status);
    if (!root)
        return nullptr;
    Node* n = Walk(root, key->path);
    status = n ? ERROR_SUCCESS : ERROR_KEY_DELETED;
    return n;
}

// The node of a key opened with access; else null, and status says why.
Node* NodeWithAccess(HKEY key, uint32_t access, Status& status) ZEP_REQUIRES(Lock())
{
    if (!ValidHandle(key)) {
        status = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    // A single bit in common with access is enough; the check does not require every right asked
    // for.
    if (!(key->access & access)) {
        status = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    return NodeOf(key, status);
}

HKEY NewHandle(HKEY parent, std::vector<std::u16string> const& names, uint32_t access)
{
    // Copies the parent's root and path and appends each folded name, so the new handle does not
    // depend on the parent staying open.
    auto* h = new KeyHandle{parent->root, parent->path, access, false};
    for (auto const& n : names)
        h->path.push_back(Fold(n));
    return h;
}

void PutLE(std::vector<unsigned char> const& data, void* out)
{
    // The empty check keeps memcpy from being called with a pointer that may be null, which the
    // language leaves undefined even for zero bytes.
    if (!data.empty())
        std::memcpy(out, data.data(), data.size());
}

// The type is written whenever it is asked for, and null data means a size probe. With a 12-byte
// value and *size 8, *size becomes 12 and ERROR_MORE_DATA returns with nothing copied.
Status CopyOut(Value const& v, uint32_t* type, void* data, uint32_t* size)
{
    if (type)
        *type = v.type;
    uint32_t need = static_cast<uint32_t>(v.data.size());
    if (!data) {
        if (size)
            *size = need;
        return ERROR_SUCCESS;
    }
    if (!size)
        return ERROR_INVALID_PARAMETER;
    if (*size < need) {
        *size = need;
        return ERROR_MORE_DATA;
    }
    PutLE(v.data, data);
    *size = need;
    return ERROR_SUCCESS;
}

// nameLength counts char16_t units and must leave room for the terminator. For "Run" it must be at
// least 4, and on success it becomes 3. On ERROR_MORE_DATA it is left unchanged.
Status CopyName(std::u16string const& n, char16_t* name, uint32_t* nameLength)
{
    if (!name || !nameLength)
        return ERROR_INVALID_PARAMETER;
    if (*nameLength < n.size() + 1)
        return ERROR_MORE_DATA;
    std::memcpy(name, n.data(), n.size() * sizeof(char16_t));
    name[n.size()] = 0;
    *nameLength = static_cast<uint32_t>(n.size());
    return ERROR_SUCCESS;
}

} // namespace

// Callers get the addresses of the static roots; predefined being true keeps RegCloseKey from
// freeing them.
HKEY const HKEY_CURRENT_USER = &userRoot;
HKEY const HKEY_LOCAL_MACHINE = &machineRoot;

Status RegOpenKeyEx(HKEY parent, char16_t const* subKey, uint32_t access, HKEY* result)
{
    if (!ValidHandle(parent) || !result)
        return ERROR_INVALID_HANDLE;
    *result = nullptr;
    std::vector<std::u16string> names;
    if (!SplitPath(FromPtr(subKey), names))
        return ERROR_INVALID_PARAMETER;
    platform::locks::MutexLock guard(Lock());
    Status st;
    Node* node = NodeOf(parent, st);
    if (!node)
        return st;
    // The key's existence is checked before rights, so a missing key reports ERROR_FILE_NOT_FOUND
    // even when write rights were asked for on the machine store.
    for (auto const& n : names) {
        auto it = node->keys.find(Fold(n));
        if (it == node->keys.end())
            return ERROR_FILE_NOT_FOUND;
        node = &it->second;
    }
    if (StoreOf(parent->root).Machine() && (access & kWriteRights))
        return ERROR_ACCESS_DENIED;
    *result = NewHandle(parent, names, access);
    return ERROR_SUCCESS;
}

Status RegCreateKeyEx(HKEY parent, char16_t const* subKey, uint32_t access, HKEY* result, bool* created)
{
    if (!ValidHandle(parent) || !result)
        return ERROR_INVALID_HANDLE;
    *result = nullptr;
    if (created)
        *created = false;
    std::vector<std::u16string> names;
    // The depth counts the parent's path plus the new names: a parent at depth 3 with "a\b" needs
    // 5 to be within kMaxKeyDepth.
    if (!SplitPath(FromPtr(subKey), names) || parent->path.size() + names.size() > kMaxKeyDepth)
        return ERROR_INVALID_PARAMETER;
    platform::locks::MutexLock guard(Lock());
    Store& store = StoreOf(parent->root);
    Status st;
    Node* node = NodeOf(parent, st);
    if (!node)
        return st;
    bool missing = false;
    for (auto const& n : names) {
        auto it = node->keys.find(Fold(n));
        if (it == node->keys.end()) {
            missing = true;
            break;
        }
        node = &it->second;
    }
    // When every name already exists, nothing is written and the call behaves like RegOpenKeyEx.
    if (!missing) {
        if (store.Machine() && (access & kWriteRights))
            return ERROR_ACCESS_DENIED;
        *result = NewHandle(parent, names, access);
        return ERROR_SUCCESS;
    }
    // Creating needs the user store and KEY_CREATE_SUB_KEY on the parent's handle; the access
    // asked for the new key is not what is checked.
    if (store.Machine() || !(parent->access & KEY_CREATE_SUB_KEY))
        return ERROR_ACCESS_DENIED;
    bool made = false;
    // The lambda walks again from the root that Write passes in, and operator[] inserts missing
    // children. An empty name marks a child just inserted. made ends up describing only the last
    // name: for "a\b", with a present and b new, it is true.
    st = store.Write([&](Node& root, bool& changed) -> Status {
        Node* n = Walk(&root, parent->path);
        if (!n)
            return ERROR_KEY_DELETED;
        for (auto const& name : names) {
            Node& child = n->keys[Fold(name)];
            if (child.name.empty()) {
                child.name = name;
                changed = true;
                made = true;
            } else {
                made = false;
            }
            n = &child;
        }
        return ERROR_SUCCESS;
    });
    if (st != ERROR_SUCCESS)
        return st;
    if (created)
        *created = made;
    *result = NewHandle(parent, names, access);
    return ERROR_SUCCESS;
}

Status RegCloseKey(HKEY key)
{
    if (!ValidHandle(key))
        return ERROR_INVALID_HANDLE;
    // Closing a root succeeds and does nothing; any other handle is freed and must not be used
    // afterwards.
    if (!key->predefined)
        delete key;
    return ERROR_SUCCESS;
}

Status RegSetValueEx(HKEY key, char16_t const* name, uint32_t type, void const* data, uint32_t size)
{
    if (!ValidHandle(key))
        return ERROR_INVALID_HANDLE;
    // Null data is accepted only with size 0, which stores an empty value.
    if (size && !data)
        return ERROR_INVALID_PARAMETER;
    if (size > kMaxStoreFileSize)
        return ERROR_FILE_TOO_LARGE;
    platform::locks::MutexLock guard(Lock());
    Store& store = StoreOf(key->root);
    if (store.Machine() || !(key->access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    Value v;
    v.name = FromPtr(name);
    v.type = type;
    auto const* bytes = static_cast<unsigned char const*>(data);
    v.data.assign(bytes, bytes + size);
    return store.Write([&](Node& root, bool& changed) -> Status {
        Node* n = Walk(&root, key->path);
        if (!n)
            return ERROR_KEY_DELETED;
        Value& slot = n->values[Fold(v.name)];
        // The tree is marked changed only when the spelling, type or bytes differ, so setting an
        // identical value writes nothing. The spelling is compared unfolded, so a name that folds
        // to the same slot but is spelled differently replaces it.
        if (slot.name != v.name || slot.type != v.type || slot.data != v.data) {
            slot = v;
            changed = true;
        }
        return ERROR_SUCCESS;
    });
}

Status RegQueryValueEx(HKEY key, char16_t const* name, uint32_t* type, void* data, uint32_t* size)
{
    platform::locks::MutexLock guard(Lock());
    Status st;
    Node* node = NodeWithAccess(key, KEY_QUERY_VALUE, st);
    if (!node)
        return st;
    auto it = node->values.find(Fold(FromPtr(name)));
    if (it == node->values.end())
        return ERROR_FILE_NOT_FOUND;
    return CopyOut(it->second, type, data, size);
}

Status RegEnumKeyEx(HKEY key, uint32_t index, char16_t* name, uint32_t* nameLength)
{
    platform::locks::MutexLock guard(Lock());
    Status st;
    Node* node = NodeWithAccess(key, KEY_ENUMERATE_SUB_KEYS, st);
    if (!node)
        return st;
    // Indexes follow the container's iteration order; an index past the end gives
    // ERROR_NO_MORE_ITEMS, the signal that ends an enumeration loop. std::advance makes each call
    // linear in index.
    if (index >= node->keys.size())
        return ERROR_NO_MORE_ITEMS;
    auto it = node->keys.begin();
    std::advance(it, index);
    return CopyName(it->second.name, name, nameLength);
}

Status RegEnumValue(HKEY key, uint32_t index, char16_t* name, uint32_t* nameLength, uint32_t* type,
                    void* data, uint32_t* size)
{
    platform::locks::MutexLock guard(Lock());
    Status st;
    Node* node = NodeWithAccess(key, KEY_QUERY_VALUE, st);
    if (!node)
        return st;
    if (index >= node->values.size())
        return ERROR_NO_MORE_ITEMS;
    auto it = node->values.begin();
    std::advance(it, index);
    // The name is copied first, so a name buffer that is too small fails before any value data is
    // touched.
    st = CopyName(it->second.name, name, nameLength);
    if (st != ERROR_SUCCESS)
        return st;
    if (type || data || size) {
        // With only type asked for, the type is returned without a size check; otherwise CopyOut
        // handles both the probe and the copy.
        if (!data && !size) {
            if (type)
                *type = it->second.type;
            return ERROR_SUCCESS;
        }
        return CopyOut(it->second, type, data, size);
    }
    return ERROR_SUCCESS;
}

Status RegDeleteKey(HKEY key, char16_t const* subKey)
{
    if (!ValidHandle(key))
        return ERROR_INVALID_HANDLE;
    std::vector<std::u16string> names;
    // An empty subKey is rejected, so a key cannot delete itself through this call.
    if (!SplitPath(FromPtr(subKey), names) || names.empty())
        return ERROR_INVALID_PARAMETER;
    platform::locks::MutexLock guard(Lock());
    Store& store = StoreOf(key->root);
    {
        Status st;
        Node* node = NodeOf(key, st);
        if (!node)
            return st;
        // Walk is given folded names, matching the folded paths that handles store.
        Node* target = Walk(node, [&] {
            std::vector<std::u16string> f;
            for (auto const& n : names)
                f.push_back(Fold(n));
            return f;
        }());
        if (!target)
            return ERROR_FILE_NOT_FOUND;
        // Only keys without subkeys can be deleted; values do not block deletion. The checks are
        // repeated inside Write because Write walks its own root.
        if (store.Machine() || !target->keys.empty())
            return ERROR_ACCESS_DENIED;
    }
    return store.Write([&](Node& root, bool& changed) -> Status {
        Node* n = Walk(&root, key->path);
        if (!n)
            return ERROR_KEY_DELETED;
        for (size_t i = 0; i + 1 < names.size(); ++i) {
            auto it = n->keys.find(Fold(names[i]));
            if (it == n->keys.end())
                return ERROR_FILE_NOT_FOUND;
            n = &it->second;
        }
        auto it = n->keys.find(Fold(names.back()));
        if (it == n->keys.end())
            return ERROR_FILE_NOT_FOUND;
        if (!it->second.keys.empty())
            return ERROR_ACCESS_DENIED;
        n->keys.erase(it);
        changed = true;
        return ERROR_SUCCESS;
    });
}

Status RegDeleteValue(HKEY key, char16_t const* name)
{
    if (!ValidHandle(key))
        return ERROR_INVALID_HANDLE;
    platform::locks::MutexLock guard(Lock());
    Store& store = StoreOf(key->root);
    if (store.Machine() || !(key->access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    // Folded once outside the lambda rather than on each walk.
    std::u16string folded = Fold(FromPtr(name));
    return store.Write([&](Node& root, bool& changed) -> Status {
        Node* n = Walk(&root, key->path);
        if (!n)
            return ERROR_KEY_DELETED;
        auto it = n->values.find(folded);
        if (it == n->values.end())
            return ERROR_FILE_NOT_FOUND;
        n->values.erase(it);
        changed = true;
        return ERROR_SUCCESS;
    });
}

Status RegQueryMultipleValues(HKEY key, ValueEntry* entries, uint32_t count, void* buffer,
                              uint32_t* totalSize)
{
    if (!ValidHandle(key))
        return ERROR_INVALID_HANDLE;
    if (!totalSize || (count && !entries))
        return ERROR_INVALID_PARAMETER;
    platform::locks::MutexLock guard(Lock());
    Status st;
    Node* node = NodeWithAccess(key, KEY_QUERY_VALUE, st);
    if (!node)
        return st;
    std::vector<Value const*> found;
    uint64_t need = 0;
    // All names are looked up before anything is copied, so one missing name fails the call with
    // the buffer untouched.
    for (uint32_t i = 0; i < count; ++i) {
        auto it = node->values.find(Fold(FromPtr(entries[i].name)));
        if (it == node->values.end())
            return ERROR_FILE_NOT_FOUND;
        found.push_back(&it->second);
        need += it->second.data.size();
    }
    // The total is summed in 64 bits so that it cannot wrap; a total above the 32-bit size field
    // is rejected.
    if (need > 0xFFFFFFFFu)
        return ERROR_INVALID_PARAMETER;
    // A null or short buffer gets the needed size and ERROR_MORE_DATA. Values are packed back to
    // back with entries pointing into the buffer: 4 and 10 bytes go to offsets 0 and 4, and the
    // total is 14.
    if (!buffer || *totalSize < need) {
        *totalSize = static_cast<uint32_t>(need);
        return ERROR_MORE_DATA;
    }
    char* out = static_cast<char*>(buffer);
    for (uint32_t i = 0; i < count; ++i) {
        PutLE(found[i]->data, out);
        entries[i].data = out;
        entries[i].length = static_cast<uint32_t>(found[i]->data.size());
        entries[i].type = found[i]->type;
        out += found[i]->data.size();
    }
    *totalSize = static_cast<uint32_t>(need);
    return ERROR_SUCCESS;
}

Status RegSaveKey(HKEY key, char const* file)
{
    if (!ValidHandle(key))
        return ERROR_INVALID_HANDLE;
    if (!file || !*file)
        return ERROR_INVALID_PARAMETER;
    std::string text;
    {
        platform::locks::MutexLock guard(Lock());
        Status st;
        Node* node = NodeOf(key, st);
        if (!node)
            return st;
        std::u16string top = node->name;
        // A root handle has an empty path and its node has no name of its own, so the root's name
        // is used.
        if (key->path.empty())
            top = key->root == 0 ? u"HKEY_CURRENT_USER" : u"HKEY_LOCAL_MACHINE";
        if (!SerialiseKey(*node, top, kMaxStoreFileSize, text))
            return ERROR_FILE_TOO_LARGE;
    }
    // The file is written after the lock is released, so the disk write does not hold up other
    // calls.
    return WriteNewFile(file, text);
}

std::string StatusText(Status code)
{
    switch (code) {
    case ERROR_SUCCESS:
        return "The operation succeeded.";
    case ERROR_FILE_NOT_FOUND:
        return "The key or value does not exist.";
    case ERROR_ACCESS_DENIED:
        return "Access is denied.";
    case ERROR_INVALID_HANDLE:
        return "The key handle is not valid.";
    case ERROR_INVALID_PARAMETER:
        return "A parameter is not valid.";
    case ERROR_FILE_TOO_LARGE:
        // Shifting by 20 turns bytes into whole MiB, rounding down.
        return "The settings store file is or would be larger than " +
            std::to_string(kMaxStoreFileSize >> 20) + " MiB.";
    case ERROR_ALREADY_EXISTS:
        return "The file already exists.";
    case ERROR_MORE_DATA:
        return "More data is available.";
    case ERROR_NO_MORE_ITEMS:
        return "No more items are available.";
    case ERROR_BADDB:
        return "The settings store file is damaged.";
    case ERROR_CANTWRITE:
        return "The settings store could not be written.";
    case ERROR_KEY_DELETED:
        return "The key has been deleted.";
    case ERROR_DISK_FULL:
        return "The disk is full.";
    default:
        // A code whose top four bits equal kSystemError carries an errno in the rest, and strerror
        // describes it.
        if ((code & 0xF0000000) == kSystemError)
            return std::strerror(static_cast<int>(code & ~kSystemError));
        return "Unknown settings store error " + std::to_string(code) + ".";
    }
}

void SetUserRootFolder(std::string const& folder)
{
    platform::locks::MutexLock guard(Lock());
    // The folder is changed under the lock that every tree access holds.
    StoreOf(0).SetFolder(folder);
}

void SetMachineRootFolder(std::string const& folder)
{
    platform::locks::MutexLock guard(Lock());
    StoreOf(1).SetFolder(folder);
}

std::string UserRootFolder()
{
    platform::locks::MutexLock guard(Lock());
    return StoreOf(0).Folder();
}

std::vector<SetAsideFile> TakeSetAsideFiles()
{
    platform::locks::MutexLock guard(Lock());
    // Only the user store's set-aside files are returned.
    return StoreOf(0).TakeSetAside();
}

std::string MachineRootFolder()
{
    platform::locks::MutexLock guard(Lock());
    return StoreOf(1).Folder();
}

} // namespace platform::registry
