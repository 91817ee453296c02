/*
 * Exercises DiscDirectory against a real temporary folder on a POSIX file system. It covers
 * wildcard-filtered listings by listing type, errors for missing or blocked paths, creating and
 * removing files and folders, recursive tree deletion, time-windowed listings and the separator
 * helpers. Each fixture test gets its own TempFolder, and test files are set up with plain POSIX
 * calls (mkdir, chmod, symlink, utimensat), so the setup does not depend on the code under test.
 * Results are compared as UTF-8 text through ErrorText and ToStdUTF8, and listings are read by
 * List, which calls FirstFile and then NextFile until one returns false.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "testsupport/TempFolder.h"
#include "testsupport/ZepText.h"
#include "zepgen/Directory.h"

using ZEP::DirectoryFileTime;
using ZEP::DiscDirectory;
using ZEP::ErrorInfo;
using ZEP::String;
using namespace std::string_literals;
using testsupport::ErrorText;
using testsupport::ZPath;

namespace {

std::string Cwd()
{
    char buffer[4096];
    // If getcwd fails, for instance when the path does not fit in 4096 bytes, this returns empty
    // text rather than an unset buffer.
    return ::getcwd(buffer, sizeof buffer) ? buffer : "";
}

struct Entry {
    std::string name;
    DirectoryFileTime time;
    uint64_t size;
};

// Every entry of a listing, walked with FirstFile and NextFile.
std::vector<Entry> List(ZEP::Directory& dir, std::string* error = nullptr)
{
    std::vector<Entry> entries;
    String name;
    DirectoryFileTime time;
    ZEP::ULARGE_INTEGER size{};
    // FirstFile and NextFile report failure through this out pointer, and it is inspected only
    // once the loop has ended.
    ErrorInfo* failed = nullptr;
    for (bool more = dir.FirstFile(name, time, size, failed); more;
         more = dir.NextFile(name, time, size, failed))
        entries.push_back({ZEP::ToStdUTF8(name), time, size.QuadPart});
    std::string text = ErrorText(failed);
    // With no error slot given, any error text fails the current test; when a slot is given, the
    // caller checks the text itself.
    if (error)
        *error = text;
    else
        EXPECT_EQ(text, "");
    return entries;
}

std::vector<std::string> Names(std::vector<Entry> const& entries)
{
    std::vector<std::string> names;
    for (Entry const& e : entries)
        names.push_back(e.name);
    return names;
}

using Strings = std::vector<std::string>;

// Fixture giving each test a fresh TempFolder. Mkdir marks the test failed through ASSERT_EQ when
// mkdir does not return 0.
class Directories : public ::testing::Test {
protected:
    void Mkdir(std::string const& name) { ASSERT_EQ(::mkdir(dir.Path(name).c_str(), 0777), 0); }
    testsupport::TempFolder dir;
};

TEST_F(Directories, ListingsMatchTheFilterAndComeSortedByName)
{
    for (char const* name : {"faq1.txt", "FAQ2.txt", "Faq3.txt", "b.wav", "a.wav", "noext"})
        dir.Write(name, "12345");
    for (char const* name : {"sub", "RECYCLED", "Recycled", "sub.txt"})
        Mkdir(name);

    struct Case {
        ZEP::Directory::ListingType type;
        char16_t const* filter;
        Strings names;
    };
    // The expected names sort upper case first (FAQ2, Faq3, faq1). "faq*.txt" matches only the
    // lower-case name, yet "?.WAV" matches the lower-case .wav files. Folders listed with *.*
    // include sub.txt and Recycled but not RECYCLED, and the cast listing type lists the file
    // noext for no*.
    Case const cases[] = {
        {ZEP::Directory::ListFiles, u"faq*.txt", {"faq1.txt"}},
        {ZEP::Directory::ListFiles, u"*.txt", {"FAQ2.txt", "Faq3.txt", "faq1.txt"}},
        {ZEP::Directory::ListFiles, u"*.*", {"FAQ2.txt", "Faq3.txt", "a.wav", "b.wav", "faq1.txt", "noext"}},
        {ZEP::Directory::ListFiles, u"?.WAV", {"a.wav", "b.wav"}},
        {ZEP::Directory::ListFiles, u"*.doc", {}},
        {ZEP::Directory::ListFolders, u"*.*", {"Recycled", "sub", "sub.txt"}},
        {static_cast<ZEP::Directory::ListingType>(7), u"no*", {"noext"}},
    };
    for (Case const& c : cases) {
        DiscDirectory folder(ZPath(dir.Root()), c.type, c.filter);
        std::vector<Entry> entries = List(folder);
        EXPECT_EQ(Names(entries), c.names) << ZEP::ToStdUTF8(c.filter);
        for (Entry const& e : entries) {
            // Sizes are checked only outside folder listings; every file was written with the five
            // bytes 12345.
            if (c.type != ZEP::Directory::ListFolders) {
                EXPECT_EQ(e.size, 5u);
            }
        }
    }
}

TEST_F(Directories, AMissingFolderNamesItsFirstMissingPart)
{
    DiscDirectory folder(ZPath(dir.Path("x/y")), ZEP::Directory::ListFiles, u"*.*");
    std::string error;
    EXPECT_TRUE(List(folder, &error).empty());
    // The error names dir/x, the first part of x/y that is missing, not the whole requested path.
    EXPECT_EQ(error, "Cannot find directory : " + dir.Path("x"));
    EXPECT_EQ(ErrorText(folder.DoesNotExist()), "Cannot find directory : " + dir.Path("x"));
    Mkdir("x");
    Mkdir("x/y");
    dir.Write("x/y/f", "");
    // The failed listing is tried again.
    EXPECT_EQ(Names(List(folder)), Strings{"f"});
}

TEST_F(Directories, ExistenceTestsNeverMoveTheProcess)
{
    std::string before = Cwd();
    DiscDirectory there(ZPath(dir.Root()));
    EXPECT_EQ(ErrorText(there.DoesNotExist()), "");
    DiscDirectory missing(ZPath(dir.Path("gone/deeper")));
    EXPECT_NE(ErrorText(missing.DoesNotExist()), "");
    // MakeDirectory on a folder that already exists reports no error and leaves JustCreated false.
    EXPECT_EQ(ErrorText(there.MakeDirectory(ZPath(dir.Root()))), "");
    EXPECT_FALSE(there.JustCreated());
    EXPECT_EQ(Cwd(), before);
    // A path beginning with "." is passed over.
    DiscDirectory dotted(u"./surely/not/here");
    // Both the existence check and EnsureExists report no error for the dotted path, and nothing
    // named surely is made.
    EXPECT_EQ(ErrorText(dotted.DoesNotExist()), "");
    EXPECT_EQ(ErrorText(dotted.EnsureExists()), "");
    EXPECT_FALSE(dir.Exists("surely"));
}

TEST_F(Directories, EnsureExistsMakesEveryMissingParentOnce)
{
    DiscDirectory deep(ZPath(dir.Path("a/b/c")));
    EXPECT_EQ(ErrorText(deep.EnsureExists()), "");
    EXPECT_TRUE(deep.JustCreated());
    EXPECT_TRUE(dir.Exists("a/b/c"));
    // A second EnsureExists on the now existing path succeeds and sets JustCreated back to false.
    EXPECT_EQ(ErrorText(deep.EnsureExists()), "");
    EXPECT_FALSE(deep.JustCreated());

    dir.Write("file", "");
    // A regular file stands where a parent folder is needed, so creation fails at dir/file; the
    // message carries an error code, expected here to be 183.
    DiscDirectory blocked(ZPath(dir.Path("file/sub")));
    std::string error = ErrorText(blocked.EnsureExists());
    EXPECT_EQ(error.substr(0, error.find(" Error code")), "Cannot create directory : " + dir.Path("file"));
    EXPECT_NE(error.find(" Error code = 183 "), std::string::npos) << error;
}

TEST_F(Directories, ChangeToDirEntersAFolderGivenRelatively)
{
    std::string before = Cwd();
    Mkdir("p");
    Mkdir("p/q");
    // The relative path given to DiscDirectory is resolved against the process working directory,
    // so the test moves into the root first.
    ASSERT_EQ(::chdir(dir.Root().c_str()), 0);
    DiscDirectory relative(u"p/q");
    EXPECT_EQ(ErrorText(relative.ChangeToDir()), "");
    EXPECT_EQ(Cwd(), dir.Path("p/q"));
    DiscDirectory missing(u"nothere/q");
    // The failure names only the first missing part, still relative as given, and the working
    // directory stays where it was.
    EXPECT_EQ(ErrorText(missing.ChangeToDir()), "Cannot find directory : nothere");
    EXPECT_EQ(Cwd(), dir.Path("p/q"));
    // "." is listed without the existence check.
    dir.Write("p/q/here", "");
    DiscDirectory current(u".");
    EXPECT_EQ(Names(List(current)), Strings{"here"});
    // The working directory is shared by the whole process, so it is put back before the test
    // ends.
    ASSERT_EQ(::chdir(before.c_str()), 0);
}

TEST_F(Directories, DeleteAllFilesKeepsSubFolders)
{
    for (char const* name : {"1.txt", "2.txt", "3.dat"})
        dir.Write(name, "");
    Mkdir("keep");
    // The folder was built with a *.txt filter, but DeleteAllFiles takes its own pattern. An empty
    // String then removes every remaining file, while the sub-folder keep survives.
    DiscDirectory folder(ZPath(dir.Root()), ZEP::Directory::ListFiles, u"*.txt");
    EXPECT_EQ(ErrorText(folder.DeleteAllFiles(u"*.txt")), "");
    EXPECT_TRUE(dir.Exists("3.dat"));
    EXPECT_FALSE(dir.Exists("1.txt"));
    EXPECT_EQ(ErrorText(folder.DeleteAllFiles(String())), "");
    EXPECT_FALSE(dir.Exists("3.dat"));
    EXPECT_TRUE(dir.Exists("keep"));
    dir.Write("new.bin", "");
    // RefreshList rereads the disc, so new.bin, written after the deletions, appears in the next
    // walk despite the *.txt filter given at construction.
    EXPECT_EQ(ErrorText(folder.RefreshList()), "");
    EXPECT_EQ(Names(List(folder)), Strings{"new.bin"});
}

TEST_F(Directories, ReadOnlyFilesAreRemoved)
{
    std::string file = dir.Write("ro", "x");
    // Mode 0444 removes write permission, yet RemoveFile must still delete the file. A second
    // removal of the now missing file reports its full path.
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    DiscDirectory folder(ZPath(dir.Root()));
    EXPECT_EQ(ErrorText(folder.RemoveFile(u"ro")), "");
    EXPECT_FALSE(dir.Exists("ro"));
    EXPECT_EQ(ErrorText(folder.RemoveFile(u"ro")), "Cannot remove file : " + dir.Path("ro"));
}

TEST_F(Directories, RemovingAFolderThatIsNotEmptyFails)
{
    Mkdir("full");
    dir.Write("full/f", "");
    DiscDirectory full(ZPath(dir.Path("full")));
    std::string error = ErrorText(full.Remove());
    EXPECT_EQ(error.substr(0, error.find(" Error code")), "Cannot remove directory : " + dir.Path("full"));
    // The code is searched for with blanks on both sides, so a longer number containing 145 does
    // not match.
    EXPECT_NE(error.find(" Error code = 145 "), std::string::npos) << error;
    EXPECT_TRUE(dir.Exists("full/f"));
}

TEST_F(Directories, TreeDeletionRemovesEveryLevelButNeverFollowsLinks)
{
    Mkdir("outside");
    dir.Write("outside/precious", "keep me");
    Mkdir("tree");
    Mkdir("tree/l1");
    Mkdir("tree/l1/l2");
    Mkdir("tree/l1/l2/l3");
    dir.Write("tree/top.txt", "");
    dir.Write("tree/l1/mid", "");
    dir.Write("tree/l1/l2/l3/deep", "");
    std::string ro = dir.Write("tree/l1/l2/ro", "");
    ::chmod(ro.c_str(), 0444);
    // The link points outside the tree: the deletion must remove the link itself and leave
    // outside/precious with its content.
    ASSERT_EQ(::symlink(dir.Path("outside").c_str(), dir.Path("tree/l1/link").c_str()), 0);
    EXPECT_EQ(ErrorText(ZEP::RecursiveDeleteAll(ZPath(dir.Path("tree")))), "");
    EXPECT_FALSE(dir.Exists("tree"));
    EXPECT_EQ(dir.Read("outside/precious"), "keep me");

    // Deleting the already removed tree reports the missing root folder.
    std::string error = ErrorText(ZEP::RecursiveDeleteAll(ZPath(dir.Path("tree"))));
    EXPECT_EQ(error, "Cannot find directory : " + dir.Path("tree"));
}

TEST_F(Directories, EntryTimesAreLocalAndTheWindowBlanksTimesOutside)
{
    struct tm when = {};
    when.tm_year = 2020 - 1900;
    when.tm_mon = 0;
    when.tm_mday = 1;
    when.tm_hour = 22;
    when.tm_min = 30;
    for (char const* name : {"early", "late"}) {
        std::string path = dir.Write(name, "");
        struct timespec times[2];
        // Both times are set equal: 22:30 UTC on 1 January 2020 for early, and 30 days (86400 * 30
        // seconds) later for late.
        times[0].tv_sec = times[1].tv_sec = timegm(&when) + (name[0] == 'l' ? 86400 * 30 : 0);
        times[0].tv_nsec = times[1].tv_nsec = 0;
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    // TZ is saved and restored around the listings so the zone change does not leak into later
    // tests. Under POSIX rules XXX-5 is five hours east of UTC.
    std::string oldTz = std::getenv("TZ") ? std::getenv("TZ") : "";
    ::setenv("TZ", "XXX-5", 1);
    ::tzset();
    DiscDirectory folder(ZPath(dir.Root()));
    std::vector<Entry> all = List(folder);
    DirectoryFileTime from;
    from.year = 2020;
    from.month = 1;
    from.day = 15;
    // With only a from-time of 15 January 2020, early keeps its name but gets a default
    // DirectoryFileTime, and late keeps its real time. The to-time stays null.
    folder.SetListFrom(&from);
    EXPECT_EQ(ErrorText(folder.RefreshList()), "");
    std::vector<Entry> windowed = List(folder);
    ::setenv("TZ", oldTz.c_str(), 1);
    ::tzset();

    ASSERT_EQ(Names(all), (Strings{"early", "late"}));
    DirectoryFileTime early = all[0].time;
    EXPECT_EQ(early.year, 2020);
    EXPECT_EQ(early.month, 1);
    EXPECT_EQ(early.day, 2); // 22:30 UTC is 03:30 the next day five hours east
    EXPECT_EQ(early.hour, 3);
    EXPECT_EQ(early.minute, 30);
    ASSERT_EQ(Names(windowed), (Strings{"early", "late"}));
    EXPECT_EQ(windowed[0].time, DirectoryFileTime());
    EXPECT_EQ(windowed[1].time, all[1].time);
    ASSERT_NE(folder.GetListFromTime(), nullptr);
    EXPECT_EQ(folder.GetListToTime(), nullptr);
}

TEST(DirectoryTexts, SeparatorsAndTheFinalFolder)
{
    struct Case {
        String (*function)(String);
        char16_t const* in;
        char16_t const* out;
    };
    // EnsureSeparator adds a slash only when the text lacks a trailing slash or backslash, and
    // turns empty text into "/". RemoveSeparator drops a trailing slash and leaves empty text
    // empty.
    Case const cases[] = {
        {ZEP::Directory::EnsureSeparator, u"/a", u"/a/"},  {ZEP::Directory::EnsureSeparator, u"a/", u"a/"},
        {ZEP::Directory::EnsureSeparator, u"a\\", u"a\\"}, {ZEP::Directory::EnsureSeparator, u"", u"/"},
        {ZEP::Directory::RemoveSeparator, u"/a/", u"/a"},  {ZEP::Directory::RemoveSeparator, u"/a", u"/a"},
        {ZEP::Directory::RemoveSeparator, u"", u""},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.function(c.in), c.out) << ZEP::ToStdUTF8(c.in);
    // FinalDirectory ignores a trailing separator, and a path of only separators yields empty
    // text. GetDirPath keeps a doubled separator as given.
    EXPECT_EQ(DiscDirectory(u"/a/b/").FinalDirectory(), u"b");
    EXPECT_EQ(DiscDirectory(u"//").FinalDirectory(), u"");
    EXPECT_EQ(DiscDirectory(u"/a//b").GetDirPath(), u"/a//b");
    EXPECT_FALSE(ZEP::PathSeparatorIsBackslash());
}

TEST(DirectoryTexts, TimesCompareFieldByField)
{
    // Builds a time from year down to minute; other fields keep their defaults.
    auto at = [](int y, int mo, int d, int h, int mi) {
        DirectoryFileTime t;
        t.year = y, t.month = mo, t.day = d, t.hour = h, t.minute = mi;
        return t;
    };
    // Each pair differs in one field, with the smaller time's lower fields at their maximum, so
    // comparing fields in the wrong order would fail.
    EXPECT_TRUE(at(2021, 1, 1, 0, 0) > at(2020, 12, 31, 23, 59));
    EXPECT_TRUE(at(2020, 2, 1, 0, 0) > at(2020, 1, 31, 23, 59));
    EXPECT_TRUE(at(2020, 1, 1, 0, 1) > at(2020, 1, 1, 0, 0));
    EXPECT_FALSE(at(2020, 1, 1, 0, 0) > at(2020, 1, 1, 0, 0));
    EXPECT_TRUE(at(2020, 1, 1, 0, 0) == at(2020, 1, 1, 0, 0));
    EXPECT_FALSE(at(2020, 1, 1, 0, 0) == at(2020, 1, 1, 1, 0));
}

} // namespace
