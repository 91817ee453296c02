// A first start whose settings cannot be written, under the X server named by DISPLAY (a virtual
// one under xvfb-run): the settings disk full, read-only, or refusing the user permission. The
// program tells the cause in a box, a click answers it and the program ends with a failure
// status; once the cause is gone the next start goes on to the first run's language page.
// The disk is a small file system of the program's own, made in a mount namespace; the refusal
// of permission runs the program as the owner of a folder it may not write, without the rights
// of the system's administrator. Screenshots stay in APP_SCREENS.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ClosingBox.h"
#include "ProgramUnderX.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Environment.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WaitUntil.h"
#include "testsupport/XInput.h"
#include "testsupport/XScreen.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Env;
using testsupport::Screenshot;
using testsupport::WaitUntil;

namespace {

constexpr auto kStep = 60s;

struct Disk {
    char const* name;
    // How unshare makes the namespaces the program runs in.
    std::vector<std::string> namespaces;
    // What the shell does to the settings folder "$1" before it runs the program.
    std::string prepare;
    // The system's text of the cause.
    char const* cause;
    // What the box tells the user to do.
    char const* advice;
};

Disk const kDisks[] = {
    {"full",
     {"--user", "--map-root-user", "--mount"},
     "mount -t tmpfs -o size=256k tmpfs \"$1\" || exit 97; head -c 1048576 /dev/zero >\"$1/filler\" "
     "2>/dev/null",
     "No space left on device",
     "The disk is full. Please make room on it and try again."},
    {"read-only",
     {"--user", "--map-root-user", "--mount"},
     "mount -t tmpfs -o ro,size=256k tmpfs \"$1\" || exit 97",
     "Read-only file system",
     "The disk can only be read. Make it writable, then try again."},
    // The program owns the folder but has none of the administrator's rights in its namespace.
    {"no-permission",
     {"--user", "--map-user=1000", "--map-group=1000"},
     "chmod 0555 \"$1\" || exit 97",
     "Permission denied",
     "The program may not write to this folder. Give your user the right to write there, then try again."},
};

void PrintTo(Disk const& disk, std::ostream* out) { *out << disk.name; }

class SettingsDiskUnderX : public ::testing::TestWithParam<Disk> {};

TEST_P(SettingsDiskUnderX, AFirstStartThatCannotWriteItsSettingsIsToldInABoxAndTheNextStartGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(windowtest::RequireProgramAndScreen());
    Disk const& disk = GetParam();
    std::vector<std::string> probe = {"/usr/bin/unshare"};
    probe.insert(probe.end(), disk.namespaces.begin(), disk.namespaces.end());
    probe.push_back("/bin/true");
    if (testsupport::ChildProcess(probe).WaitForExit(kStep) != 0)
        GTEST_SKIP() << "user namespaces are not allowed here";
    std::string const program = Env("QUILLORA_PROGRAM");
    testsupport::TempFolder home("quillora settings disk");
    fs::path const root = home.Root();
    fs::path const settings = root / "config";
    fs::create_directories(settings);
    fs::path const localWeb = root / "share/Quillora/Local Web";
    fs::path const shown = root / "shown.log";
    testsupport::XScreen screen;
    ASSERT_TRUE(screen.Ok());

    {
        // The debugger output tells each page shown.
        std::vector<std::string> argv = {"/usr/bin/unshare"};
        argv.insert(argv.end(), disk.namespaces.begin(), disk.namespaces.end());
        for (std::string const& part : {std::string("/bin/sh"), std::string("-c"),
                                        disk.prepare + "; QUILLORA_DEBUG_OUTPUT=1 exec \"$0\" 2>\"$2\"",
                                        program, settings.string(), shown.string()})
            argv.push_back(part);
        windowtest::PageWatch pages(localWeb);
        testsupport::ChildProcess app(argv, windowtest::UserEnvironment(root));
        ASSERT_TRUE(app.Started());
        Window window = screen.FindWindow("Quillora", 640, 950, kStep);
        ASSERT_NE(window, 0u) << "no window: " << testsupport::ReadFile(shown.string());
        int x = 0, y = 0, width = 0, height = 0;
        screen.Geometry(window, x, y, width, height);

        // The box: written with the cause, then shown by the browser.
        std::string box;
        std::string text;
        ASSERT_TRUE(WaitUntil(
            [&] {
                text = pages.NewPage("The program cannot start:", &box);
                return !box.empty() && windowtest::PageShownInLog(shown, box);
            },
            kStep))
            << testsupport::ReadFile(shown.string());
        // The cause, the folder it is in and what to do.
        EXPECT_NE(text.find(disk.cause), std::string::npos) << text;
        EXPECT_NE(text.find("(settings folder " + (settings / "Quillora").string() + ")"), std::string::npos)
            << text;
        EXPECT_NE(text.find(disk.advice), std::string::npos) << text;
        EXPECT_EQ(text.find("No such file or directory"), std::string::npos) << text;
        std::this_thread::sleep_for(500ms);
        Screenshot(fs::path(Env("APP_SCREENS")) / (std::string("settings-disk-") + disk.name + ".png"));
        EXPECT_EQ(windowtest::LastPageShown(shown), box) << "the box was covered";
        // Standard error has it too.
        EXPECT_NE(testsupport::ReadFile(shown.string()).find(disk.cause), std::string::npos);

        std::optional<int> const status = windowtest::AnswerClosingBox(app, x, y, width);
        ASSERT_TRUE(status.has_value()) << "the program did not end after the box was answered";
        EXPECT_NE(*status, 0);
        EXPECT_TRUE(app.WaitForGroupGone(kStep)) << "processes left behind";
    }

    // The cause gone (the disk's own file system left, the folder writable again): the next
    // start goes on to the language page of a first run.
    fs::permissions(settings, fs::perms::owner_all, fs::perm_options::replace);
    fs::path const again = root / "again.log";
    testsupport::ChildProcess app(windowtest::WithShownPages(program, again),
                                  windowtest::UserEnvironment(root));
    ASSERT_TRUE(app.Started());
    Window window = screen.FindWindow("Quillora", 640, 950, kStep);
    ASSERT_NE(window, 0u) << "no window";
    bool const languagePage = WaitUntil(
        [&] {
            std::string const last = windowtest::LastPageShown(again);
            return last.rfind("opening", 0) == 0 &&
                testsupport::ReadFile((localWeb / last).string()).find("value=\"Nederlands\"") !=
                std::string::npos;
        },
        kStep);
    EXPECT_TRUE(languagePage) << "the next start did not reach the language page: "
                              << windowtest::LastPageShown(again);
    std::this_thread::sleep_for(1s);
    Screenshot(fs::path(Env("APP_SCREENS")) / (std::string("settings-disk-") + disk.name + "-after.png"));
    EXPECT_TRUE(fs::is_directory(settings / "Quillora"));
    // A close asked while a page still loads can go unheard: it is asked again, as a user would.
    std::optional<int> status;
    WaitUntil(
        [&] {
            screen.Close(window);
            status = app.WaitForExit(5s);
            return status.has_value();
        },
        kStep);
    if (!status)
        Screenshot(fs::path(Env("APP_SCREENS")) /
                   (std::string("settings-disk-") + disk.name + "-not-closed.png"));
    ASSERT_TRUE(status.has_value()) << "the program did not end after its window was closed";
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(app.WaitForGroupGone(kStep)) << "processes left behind";
}

INSTANTIATE_TEST_SUITE_P(FirstStart, SettingsDiskUnderX, ::testing::ValuesIn(kDisks), [](auto const& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
});

} // namespace
