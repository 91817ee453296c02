// Replacing a file whole or not at all: killed at any moment, on a normal or a slow disc, the
// file is the old one or the new one; a full disc or a folder in the way keeps the old file,
// reports the file and leaves nothing beside it.
#include "zepgen/ReplaceFile.h"
#include "platform/files/DurableWrite.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "testsupport/KillLoop.h"
#include "testsupport/TempFolder.h"
#include "testsupport/ZepText.h"

using testsupport::ErrorText;
using testsupport::ZPath;

namespace {

// Two versions of different lengths whose every byte tells the version.
std::string Version(unsigned round)
{
    // Alternating rounds switch between the two, so each write in a loop changes both the content
    // and the length.
    return std::string(round % 2 ? 300000 : 200000, round % 2 ? 'b' : 'a');
}

class ReplaceFileTest : public ::testing::Test {
protected:
    // The durable-write hook is process-wide; clearing it after each test keeps later writes
    // unhooked.
    void TearDown() override { platform::files::SetDurableWriteTestHook({}); }

    // Lists every name in the folder, to show that no temporary or set-aside file is left beside
    // the target.
    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        for (auto const& entry : std::filesystem::directory_iterator(dir.Root()))
            names.insert(entry.path().filename().string());
        return names;
    }

    testsupport::TempFolder dir{"zepgen", testsupport::KillLoopBase()};
    // The name has a non-ASCII letter, an apostrophe and blanks, so the conversion from String to
    // the disc path is exercised.
    std::string const target = dir.Path("Zoë's list.cfg");
};

TEST_F(ReplaceFileTest, ANewFileAndAReplacedOneAreWhole)
{
    // The rounds write a new file, then a longer replacement, then a shorter one, which must not
    // keep the longer file's tail.
    for (unsigned round : {0u, 1u, 2u}) {
        ASSERT_EQ(ErrorText(ZEP::ReplaceFile(ZPath(target), Version(round))), "");
        EXPECT_EQ(testsupport::ReadFile(target), Version(round));
        EXPECT_EQ(Names(), std::set<std::string>{"Zoë's list.cfg"});
    }
    // With nul true the UTF-8 text is followed by a zero byte.
    ASSERT_EQ(ErrorText(ZEP::ReplaceTextFile(ZPath(target), u"Офелия\n", true, ZEP::BaseFile::Utf8)), "");
    EXPECT_EQ(testsupport::ReadFile(target), std::string("Офелия\n") + '\0');
}

TEST_F(ReplaceFileTest, KilledAtRandomMomentsTheFileIsTheOldOrTheNew)
{
    struct Disc {
        char const* name;
        platform::files::DurableWriteTestHook hook;
    };
    platform::files::DurableWriteTestHook slow{4096, 100};
    platform::files::DurableWriteTestHook normal;
    slow.sync = normal.sync = false;
    for (Disc const& disc : {Disc{"normal disc", normal}, Disc{"slow disc", slow}}) {
        SCOPED_TRACE(disc.name);
        ASSERT_EQ(ErrorText(ZEP::ReplaceFile(ZPath(target), Version(0))), "");
        std::set<std::string> seen;
        std::string const failure = testsupport::KillLoop(
            50,
            [&](unsigned round) {
                platform::files::SetDurableWriteTestHook(disc.hook);
                // Round n writes version n+1, so successive rounds alternate. The returned error
                // is deleted unread, since runs are killed part way.
                delete ZEP::ReplaceFile(ZPath(target), Version(round + 1));
            },
            [&] {
                std::string const text = testsupport::ReadFile(target);
                // Only the first byte is recorded, as it tells the version; both letters must be
                // seen over the loop.
                seen.insert(text.substr(0, 1));
                ASSERT_TRUE(text == Version(0) || text == Version(1)) << text.size() << " bytes";
            });
        ASSERT_EQ(failure, "");
        EXPECT_EQ(seen, (std::set<std::string>{"a", "b"}));
        // The next write removes the new files that the killed writers left beside the file.
        platform::files::SetDurableWriteTestHook({});
        ASSERT_EQ(ErrorText(ZEP::ReplaceFile(ZPath(target), Version(0))), "");
        EXPECT_EQ(Names(), std::set<std::string>{"Zoë's list.cfg"});
    }
}

// Only new files of writers that are gone are removed: those of a running writer of this program
// and every other name stay; a write removes only its own file's, the start every file's.
TEST_F(ReplaceFileTest, OnlyWhatKilledWritersLeftIsRemoved)
{
    // A child that exits at once and is reaped leaves a process id that no running process holds,
    // standing for a writer that is gone; this process's own id stands for a running writer.
    pid_t const ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    std::string const gone = std::to_string(ended), running = std::to_string(::getpid());
    // Kept are: temporaries of this running process, one ending in .damaged, one with 'x' where
    // the id goes, a plain .tmp, and one with nothing before ".~".
    std::set<std::string> const kept = {"Zoë's list.cfg",
                                        "Zoë's list.cfg.~" + running + "-7.tmp",
                                        "Офелия.xml.~" + running + "-1.tmp",
                                        "O'Brien.xml.~" + gone + "-2.tmp.damaged",
                                        "Lady Macbeth.~x-1.tmp",
                                        "notes.tmp",
                                        ".~" + gone + "-1.tmp"};
    std::set<std::string> all = kept;
    // Only these two are stale temporaries of the gone process.
    all.insert({"Zoë's list.cfg.~" + gone + "-3.tmp", "Офелия.xml.~" + gone + "-12.tmp"});
    for (std::string const& name : all)
        testsupport::WriteFile(dir.Path(name), "x");

    ASSERT_EQ(ErrorText(ZEP::ReplaceFile(ZPath(target), Version(0))), "");
    // Writing the target removed its own stale temporary. The other one stays until
    // RemoveStaleTemporaries clears the folder.
    all.erase("Zoë's list.cfg.~" + gone + "-3.tmp");
    EXPECT_EQ(Names(), all);
    ZEP::RemoveStaleTemporaries(ZPath(dir.Root()));
    EXPECT_EQ(Names(), kept);
}

TEST_F(ReplaceFileTest, AFullDiscOrAFolderInTheWayKeepsTheOldFileAndSaysWhich)
{
    ASSERT_EQ(ErrorText(ZEP::ReplaceFile(ZPath(target), Version(0))), "");
    // The hook makes the write fail with ENOSPC. The message must name the file and carry the
    // system text for that error, the old version must remain, and nothing may be left beside it.
    platform::files::SetDurableWriteTestHook({0, 0, 1000, ENOSPC});
    std::string const full = ErrorText(ZEP::ReplaceFile(ZPath(target), Version(1)));
    EXPECT_NE(full.find("Zoë's list.cfg"), std::string::npos) << full;
    EXPECT_NE(full.find(std::strerror(ENOSPC)), std::string::npos) << full;
    EXPECT_EQ(testsupport::ReadFile(target), Version(0));
    EXPECT_EQ(Names(), std::set<std::string>{"Zoë's list.cfg"});

    platform::files::SetDurableWriteTestHook({});
    std::filesystem::create_directory(dir.Path("Lady Macbeth"));
    testsupport::WriteFile(dir.Path("Lady Macbeth/inside"), "kept");
    // Replacing a path that is a folder fails, and the folder and its contents stay as they were.
    EXPECT_NE(ErrorText(ZEP::ReplaceFile(ZPath(dir.Path("Lady Macbeth")), Version(1))), "");
    EXPECT_EQ(testsupport::ReadFile(dir.Path("Lady Macbeth/inside")), "kept");
    EXPECT_EQ(Names(), (std::set<std::string>{"Lady Macbeth", "Zoë's list.cfg"}));
}

// Records each call to the set-aside listener, since the listener is a plain function with no
// state of its own.
std::vector<std::pair<std::string, std::string>> told;
void Listen(ZEP::String const& path, ZEP::String const& kept)
{
    told.emplace_back(ZEP::ToStdUTF8(path), ZEP::ToStdUTF8(kept));
}

TEST_F(ReplaceFileTest, ALinkInTheWayIsSetAsideAndTheFileItLeadsToLeftAlone)
{
    testsupport::TempFolder outside{"zepgen-outside", testsupport::KillLoopBase()};
    std::string const passwd = outside.Write("passwd copy", "root:x:0:0:root:/root:/bin/bash\n");
    ZEP::AddSetAsideListener(&Listen);
    struct Case {
        char const* what;
        bool hard; // a second name of the outside file rather than a symbolic link
        bool append;
    } const cases[] = {
        {"replaced over a link", false, false},
        {"appended to through a link", false, true},
        {"appended to through a second name", true, true},
    };
    std::string const entry = "Офелия: an entry\n";
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        told.clear();
        // Both names are removed first, so each case starts with only the link at the target;
        // std::filesystem::remove just returns false for a name that is absent.
        std::filesystem::remove(target);
        std::filesystem::remove(target + ".damaged");
        if (c.hard)
            std::filesystem::create_hard_link(passwd, target);
        else
            std::filesystem::create_symlink(passwd, target);
        // Replace and append both set the link or second name aside instead of writing through it,
        // then write a plain file at the target.
        std::string const error = ErrorText(c.append ? ZEP::AppendWhole(ZPath(target), entry)
                                                     : ZEP::ReplaceFile(ZPath(target), Version(0)));
        EXPECT_EQ(error, "");
        EXPECT_EQ(testsupport::ReadFile(passwd), "root:x:0:0:root:/root:/bin/bash\n");
        EXPECT_FALSE(std::filesystem::is_symlink(target));
        EXPECT_EQ(testsupport::ReadFile(target), c.append ? entry : Version(0));
        // The set-aside name holds what was at the target. A second name is still a regular file,
        // and a symbolic link still leads to the outside file.
        EXPECT_EQ(c.hard ? std::filesystem::is_regular_file(target + ".damaged")
                         : std::filesystem::read_symlink(target + ".damaged") == passwd,
                  true);
        // The listener is told once, with the target and the name it was moved to.
        EXPECT_EQ(told, (std::vector<std::pair<std::string, std::string>>{{target, target + ".damaged"}}));
    }
    // A second link finds the first set-aside name taken.
    told.clear();
    std::filesystem::remove(target);
    std::filesystem::create_symlink(passwd, target);
    // target + ".damaged" is still there from the last case, so this link goes to ".damaged-2".
    EXPECT_EQ(ErrorText(ZEP::ReplaceFile(ZPath(target), Version(1))), "");
    EXPECT_EQ(told, (std::vector<std::pair<std::string, std::string>>{{target, target + ".damaged-2"}}));
    EXPECT_EQ(testsupport::ReadFile(passwd), "root:x:0:0:root:/root:/bin/bash\n");
    // A file of the program's own, not a link, is written in place of nothing.
    told.clear();
    // The target is now a plain file, so appending sets nothing aside and the listener is not
    // called.
    EXPECT_EQ(ErrorText(ZEP::AppendWhole(ZPath(target), entry)), "");
    EXPECT_TRUE(told.empty());
}

} // namespace
