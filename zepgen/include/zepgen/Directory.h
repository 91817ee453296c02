// Folders: sorted listings of files or sub-folders matching a wildcard filter, deleting
// files, testing, creating, entering and removing folders, and deleting a whole tree.
#pragma once

#include <cstdint>

#include "zepgen/Containers.h"
#include "zepgen/ErrorInfo.h"
#include "zepgen/Files.h"
#include "zepgen/String.h"

namespace ZEP {

// A 64-bit unsigned value with its two 32-bit halves.
union ULARGE_INTEGER {
    struct {
        uint32_t LowPart;
        uint32_t HighPart;
    };
    struct {
        uint32_t LowPart;
        uint32_t HighPart;
    } u;
    uint64_t QuadPart;
};

struct DirectoryFileTime {
    int day = 0;
    int month = 0; // 1-12
    int year = 0; // in full
    int hour = 0;
    int minute = 0;

    bool operator==(DirectoryFileTime const& other) const;
    // Later, comparing year, month, day, hour, minute.
    bool operator>(DirectoryFileTime const& other) const;
};

// One entry of a listing: the name without its folder, the last-write time in local time
// and the size in bytes.
struct DirectoryFileInfo {
    String name;
    DirectoryFileTime time;
    ULARGE_INTEGER size{};

    bool operator==(DirectoryFileInfo const& other) const { return name == other.name; }
    bool operator<(DirectoryFileInfo const& other) const { return name < other.name; }
    bool operator==(String const& other) const { return name == other; }
    bool operator<(String const& other) const { return name < other; }
};

// The folder logic; the platform operations are supplied by a derived class.
// Operations returning ErrorInfo* give null for success, else a new error owned by the caller.
class Directory : public FileBase {
public:
    // Any other value lists files; the fixed type makes every int a valid value.
    enum ListingType : int {
        ListFiles = 0, // files only
        ListFolders = 1, // sub-folders only, never ".", ".." or "RECYCLED"
    };

    ~Directory() override;
    Directory(Directory const&) = delete;
    Directory& operator=(Directory const&) = delete;

    String GetDirPath() const { return path; }

    // The optional time window of file listings (both bounds inclusive). SetListFrom also
    // empties the current listing.
    void SetListFrom(DirectoryFileTime const* from);
    void SetListTo(DirectoryFileTime const* to);
    DirectoryFileTime const* GetListFromTime() const { return from; }
    DirectoryFileTime const* GetListToTime() const { return to; }

    [[nodiscard]] ErrorInfo* RefreshList();
    [[nodiscard]] ErrorInfo* RefreshList(ListingType type, String filter);
    // The first entry, listing first when needed; false when there is none or on error.
    bool FirstFile(String& name, DirectoryFileTime& time, ULARGE_INTEGER& size, ErrorInfo*& error);
    bool NextFile(String& name, DirectoryFileTime& time, ULARGE_INTEGER& size, ErrorInfo*& error);

    // Deletes every file matching the filter ("*.*" when empty); sub-folders stay.
    [[nodiscard]] ErrorInfo* DeleteAllFiles(String filter);
    // Creates the folder and every missing parent.
    [[nodiscard]] ErrorInfo* EnsureExists();
    // Null when the folder exists, else an error naming the first missing part of the path.
    [[nodiscard]] ErrorInfo* DoesNotExist();
    // Makes the folder the current directory of the process.
    [[nodiscard]] ErrorInfo* ChangeToDir();
    // Removes the folder, which must be empty.
    [[nodiscard]] ErrorInfo* Remove();
    // The last part of the path.
    String FinalDirectory();

    // Appends the separator unless the text ends with one; "" becomes the separator.
    static String EnsureSeparator(String path);
    // Drops one final separator, if there is one.
    static String RemoveSeparator(String path);

    // Platform operations.
    [[nodiscard]] virtual ErrorInfo* FindFirstEntry(bool folders, String search, String folder,
                                                    String pattern, String& name, DirectoryFileTime& time,
                                                    ULARGE_INTEGER& size, bool& done) = 0;
    [[nodiscard]] virtual ErrorInfo* FindNextEntry(bool folders, String search, String folder, String pattern,
                                                   String& name, DirectoryFileTime& time,
                                                   ULARGE_INTEGER& size, bool& done) = 0;
    [[nodiscard]] virtual ErrorInfo* ChangeDirectory(String path) = 0;
    [[nodiscard]] virtual ErrorInfo* MakeDirectory(String path) = 0;
    [[nodiscard]] virtual ErrorInfo* DeleteDirectory(String path) = 0;
    // Deletes the file of that name in this folder.
    [[nodiscard]] virtual ErrorInfo* RemoveFile(String name) = 0;
    [[nodiscard]] virtual ErrorInfo* CurrentDirectory(String& path) = 0;
    // Null when the folder exists, else "Cannot find directory : " and the path; changes nothing.
    [[nodiscard]] virtual ErrorInfo* FindDirectory(String path) = 0;
    // False when folders cannot be walked part by part.
    virtual bool IsHierarchical() { return true; }

protected:
    Directory(String path, ListingType type, String filter);

private:
    void EncodeToUTF8(char16_t const* text, char*& out, bool escape) override;
    char16_t* DecodeFromUTF8(char const* text, bool escaped) override;

    template <typename Step> [[nodiscard]] ErrorInfo* Walk(Step step);
    void Deliver(size_t index, String& name, DirectoryFileTime& time, ULARGE_INTEGER& size);

    String path;
    String filter;
    ListingType listingType;
    bool needsRefresh;
    DirectoryFileTime* from;
    DirectoryFileTime* to;
    size_t cursor;
    VArray<DirectoryFileInfo, String> listing;
};

class DiscDirectory;

// The platform side of a disc directory; failures come back as text, empty for success.
class DiscDirectoryImpInterface {
public:
    explicit DiscDirectoryImpInterface(DiscDirectory* owner)
        : owner(owner)
    {
    }
    virtual ~DiscDirectoryImpInterface() {}

    virtual bool IsHierarchical() = 0;
    virtual String FindFirstEntry(bool folders, String search, String folder, String pattern, String& name,
                                  DirectoryFileTime& time, ULARGE_INTEGER& size, bool& done) = 0;
    virtual String FindNextEntry(bool folders, String search, String folder, String pattern, String& name,
                                 DirectoryFileTime& time, ULARGE_INTEGER& size, bool& done) = 0;
    virtual String ChangeDirectory(String path) = 0;
    virtual String MakeDirectory(String path) = 0;
    virtual String DeleteDirectory(String path) = 0;
    // Takes the full path of the file.
    virtual String RemoveFile(String path) = 0;
    virtual String CurrentDirectory(String& path) = 0;
    virtual String FindDirectory(String path) = 0;

protected:
    DiscDirectory* owner;
};

struct DiscSearch;

// The local disc. Existence tests look the folder up and never change the current directory.
class DiscDirectoryImp : public DiscDirectoryImpInterface {
public:
    explicit DiscDirectoryImp(DiscDirectory* owner);
    ~DiscDirectoryImp() override;

    bool IsHierarchical() override { return true; }
    String FindFirstEntry(bool folders, String search, String folder, String pattern, String& name,
                          DirectoryFileTime& time, ULARGE_INTEGER& size, bool& done) override;
    String FindNextEntry(bool folders, String search, String folder, String pattern, String& name,
                         DirectoryFileTime& time, ULARGE_INTEGER& size, bool& done) override;
    String ChangeDirectory(String path) override;
    String MakeDirectory(String path) override;
    String DeleteDirectory(String path) override;
    String RemoveFile(String path) override;
    String CurrentDirectory(String& path) override;
    String FindDirectory(String path) override;

    bool JustCreated() const { return justCreated; }

private:
    bool justCreated;
    DiscSearch* search; // the running search and its current entry
};

class DiscDirectory : public Directory {
public:
    DiscDirectory(String path, ListingType type = ListFiles, String filter = String(u"*.*"));
    ~DiscDirectory() override;

    [[nodiscard]] ErrorInfo* FindFirstEntry(bool folders, String search, String folder, String pattern,
                                            String& name, DirectoryFileTime& time, ULARGE_INTEGER& size,
                                            bool& done) override;
    [[nodiscard]] ErrorInfo* FindNextEntry(bool folders, String search, String folder, String pattern,
                                           String& name, DirectoryFileTime& time, ULARGE_INTEGER& size,
                                           bool& done) override;
    [[nodiscard]] ErrorInfo* ChangeDirectory(String path) override;
    [[nodiscard]] ErrorInfo* MakeDirectory(String path) override;
    [[nodiscard]] ErrorInfo* DeleteDirectory(String path) override;
    [[nodiscard]] ErrorInfo* RemoveFile(String name) override;
    [[nodiscard]] ErrorInfo* CurrentDirectory(String& path) override;
    [[nodiscard]] ErrorInfo* FindDirectory(String path) override;
    bool IsHierarchical() override;

    // True when the last MakeDirectory created a folder rather than finding it.
    bool JustCreated() const;
    DiscDirectoryImpInterface* GetImp() { return imp; }

private:
    DiscDirectoryImp* imp;
};

// Deletes the folder with everything below it; symbolic links are removed, never followed.
[[nodiscard]] ErrorInfo* RecursiveDeleteAll(String path);
// False on this platform: the separator is "/".
bool PathSeparatorIsBackslash();

} // namespace ZEP
