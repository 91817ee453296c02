/*
 * Tests that the lock turns away a second process until the first holder ends, and that a missing
 * folder reports Failed with an errno. It also checks that the channel delivers a sent command and
 * refuses sends after Close, and which strings IsWebAddress accepts.
 */
#include "platform/desktop.h"

#include <gtest/gtest.h>

#include "testsupport/TempFolder.h"

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(SingleInstanceLock, SecondHolderIsTurnedAwayUntilTheFirstEnds)
{
    testsupport::TempFolder temp("desktop_test");
    std::string folder = temp.Root();
    auto first = std::make_unique<platform::SingleInstanceLock>(folder, "App_MUTEX");
    ASSERT_EQ(first->result(), platform::SingleInstanceLock::Result::Acquired);

    // Another process sees the lock held.
    pid_t child = fork();
    // The child opens its own descriptor, so its flock conflicts with the parent's; its exit code
    // carries the result back.
    if (child == 0) {
        platform::SingleInstanceLock second(folder, "App_MUTEX");
        // _exit ends the child without running the test framework's exit handlers.
        _exit(second.result() == platform::SingleInstanceLock::Result::HeldElsewhere ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Destroying the first lock closes its descriptor, which releases the lock for the next one.
    first.reset();
    platform::SingleInstanceLock again(folder, "App_MUTEX");
    EXPECT_EQ(again.result(), platform::SingleInstanceLock::Result::Acquired);
}

TEST(SingleInstanceLock, MissingFolderFails)
{
    // open fails with ENOENT here, so the result is Failed and error() is nonzero.
    platform::SingleInstanceLock lock("/nonexistent/folder", "App_MUTEX");
    EXPECT_EQ(lock.result(), platform::SingleInstanceLock::Result::Failed);
    EXPECT_NE(lock.error(), 0);
}

TEST(InstanceChannel, DeliversCommandsToTheListener)
{
    testsupport::TempFolder temp("desktop_test");
    std::string path = temp.Path("App.socket");
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> received;
    platform::InstanceChannel channel;
    ASSERT_TRUE(channel.Listen(path, [&](const std::string& command) {
        std::lock_guard<std::mutex> lock(mutex);
        received.push_back(command);
        cv.notify_all();
    }));
    ASSERT_TRUE(platform::InstanceChannel::Send(path, "show"));
    std::unique_lock<std::mutex> lock(mutex);
    // The handler runs on the channel's thread, so the list is guarded by the mutex and waited
    // for, at most 10 seconds.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return !received.empty(); }));
    EXPECT_EQ(received[0], "show");
    lock.unlock();
    channel.Close();
    // Close unlinked the socket file, so connecting fails.
    EXPECT_FALSE(platform::InstanceChannel::Send(path, "show"));
}

TEST(OpenWebAddress, OnlyWebAddressesAreHandedOn)
{
    struct Case {
        const char* url;
        bool web;
    };
    // Only http or https in any letter case, with a host after "://", no leading text and no
    // control character, is expected to count as a web address.
    const Case cases[] = {
        {"http://example.org/", true},  {"HTTPS://example.org/a?b=c", true},
        {"file:///etc/passwd", false},  {"ms-settings:speech", false},
        {"javascript:alert(1)", false}, {"http://", false},
        {"-e http://x", false},         {"http://a\nb", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::IsWebAddress(c.url), c.web) << c.url;
    // Beyond the classification, OpenWebAddress itself is expected to return false for a file
    // address.
    EXPECT_FALSE(platform::OpenWebAddress("file:///etc/passwd"));
}

} // namespace
