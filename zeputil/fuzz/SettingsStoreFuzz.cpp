// Feeds arbitrary bytes to the settings store as its file: a damaged file is refused and left
// as it was; a file that loads is written back in a form that loads to the same text again.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/Registry.h"
#include "testsupport/TempFolder.h"

namespace {

std::string const& Folder()
{
    static testsupport::TempFolder const folder("settings_fuzz");
    return folder.Root();
}

std::string Path() { return Folder() + "/" + qreg::kStoreFileName; }

std::string Read() { return testsupport::ReadFile(Path()); }

// Forces the store to be written: a value set and then set back.
bool Rewrite()
{
    char16_t const one[] = u"1";
    char16_t const two[] = u"2";
    return qreg::RegSetValueEx(qreg::HKEY_CURRENT_USER, u"fuzz marker", qreg::REG_SZ, one, 4) ==
        qreg::ERROR_SUCCESS &&
        qreg::RegSetValueEx(qreg::HKEY_CURRENT_USER, u"fuzz marker", qreg::REG_SZ, two, 4) ==
        qreg::ERROR_SUCCESS;
}

// Visits every key and value below key, to a bounded depth.
void Walk(qreg::HKEY key, int depth)
{
    char16_t name[600];
    for (uint32_t i = 0;; ++i) {
        uint32_t len = 600, type = 0, size = 0;
        if (qreg::RegEnumValue(key, i, name, &len, &type, nullptr, &size) != qreg::ERROR_SUCCESS)
            break;
        std::string data(size, '\0');
        if (qreg::RegQueryValueEx(key, name, &type, data.empty() ? nullptr : &data[0], &size) !=
            qreg::ERROR_SUCCESS)
            std::abort();
    }
    if (depth > 8)
        return;
    for (uint32_t i = 0;; ++i) {
        uint32_t len = 600;
        if (qreg::RegEnumKeyEx(key, i, name, &len) != qreg::ERROR_SUCCESS)
            break;
        qreg::HKEY child = nullptr;
        if (qreg::RegOpenKeyEx(key, name, qreg::KEY_READ, &child) != qreg::ERROR_SUCCESS)
            std::abort();
        Walk(child, depth + 1);
        qreg::RegCloseKey(child);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string input(reinterpret_cast<char const*>(data), size);
    std::ofstream(Path(), std::ios::binary | std::ios::trunc) << input;
    qreg::SetUserRootFolder(Folder());
    qreg::HKEY key = nullptr;
    qreg::Status st = qreg::RegOpenKeyEx(qreg::HKEY_CURRENT_USER, nullptr, qreg::KEY_READ, &key);
    if (st == qreg::ERROR_BADDB) {
        if (Rewrite() || Read() != input)
            std::abort(); // refused, and nothing was lost
        return 0;
    }
    if (st != qreg::ERROR_SUCCESS)
        std::abort();
    Walk(key, 0);
    qreg::RegCloseKey(key);
    if (!Rewrite())
        std::abort();
    std::string first = Read();
    qreg::SetUserRootFolder(Folder());
    if (!Rewrite() || Read() != first)
        std::abort();
    return 0;
}
