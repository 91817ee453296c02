// Feeds arbitrary bytes to the settings store as its file: a damaged file is set aside whole and
// a store of what it holds whole is written in its place; a file that loads is written back in a form that
// loads to the same text again, or, when that form would pass the size limit, is refused and left as it was.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/registry/Registry.h"
#include "testsupport/TempFolder.h"

namespace reg = platform::registry;

namespace {

std::string const& Folder()
{
    static testsupport::TempFolder const folder("settings_fuzz");
    return folder.Root();
}

std::string Path() { return Folder() + "/" + reg::kStoreFileName; }

std::string Read() { return testsupport::ReadFile(Path()); }

// Forces the store to be written: a value set and then set back.
reg::Status Rewrite()
{
    char16_t const one[] = u"1";
    char16_t const two[] = u"2";
    reg::Status st = reg::RegSetValueEx(reg::HKEY_CURRENT_USER, u"fuzz marker", reg::REG_SZ, one, 4);
    return st != reg::ERROR_SUCCESS
        ? st
        : reg::RegSetValueEx(reg::HKEY_CURRENT_USER, u"fuzz marker", reg::REG_SZ, two, 4);
}

// Visits every key and value below key, to a bounded depth.
void Walk(reg::HKEY key, int depth)
{
    char16_t name[600];
    for (uint32_t i = 0;; ++i) {
        uint32_t len = 600, type = 0, size = 0;
        if (reg::RegEnumValue(key, i, name, &len, &type, nullptr, &size) != reg::ERROR_SUCCESS)
            break;
        std::string data(size, '\0');
        if (reg::RegQueryValueEx(key, name, &type, data.empty() ? nullptr : &data[0], &size) !=
            reg::ERROR_SUCCESS)
            std::abort();
    }
    if (depth > 8)
        return;
    for (uint32_t i = 0;; ++i) {
        uint32_t len = 600;
        if (reg::RegEnumKeyEx(key, i, name, &len) != reg::ERROR_SUCCESS)
            break;
        reg::HKEY child = nullptr;
        if (reg::RegOpenKeyEx(key, name, reg::KEY_READ, &child) != reg::ERROR_SUCCESS)
            std::abort();
        Walk(child, depth + 1);
        reg::RegCloseKey(child);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string input(reinterpret_cast<char const*>(data), size);
    ::unlink((Path() + ".damaged").c_str());
    testsupport::WriteFile(Path(), input);
    reg::SetUserRootFolder(Folder());
    reg::HKEY key = nullptr;
    reg::Status st = reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, nullptr, reg::KEY_READ, &key);
    if (st != reg::ERROR_SUCCESS)
        std::abort();
    std::vector<reg::SetAsideFile> const setAside = reg::TakeSetAsideFiles();
    if (!setAside.empty()) {
        // Kept whole, and a store that loads in its place.
        if (setAside.size() != 1 || testsupport::ReadFile(Path() + ".damaged") != input)
            std::abort();
        Walk(key, 0);
        reg::RegCloseKey(key);
        reg::SetUserRootFolder(Folder());
        if (Rewrite() != reg::ERROR_SUCCESS || !reg::TakeSetAsideFiles().empty())
            std::abort();
        return 0;
    }
    Walk(key, 0);
    reg::RegCloseKey(key);
    st = Rewrite();
    if (st == reg::ERROR_FILE_TOO_LARGE) {
        if (Read() != input)
            std::abort();
        return 0;
    }
    if (st != reg::ERROR_SUCCESS)
        std::abort();
    std::string first = Read();
    reg::SetUserRootFolder(Folder());
    if (Rewrite() != reg::ERROR_SUCCESS || Read() != first)
        std::abort();
    return 0;
}
