#include "zeputil/ErrorLog.h"

#include "zeputil/Time.h"

#include <gtest/gtest.h>

#include "testsupport/KillLoop.h"
#include "testsupport/TempFolder.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The clock the log reads, held by the tests.
ZEP::PortableTime heldTime(2026, 4, 30, 23, 59, 59);
ZEP::PortableTime HeldClock() { return heldTime; }

void HoldClock(unsigned y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s)
{
    ZEP::PortableTime::InstallCurrentTimeModifier(&HeldClock);
    heldTime = ZEP::PortableTime(y, mo, d, h, mi, s);
}

std::string Entry(std::string const& stamp, std::string const& text)
{
    return stamp + " " + text + "\r\n" + '\0';
}

void Log(char16_t const* text)
{
    ZEP::ErrorInfo* error = ZEP::MakeError(text);
    ZEP::LogAndResetError(error);
    EXPECT_EQ(error, nullptr);
}

class ErrorLog : public ::testing::Test {
protected:
    void SetUp() override { ZEP::SetErrLogPath(ZEP::FromStdUTF8(folder)); }
    static std::string Name(int n) { return std::to_string(n) + ".log"; }
    std::string File(int n) { return temp.Read(Name(n)); }
    bool Exists(int n) { return temp.Exists(Name(n)); }
    void Write(int n, std::string const& bytes) { temp.Write(Name(n), bytes); }
    testsupport::TempFolder temp{"errlog_test"};
    std::string folder = temp.Root();
};

TEST_F(ErrorLog, EachThirdOfTheYearHasItsFile)
{
    struct Case {
        unsigned month, day, hour, minute, second;
        int file;
        char const* stamp;
    };
    Case cases[] = {
        {1, 1, 0, 0, 0, 1, "2026/01/01 00:00:00"}, {4, 30, 23, 59, 59, 1, "2026/04/30 23:59:59"},
        {5, 1, 0, 0, 0, 2, "2026/05/01 00:00:00"}, {8, 31, 23, 59, 59, 2, "2026/08/31 23:59:59"},
        {9, 1, 0, 0, 0, 3, "2026/09/01 00:00:00"}, {12, 31, 23, 59, 59, 3, "2026/12/31 23:59:59"},
    };
    int index = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.stamp);
        std::string sub = folder + "/case" + std::to_string(index++);
        ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
        ZEP::SetErrLogPath(ZEP::FromStdUTF8(sub));
        HoldClock(2026, c.month, c.day, c.hour, c.minute, c.second);
        Log(u"Disc full");
        for (int n = 1; n <= 3; ++n)
            EXPECT_EQ(::access((sub + "/" + std::to_string(n) + ".log").c_str(), F_OK) == 0, n == c.file)
                << n;
        EXPECT_EQ(testsupport::ReadFile(sub + "/" + std::to_string(c.file) + ".log"),
                  Entry(c.stamp, "Disc full"));
    }
}

TEST_F(ErrorLog, EntriesFollowOneAnotherAndKeepTheirLines)
{
    HoldClock(2026, 4, 30, 23, 59, 59);
    Log(u"First \u00e9");
    HoldClock(2026, 4, 30, 23, 59, 59);
    Log(u"line one\r\nline two");
    EXPECT_EQ(File(1),
              Entry("2026/04/30 23:59:59", "First \xC3\xA9") +
                  Entry("2026/04/30 23:59:59", "line one\r\nline two"));
}

TEST_F(ErrorLog, AFileOfLastYearIsStartedAfreshWhenItsNumberComesUp)
{
    HoldClock(2026, 1, 10, 8, 0, 0);
    Log(u"in file one");
    Write(2, Entry("2025/06/01 10:00:00", "old"));
    HoldClock(2026, 5, 2, 9, 30, 0);
    Log(u"new");
    EXPECT_EQ(File(2), Entry("2026/05/02 09:30:00", "new"));

    // Within the same third, no further check: an old file put back is appended to.
    Write(2, Entry("2025/06/01 10:00:00", "old"));
    Log(u"again");
    EXPECT_EQ(File(2), Entry("2025/06/01 10:00:00", "old") + Entry("2026/05/02 09:30:00", "again"));

    // A file of this year is kept when its number comes up.
    Write(3, Entry("2026/09/09 09:09:09", "kept"));
    HoldClock(2026, 10, 1, 0, 0, 0);
    Log(u"appended");
    EXPECT_EQ(File(3), Entry("2026/09/09 09:09:09", "kept") + Entry("2026/10/01 00:00:00", "appended"));
}

TEST_F(ErrorLog, TheFirstEntryOfARunChecksItsFile)
{
    Write(1, Entry("2025/02/02 02:02:02", "last year"));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A new run: in a fresh process the current file is not yet known.
        char self[4096];
        ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0)
            ::_exit(2);
        self[n] = 0;
        ::setenv("ERRLOG_TEST_FOLDER", folder.c_str(), 1);
        ::execl(self, self, "--gtest_filter=ErrorLogRun.WriteOneEntry", static_cast<char*>(nullptr));
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(File(1), Entry("2026/04/30 23:59:59", "from a new run"));
}

// Run by the test above in a process of its own.
TEST(ErrorLogRun, WriteOneEntry)
{
    char const* folder = std::getenv("ERRLOG_TEST_FOLDER");
    if (!folder)
        GTEST_SKIP() << "run as a new process by TheFirstEntryOfARunChecksItsFile";
    ZEP::SetErrLogPath(ZEP::FromStdUTF8(folder));
    HoldClock(2026, 4, 30, 23, 59, 59);
    Log(u"from a new run");
}

TEST_F(ErrorLog, ThreadsNeverInterleaveWithinAnEntry)
{
    HoldClock(2026, 6, 15, 12, 0, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                std::u16string text = u"thread " + std::u16string(1, char16_t(u'0' + t)) + u" entry";
                Log(text.c_str());
            }
        });
    for (auto& th : threads)
        th.join();
    std::string all = File(2);
    std::regex entry("2026/06/15 12:00:00 thread [0-3] entry\r\n");
    size_t count = 0, pos = 0;
    while (pos < all.size()) {
        size_t end = all.find('\0', pos);
        ASSERT_NE(end, std::string::npos);
        EXPECT_TRUE(std::regex_match(all.substr(pos, end - pos), entry)) << all.substr(pos, end - pos);
        pos = end + 1;
        ++count;
    }
    EXPECT_EQ(count, 200u);
}

// The entries of a log file that are whole and match entry; a part that is not is a failure,
// except, where cutTail allows it, the start of an entry at the end that a kill cut at a page's
// end (the next entry takes it back).
size_t WholeEntries(std::string const& all, std::regex const& entry, bool cutTail = false)
{
    size_t count = 0;
    for (size_t pos = 0; pos < all.size(); ++count) {
        size_t const end = all.find('\0', pos);
        if (end == std::string::npos && cutTail)
            return count;
        if (end == std::string::npos || !std::regex_match(all.substr(pos, end - pos), entry)) {
            ADD_FAILURE() << "cut or mixed entry at byte " << pos << ": " << all.substr(pos, 80);
            return count;
        }
        pos = end + 1;
    }
    return count;
}

// Killed at random moments while logging, the log holds only whole entries, and it goes on at
// the next start.
TEST_F(ErrorLog, KilledWhileLoggingEveryEntryIsWhole)
{
    HoldClock(2026, 12, 15, 4, 5, 6);
    std::regex const entry("2026/12/15 04:05:06 (Zoë's take|O'Brien, Офелия) [0-9]+\r\n");
    size_t whole = 0;
    std::string const failure = testsupport::KillLoop(
        20,
        [](unsigned round) {
            ZEP::ErrorInfo* error =
                ZEP::MakeError(ZEP::String(round % 2 ? u"Zoë's take " : u"O'Brien, Офелия ") +
                               ZEP::FromStdUTF8(std::to_string(round)));
            ZEP::LogAndResetError(error);
        },
        [&] {
            size_t const now = WholeEntries(File(3), entry, true);
            EXPECT_GE(now, whole);
            whole = now;
        });
    ASSERT_EQ(failure, "");
    Log(u"Zoë's take 0");
    EXPECT_EQ(WholeEntries(File(3), entry), whole + 1);
}

// A kill lands while the kernel copies an entry across a page's end: the start of the entry
// stays in the file. The next entry takes it back and stands whole after the whole ones.
TEST_F(ErrorLog, AnEntryCutByAKillIsTakenBackByTheNext)
{
    HoldClock(2026, 12, 15, 4, 5, 6);
    std::string const whole =
        Entry("2026/12/15 04:05:06", "Zoë's take 1") + Entry("2026/12/15 04:05:06", "O'Brien, Офелия 2");
    for (std::string const& cut :
         {std::string("2026/12/15 04:05:0"), std::string("2026/12/15 04:05:06 O'Brien, Оф")}) {
        SCOPED_TRACE(cut);
        Write(3, whole + cut);
        Log(u"Zoë's take 3");
        EXPECT_EQ(File(3), whole + Entry("2026/12/15 04:05:06", "Zoë's take 3"));
    }
    // A first entry cut short leaves nothing else.
    Write(3, "2026/12/15 04:05:06 Zo");
    Log(u"Zoë's take 4");
    EXPECT_EQ(File(3), Entry("2026/12/15 04:05:06", "Zoë's take 4"));
}

// Two programs logging at once never write over each other's entries; an entry that found no
// room on the disc is taken back, so the next one stands whole.
TEST_F(ErrorLog, TwoProcessesAndAFullDiscNeverCutAnEntry)
{
    HoldClock(2026, 6, 15, 12, 0, 0);
    auto inChild = [](std::function<void()> const& run) {
        pid_t const child = ::fork();
        if (child == 0) {
            run();
            ::_exit(0);
        }
        return child;
    };
    std::vector<pid_t> children;
    for (char16_t const* who : {u"Lady Macbeth", u"Zoë"})
        children.push_back(inChild([who] {
            for (int i = 0; i < 300; ++i)
                Log((std::u16string(who) + u" logs").c_str());
        }));
    for (pid_t child : children)
        ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    std::regex const entry("2026/06/15 12:00:00 (Lady Macbeth|Zoë) logs\r\n");
    EXPECT_EQ(WholeEntries(File(2), entry), 600u);

    size_t const size = File(2).size();
    pid_t const full = inChild([size] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit const room{size + 10, size + 10};
        ::setrlimit(RLIMIT_FSIZE, &room);
        Log(u"Zoë logs");
    });
    ASSERT_EQ(::waitpid(full, nullptr, 0), full);
    EXPECT_EQ(File(2).size(), size);
    Log(u"Lady Macbeth logs");
    EXPECT_EQ(WholeEntries(File(2), entry), 601u);
}

// A log the disc has no room for says so on standard error, once while it stays full, and again
// when it fills up once more after entries were written.
TEST_F(ErrorLog, ALogThatCannotBeWrittenIsSaidOnceOnStandardError)
{
    HoldClock(2026, 6, 15, 12, 0, 0);
    Log(u"Zoë's first take");
    // Standard error into a pipe, which no file size limit cuts.
    int said[2];
    ASSERT_EQ(::pipe(said), 0);
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::dup2(said[1], 2) < 0)
            ::_exit(2);
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        auto room = [&](rlim_t bytes) {
            limit.rlim_cur = bytes;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        };
        room(File(2).size());
        Log(u"Lady Macbeth's take");
        Log(u"O'Brien's take");
        room(limit.rlim_max);
        Log(u"Офелия's take");
        room(File(2).size());
        Log(u"Zoë's last take");
        ::_exit(0);
    }
    ::close(said[1]);
    std::string told;
    char buffer[4096];
    for (ssize_t n; (n = ::read(said[0], buffer, sizeof buffer)) > 0;)
        told.append(buffer, static_cast<size_t>(n));
    ::close(said[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(File(2),
              Entry("2026/06/15 12:00:00", "Zoë's first take") +
                  Entry("2026/06/15 12:00:00", "Офелия's take"));
    std::string const line = "The error log cannot be written, so errors are not logged until it can: "
                             "Couldn't write file " +
        temp.Path(Name(2)) + " " + std::strerror(EFBIG) + "\n";
    EXPECT_EQ(told, line + line);
}

TEST_F(ErrorLog, NullErrorAndUnwritableFolder)
{
    HoldClock(2026, 4, 30, 23, 59, 59);
    ZEP::ErrorInfo* none = nullptr;
    ZEP::LogAndResetError(none);
    EXPECT_EQ(none, nullptr);
    for (int n = 1; n <= 3; ++n)
        EXPECT_FALSE(Exists(n));

    ZEP::SetErrLogPath(ZEP::FromStdUTF8(folder + "/no/such/folder"));
    Log(u"lost");
    ZEP::SetErrLogPath(ZEP::FromStdUTF8(folder));
    Log(u"kept");
    EXPECT_EQ(File(1), Entry("2026/04/30 23:59:59", "kept"));
}

TEST_F(ErrorLog, ALogFileThatIsALinkIsSetAsideAndWhatItLeadsToKept)
{
    HoldClock(2026, 4, 30, 23, 59, 59);
    testsupport::TempFolder outside{"errlog_outside"};
    // No entry end at its end: an entry cut by a kill, to the appender.
    std::string const passwd = outside.Write("passwd", "root:x:0:0:root:/root:/bin/bash");
    ::symlink(passwd.c_str(), temp.Path(Name(1)).c_str());
    Log(u"Zoë Ærø-Łódź");
    EXPECT_EQ(outside.Read("passwd"), "root:x:0:0:root:/root:/bin/bash");
    struct stat st {};
    ASSERT_EQ(::lstat(temp.Path(Name(1)).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(File(1),
              Entry("2026/04/30 23:59:59", "Zoë Ærø-Łódź") +
                  Entry("2026/04/30 23:59:59",
                        "A link found where a file of the program should be was set aside, the file it "
                        "leads to unchanged: " +
                            temp.Path(Name(1)) + " kept as " + temp.Path(Name(1)) + ".damaged"));
    EXPECT_EQ(::lstat(temp.Path(Name(1) + ".damaged").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(ErrorLog, DebugOutputCarriesTheLocalTime)
{
    HoldClock(2026, 4, 30, 23, 59, 59);
    ::setenv("QUILLORA_DEBUG_OUTPUT", "1", 1);
    ::testing::internal::CaptureStderr();
    ZEP::LogToIDETime(u"hello");
    std::string out = ::testing::internal::GetCapturedStderr();
    ::unsetenv("QUILLORA_DEBUG_OUTPUT");
    EXPECT_TRUE(std::regex_match(out, std::regex("hello at 20\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:59\r\n")))
        << out;
    for (int n = 1; n <= 3; ++n)
        EXPECT_FALSE(Exists(n));
}

} // namespace
