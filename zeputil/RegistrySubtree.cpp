// One subtree of the settings registry.
#include "zeputil/RegistrySubtree.h"

#include "RegistryText.h"

#include <unistd.h>
#include <vector>

namespace ZEP {

namespace {

qreg::HKEY H(void* key) { return static_cast<qreg::HKEY>(key); }

} // namespace

void* RealRegistryTree::CurrentUserRoot() { return qreg::HKEY_CURRENT_USER; }
void* RealRegistryTree::LocalMachineRoot() { return qreg::HKEY_LOCAL_MACHINE; }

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
    for (size_t i = path.Size(); i-- > 0;)
        if (path[i].open)
            qreg::RegCloseKey(H(path[i].key));
}

void* RealRegistryTree::SubtreeKey() const { return path.Size() ? path[path.Size() - 1].key : root; }

ErrorInfo* RealRegistryTree::OpenPieces(bool readOnly, bool create)
{
    uint32_t access = readOnly ? qreg::KEY_READ : qreg::KEY_ALL_ACCESS;
    String names = rootName;
    void* parent = root;
    for (size_t i = 0; i < path.Size(); ++i) {
        names += String(u"\\") + path[i].name;
        if (!path[i].open) {
            qreg::HKEY key = nullptr;
            qreg::Status st = create ? qreg::RegCreateKeyEx(H(parent), path[i].name.c_str(), access, &key)
                                     : qreg::RegOpenKeyEx(H(parent), path[i].name.c_str(), access, &key);
            if (st != qreg::ERROR_SUCCESS) {
                if (create)
                    return MakeError(String(u"Couldn't open ") + names + u": ");
                return MakeError(String(u"Couldn't open ") + names + u"; " + detail::RegistryErrorText(st));
            }
            path[i].key = key;
            path[i].open = true;
        }
        parent = path[i].key;
    }
    return nullptr;
}

ErrorInfo* RealRegistryTree::CheckExists(bool readOnly) { return OpenPieces(readOnly, false); }

ErrorInfo* RealRegistryTree::EnsureExists(bool readOnly) { return OpenPieces(readOnly, true); }

String RealRegistryTree::GetData(String name)
{
    if (path.Size() == 0 || !path[path.Size() - 1].open)
        return String();
    return detail::ReadRegistryText(H(SubtreeKey()), name);
}

String RealRegistryTree::GetStringNoDefault(String section, String entry)
{
    qreg::HKEY key = nullptr;
    if (qreg::RegCreateKeyEx(H(SubtreeKey()), section.c_str(), qreg::KEY_ALL_ACCESS, &key) !=
        qreg::ERROR_SUCCESS)
        return String();
    String text = detail::ReadRegistryText(key, entry);
    qreg::RegCloseKey(key);
    return text;
}

ErrorInfo* RealRegistryTree::ReadMultipleValues(String subkey, VArray<String> names, VArray<String>& values)
{
    qreg::HKEY key = nullptr;
    if (qreg::RegCreateKeyEx(H(SubtreeKey()), subkey.c_str(), qreg::KEY_ALL_ACCESS, &key) !=
        qreg::ERROR_SUCCESS) {
        String text = String(u"Couldn't open reg key: ") + rootName;
        for (size_t i = 0; i < path.Size(); ++i)
            text += String(u"\\") + path[i].name;
        return MakeError(text + u"\\" + subkey);
    }
    std::vector<qreg::ValueEntry> entries(names.Size());
    for (size_t i = 0; i < names.Size(); ++i)
        entries[i] = {names[i].c_str(), 0, nullptr, 0};
    ErrorInfo* problem =
        MakeError(String(u"Problem reading multiple values from registry for key ") + subkey);
    uint32_t total = 0;
    uint32_t count = static_cast<uint32_t>(entries.size());
    if (qreg::RegQueryMultipleValues(key, entries.data(), count, nullptr, &total) != qreg::ERROR_MORE_DATA) {
        qreg::RegCloseKey(key);
        return problem;
    }
    std::vector<char> buffer(total ? total : 1);
    if (qreg::RegQueryMultipleValues(key, entries.data(), count, buffer.data(), &total) !=
        qreg::ERROR_SUCCESS) {
        qreg::RegCloseKey(key);
        return problem;
    }
    delete problem;
    for (auto const& e : entries) {
        std::u16string text;
        for (uint32_t i = 0; i + 1 < e.length; i += 2) {
            char16_t c = static_cast<char16_t>(static_cast<unsigned char>(e.data[i]) |
                                               (static_cast<unsigned char>(e.data[i + 1]) << 8));
            if (c == 0)
                break;
            text += c;
        }
        values.Add(String(text.c_str()));
    }
    qreg::RegCloseKey(key);
    return nullptr;
}

ErrorInfo* RealRegistryTree::WriteProfileStr(String name, String data)
{
    qreg::Status st = qreg::RegSetValueEx(H(SubtreeKey()), name.c_str(), qreg::REG_SZ, data.c_str(),
                                          static_cast<uint32_t>((data.Len() + 1) * sizeof(char16_t)));
    if (st != qreg::ERROR_SUCCESS)
        return MakeError(String(u"Couldn't open reg key: ") + name + u": ");
    return nullptr;
}

ErrorInfo* RealRegistryTree::WriteProfileDWORD(String name, unsigned long value)
{
    uint32_t v = static_cast<uint32_t>(value);
    unsigned char bytes[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    qreg::Status st = qreg::RegSetValueEx(H(SubtreeKey()), name.c_str(), qreg::REG_DWORD, bytes, 4);
    if (st != qreg::ERROR_SUCCESS)
        return MakeError(String(u"Couldn't open reg key: ") + name + u": ");
    return nullptr;
}

namespace {

template <class Enum> ErrorInfo* Enumerate(VArray<String>& names, Enum next)
{
    char16_t buffer[500];
    for (uint32_t index = 0;; ++index) {
        uint32_t size = 500;
        qreg::Status st = next(index, buffer, &size);
        if (st == qreg::ERROR_NO_MORE_ITEMS)
            return nullptr;
        if (st != qreg::ERROR_SUCCESS)
            return MakeError(u"No more items");
        names.Add(String(std::u16string(buffer, size).c_str()));
    }
}

} // namespace

ErrorInfo* RealRegistryTree::EnumSubKeys(VArray<String>& names)
{
    qreg::HKEY key = H(SubtreeKey());
    return Enumerate(
        names, [key](uint32_t i, char16_t* b, uint32_t* n) { return qreg::RegEnumKeyEx(key, i, b, n); });
}

ErrorInfo* RealRegistryTree::EnumValueNames(VArray<String>& names)
{
    if (path.Size() == 0)
        return nullptr;
    qreg::HKEY key = H(SubtreeKey());
    return Enumerate(
        names, [key](uint32_t i, char16_t* b, uint32_t* n) { return qreg::RegEnumValue(key, i, b, n); });
}

ErrorInfo* RealRegistryTree::DeleteSubKey(String name)
{
    if (qreg::RegDeleteKey(H(SubtreeKey()), name.c_str()) != qreg::ERROR_SUCCESS)
        return MakeError(String(u"Couldn't delete key ") + name + u": ");
    return nullptr;
}

ErrorInfo* RealRegistryTree::DeleteValue(String name)
{
    if (qreg::RegDeleteValue(H(SubtreeKey()), name.c_str()) != qreg::ERROR_SUCCESS)
        return MakeError(u"Did not succeed");
    return nullptr;
}

ErrorInfo* RealRegistryTree::Export(String file)
{
    std::string path8 = ToStdUTF8(file);
    ::unlink(path8.c_str());
    qreg::Status st = qreg::RegSaveKey(H(SubtreeKey()), path8.c_str());
    if (st != qreg::ERROR_SUCCESS)
        return MakeError(String(u"Couldn't save to regfile ") + file + u"; " + detail::RegistryErrorText(st));
    return nullptr;
}

ErrorInfo* RealRegistryTree::Import(String) { return nullptr; }

} // namespace ZEP
