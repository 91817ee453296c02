// Folder logic: listings, walks along a path, deleting files and trees.
#include "zepgen/Directory.h"

#include <algorithm>
#include <vector>

#include "FileInternals.h"

namespace ZEP {

namespace {

// Walks split paths and build prefixes only at '/', while EnsureSeparator and RemoveSeparator also
// treat a trailing backslash as a separator.
constexpr char16_t kSeparator = u'/';

// Compares year, then month, day, hour and minute, and the first field that differs decides; for
// example, 2020-03-01 00:00 is later than 2020-02-28 23:59 because the months differ (3 > 2); two
// times in the same minute are never later than each other.
bool Later(DirectoryFileTime const& a, DirectoryFileTime const& b)
{
    if (a.year != b.year)
        return a.year > b.year;
    if (a.month != b.month)
        return a.month > b.month;
    if (a.day != b.day)
        return a.day > b.day;
    if (a.hour != b.hour)
        return a.hour > b.hour;
    return a.minute > b.minute;
}

// The parts of a path between separators; runs of separators count as one.
std::vector<String> SplitAtSeparators(String const& text, size_t start)
{
    std::vector<String> parts;
    size_t len = text.Len();
    size_t i = start;
    // Each pass skips a run of separators and then takes one part; for example, "/a//b/" from 0
    // gives "a" and "b", and an empty path gives no parts.
    while (i < len) {
        while (i < len && text[i] == kSeparator)
            ++i;
        size_t begin = i;
        while (i < len && text[i] != kSeparator)
            ++i;
        if (i > begin)
            parts.push_back(text.Mid(begin, i - begin));
    }
    return parts;
}

} // namespace

// Compares the same five fields that Later orders by, so no time is both equal to and later than
// another.
bool DirectoryFileTime::operator==(DirectoryFileTime const& other) const
{
    return day == other.day && month == other.month && year == other.year && hour == other.hour &&
        minute == other.minute;
}

bool DirectoryFileTime::operator>(DirectoryFileTime const& other) const { return Later(*this, other); }

// needsRefresh starts true, so the first FirstFile or NextFile builds the listing; null from and
// to put no time bounds on it.
Directory::Directory(String path, ListingType type, String filter)
    : path(path)
    , filter(filter)
    , listingType(type)
    , needsRefresh(true)
    , from(nullptr)
    , to(nullptr)
    , cursor(0)
{
    listing.SetCapacityIncrease(66);
}

Directory::~Directory()
{
    delete from;
    delete to;
}

void Directory::EncodeToUTF8(char16_t const* text, char*& out, bool escape)
{
    NewUTF8Copy(text, out, escape);
}

char16_t* Directory::DecodeFromUTF8(char const* text, bool escaped) { return NewUTF16Copy(text, escaped); }

// Keeps its own copy of the time, so the caller keeps ownership of the argument; time must not be
// null.
void Directory::SetListFrom(DirectoryFileTime const* time)
{
    delete from;
    from = new DirectoryFileTime(*time);
    listing.DestroyAll();
}

void Directory::SetListTo(DirectoryFileTime const* time)
{
    delete to;
    to = new DirectoryFileTime(*time);
}

ErrorInfo* Directory::RefreshList() { return RefreshList(listingType, filter); }

// Stores the new type and filter even when the refresh fails, so a later RefreshList() with no
// arguments reuses them.
ErrorInfo* Directory::RefreshList(ListingType type, String newFilter)
{
    filter = newFilter;
    listingType = type;
    listing.DestroyAll();

    // Splits the filter at its first star; for example, "ab*.txt" gives prefix "ab" and pattern
    // "*.txt", a filter with no star keeps an empty prefix and the whole filter as pattern, and a
    // leading star also leaves the prefix empty.
    int star = filter.Find(u"*");
    String prefix = star > 0 ? filter.Left(static_cast<size_t>(star)) : String();
    String pattern = star >= 0 ? filter.Mid(static_cast<size_t>(star)) : filter;

    // Stays true unless the whole search succeeds, so a failed refresh is retried by the next
    // FirstFile.
    needsRefresh = true;
    if (path != u".") {
        if (ErrorInfo* missing = DoesNotExist())
            return missing;
    }

    String search = EnsureSeparator(path) + filter;
    bool folders = type == ListFolders;
    std::vector<DirectoryFileInfo> found;
    String name;
    DirectoryFileTime time;
    ULARGE_INTEGER size{};
    bool done = false;
    ErrorInfo* error = FindFirstEntry(folders, search, path, pattern, name, time, size, done);
    while (!error && !done) {
        DirectoryFileInfo entry;
        entry.name = name;
        entry.time = time;
        entry.size = size;
        found.push_back(entry);
        // Resets the time so that an entry whose time the back end leaves unset gets a default
        // time rather than the one from the previous entry.
        time = DirectoryFileTime();
        error = FindNextEntry(folders, search, path, pattern, name, time, size, done);
    }

    // The platform search ignores case; the text before the first star must match exactly.
    if (!prefix.IsEmpty()) {
        found.erase(
            std::remove_if(found.begin(), found.end(),
                           [&](DirectoryFileInfo const& e) { return e.name.Left(prefix.Len()) != prefix; }),
            found.end());
    }
    std::sort(found.begin(), found.end());
    for (DirectoryFileInfo const& entry : found)
        listing.Add(entry);

    // On error the listing keeps the entries found before it, but cursor and needsRefresh are left
    // as they are.
    if (!error) {
        cursor = 0;
        needsRefresh = false;
    }
    return error;
}

// index must be below listing.Size(); the entry is copied out field by field.
void Directory::Deliver(size_t index, String& name, DirectoryFileTime& time, ULARGE_INTEGER& size)
{
    DirectoryFileInfo const& entry = listing[index];
    name = entry.name;
    time = entry.time;
    size = entry.size;
}

// Returns false both for an empty listing and for a failed refresh; callers tell the two apart by
// error. It always restarts at the first entry.
bool Directory::FirstFile(String& name, DirectoryFileTime& time, ULARGE_INTEGER& size, ErrorInfo*& error)
{
    error = nullptr;
    if (needsRefresh) {
        error = RefreshList();
        if (error)
            return false;
    }
    cursor = 0;
    if (listing.Size() == 0)
        return false;
    Deliver(0, name, time, size);
    cursor = 1;
    return true;
}

bool Directory::NextFile(String& name, DirectoryFileTime& time, ULARGE_INTEGER& size, ErrorInfo*& error)
{
    // A listing that is stale or was never built makes NextFile behave like FirstFile.
    if (needsRefresh)
        return FirstFile(name, time, size, error);
    error = nullptr;
    if (cursor >= listing.Size())
        return false;
    Deliver(cursor++, name, time, size);
    return true;
}

// An empty filter means every file.
ErrorInfo* Directory::DeleteAllFiles(String newFilter)
{
    if (newFilter.IsEmpty())
        newFilter = u"*.*";
    if (ErrorInfo* error = RefreshList(ListFiles, newFilter)) {
        cursor = 0;
        return error;
    }
    ErrorInfo* error = nullptr;
    // Works from the end so that Remove(i) never shifts an entry not yet visited; after a failure,
    // that entry and all before it stay listed.
    for (size_t i = listing.Size(); i-- > 0;) {
        error = RemoveFile(listing[i].name);
        if (error)
            break;
        listing.Remove(i);
    }
    cursor = 0;
    return error;
}

// Calls step with each growing prefix of the path, passing over "."-prefixes and drives;
// the first error ends the walk.
template <typename Step> ErrorInfo* Directory::Walk(Step step)
{
    // A flat back end gets the whole path in one step.
    if (!IsHierarchical())
        return step(path);
    // For example, "/usr/local" gives "/usr" and then "/usr/local", and "C:/dir" passes over "C:"
    // and steps only "C:/dir".
    bool rooted = path.Len() > 0 && path[0] == kSeparator;
    std::vector<String> parts = SplitAtSeparators(path, rooted ? 1 : 0);
    String prefix;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0 || rooted)
            prefix << kSeparator;
        prefix << parts[i];
        if (prefix[0] == u'.' || (prefix.Len() == 2 && prefix[1] == u':'))
            continue;
        if (ErrorInfo* error = step(prefix))
            return error;
    }
    return nullptr;
}

ErrorInfo* Directory::EnsureExists()
{
    // The root alone needs no creation.
    if (path == u"/")
        return nullptr;
    // MakeDirectory treats an existing level as success, so only the missing levels are created.
    return Walk([this](String const& prefix) { return MakeDirectory(prefix); });
}

ErrorInfo* Directory::DoesNotExist()
{
    // Returns the error for the first level that is missing, and null when every stepped prefix is
    // a directory.
    if (path == u"/")
        return nullptr;
    return Walk([this](String const& prefix) { return FindDirectory(prefix); });
}

ErrorInfo* Directory::ChangeToDir()
{
    // Each part is looked up from where the process stands; only the last one is entered.
    String last;
    if (ErrorInfo* error = Walk([&](String const& prefix) {
            last = prefix;
            return FindDirectory(prefix);
        }))
        return error;
    // When every prefix is passed over, last stays empty and the working folder does not change.
    return last.IsEmpty() ? nullptr : ChangeDirectory(last);
}

ErrorInfo* Directory::Remove()
{
    // The listing is marked stale because the folder it describes is being deleted.
    needsRefresh = true;
    return DeleteDirectory(path);
}

String Directory::FinalDirectory()
{
    // For example, "/a/b/" gives "b", and a path made only of separators gives an empty string.
    std::vector<String> parts = SplitAtSeparators(path, 0);
    return parts.empty() ? String() : parts.back();
}

String Directory::EnsureSeparator(String text)
{
    size_t len = text.Len();
    if (len > 0 && (text[len - 1] == u'/' || text[len - 1] == u'\\'))
        return text;
    return text + u"/";
}

String Directory::RemoveSeparator(String text)
{
    // Drops one trailing separator only; for example, "a//" becomes "a/".
    size_t len = text.Len();
    if (len > 0 && (text[len - 1] == u'/' || text[len - 1] == u'\\'))
        return text.Left(len - 1);
    return text;
}

// Deletes depth first, in this order: each subfolder's tree, then this folder's files, then the
// folder itself. The first failure stops the walk and leaves the rest in place.
ErrorInfo* RecursiveDeleteAll(String path)
{
    DiscDirectory dir(path, Directory::ListFolders, u"*.*");
    String name;
    DirectoryFileTime time;
    ULARGE_INTEGER size{};
    ErrorInfo* error = nullptr;
    bool more = dir.FirstFile(name, time, size, error);
    if (error)
        return error;
    for (; more; more = dir.NextFile(name, time, size, error)) {
        // Guards the recursion against the self and parent entries.
        if (name == u"." || name == u"..")
            continue;
        if (ErrorInfo* failed = RecursiveDeleteAll(path + u"/" + name))
            return failed;
    }
    if (ErrorInfo* failed = dir.DeleteAllFiles(String()))
        return failed;
    return dir.Remove();
}

// Paths built here always use '/'.
bool PathSeparatorIsBackslash() { return false; }

} // namespace ZEP
