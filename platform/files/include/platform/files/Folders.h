// Folders and folder searches over POSIX. Paths are UTF-8. Nothing here changes the working
// directory except ChangeDirectory and the retry in RemoveDirectory.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files/FileIo.h"

namespace platform::files {

bool IsDirectory(const std::string& path);
Status MakeDirectory(const std::string& path);
// On a busy folder, steps to the parent folder and tries once more.
Status RemoveDirectory(const std::string& path);
Status ChangeDirectory(const std::string& path);
Status CurrentDirectory(std::string& path);
Status DeleteFile(const std::string& path);
// Gives the owner write permission (clears the read-only state).
Status MakeWriteable(const std::string& path);

// Wildcard match of a file name: '*' any run, '?' one character, letters A-Z match
// either case, "*.*" matches every name and a trailing ".*" also matches no extension.
bool WildcardMatch(const std::string& pattern, const std::string& name);

struct FoundEntry {
    std::string name;
    bool folder = false; // a symbolic link is not a folder
    uint64_t size = 0;
    int64_t lastWrite = 0; // seconds since the epoch
};

// A running search of one folder for the names matching a pattern, "folder/pattern".
class Search {
public:
    Search() = default;
    ~Search();
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

    // The first match; kFileNotFound when nothing matches, kPathNotFound when the folder is missing.
    Status First(const std::string& searchText, FoundEntry& entry);
    // The next match; kNoMoreFiles at the end.
    Status Next(FoundEntry& entry);
    void Close();
    bool IsOpen() const { return dir_ != nullptr; }

private:
    void* dir_ = nullptr;
    std::string pattern_;
};

} // namespace platform::files
