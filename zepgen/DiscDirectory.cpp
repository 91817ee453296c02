// The disc back end of the folder classes, over the platform layer.
#include "zepgen/Directory.h"

#include <cerrno>

#include "FileInternals.h"
#include "platform/files/FileIo.h"
#include "platform/files/Folders.h"

namespace ZEP {

// current holds the entry read ahead from search, which is the next candidate not yet delivered.
struct DiscSearch {
    platform::files::Search search;
    platform::files::FoundEntry current;
};

namespace {

// Treats empty text as success (null) and any other text as an error message.
[[nodiscard]] ErrorInfo* ToError(String const& text) { return text.IsEmpty() ? nullptr : MakeError(text); }

// A time equal to a bound counts as inside; for example, from 10:00 and a time of 10:00 is not
// outside. A null bound imposes no limit.
bool Outside(DirectoryFileTime const& time, DirectoryFileTime const* from, DirectoryFileTime const* to)
{
    return (from && *from > time) || (to && time > *to);
}

} // namespace

// The search state is owned here and released in the destructor.
DiscDirectoryImp::DiscDirectoryImp(DiscDirectory* owner)
    : DiscDirectoryImpInterface(owner)
    , justCreated(false)
    , search(new DiscSearch)
{
}

DiscDirectoryImp::~DiscDirectoryImp() { delete search; }

String DiscDirectoryImp::FindFirstEntry(bool folders, String searchText, String folder, String pattern,
                                        String& name, DirectoryFileTime& time, ULARGE_INTEGER& size,
                                        bool& done)
{
    // Closes any earlier search so that a repeated first call restarts from the beginning.
    search->search.Close();
    platform::files::Status status = search->search.First(PlatformPath(searchText), search->current);
    if (!status.ok()) {
        done = true;
        // A folder with no matches ends the listing without an error.
        if (status.code == platform::files::kFileNotFound)
            return String();
        return String(u"Error finding first file in directory ") + folder + u" " +
            SystemErrorText(status.code, status.err);
    }
    done = false;
    // The raw first entry is now in current; FindNextEntry filters it and delivers it.
    return FindNextEntry(folders, searchText, folder, pattern, name, time, size, done);
}

String DiscDirectoryImp::FindNextEntry(bool folders, String, String, String, String& name,
                                       DirectoryFileTime& time, ULARGE_INTEGER& size, bool& done)
{
    platform::files::Search& running = search->search;
    platform::files::FoundEntry& entry = search->current;
    // Skips entries of the wrong kind until one fits or the search closes; folder listings also
    // leave out ".", ".." and "RECYCLED".
    for (;;) {
        if (!running.IsOpen()) {
            done = true;
            return String();
        }
        bool wanted = entry.folder
            ? folders && entry.name != "." && entry.name != ".." && entry.name != "RECYCLED"
            : !folders;
        if (wanted)
            break;
        if (!running.Next(entry).ok())
            running.Close();
    }
    done = false;
    name = FromStdUTF8(entry.name);
    size.QuadPart = entry.size;
    platform::files::TimeFields local;
    String error;
    // If local-time conversion fails, an error is returned, but name and size are already set and
    // done stays false.
    if (!platform::files::LocalFields(entry.lastWrite, local)) {
        error = String(u"Error getting last file modification local time: ") +
            SystemErrorText(platform::files::kInvalidParameter, EOVERFLOW);
    } else {
        DirectoryFileTime found;
        found.day = local.day;
        found.month = local.month;
        found.year = local.year;
        found.hour = local.hour;
        found.minute = local.minute;
        // Folders always get their time; a file outside the bounds leaves time as the caller
        // passed it.
        if (folders || !Outside(found, owner->GetListFromTime(), owner->GetListToTime()))
            time = found;
    }
    // Reads the next entry ahead now; any failure, including the end of the folder, closes the
    // search so the next call reports done.
    if (!running.Next(entry).ok())
        running.Close();
    return error;
}

String DiscDirectoryImp::ChangeDirectory(String path)
{
    if (!platform::files::ChangeDirectory(PlatformPath(path)).ok())
        return String(u"Cannot find directory : ") + path;
    return String();
}

String DiscDirectoryImp::FindDirectory(String path)
{
    if (!platform::files::IsDirectory(PlatformPath(path)))
        return String(u"Cannot find directory : ") + path;
    return String();
}

String DiscDirectoryImp::MakeDirectory(String path)
{
    // Ends true only when this call created the folder, so after a Walk it reflects the last level
    // stepped.
    justCreated = false;
    std::string where = PlatformPath(path);
    if (platform::files::IsDirectory(where))
        return String();
    platform::files::Status status = platform::files::MakeDirectory(where);
    if (!status.ok())
        return String(u"Cannot create directory : ") + path + u" " + SystemErrorText(status.code, status.err);
    justCreated = true;
    return String();
}

String DiscDirectoryImp::DeleteDirectory(String path)
{
    platform::files::Status status = platform::files::RemoveDirectory(PlatformPath(path));
    if (!status.ok())
        return String(u"Cannot remove directory : ") + path + u" " + SystemErrorText(status.code, status.err);
    return String();
}

// If the first delete fails, makes the file writeable and tries again; a file that is gone by the
// second try counts as removed.
String DiscDirectoryImp::RemoveFile(String path)
{
    std::string where = PlatformPath(path);
    if (platform::files::DeleteFile(where).ok())
        return String();
    if (!platform::files::MakeWriteable(where).ok())
        return String(u"Cannot remove file : ") + path;
    platform::files::Status status = platform::files::DeleteFile(where);
    if (status.ok() || status.code == platform::files::kFileNotFound)
        return String();
    return String(u"Cannot remove file: ") + path + u" " + SystemErrorText(status.code, status.err);
}

String DiscDirectoryImp::CurrentDirectory(String& path)
{
    std::string where;
    platform::files::Status status = platform::files::CurrentDirectory(where);
    if (!status.ok()) {
        // path is cleared on failure, so it never keeps a stale value.
        path = String();
        return String(u"Error getting current disc directory ") + SystemErrorText(status.code, status.err);
    }
    path = FromStdUTF8(where);
    return String();
}

// --- DiscDirectory ---------------------------------------------------------------------

DiscDirectory::DiscDirectory(String path, ListingType type, String filter)
    : Directory(path, type, filter)
    , imp(new DiscDirectoryImp(this))
{
}

DiscDirectory::~DiscDirectory() { delete imp; }

ErrorInfo* DiscDirectory::FindFirstEntry(bool folders, String search, String folder, String pattern,
                                         String& name, DirectoryFileTime& time, ULARGE_INTEGER& size,
                                         bool& done)
{
    return ToError(imp->FindFirstEntry(folders, search, folder, pattern, name, time, size, done));
}

ErrorInfo* DiscDirectory::FindNextEntry(bool folders, String search, String folder, String pattern,
                                        String& name, DirectoryFileTime& time, ULARGE_INTEGER& size,
                                        bool& done)
{
    return ToError(imp->FindNextEntry(folders, search, folder, pattern, name, time, size, done));
}

ErrorInfo* DiscDirectory::ChangeDirectory(String path) { return ToError(imp->ChangeDirectory(path)); }

ErrorInfo* DiscDirectory::MakeDirectory(String path) { return ToError(imp->MakeDirectory(path)); }

ErrorInfo* DiscDirectory::DeleteDirectory(String path) { return ToError(imp->DeleteDirectory(path)); }

ErrorInfo* DiscDirectory::RemoveFile(String name)
{
    // name is relative to this folder and is joined to its path with a separator.
    return ToError(imp->RemoveFile(EnsureSeparator(GetDirPath()) + name));
}

ErrorInfo* DiscDirectory::CurrentDirectory(String& path) { return ToError(imp->CurrentDirectory(path)); }

ErrorInfo* DiscDirectory::FindDirectory(String path) { return ToError(imp->FindDirectory(path)); }

bool DiscDirectory::IsHierarchical() { return imp->IsHierarchical(); }

bool DiscDirectory::JustCreated() const { return imp->JustCreated(); }

} // namespace ZEP
