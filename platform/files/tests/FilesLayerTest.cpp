/*
 * Checks the platform::files functions against real files in a fresh temporary folder per test,
 * covering name matching, error codes, reads, link-safe writes, folder searches, user-dirs
 * parsing, the install data folder, facts about the process, and durable writes of outbox files.
 * Each test builds its own TempFolder, creates inputs with Touch or plain system calls, and checks
 * results through the functions under test or by reading the files back. The tests share one
 * process, so the environment variables set by the System test stay set for any test that runs
 * after it.
 */
#include "platform/files/DurableWrite.h"
#include "platform/files/FileIo.h"
#include "platform/files/Folders.h"
#include "platform/files/SystemFacts.h"

#include <gtest/gtest.h>

#include "testsupport/TempFolder.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace platform::files;

// A test folder whose path is cached once. Touch writes a file with the given bytes, or an empty
// file, and returns its full path.
struct TempFolder : testsupport::TempFolder {
    TempFolder()
        : testsupport::TempFolder("platform-files")
    {
    }
    // Initialised after the base class, so Root() already names the created folder.
    std::string const path = Root();
    std::string Touch(const std::string& name, const std::string& bytes = "") const
    {
        std::string full = path + "/" + name;
        std::ofstream(full, std::ios::binary) << bytes;
        return full;
    }
};

TEST(Wildcard, MatchesLikeTheFileSearch)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // Each row is a pattern, a name and the expected result. For example, "report.*" matches
    // "report" through the trailing ".*" rule but not "reports", since the dot is still required
    // before any other text.
    const Case cases[] = {
        {"*.*", "noext", true},
        {"*.*", "a.b.c", true},
        {"*", ".hidden", true},
        {"*.txt", "A.TXT", true},
        {"*.txt", "a.txt.bak", false},
        {"faq*.txt", "FAQ2.txt", true},
        {"?.wav", "a.wav", true},
        {"?.wav", "ab.wav", false},
        {"?.wav", "\xC3\xA9.wav", true},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"report.*", "report", true},
        {"report.*", "report.doc", true},
        {"report.*", "reports", false},
        {"", "a", false},
        {"**", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

TEST(Codes, ErrnoValuesMapToTheCodesCallersBranchOn)
{
    // The errno values callers branch on get named codes. EXDEV has none, so it comes back tagged
    // with kErrnoCode.
    EXPECT_EQ(CodeFromErrno(ENOENT), kFileNotFound);
    EXPECT_EQ(CodeFromErrno(EACCES), kAccessDenied);
    EXPECT_EQ(CodeFromErrno(EBUSY), kSharingViolation);
    EXPECT_EQ(CodeFromErrno(EEXIST), kAlreadyExists);
    EXPECT_EQ(CodeFromErrno(EXDEV), kErrnoCode | EXDEV);
    std::string message;
    ASSERT_TRUE(MessageForCode(kFileNotFound, message));
    EXPECT_EQ(message, ErrnoMessage(ENOENT));
    // MessageForCode undoes both forms, giving the same text ErrnoMessage gives for the errno.
    // 99999 is neither form, so no message is found.
    ASSERT_TRUE(MessageForCode(kErrnoCode | EXDEV, message));
    EXPECT_EQ(message, ErrnoMessage(EXDEV));
    EXPECT_FALSE(MessageForCode(99999, message));
}

TEST(Files, ReadStopsAtTheEndAndFoldersAreNotFiles)
{
    TempFolder dir;
    std::string file = dir.Touch("f", "abcd");
    int fd;
    ASSERT_TRUE(OpenToRead(file, fd).ok());
    char buffer[10];
    // Preset to 99 so the test sees that Read overwrote it. Asking for 10 bytes of a 4-byte file
    // succeeds with 4, so the end of the file is not an error.
    uint32_t got = 99;
    ASSERT_TRUE(Read(fd, buffer, 10, got).ok());
    EXPECT_EQ(got, 4u);
    Close(fd);
    // Opening a folder to read is refused as kAccessDenied and leaves fd at kNoFile.
    EXPECT_EQ(OpenToRead(dir.path, fd).code, kAccessDenied);
    EXPECT_EQ(fd, kNoFile);
    EXPECT_EQ(OpenToRead(dir.path + "/missing", fd).code, kFileNotFound);
}

TEST(Files, AWriteNeverGoesThroughALink)
{
    TempFolder dir;
    TempFolder outside;
    std::string const passwd = outside.Touch("passwd", "root:x:0:0");
    std::string const link = dir.path + "/Zoë's page.htm";
    // The link sits inside dir but points at a file in another temporary folder. Its name has an
    // apostrophe, a space and a non-ASCII letter, so unusual names take the same path.
    ASSERT_EQ(::symlink(passwd.c_str(), link.c_str()), 0);
    // Both the create-or-empty and the append modes must fail with ELOOP and leave fd at kNoFile.
    for (bool append : {false, true}) {
        int fd = 0;
        Status const status = OpenToWrite(link, append, fd);
        EXPECT_FALSE(status.ok()) << append;
        EXPECT_EQ(status.err, ELOOP) << append;
        EXPECT_EQ(fd, kNoFile) << append;
    }
    // The target must still hold its first bytes, proving that neither open emptied or extended
    // it.
    std::ifstream in(passwd);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
              "root:x:0:0");

    // No link is an exception, one to the null or the full device included.
    for (char const* device : {"/dev/null", "/dev/full"}) {
        std::string const link = dir.path + "/device";
        ::unlink(link.c_str());
        ASSERT_EQ(::symlink(device, link.c_str()), 0);
        // A link to a device is refused the same way as any other link.
        int fd = kNoFile;
        Status const status = OpenToWrite(link, false, fd);
        EXPECT_EQ(status.err, ELOOP) << device;
        EXPECT_EQ(fd, kNoFile) << device;
    }
}

TEST(Search, NoMatchIsNotFoundAndAMissingFolderIsPathNotFound)
{
    TempFolder dir;
    dir.Touch("one.txt");
    dir.Touch("two.TXT");
    dir.Touch("three.wav");
    ::mkdir((dir.path + "/sub").c_str(), 0777);
    Search search;
    FoundEntry entry;
    std::set<std::string> names;
    for (Status s = search.First(dir.path + "/*.txt", entry); s.ok(); s = search.Next(entry))
        names.insert(entry.name);
    EXPECT_EQ(names, (std::set<std::string>{"one.txt", "two.TXT"}));
    // A pattern with no match gives kFileNotFound and leaves the search closed.
    EXPECT_EQ(search.First(dir.path + "/*.doc", entry).code, kFileNotFound);
    EXPECT_FALSE(search.IsOpen());
    EXPECT_EQ(search.First(dir.path + "/nothere/*.*", entry).code, kPathNotFound);
    // In this folder only "sub" starts with "s", so the first match must be the folder.
    ASSERT_TRUE(search.First(dir.path + "/s*", entry).ok());
    EXPECT_TRUE(entry.folder);
}

TEST(UserDirs, ReadsOnlyWellFormedLines)
{
    struct Case {
        const char* text;
        bool found;
        const char* folder;
    };
    // A value counts only in double quotes, and only as an absolute path or one starting with
    // "$HOME/". "$HOMEX" is not "$HOME", a trailing slash and a CR LF ending are dropped, and
    // comment lines and other keys are skipped.
    const Case cases[] = {
        {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", true, "/h/Bilder"},
        {"# c\nXDG_PICTURES_DIR=\"/srv/pics/\"\r\n", true, "/srv/pics"},
        {"XDG_PICTURES_DIR=$HOME/Bilder\n", false, ""},
        {"XDG_PICTURES_DIR=\"relative\"\n", false, ""},
        {"XDG_PICTURES_DIR=\"$HOMEX/a\"\n", false, ""},
        {"XDG_MUSIC_DIR=\"$HOME/Music\"\n", false, ""},
        {"XDG_PICTURES_DIR=\"", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        std::string folder;
        EXPECT_EQ(ParseUserDirsLine(c.text, "PICTURES", "/h", folder), c.found) << c.text;
        if (c.found) {
            EXPECT_EQ(folder, c.folder);
        }
    }
}

TEST(System, InstalledDataLivesBesideTheProgram)
{
    TempFolder dir;
    ::mkdir((dir.path + "/bin").c_str(), 0777);
    // Without share/App the program folder itself is returned, as in a build tree.
    EXPECT_EQ(InstallDataFolder(dir.path + "/bin", "App"), dir.path + "/bin");
    ::mkdir((dir.path + "/share").c_str(), 0777);
    ::mkdir((dir.path + "/share/App").c_str(), 0777);
    EXPECT_EQ(InstallDataFolder(dir.path + "/bin", "App"), dir.path + "/share/App");
    // With no application name the bare share folder is not taken.
    EXPECT_EQ(InstallDataFolder(dir.path + "/bin", ""), dir.path + "/bin");
}

TEST(System, FactsAboutTheProgramAndTheUser)
{
    EXPECT_EQ(ExecutablePath().substr(0, 1), "/");
    EXPECT_FALSE(UserName().empty());
    ::setenv("XDG_DATA_HOME", "relative/path", 1);
    // A relative XDG_DATA_HOME is ignored in favour of HOME/.local/share. The absolute value set
    // next stays in the environment after this test.
    EXPECT_EQ(DataHome(), HomeFolder() + "/.local/share");
    ::setenv("XDG_DATA_HOME", "/x/y", 1);
    EXPECT_EQ(DataHome(), "/x/y");
    int64_t a = MonotonicMicroseconds();
    EXPECT_GE(MonotonicMicroseconds(), a);
}

} // namespace

// Files written now and put on disc later, as the service files its mail: whole under their
// names at once, never through a link, and put on disc together, a file removed meanwhile passed
// over.
TEST(ForLater, FilesAreWholeAtOnceAndPutOnDiscTogether)
{
    TempFolder dir;
    ::mkdir((dir.path + "/outbox").c_str(), 0700);
    ::mkdir((dir.path + "/outbox.writing").c_str(), 0700);
    std::string const kept = dir.Touch("kept", "the file a link leads to");
    ::symlink(kept.c_str(), (dir.path + "/outbox/0000000002.txt").c_str());
    std::vector<std::string> files;
    for (char const* name : {"0000000001.txt", "0000000002.txt", "0000000003.txt"}) {
        std::string const text = std::string("Répétition — Офелия ") + name;
        ByteRange const range{text.data(), text.size()};
        std::string const path = dir.path + "/outbox/" + name;
        // The text goes in as one ByteRange. The file is written under outbox.writing and must
        // then be readable whole under its outbox name.
        WriteOutcome const outcome =
            ReplaceWholeForLater(path, &range, 1, dir.path + "/outbox.writing/" + name);
        ASSERT_EQ(outcome.err, 0) << name;
        EXPECT_EQ(dir.Read(std::string("outbox/") + name), text);
        files.push_back(path);
    }
    EXPECT_EQ(dir.Read("kept"), "the file a link leads to");
    EXPECT_EQ(dir.Read("outbox/0000000002.txt.damaged"), "the file a link leads to");
    ::unlink(files[2].c_str());
    std::string failed;
    EXPECT_EQ(PutOnDisc(files, failed), 0) << failed;
    files.push_back(dir.path + "/no such folder/0000000004.txt");
    EXPECT_EQ(PutOnDisc(files, failed), 0) << failed;
}
