#include "platform/desktop/Desktop.h"

#include <gtest/gtest.h>

#include "testsupport/TempFolder.h"
#include "testsupport/WaitUntil.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using platform::desktop::InstanceChannel;
using platform::desktop::SingleInstanceLock;

// A raw connection to the channel, to play a client that misbehaves.
int Connect(const std::string& path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Commands the channel delivered, collected from its thread.
class Received {
public:
    InstanceChannel::Handler Handler()
    {
        return [this](const std::string& command) {
            std::lock_guard<std::mutex> lock(mutex);
            commands.push_back(command);
        };
    }
    bool Has(const std::string& command)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(commands.begin(), commands.end(), command) != commands.end();
    }

private:
    std::mutex mutex;
    std::vector<std::string> commands;
};

TEST(SingleInstanceLock, SecondHolderIsTurnedAwayUntilTheFirstEnds)
{
    testsupport::TempFolder temp("desktop_test");
    std::string folder = temp.Root();
    auto first = std::make_unique<SingleInstanceLock>(folder, "App_MUTEX");
    ASSERT_EQ(first->result(), SingleInstanceLock::Result::Acquired);

    // Another process sees the lock held.
    pid_t child = fork();
    if (child == 0) {
        SingleInstanceLock second(folder, "App_MUTEX");
        _exit(second.result() == SingleInstanceLock::Result::HeldElsewhere ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    first.reset();
    SingleInstanceLock again(folder, "App_MUTEX");
    EXPECT_EQ(again.result(), SingleInstanceLock::Result::Acquired);
}

TEST(SingleInstanceLock, MissingFolderFails)
{
    SingleInstanceLock lock("/nonexistent/folder", "App_MUTEX");
    EXPECT_EQ(lock.result(), SingleInstanceLock::Result::Failed);
    EXPECT_NE(lock.error(), 0);
}

// The lock and the socket live only in a folder that no one else can write: a missing one is
// made 0700; one that others can write, a link, a file or a link as the lock file is refused.
TEST(SingleInstanceLock, OnlyAPrivateFolderIsUsed)
{
    using Prepare = std::function<void(const std::string& folder, const std::string& elsewhere)>;
    auto folderOfMode = [](mode_t mode) {
        return [mode](const std::string& folder, const std::string&) {
            mkdir(folder.c_str(), 0700);
            chmod(folder.c_str(), mode);
        };
    };
    struct Case {
        const char* what;
        Prepare prepare;
        bool lockUsable;
        bool channelUsable;
    } const cases[] = {
        {"missing folder", [](const std::string&, const std::string&) {}, true, true},
        {"private folder", folderOfMode(0700), true, true},
        {"readable by others", folderOfMode(0755), true, true},
        {"group-writable", folderOfMode(0770), false, false},
        {"world-writable", folderOfMode(01777), false, false},
        {"link to a private folder",
         [](const std::string& folder, const std::string& elsewhere) {
             mkdir(elsewhere.c_str(), 0700);
             symlink(elsewhere.c_str(), folder.c_str());
         },
         false, false},
        {"a file", [](const std::string& folder, const std::string&) { testsupport::WriteFile(folder, "x"); },
         false, false},
        {"lock file is a link",
         [](const std::string& folder, const std::string& elsewhere) {
             mkdir(folder.c_str(), 0700);
             testsupport::WriteFile(elsewhere, "x");
             symlink(elsewhere.c_str(), (folder + "/App_MUTEX").c_str());
         },
         false, true},
    };
    for (const Case& c : cases) {
        testsupport::TempFolder temp("desktop_test");
        std::string const folder = temp.Path("run"), elsewhere = temp.Path("elsewhere");
        c.prepare(folder, elsewhere);
        SingleInstanceLock lock(folder, "App_MUTEX");
        EXPECT_EQ(lock.result() == SingleInstanceLock::Result::Acquired, c.lockUsable) << c.what;
        InstanceChannel channel;
        EXPECT_EQ(channel.Listen(folder + "/App_SHOW", [](const std::string&) {}), c.channelUsable) << c.what;
    }
    // A missing folder is made for the user alone.
    testsupport::TempFolder temp("desktop_test");
    SingleInstanceLock lock(temp.Path("run"), "App_MUTEX");
    struct stat st;
    ASSERT_EQ(lstat(temp.Path("run").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(SingleInstanceLock, AFolderOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs to give a folder to another user";
    testsupport::TempFolder temp("desktop_test");
    std::string const folder = temp.Path("run");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    SingleInstanceLock lock(folder, "App_MUTEX");
    EXPECT_EQ(lock.result(), SingleInstanceLock::Result::Failed);
    EXPECT_FALSE(InstanceChannel().Listen(folder + "/App_SHOW", [](const std::string&) {}));
}

// A channel listening in a folder of its own, and the commands it delivered.
class Channel : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(channel.Listen(path, received.Handler())); }

    testsupport::TempFolder temp{"desktop_test"};
    std::string const path = temp.Path("App.socket");
    Received received;
    InstanceChannel channel;
};

TEST_F(Channel, DeliversCommandsToTheListener)
{
    ASSERT_TRUE(InstanceChannel::Send(path, "show"));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return received.Has("show"); }));
    channel.Close();
    EXPECT_FALSE(InstanceChannel::Send(path, "show"));
}

// A client that connects and then says nothing, or sends its line a byte at a time without
// ever ending it, holds no one up, and its connection is dropped after a short time.
TEST_F(Channel, ASlowOrSilentClientDelaysNoOne)
{
    int silent = Connect(path);
    ASSERT_GE(silent, 0);
    int trickling = Connect(path);
    ASSERT_GE(trickling, 0);
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        for (int i = 0; i < 400 && !done; ++i) {
            if (send(trickling, "x", 1, MSG_NOSIGNAL) != 1)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    ASSERT_TRUE(InstanceChannel::Send(path, "show"));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return received.Has("show"); }));
    done = true;
    trickle.join();

    // The silent connection is closed by the channel: it reads the end of the stream.
    pollfd in = {silent, POLLIN, 0};
    ASSERT_EQ(poll(&in, 1, 10000), 1);
    char byte;
    EXPECT_EQ(read(silent, &byte, 1), 0);
    close(silent);
    close(trickling);
}

} // namespace

// One program per user folder, however each was started and whatever the folder's mode: the
// first holds the folder and shows itself when asked; a second, with or without a runtime folder
// of its own, is turned away, with a shared machine's umask, a folder open to the group, the
// folder a link to another disk or the home reached through a link.
TEST(InstanceGuard, OneProgramPerUserFolderWhateverTheRuntimeFoldersModesAndLinks)
{
    using platform::desktop::InstanceGuard;
    const char* saved = getenv("XDG_RUNTIME_DIR");
    const std::string before = saved ? saved : "";
    auto runtime = [](const std::string& folder) {
        if (folder.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    };
    // Each layout makes the data folder under temp and answers the path the program is given.
    using Layout = std::function<std::string(testsupport::TempFolder & temp)>;
    const std::string user = "Zoë Ærø-Łódź/Quillora";
    auto made = [&user](mode_t mask, mode_t mode) {
        return [&user, mask, mode](testsupport::TempFolder& temp) {
            const std::string data = temp.Path("share/" + user);
            mode_t const old = umask(mask);
            EXPECT_EQ(system(("mkdir -p '" + data + "'").c_str()), 0);
            umask(old);
            chmod(data.c_str(), mode);
            return data;
        };
    };
    auto linked = [&user](mode_t mode) {
        return [&user, mode](testsupport::TempFolder& temp) {
            const std::string disk = temp.Path("disk2/" + user);
            EXPECT_EQ(system(("mkdir -p '" + disk + "' '" + temp.Path("share/Zoë Ærø-Łódź") + "'").c_str()),
                      0);
            chmod(disk.c_str(), mode);
            const std::string data = temp.Path("share/" + user);
            EXPECT_EQ(symlink(disk.c_str(), data.c_str()), 0);
            return data;
        };
    };
    struct Folder {
        const char* what;
        Layout layout;
        mode_t umask;
    } const folders[] = {
        {"a private folder", made(022, 0700), 022},
        {"made with umask 002", made(002, 0775), 002},
        {"made 0775 earlier", made(022, 0775), 022},
        {"open to everyone", made(022, 0777), 022},
        {"a link to another disk", linked(0755), 022},
        {"a link to a group's folder, umask 002", linked(0775), 002},
        {"the home through a link",
         [&user](testsupport::TempFolder& temp) {
             EXPECT_EQ(system(("mkdir -p '" + temp.Path("real-home/" + user) + "'").c_str()), 0);
             EXPECT_EQ(symlink(temp.Path("real-home").c_str(), temp.Path("share").c_str()), 0);
             return temp.Path("share/" + user);
         },
         022},
    };
    struct Case {
        const char* first;
        const char* second;
    } const cases[] = {{"run1", "run1"}, {"run1", ""}, {"", "run2"}, {"", ""}, {"run1", "run2"}};
    for (const Folder& folder : folders) {
        SCOPED_TRACE(folder.what);
        testsupport::TempFolder temp("desktop_guard");
        const std::string data = folder.layout(temp);
        ASSERT_EQ(system(("mkdir -p '" + temp.Path("run1") + "' '" + temp.Path("run2") + "'").c_str()), 0);
        chmod(temp.Path("run1").c_str(), 0700);
        chmod(temp.Path("run2").c_str(), 0700);
        mode_t const old = umask(folder.umask);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string("first: ") + c.first + ", second: " + c.second);
            runtime(*c.first ? temp.Path(c.first) : "");
            Received received;
            {
                InstanceGuard first(data, "Quillora", received.Handler());
                ASSERT_EQ(first.result(), InstanceGuard::Result::Alone) << strerror(first.error());
                pid_t child = fork();
                if (child == 0) {
                    alarm(60);
                    runtime(*c.second ? temp.Path(c.second) : "");
                    InstanceGuard second(data, "Quillora", [](const std::string&) {});
                    _exit(second.result() == InstanceGuard::Result::AlreadyRunning && second.shown() ? 0 : 1);
                }
                int status = 0;
                ASSERT_EQ(waitpid(child, &status, 0), child);
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                EXPECT_TRUE(testsupport::WaitUntil([&] { return received.Has("show"); }));
            }
            // Once the first has ended, the next start holds the folder.
            InstanceGuard next(data, "Quillora", [](const std::string&) {});
            EXPECT_EQ(next.result(), InstanceGuard::Result::Alone);
        }
        umask(old);
    }
    // Another user folder is another program's; the same folder by another path is the same.
    testsupport::TempFolder temp("desktop_guard");
    const std::string data = linked(0775)(temp);
    InstanceGuard first(data, "Quillora", [](const std::string&) {});
    ASSERT_EQ(first.result(), InstanceGuard::Result::Alone);
    ASSERT_EQ(mkdir(temp.Path("other").c_str(), 0775), 0);
    InstanceGuard other(temp.Path("other"), "Quillora", [](const std::string&) {});
    EXPECT_EQ(other.result(), InstanceGuard::Result::Alone);
    pid_t child = fork();
    if (child == 0) {
        alarm(60);
        InstanceGuard second(temp.Path("disk2/" + user), "Quillora", [](const std::string&) {});
        _exit(second.result() == InstanceGuard::Result::AlreadyRunning ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    runtime(before);
}

// A lock that cannot be taken is told, never passed over: a data folder that cannot be written.
TEST(InstanceGuard, ALockThatCannotBeTakenIsToldWithItsCause)
{
    using platform::desktop::InstanceGuard;
    testsupport::TempFolder temp("desktop_guard");
    const std::string data = temp.Path("Quillora");
    ASSERT_EQ(mkdir(data.c_str(), 0700), 0);
    testsupport::WriteFile(data + "/Instance", "a file where the lock's folder goes");
    InstanceGuard guard(data, "Quillora", [](const std::string&) {});
    EXPECT_EQ(guard.result(), InstanceGuard::Result::NoLock);
    EXPECT_NE(guard.error(), 0);
    EXPECT_EQ(testsupport::ReadFile(data + "/Instance"), "a file where the lock's folder goes");
}
