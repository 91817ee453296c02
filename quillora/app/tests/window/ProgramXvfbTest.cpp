// The program Quillora on the X server named by DISPLAY (a virtual one under xvfb-run): it
// starts with an empty user folder against the local service on a free port (or, when the
// service is not built, against none), shows its window and the please-wait page, and ends
// when its window is closed, leaving no process behind. Screenshots stay in APP_SCREENS.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ProgramUnderX.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Environment.h"
#include "testsupport/LocalService.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WaitUntil.h"
#include "testsupport/XInput.h"
// The X headers come last.
#include "ProgramWindow.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Column;
using testsupport::Env;
using testsupport::Rgb;
using testsupport::Screenshot;
using testsupport::WaitUntil;

namespace {

constexpr auto kStep = 60s;

bool Near(Rgb c, int r, int g, int b)
{
    return std::abs(c.r - r) < 12 && std::abs(c.g - g) < 12 && std::abs(c.b - b) < 12;
}

// The bands of the please-wait page from the top: black title, grey content, green form.
bool ShowsPleaseWaitBands(std::vector<Rgb> const& column)
{
    size_t i = 0;
    auto seek = [&](int r, int g, int b) {
        while (i < column.size() && !Near(column[i], r, g, b))
            ++i;
        return i < column.size();
    };
    return seek(0x00, 0x00, 0x00) && seek(0xCC, 0xCC, 0xCC) && seek(0x22, 0x88, 0x22);
}

TEST(ProgramUnderX, StartsShowsThePleaseWaitPageAndClosesCleanly)
{
    ASSERT_NO_FATAL_FAILURE(windowtest::RequireProgramAndScreen());
    std::string const program = Env("QUILLORA_PROGRAM");
    fs::path const screens = Env("APP_SCREENS");

    // An empty user folder.
    testsupport::TempFolder home("quillora-program");
    fs::path const root = home.Root();
    std::vector<std::string> const environment = windowtest::UserEnvironment(root);

    // The local service on a free port, made the program's service through its settings.
    std::unique_ptr<testsupport::LocalService> service;
    if (windowtest::ServiceBuilt()) {
        fs::create_directories(root / "service");
        service = std::make_unique<testsupport::LocalService>((root / "service").string());
        windowtest::WriteSettings(root, {{u"Application", u"Service Host", service->Host()}});
        ASSERT_FALSE(HasFatalFailure());
    } else {
        std::printf("the local service is not built: the program starts without one\n");
    }

    // The atoms of a window manager's protocol, there before the program starts.
    testsupport::XScreen screen;
    ASSERT_TRUE(screen.Ok());
    // In a process group of its own, killed whole unless it ended by itself.
    testsupport::ChildProcess app({program}, environment);
    ASSERT_TRUE(app.Started());

    // The window, 640 x 950.
    Window window = screen.FindWindow("Quillora", 640, 950, kStep);
    ASSERT_NE(window, 0u) << "no window";
    int x = 0, y = 0, width = 0, height = 0;
    screen.Geometry(window, x, y, width, height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 950);

    // The please-wait page: written into the user's "Local Web" and on the screen.
    fs::path const firstPage = root / "share/Quillora/Local Web/displaywait1.htm";
    // Read once written whole: the file is there from the moment the program starts writing it.
    ASSERT_TRUE(WaitUntil(
        [&] { return testsupport::ReadFile(firstPage.string()).find("</html>") != std::string::npos; },
        kStep))
        << "no please-wait page written";
    EXPECT_NE(testsupport::ReadFile(firstPage.string()).find("<title>Quillora Please Wait</title>"),
              std::string::npos);
    fs::path const shot = screens / "1-please-wait.png";
    // Below the row of tab buttons, down the middle of the page.
    bool shown = WaitUntil(
        [&] {
            return Screenshot(shot) && ShowsPleaseWaitBands(Column(shot, x + width / 2, y + 40, height - 40));
        },
        kStep);
    EXPECT_TRUE(shown) << "the please-wait page is not on the screen: " << shot;

    // Closing the window ends the program and every process it started.
    screen.Close(window);
    std::optional<int> status = app.WaitForExit(kStep);
    ASSERT_TRUE(status.has_value()) << "the program did not end after its window was closed";
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(app.WaitForGroupGone(kStep)) << "processes left behind";
    if (service) {
        EXPECT_TRUE(service->Running()) << "the service outlives the program it served";
    }
}

// Two programs on one user folder, each started with or without a runtime folder: the second
// says the first is running and ends with a failure status; the first runs on.
TEST(ProgramUnderX, ASecondProgramOnTheSameUserFolderEnds)
{
    std::string const program = Env("QUILLORA_PROGRAM");
    ASSERT_FALSE(program.empty()) << "QUILLORA_PROGRAM names the program";
    ASSERT_FALSE(Env("DISPLAY").empty()) << "needs an X server (run under xvfb-run)";
    testsupport::TempFolder home("quillora-two");
    fs::path const root = home.Root();
    std::vector<std::string> const withRuntime = windowtest::UserEnvironment(root);
    std::vector<std::string> withoutRuntime = withRuntime;
    withoutRuntime.back() = "XDG_RUNTIME_DIR=";
    fs::create_directories(root / "other-run");
    fs::permissions(root / "other-run", fs::perms::owner_all, fs::perm_options::replace);
    std::vector<std::string> otherRuntime = withRuntime;
    otherRuntime.back() = "XDG_RUNTIME_DIR=" + (root / "other-run").string();
    struct Case {
        char const* what;
        std::vector<std::string> const& first;
        std::vector<std::string> const& second;
    } const cases[] = {{"both with", withRuntime, withRuntime},
                       {"first with, second without", withRuntime, withoutRuntime},
                       {"first without, second with", withoutRuntime, otherRuntime},
                       {"both without", withoutRuntime, withoutRuntime},
                       {"shared folder through a link, umask 002", withoutRuntime, withRuntime}};
    fs::path const page = root / "share/Quillora/Local Web/displaywait1.htm";
    // Last, the user folder moved to another disk through a link, open to the user's group, and
    // both programs started with the umask of a shared machine.
    auto const shared = [&] {
        fs::create_directories(root / "disk2");
        fs::rename(root / "share/Quillora", root / "disk2/Quillora");
        fs::permissions(root / "disk2/Quillora", fs::perms(0775), fs::perm_options::replace);
        fs::create_directory_symlink(root / "disk2/Quillora", root / "share/Quillora");
    };
    std::vector<std::string> const sharedUmask = {"/bin/sh", "-c", "umask 002 && exec \"$0\"", program};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        bool const last = &c == &cases[std::size(cases) - 1];
        fs::remove(page);
        std::vector<std::string> const command = last ? sharedUmask : std::vector<std::string>{program};
        testsupport::ChildProcess first(command, c.first);
        ASSERT_TRUE(first.Started());
        // Its start-up holds the folder once it writes its first page.
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(page); }, kStep)) << "the first program did not start";
        testsupport::ChildProcess second(command, c.second);
        ASSERT_TRUE(second.Started());
        std::optional<int> ended = second.WaitForExit(kStep);
        ASSERT_TRUE(ended.has_value()) << "the second program runs beside the first";
        EXPECT_NE(*ended, 0);
        EXPECT_FALSE(first.Ended()) << "the first program ended";
        first.Signal(SIGKILL);
        ASSERT_TRUE(first.WaitForExit(kStep).has_value());
        EXPECT_TRUE(first.WaitForGroupGone(kStep));
        if (&c == &cases[std::size(cases) - 2])
            shared();
    }
}

// A refused setting is told in a box; once it is answered by a click on its button the program
// ends with a status that says it could not go on.
TEST(ProgramUnderX, ARefusedSettingEndsTheProgramWithAFailureStatus)
{
    ASSERT_NO_FATAL_FAILURE(windowtest::RequireProgramAndScreen());
    testsupport::TempFolder home("quillora-refused");
    testsupport::XScreen screen;
    ASSERT_TRUE(screen.Ok());
    windowtest::ProgramWindow program(screen, fs::path(home.Root()) / "Zoë Ærø", "refused-setting");
    program.Set({{u"Application", u"Service Uses Https", "maybe"}});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(program.Start(fs::path())) << "no window";

    // The box: written, shown by the browser, its button on the screen.
    ASSERT_TRUE(program.WaitForPage("Service Uses Https", "box"));
    EXPECT_TRUE(program.AnswerClosingBox("OK")) << "the program did not end after the box was answered";
    EXPECT_NE(program.exitStatus, 0);
}

// Without a display (none named, or one that does not answer) the program says so and what to
// do, and ends with status 1; it writes nothing into the user's folders.
TEST(ProgramUnderX, WithoutADisplayTheProgramSaysSoAndEndsWithStatusOne)
{
    std::string const program = Env("QUILLORA_PROGRAM");
    ASSERT_FALSE(program.empty()) << "QUILLORA_PROGRAM names the program";
    for (std::string const display : {"", ":987"}) {
        SCOPED_TRACE("DISPLAY=" + display);
        testsupport::TempFolder home("quillora-no-display");
        fs::path const root = home.Root();
        std::vector<std::string> environment = windowtest::UserEnvironment(root);
        environment.push_back("DISPLAY=" + display);
        fs::path const said = root / "stderr.txt";
        testsupport::ChildProcess app({"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", program, said.string()},
                                      environment);
        ASSERT_TRUE(app.Started());
        std::optional<int> status = app.WaitForExit(kStep);
        ASSERT_TRUE(status.has_value()) << "the program did not end";
        EXPECT_EQ(*status, 1);
        std::string const text = testsupport::ReadFile(said.string());
        EXPECT_NE(text.find("no display could be opened"), std::string::npos) << text;
        EXPECT_NE(text.find("set DISPLAY"), std::string::npos) << text;
        if (!display.empty()) {
            EXPECT_NE(text.find("\"" + display + "\""), std::string::npos) << text;
        }
        EXPECT_FALSE(fs::exists(root / "share/Quillora"));
        EXPECT_TRUE(app.WaitForGroupGone(kStep)) << "processes left behind";
    }
}

// A program killed outright takes its browser process with it.
TEST(ProgramUnderX, AKilledProgramLeavesNoProcessBehind)
{
    std::string const program = Env("QUILLORA_PROGRAM");
    ASSERT_FALSE(program.empty()) << "QUILLORA_PROGRAM names the program";
    ASSERT_FALSE(Env("DISPLAY").empty()) << "needs an X server (run under xvfb-run)";
    testsupport::TempFolder home("quillora-killed");
    fs::path const root = home.Root();
    testsupport::XScreen screen;
    ASSERT_TRUE(screen.Ok());
    testsupport::ChildProcess app({program}, windowtest::UserEnvironment(root));
    ASSERT_TRUE(app.Started());
    ASSERT_NE(screen.FindWindow("Quillora", 640, 950, kStep), 0u) << "no window";
    // The page is shown once the browser process runs: it is killed then, with the program.
    ASSERT_TRUE(
        WaitUntil([&] { return fs::exists(root / "share/Quillora/Local Web/displaywait1.htm"); }, kStep));
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (auto const& [process, seconds] : windowtest::GroupProcessorSeconds(app.Pid()))
                if (process.find("WebKit") != std::string::npos)
                    return true;
            return false;
        },
        kStep))
        << "no browser process beside the program";
    app.Signal(SIGKILL);
    ASSERT_TRUE(app.WaitForExit(kStep).has_value());
    EXPECT_TRUE(app.WaitForGroupGone(kStep)) << "the browser process outlived the program";
}

} // namespace
