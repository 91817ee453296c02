// One subtree of the settings registry.
#include "zeputil/RegistrySubtree.h"

#include "RegistryText.h"

#include <unistd.h>
#include <vector>

namespace ZEP {

namespace {

// Converts the opaque key handles the class stores to the registry library's key type.
reg::HKEY H(void* key) { return static_cast<reg::HKEY>(key); }

} // namespace

void* RealRegistryTree::CurrentUserRoot() { return reg::HKEY_CURRENT_USER; }
void* RealRegistryTree::LocalMachineRoot() { return reg::HKEY_LOCAL_MACHINE; }

// One piece per key name in the path text; no key is opened until CheckExists or EnsureExists
// runs.
RealRegistryTree::RealRegistryTree(void* rootKey, String rootName, String pathText)
    : root(rootKey)
    , rootName(rootName)
{
    path.SetCapacityIncrease(80);
    VArray<String> names = detail::SplitKeyPath(pathText);
    for (size_t i = 0; i < names.Size(); ++i) {
        Piece piece;
        piece.name = names[i];
        path.Add(piece);
    }
}

RealRegistryTree::~RealRegistryTree()
{
    // Only opened pieces are closed, deepest first.
    for (size_t i = path.Size(); i-- > 0;)
        if (path[i].open)
            reg::RegCloseKey(H(path[i].key));
}

// The key that reads, writes, enumerations and deletes act on: the deepest piece, or the root when
// the path is empty.
void* RealRegistryTree::SubtreeKey() const { return path.Size() ? path[path.Size() - 1].key : root; }

ErrorInfo* RealRegistryTree::OpenPieces(bool readOnly, bool create)
{
    uint32_t access = readOnly ? reg::KEY_READ : reg::KEY_ALL_ACCESS;
    // names grows to the full path of the piece being opened, root name first, and appears only in
    // error texts.
    String names = rootName;
    for (size_t i = 0; i < path.Size(); ++i) {
        names += String(u"\\") + path[i].name;
        // Pieces opened by an earlier call are kept. A failure returns early and leaves later
        // pieces closed, so a repeat call resumes at the first unopened piece.
        if (path[i].open)
            continue;
        reg::HKEY key = nullptr;
        reg::Status st;
        if (create) {
            st = reg::RegCreateKeyEx(H(ParentKey(i)), path[i].name.c_str(), access, &key);
            // A key to be made below a piece opened for reading: that piece is opened again for writing.
            if (st == reg::ERROR_ACCESS_DENIED && i > 0 && !path[i - 1].writable && ReopenForWriting(i - 1))
                st = reg::RegCreateKeyEx(H(ParentKey(i)), path[i].name.c_str(), access, &key);
            if (st != reg::ERROR_SUCCESS)
                return MakeError(String(u"Couldn't open ") + names + u": ");
        } else {
            st = reg::RegOpenKeyEx(H(ParentKey(i)), path[i].name.c_str(), access, &key);
            if (st != reg::ERROR_SUCCESS)
                return MakeError(String(u"Couldn't open ") + names + u"; " + detail::RegistryErrorText(st));
        }
        path[i].key = key;
        path[i].open = true;
        // writable records the access used, so ReopenForWriting is tried only for a parent that
        // was opened for reading.
        path[i].writable = !readOnly;
    }
    return nullptr;
}

// The first piece's parent is the root key.
void* RealRegistryTree::ParentKey(size_t index) const { return index ? path[index - 1].key : root; }

bool RealRegistryTree::ReopenForWriting(size_t index)
{
    reg::HKEY key = nullptr;
    // The new handle is opened before the old one is closed, so a failure leaves the piece as it
    // was.
    if (reg::RegOpenKeyEx(H(ParentKey(index)), path[index].name.c_str(), reg::KEY_ALL_ACCESS, &key) !=
        reg::ERROR_SUCCESS)
        return false;
    reg::RegCloseKey(H(path[index].key));
    path[index].key = key;
    path[index].writable = true;
    return true;
}

ErrorInfo* RealRegistryTree::CheckExists(bool readOnly) { return OpenPieces(readOnly, false); }

ErrorInfo* RealRegistryTree::EnsureExists(bool readOnly) { return OpenPieces(readOnly, true); }

String RealRegistryTree::GetData(String name)
{
    // Empty text when the path is empty or its deepest piece has not been opened.
    if (path.Size() == 0 || !path[path.Size() - 1].open)
        return String();
    return detail::ReadRegistryText(H(SubtreeKey()), name);
}

String RealRegistryTree::GetStringNoDefault(String section, String entry)
{
    reg::HKEY key = nullptr;
    // The section key is created below the subtree if it is missing; when that fails, the result
    // is empty text.
    if (reg::RegCreateKeyEx(H(SubtreeKey()), section.c_str(), reg::KEY_ALL_ACCESS, &key) !=
        reg::ERROR_SUCCESS)
        return String();
    String text = detail::ReadRegistryText(key, entry);
    reg::RegCloseKey(key);
    return text;
}

ErrorInfo* RealRegistryTree::ReadMultipleValues(String subkey, VArray<String> names, VArray<String>& values)
{
    reg::HKEY key = nullptr;
    if (reg::RegCreateKeyEx(H(SubtreeKey()), subkey.c_str(), reg::KEY_ALL_ACCESS, &key) !=
        reg::ERROR_SUCCESS) {
        String text = String(u"Couldn't open reg key: ") + rootName;
        for (size_t i = 0; i < path.Size(); ++i)
            text += String(u"\\") + path[i].name;
        return MakeError(text + u"\\" + subkey);
    }
    std::vector<reg::ValueEntry> entries(names.Size());
    for (size_t i = 0; i < names.Size(); ++i)
        entries[i] = {names[i].c_str(), 0, nullptr, 0};
    // The error is built in advance for both query failures and deleted on success.
    ErrorInfo* problem =
        MakeError(String(u"Problem reading multiple values from registry for key ") + subkey);
    uint32_t total = 0;
    uint32_t count = static_cast<uint32_t>(entries.size());
    // The first call passes no buffer and only learns the total size; any result other than
    // ERROR_MORE_DATA counts as failure.
    if (reg::RegQueryMultipleValues(key, entries.data(), count, nullptr, &total) != reg::ERROR_MORE_DATA) {
        reg::RegCloseKey(key);
        return problem;
    }
    // At least one byte, so data() is a usable pointer even when the total is zero.
    std::vector<char> buffer(total ? total : 1);
    if (reg::RegQueryMultipleValues(key, entries.data(), count, buffer.data(), &total) !=
        reg::ERROR_SUCCESS) {
        reg::RegCloseKey(key);
        return problem;
    }
    delete problem;
    // Values are appended in the same order as names.
    for (auto const& e : entries)
        values.Add(detail::TextUpToNul(reinterpret_cast<unsigned char const*>(e.data), e.length));
    reg::RegCloseKey(key);
    return nullptr;
}

ErrorInfo* RealRegistryTree::WriteProfileStr(String name, String data)
{
    reg::Status st = reg::RegSetValueEx(H(SubtreeKey()), name.c_str(), reg::REG_SZ, data.c_str(),
                                        static_cast<uint32_t>((data.Len() + 1) * sizeof(char16_t)));
    if (st != reg::ERROR_SUCCESS)
        return MakeError(String(u"Couldn't open reg key: ") + name + u": ");
    return nullptr;
}

ErrorInfo* RealRegistryTree::WriteProfileDWORD(String name, unsigned long value)
{
    uint32_t v = static_cast<uint32_t>(value);
    // The value is stored little-endian: 0x01020304 becomes the bytes 04 03 02 01.
    unsigned char bytes[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    reg::Status st = reg::RegSetValueEx(H(SubtreeKey()), name.c_str(), reg::REG_DWORD, bytes, 4);
    if (st != reg::ERROR_SUCCESS)
        return MakeError(String(u"Couldn't open reg key: ") + name + u": ");
    return nullptr;
}

namespace {

// Calls next with index 0, 1, 2 and so on. ERROR_NO_MORE_ITEMS ends the loop with success; any
// other failure ends it with an error, keeping the names gathered so far.
template <class Enum> [[nodiscard]] ErrorInfo* Enumerate(VArray<String>& names, Enum next)
{
    char16_t buffer[500];
    for (uint32_t index = 0;; ++index) {
        // Reset on each pass because the call overwrites it with the returned name length.
        uint32_t size = 500;
        reg::Status st = next(index, buffer, &size);
        if (st == reg::ERROR_NO_MORE_ITEMS)
            return nullptr;
        if (st != reg::ERROR_SUCCESS)
            return MakeError(u"No more items");
        names.Add(String(std::u16string(buffer, size).c_str()));
    }
}

} // namespace

ErrorInfo* RealRegistryTree::EnumSubKeys(VArray<String>& names)
{
    reg::HKEY key = H(SubtreeKey());
    return Enumerate(names,
                     [key](uint32_t i, char16_t* b, uint32_t* n) { return reg::RegEnumKeyEx(key, i, b, n); });
}

ErrorInfo* RealRegistryTree::EnumValueNames(VArray<String>& names)
{
    // With an empty path no value names are listed, while EnumSubKeys still lists the root's
    // subkeys.
    if (path.Size() == 0)
        return nullptr;
    reg::HKEY key = H(SubtreeKey());
    return Enumerate(names,
                     [key](uint32_t i, char16_t* b, uint32_t* n) { return reg::RegEnumValue(key, i, b, n); });
}

ErrorInfo* RealRegistryTree::DeleteSubKey(String name)
{
    if (reg::RegDeleteKey(H(SubtreeKey()), name.c_str()) != reg::ERROR_SUCCESS)
        return MakeError(String(u"Couldn't delete key ") + name + u": ");
    return nullptr;
}

ErrorInfo* RealRegistryTree::DeleteValue(String name)
{
    if (reg::RegDeleteValue(H(SubtreeKey()), name.c_str()) != reg::ERROR_SUCCESS)
        return MakeError(u"Did not succeed");
    return nullptr;
}

ErrorInfo* RealRegistryTree::Export(String file)
{
    std::string path8 = ToStdUTF8(file);
    ::unlink(path8.c_str());
    reg::Status st = reg::RegSaveKey(H(SubtreeKey()), path8.c_str());
    if (st != reg::ERROR_SUCCESS)
        return MakeError(String(u"Couldn't save to regfile ") + file + u"; " + detail::RegistryErrorText(st));
    return nullptr;
}

// Does nothing and always reports success.
ErrorInfo* RealRegistryTree::Import(String) { return nullptr; }

} // namespace ZEP
