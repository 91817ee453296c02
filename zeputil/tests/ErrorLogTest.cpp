#include "zeputil/ErrorLog.h"

#include "zeputil/Time.h"

#include <gtest/gtest.h>

#include "testsupport/TempFolder.h"

#include <cstdlib>
#include <regex>
#include <string>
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
