// The disc back end of the folder classes, over the platform layer.
#include "zepgen/Directory.h"

#include <cerrno>

#include "FileInternals.h"
#include "platform_files/files.h"

namespace ZEP {

struct DiscSearch {
    pfiles::Search search;
    pfiles::FoundEntry current;
};

namespace {

ErrorInfo* ToError(String const& text) { return text.IsEmpty() ? nullptr : MakeError(text); }

bool Outside(DirectoryFileTime const& time, DirectoryFileTime const* from, DirectoryFileTime const* to)
{
    return (from && *from > time) || (to && time > *to);
}

} // namespace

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
    search->search.Close();
    pfiles::Status status = search->search.First(PlatformPath(searchText), search->current);
    if (!status.ok()) {
        done = true;
        if (status.code == pfiles::kFileNotFound)
            return String();
        return String(u"Error finding first file in directory ") + folder + u" " +
            SystemErrorText(status.code, status.err);
    }
    done = false;
    return FindNextEntry(folders, searchText, folder, pattern, name, time, size, done);
}

String DiscDirectoryImp::FindNextEntry(bool folders, String, String, String, String& name,
                                       DirectoryFileTime& time, ULARGE_INTEGER& size, bool& done)
{
    pfiles::Search& running = search->search;
    pfiles::FoundEntry& entry = search->current;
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
    pfiles::TimeFields local;
    String error;
    if (!pfiles::LocalFields(entry.lastWrite, local)) {
        error = String(u"Error getting last file modification local time: ") +
            SystemErrorText(pfiles::kInvalidParameter, EOVERFLOW);
    } else {
        DirectoryFileTime found;
        found.day = local.day;
        found.month = local.month;
        found.year = local.year;
        found.hour = local.hour;
        found.minute = local.minute;
        if (folders || !Outside(found, owner->GetListFromTime(), owner->GetListToTime()))
            time = found;
    }
    if (!running.Next(entry).ok())
        running.Close();
    return error;
}

String DiscDirectoryImp::ChangeDirectory(String path)
{
    if (!pfiles::ChangeDirectory(PlatformPath(path)).ok())
        return String(u"Cannot find directory : ") + path;
    return String();
}

String DiscDirectoryImp::FindDirectory(String path)
{
    if (!pfiles::IsDirectory(PlatformPath(path)))
        return String(u"Cannot find directory : ") + path;
    return String();
}

String DiscDirectoryImp::MakeDirectory(String path)
{
    justCreated = false;
    std::string where = PlatformPath(path);
    if (pfiles::IsDirectory(where))
        return String();
    pfiles::Status status = pfiles::MakeDirectory(where);
    if (!status.ok())
        return String(u"Cannot create directory : ") + path + u" " + SystemErrorText(status.code, status.err);
    justCreated = true;
    return String();
}

String DiscDirectoryImp::DeleteDirectory(String path)
{
    pfiles::Status status = pfiles::RemoveDirectory(PlatformPath(path));
    if (!status.ok())
        return String(u"Cannot remove directory : ") + path + u" " + SystemErrorText(status.code, status.err);
    return String();
}

String DiscDirectoryImp::RemoveFile(String path)
{
    std::string where = PlatformPath(path);
    if (pfiles::DeleteFile(where).ok())
        return String();
    if (!pfiles::MakeWriteable(where).ok())
        return String(u"Cannot remove file : ") + path;
    pfiles::Status status = pfiles::DeleteFile(where);
    if (status.ok() || status.code == pfiles::kFileNotFound)
        return String();
    return String(u"Cannot remove file: ") + path + u" " + SystemErrorText(status.code, status.err);
}

String DiscDirectoryImp::CurrentDirectory(String& path)
{
    std::string where;
    pfiles::Status status = pfiles::CurrentDirectory(where);
    if (!status.ok()) {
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
    return ToError(imp->RemoveFile(EnsureSeparator(GetDirPath()) + name));
}

ErrorInfo* DiscDirectory::CurrentDirectory(String& path) { return ToError(imp->CurrentDirectory(path)); }

ErrorInfo* DiscDirectory::FindDirectory(String path) { return ToError(imp->FindDirectory(path)); }

bool DiscDirectory::IsHierarchical() { return imp->IsHierarchical(); }

bool DiscDirectory::JustCreated() const { return imp->JustCreated(); }

} // namespace ZEP
