/*
 * Google Test checks of the ZEP system helpers: error texts, a millisecond clock that a hook can
 * replace, interruptable sleeps, per-user and installation folders, path text editing and clearing
 * a read-only flag. Before any test runs, a global environment gives the whole test program a
 * temporary HOME with XDG data and config folders and a user-dirs.dirs file, so folder results can
 * be compared with paths under it. The clock hook and LC_ALL are process-wide, so each test that
 * sets one puts it back before it ends.
 */
#include <gtest/gtest.h>

#include "testsupport/TempFolder.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "zepgen/Thread.h"
#include "zeputil/SystemHelpers.h"

using ZEP::String;

namespace {

std::string U8(String const& s) { return ZEP::ToStdUTF8(s); }

// The tests' own HOME and XDG folders, set before anything reads them.
std::string home;

class OwnHome : public ::testing::Environment {
public:
    void SetUp() override
    {
        folder = std::make_unique<testsupport::TempFolder>("zeputil-home");
        home = folder->Root();
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        ::mkdir((home + "/config").c_str(), 0700);
        // The pictures entry names a subfolder and the music entry names $HOME itself, so the
        // tests see both how a set folder is expanded and how a folder equal to HOME is ignored.
        testsupport::WriteFile(
            home + "/config/user-dirs.dirs",
            "# written by the test\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_MUSIC_DIR=\"$HOME\"\n");
    }
    void TearDown() override { folder.reset(); }

private:
    std::unique_ptr<testsupport::TempFolder> folder;
};
::testing::Environment* const ownHome = ::testing::AddGlobalTestEnvironment(new OwnHome);

TEST(SystemErrors, CodeInEightHexPlacesThenTheSystemMessage)
{
    // The code is written in hex behind an x and zero-padded to eight characters: 5 gives
    // 000000x5, and 99999 (hex 1869f) gives 00x1869f with nothing after the period. Code 5 must
    // carry the EACCES text, and code 2 must carry some non-empty message.
    EXPECT_EQ(U8(ZEP::GetSystemErrMsge(5)), std::string(" Error code = 000000x5. ") + std::strerror(EACCES));
    std::string notFound = U8(ZEP::GetSystemErrMsge(2));
    EXPECT_EQ(notFound.substr(0, 24), " Error code = 000000x2. ");
    EXPECT_GT(notFound.size(), 24u);
    EXPECT_EQ(U8(ZEP::GetSystemErrMsge(99999)), " Error code = 00x1869f. ");
    // With no argument the current errno is read; EEXIST is expected as code 0xb7, not as its own
    // value, followed by its strerror text.
    errno = EEXIST;
    EXPECT_EQ(U8(ZEP::GetSystemErrMsge()), std::string(" Error code = 00000xb7. ") + std::strerror(EEXIST));
}

// A clock the test moves: every reading is 20 ms later than the one before.
unsigned int SteppingClock(void* arg)
{
    unsigned int* now = static_cast<unsigned int*>(arg);
    unsigned int reading = *now;
    *now += 20;
    return reading;
}

bool CountAndGoOn(void* arg)
{
    ++*static_cast<int*>(arg);
    return false;
}

bool StopAtOnce(void* arg)
{
    ++*static_cast<int*>(arg);
    return true;
}

TEST(MillisecsClock, InterruptableSleepChecksAfterEachStepOfTwentyMs)
{
    unsigned int now = 4294967000u;
    ZEP::SetMillisecsCountHook(SteppingClock, &now);
    EXPECT_TRUE(ZEP::StartMillisecsCount());
    EXPECT_EQ(ZEP::GetMillisecsCount(), 4294967000u);
    now = 1000;
    int calls = 0;
    // The count first gives back the hook's reading of 4294967000, and the clock is then moved to
    // 1000 for the sleeps. Each reading advances 20 ms, so a 100 ms sleep must call the callback
    // five times, once per step, and return false when the callback never asks to stop; a callback
    // returning true ends the sleep after its first call and makes it return true.
    EXPECT_FALSE(ZEP::Interruptable_MS_Sleep(100, &calls, CountAndGoOn));
    EXPECT_EQ(calls, 5);
    calls = 0;
    EXPECT_TRUE(ZEP::Interruptable_MS_Sleep(100, &calls, StopAtOnce));
    EXPECT_EQ(calls, 1);
    ZEP::SetMillisecsCountHook(nullptr, nullptr);
}

TEST(MillisecsClock, RealClockCountsMilliseconds)
{
    ASSERT_TRUE(ZEP::StartMillisecsCount());
    auto started = std::chrono::steady_clock::now();
    unsigned int a = ZEP::GetMillisecsCount();
    ZEP::MS_Sleep(30);
    unsigned int b = ZEP::GetMillisecsCount();
    EXPECT_GE(b - a, 29u);
    // On a loaded machine a step may oversleep, so the real clock shows fewer steps; their
    // exact count is checked on the stepping clock above.
    int calls = 0;
    auto sleepStarted = std::chrono::steady_clock::now();
    EXPECT_FALSE(ZEP::Interruptable_MS_Sleep(60, &calls, CountAndGoOn));
    EXPECT_GE(calls, 1);
    EXPECT_GE(std::chrono::steady_clock::now() - sleepStarted, std::chrono::milliseconds(60));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(90));
}

TEST(UserFolders, MadeOnFirstUseAndKept)
{
    EXPECT_EQ(U8(ZEP::GetUserDataDir(u"First")), home + "/data/First");
    // The second call still returns the First folder, because the data folder is fixed by the
    // first call and kept for the process.
    EXPECT_EQ(U8(ZEP::GetUserDataDir(u"Second")), home + "/data/First");
    EXPECT_EQ(U8(ZEP::GetUserPictureDir(u"x")), home + "/Bilder");
    // A music folder set to HOME itself is switched off: the default is used.
    EXPECT_EQ(U8(ZEP::GetUserAudioDir(u"x")), home + "/Music");
    EXPECT_EQ(U8(ZEP::GetInstallationWebSubdirectory()), "Local Web");

    char exe[4096];
    // readlink adds no terminating zero, so the string is built from the returned length; the
    // program's folder is what precedes the last '/'.
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    std::string folder(exe, static_cast<size_t>(n));
    folder.erase(folder.rfind('/'));
    EXPECT_EQ(U8(ZEP::GetAppPath()), folder);
    // Not installed: no share/Quillora-test-none beside the program.
    EXPECT_EQ(U8(ZEP::GetInstallDataDir(u"Quillora-test-none")), folder);
    EXPECT_FALSE(ZEP::GetUserNameW().IsEmpty());
    EXPECT_EQ(ZEP::GetFixedDeviceIdentifier(), ZEP::GetUserNameW());
}

TEST(UserFolders, CurrencyFallsBackToEuro)
{
    ::setenv("LC_ALL", "C", 1);
    // With LC_ALL set to C, EUR is the expected result; LC_ALL is removed afterwards so later
    // tests see the usual locale.
    EXPECT_EQ(U8(ZEP::GetOSCurrency()), "EUR");
    ::unsetenv("LC_ALL");
}

TEST(PathTexts, SplitAndJoinWithTheSeparator)
{
    struct Case {
        String (*function)(String);
        char16_t const* in;
        char16_t const* out;
    };
    // CorrectPathSeparators turns backslashes into slashes and merges a doubled one.
    // RemoveLeadPath keeps what follows the last '/' or ':'. RemoveTrailName keeps what precedes
    // them, keeps a ':', and gives empty text when neither is present. GetExtension takes from the
    // last '.', even one inside a folder name. QuotedPath trims and quotes only paths that contain
    // spaces. FilterPathReversals drops each '..' along with the name before it, keeps leading
    // ones it can't pair, and drops a trailing separator.
    Case const cases[] = {
        {ZEP::CorrectPathSeparators, u"a\\b\\c", u"a/b/c"},
        {ZEP::CorrectPathSeparators, u"a\\b\\", u"a/b/"},
        {ZEP::CorrectPathSeparators, u"\\a\\b", u"/a/b"},
        {ZEP::CorrectPathSeparators, u"a\\\\b", u"a/b"},
        {ZEP::CorrectPathSeparators, u"/x/my y\\z", u"/x/my y/z"},
        {ZEP::CorrectPathSeparators, u"/a/b", u"/a/b"},
        {ZEP::CorrectPathSeparators, u"", u""},
        {ZEP::RemoveLeadPath, u"c:/dir/file.txt", u"file.txt"},
        {ZEP::RemoveLeadPath, u"c:file", u"file"},
        {ZEP::RemoveLeadPath, u"name", u"name"},
        {ZEP::RemoveTrailName, u"c:/dir/file.txt", u"c:/dir"},
        {ZEP::RemoveTrailName, u"c:file", u"c:"},
        {ZEP::RemoveTrailName, u"name", u""},
        {ZEP::GetExtension, u"archive.tar.gz", u".gz"},
        {ZEP::GetExtension, u"noext", u""},
        {ZEP::GetExtension, u"dir.d/file", u".d/file"},
        {ZEP::QuotedPath, u"  /my dir/a.exe ", u"\"/my dir/a.exe\""},
        {ZEP::QuotedPath, u"/dir/a.exe", u"/dir/a.exe"},
        {ZEP::QuotedPath, u"\"/my dir/a\"", u"\"/my dir/a\""},
        {ZEP::QuotedPath, u"   ", u""},
        {ZEP::FilterPathReversals, u"/a/b/../../c", u"/c"},
        {ZEP::FilterPathReversals, u"c:/a/b/../c", u"c:/a/c"},
        {ZEP::FilterPathReversals, u"\\a\\b\\..\\..\\c", u"\\c"},
        {ZEP::FilterPathReversals, u"a/../../b", u"../b"},
        {ZEP::FilterPathReversals, u"../../b", u"../../b"},
        {ZEP::FilterPathReversals, u"x/y/../z/", u"x/z"},
        {ZEP::FilterPathReversals, u"/my docs/x/..", u"/my docs"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(U8(c.function(c.in)), U8(c.out)) << U8(c.in);

    // RemoveExtension returns the name without its last extension and writes that extension into
    // the second argument, overwriting the old text, or emptying it when there is none.
    String extension(u"old");
    EXPECT_EQ(U8(ZEP::RemoveExtension(u"archive.tar.gz", extension)), "archive.tar");
    EXPECT_EQ(U8(extension), ".gz");
    EXPECT_EQ(U8(ZEP::RemoveExtension(u"noext", extension)), "noext");
    EXPECT_TRUE(extension.IsEmpty());
}

TEST(PathTexts, EnsureWriteableClearsReadOnly)
{
    std::string file = home + "/readonly";
    testsupport::WriteFile(file, "x");
    // Mode 0444 clears every write bit, so success must come from EnsureWriteable restoring the
    // owner's write bit; for a missing file it returns false.
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    EXPECT_TRUE(ZEP::EnsureWriteable(ZEP::FromStdUTF8(file)));
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IWUSR);
    EXPECT_FALSE(ZEP::EnsureWriteable(ZEP::FromStdUTF8(home + "/missing")));
}

} // namespace
