// A small hierarchical settings store with the calls and result codes of a registry.
//
// Two roots: HKEY_CURRENT_USER, the user's writable tree, kept in
// $XDG_CONFIG_HOME/Quillora (default ~/.config/Quillora), and HKEY_LOCAL_MACHINE, a
// read-only tree kept in /etc/xdg/Quillora. Both folders can be moved (for tests) with
// SetUserRootFolder and SetMachineRootFolder, or with the environment variables
// QUILLORA_REGISTRY_USER_DIR and QUILLORA_REGISTRY_MACHINE_DIR.
//
// Key and value names are case-insensitive and case-preserving (A-Z only); sub-keys and
// values enumerate in case-insensitive order. Values keep their type and bytes. Every change
// is written at once, atomically, to a file of mode 0600; a lock file serialises writers of
// several processes, and reads are served from memory until another writer changes the file.
// All calls are safe from several threads. One process holds one copy in memory; processes
// agree through the files.
//
// The store uses only regular files and opens none through a symbolic link; it writes only in a
// folder of the user's that is closed to others (it makes it with mode 0700) and removes the
// temporary files a killed writer left. A store file that may not be read gives
// ERROR_ACCESS_DENIED; one that is damaged, cut short or not a regular file gives ERROR_BADDB,
// and one over the size limit ERROR_FILE_TOO_LARGE. Such a file of the user root is set aside:
// renamed to "<file>.damaged" (or ".damaged-2", ...), and the keys and values it holds whole
// before the damage become the new store; TakeSetAsideFiles tells the program. A file that cannot
// be set aside, and one of the machine root, is left as it is with the error above; a line on
// standard error says what is wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::registry {

using Status = long;

// Result codes (the numbers callers test and print).
constexpr Status ERROR_SUCCESS = 0;
constexpr Status ERROR_FILE_NOT_FOUND = 2;
constexpr Status ERROR_ACCESS_DENIED = 5;
constexpr Status ERROR_INVALID_HANDLE = 6;
constexpr Status ERROR_INVALID_PARAMETER = 87;
constexpr Status ERROR_FILE_TOO_LARGE = 223;
constexpr Status ERROR_ALREADY_EXISTS = 183;
constexpr Status ERROR_MORE_DATA = 234;
constexpr Status ERROR_NO_MORE_ITEMS = 259;
constexpr Status ERROR_BADDB = 1009;
constexpr Status ERROR_CANTWRITE = 1013;
constexpr Status ERROR_KEY_DELETED = 1018;
constexpr Status ERROR_DISK_FULL = 112;
// A write the system refused for another cause: kSystemError | its errno value (EROFS, EIO, ...).
constexpr Status kSystemError = 0x20000000;

// Limits: a key lies at most kMaxKeyDepth levels below its root and its name has at most
// kMaxKeyNameLength units; the store file holds at most kMaxStoreFileSize bytes. A call that
// would pass one of them is refused (ERROR_INVALID_PARAMETER, ERROR_FILE_TOO_LARGE), and so is a
// store file that does (ERROR_BADDB, ERROR_FILE_TOO_LARGE).
constexpr size_t kMaxKeyDepth = 512;
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxStoreFileSize = 16 * 1024 * 1024;

// Value types.
constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
constexpr uint32_t REG_MULTI_SZ = 7;
constexpr uint32_t REG_QWORD = 11;

// Access rights.
constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr uint32_t KEY_SET_VALUE = 0x0002;
constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr uint32_t KEY_NOTIFY = 0x0010;
constexpr uint32_t KEY_CREATE_LINK = 0x0020;
constexpr uint32_t DELETE_ACCESS = 0x00010000;
constexpr uint32_t KEY_READ = 0x20019;
constexpr uint32_t KEY_WRITE = 0x20006;
constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

struct KeyHandle;
using HKEY = KeyHandle*;

// The two predefined roots; they need no opening and closing them does nothing.
extern HKEY const HKEY_CURRENT_USER;
extern HKEY const HKEY_LOCAL_MACHINE;

// Opens the existing key subKey ("a\b\c", relative to parent; empty or null: parent itself).
// ERROR_FILE_NOT_FOUND when a piece is missing; ERROR_ACCESS_DENIED when write access is asked
// for below HKEY_LOCAL_MACHINE. The access asked for is not bounded by parent's.
Status RegOpenKeyEx(HKEY parent, char16_t const* subKey, uint32_t access, HKEY* result);

// Opens subKey, creating every missing piece. created (optional) tells whether the last piece
// was made. Below HKEY_LOCAL_MACHINE only existing keys open, and only for reading.
Status RegCreateKeyEx(HKEY parent, char16_t const* subKey, uint32_t access, HKEY* result,
                      bool* created = nullptr);

Status RegCloseKey(HKEY key);

// Stores size bytes of data under the value name (empty or null: the key's default value).
Status RegSetValueEx(HKEY key, char16_t const* name, uint32_t type, void const* data, uint32_t size);

// Reads a value. data null: only *size and *type are set. *size too small: ERROR_MORE_DATA
// and *size becomes the size needed. type and size may be null when not wanted (size may be
// null only when data is null).
Status RegQueryValueEx(HKEY key, char16_t const* name, uint32_t* type, void* data, uint32_t* size);

// The name of the sub-key at index (case-insensitive order). *nameLength: in, the buffer size
// in characters with room for the NUL; out, the characters written without it.
// ERROR_NO_MORE_ITEMS past the end; ERROR_MORE_DATA when the buffer is too small.
Status RegEnumKeyEx(HKEY key, uint32_t index, char16_t* name, uint32_t* nameLength);

// The name (and optionally type and data, as RegQueryValueEx) of the value at index.
Status RegEnumValue(HKEY key, uint32_t index, char16_t* name, uint32_t* nameLength, uint32_t* type = nullptr,
                    void* data = nullptr, uint32_t* size = nullptr);

// Deletes the sub-key subKey of key; a key that has sub-keys of its own is not deleted
// (ERROR_ACCESS_DENIED).
Status RegDeleteKey(HKEY key, char16_t const* subKey);

Status RegDeleteValue(HKEY key, char16_t const* name);

// One entry of RegQueryMultipleValues.
struct ValueEntry {
    char16_t const* name; // in
    uint32_t length; // out: bytes of data
    char const* data; // out: points into the caller's buffer
    uint32_t type; // out
};

// Reads several values into one buffer. buffer null or *totalSize too small:
// ERROR_MORE_DATA with *totalSize set to the bytes needed. A missing value: ERROR_FILE_NOT_FOUND.
Status RegQueryMultipleValues(HKEY key, ValueEntry* entries, uint32_t count, void* buffer,
                              uint32_t* totalSize);

// Writes the key with all its sub-keys and values to file (a UTF-8 path) in the store's own
// text format, mode 0600. ERROR_ALREADY_EXISTS when the file exists.
Status RegSaveKey(HKEY key, char const* file);

// A store file that could not be used and was set aside: its path, the path it is kept under
// and what was wrong with it.
struct SetAsideFile {
    std::string file;
    std::string keptAs;
    std::string problem;
};

// The files of the user root set aside by this process since the last call, oldest first.
std::vector<SetAsideFile> TakeSetAsideFiles();

// Plain text for a result code, e.g. "The key or value does not exist."
std::string StatusText(Status code);

// Where the roots live. An empty folder returns to the default. Handles opened before a change
// must not be used afterwards.
void SetUserRootFolder(std::string const& folder);
void SetMachineRootFolder(std::string const& folder);
std::string UserRootFolder();
std::string MachineRootFolder();

// The name of the store file in a root folder.
constexpr char const* kStoreFileName = "registry.txt";

} // namespace platform::registry
