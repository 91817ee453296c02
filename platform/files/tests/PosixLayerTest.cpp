/*
 * Checks the pfiles functions against real files in a fresh temporary folder per test, covering
 * wildcard names, error codes, reads, folder searches, user-dirs lines, the install data folder
 * and facts about the process. Each test makes its own TempFolder, writes inputs with Touch or
 * plain system calls, and compares what the pfiles calls report. All tests run in one process, and
 * the System test leaves XDG_DATA_HOME set to an absolute path afterwards.
 */
#include "platform_files/files.h"
#include "platform_files/system.h"

#include <gtest/gtest.h>

#include "testsupport/TempFolder.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A temporary folder whose Root() is cached in path. Touch writes a binary file of the given
// bytes, or an empty one, and returns its full path.
struct TempFolder : testsupport::TempFolder {
    TempFolder()
        : testsupport::TempFolder("pfiles")
    {
    }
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
    // "*.*" matches names without a dot, "?" takes exactly one character, and "*.txt" must end the
    // name, so "a.txt.bak" fails.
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
        EXPECT_EQ(pfiles::WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

TEST(Codes, ErrnoValuesMapToTheCodesCallersBranchOn)
{
    EXPECT_EQ(pfiles::CodeFromErrno(ENOENT), pfiles::kFileNotFound);
    EXPECT_EQ(pfiles::CodeFromErrno(EACCES), pfiles::kAccessDenied);
    EXPECT_EQ(pfiles::CodeFromErrno(EBUSY), pfiles::kSharingViolation);
    EXPECT_EQ(pfiles::CodeFromErrno(EEXIST), pfiles::kAlreadyExists);
    // EXDEV has no named code, so it is reported as kErrnoCode with the errno in the low bits.
    EXPECT_EQ(pfiles::CodeFromErrno(EXDEV), pfiles::kErrnoCode | EXDEV);
    std::string message;
    ASSERT_TRUE(pfiles::MessageForCode(pfiles::kFileNotFound, message));
    EXPECT_EQ(message, pfiles::ErrnoMessage(ENOENT));
    ASSERT_TRUE(pfiles::MessageForCode(pfiles::kErrnoCode | EXDEV, message));
    EXPECT_EQ(message, pfiles::ErrnoMessage(EXDEV));
    // 99999 is neither a named code nor tagged with kErrnoCode, so there is no message for it.
    EXPECT_FALSE(pfiles::MessageForCode(99999, message));
}

TEST(Files, ReadStopsAtTheEndAndFoldersAreNotFiles)
{
    TempFolder dir;
    std::string file = dir.Touch("f", "abcd");
    int fd;
    ASSERT_TRUE(pfiles::OpenToRead(file, fd).ok());
    char buffer[10];
    // Starts at 99 to prove Read set it. A 4-byte file read with room for 10 gives 4 and still
    // succeeds.
    uint32_t got = 99;
    ASSERT_TRUE(pfiles::Read(fd, buffer, 10, got).ok());
    EXPECT_EQ(got, 4u);
    pfiles::Close(fd);
    // A folder cannot be opened as a plain file. The call fails with kAccessDenied and sets fd to
    // kNoFile.
    EXPECT_EQ(pfiles::OpenToRead(dir.path, fd).code, pfiles::kAccessDenied);
    EXPECT_EQ(fd, pfiles::kNoFile);
    EXPECT_EQ(pfiles::OpenToRead(dir.path + "/missing", fd).code, pfiles::kFileNotFound);
}

TEST(Search, NoMatchIsNotFoundAndAMissingFolderIsPathNotFound)
{
    TempFolder dir;
    dir.Touch("one.txt");
    dir.Touch("two.TXT");
    dir.Touch("three.wav");
    ::mkdir((dir.path + "/sub").c_str(), 0777);
    pfiles::Search search;
    pfiles::FoundEntry entry;
    std::set<std::string> names;
    // Loops until Next stops returning success. Only one.txt and two.TXT are found, since letter
    // case is ignored and three.wav and sub do not match.
    for (pfiles::Status s = search.First(dir.path + "/*.txt", entry); s.ok(); s = search.Next(entry))
        names.insert(entry.name);
    EXPECT_EQ(names, (std::set<std::string>{"one.txt", "two.TXT"}));
    // No match returns kFileNotFound and leaves the search closed, as IsOpen checks next.
    EXPECT_EQ(search.First(dir.path + "/*.doc", entry).code, pfiles::kFileNotFound);
    EXPECT_FALSE(search.IsOpen());
    EXPECT_EQ(search.First(dir.path + "/nothere/*.*", entry).code, pfiles::kPathNotFound);
    // "sub" is the only name starting with "s", so the entry must be marked as a folder.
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
    // Only quoted values that are absolute or start with "$HOME/" count, with the trailing slash
    // and CR LF removed. Unquoted, relative, "$HOMEX", other-key, unterminated and empty texts all
    // fail.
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
        EXPECT_EQ(pfiles::ParseUserDirsLine(c.text, "PICTURES", "/h", folder), c.found) << c.text;
        if (c.found) {
            EXPECT_EQ(folder, c.folder);
        }
    }
}

TEST(System, InstalledDataLivesBesideTheProgram)
{
    TempFolder dir;
    ::mkdir((dir.path + "/bin").c_str(), 0777);
    EXPECT_EQ(pfiles::InstallDataFolder(dir.path + "/bin", "App"), dir.path + "/bin");
    ::mkdir((dir.path + "/share").c_str(), 0777);
    ::mkdir((dir.path + "/share/App").c_str(), 0777);
    // Once share/App exists beside bin, it is preferred over the program folder.
    EXPECT_EQ(pfiles::InstallDataFolder(dir.path + "/bin", "App"), dir.path + "/share/App");
    EXPECT_EQ(pfiles::InstallDataFolder(dir.path + "/bin", ""), dir.path + "/bin");
}

TEST(System, FactsAboutTheProgramAndTheUser)
{
    EXPECT_EQ(pfiles::ExecutablePath().substr(0, 1), "/");
    EXPECT_FALSE(pfiles::UserName().empty());
    ::setenv("XDG_DATA_HOME", "relative/path", 1);
    // A relative XDG_DATA_HOME is rejected in favour of HOME/.local/share. The absolute value set
    // next stays set.
    EXPECT_EQ(pfiles::DataHome(), pfiles::HomeFolder() + "/.local/share");
    ::setenv("XDG_DATA_HOME", "/x/y", 1);
    EXPECT_EQ(pfiles::DataHome(), "/x/y");
    int64_t a = pfiles::MonotonicMicroseconds();
    EXPECT_GE(pfiles::MonotonicMicroseconds(), a);
}

} // namespace
