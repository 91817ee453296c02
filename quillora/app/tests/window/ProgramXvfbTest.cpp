// The program Quillora on the X server named by DISPLAY (a virtual one under xvfb-run): it
// starts with an empty user folder against the local service on a free port (or, when the
// service is not built, against none), shows its window and the please-wait page, and ends
// when its window is closed, leaving no process behind. Screenshots stay in APP_SCREENS.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/LocalService.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WaitUntil.h"
#include "zeputil/AppConfig.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::WaitUntil;

namespace {

constexpr auto kStep = 60s;

std::string Env(char const* name)
{
    char const* value = std::getenv(name);
    return value ? value : "";
}

// The program in a process group of its own, killed whole unless it ended by itself.
class Program {
public:
    Program(std::string const& path, std::vector<std::string> const& environment)
    {
        pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            for (auto const& setting : environment)
                putenv(strdup(setting.c_str()));
            execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid > 0)
            setpgid(pid, pid);
    }
    ~Program()
    {
        if (pid > 0)
            kill(-pid, SIGKILL);
        if (pid > 0 && !status)
            waitpid(pid, nullptr, 0);
    }

    bool Started() const { return pid > 0; }

    // The exit status once it has ended by itself within the time-out.
    std::optional<int> WaitForExit()
    {
        WaitUntil(
            [&] {
                int raw = 0;
                if (waitpid(pid, &raw, WNOHANG) == pid)
                    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                return status.has_value();
            },
            kStep);
        return status;
    }

    // True once no process of its group is left (the browser's own processes included).
    bool GroupGone()
    {
        return WaitUntil([&] { return kill(-pid, 0) != 0 && errno == ESRCH; }, kStep);
    }

private:
    pid_t pid = -1;
    std::optional<int> status;
};

struct Rgb {
    int r = -1, g = -1, b = -1;
};

bool Screenshot(fs::path const& file)
{
    return std::system(("import -window root '" + file.string() + "' 2>/dev/null").c_str()) == 0;
}

// The colours of a column of the screenshot, from y for height pixels.
std::vector<Rgb> Column(fs::path const& file, int x, int y, int height)
{
    std::vector<Rgb> column;
    std::string command = "convert '" + file.string() + "' -crop 1x" + std::to_string(height) + "+" +
        std::to_string(x) + "+" + std::to_string(y) + " -depth 8 rgb:- 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return column;
    unsigned char bytes[3];
    while (fread(bytes, 1, 3, pipe) == 3)
        column.push_back(Rgb{bytes[0], bytes[1], bytes[2]});
    pclose(pipe);
    return column;
}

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

// The X side: finding the program's window by its title and closing it as a window manager's
// close button does (WM_DELETE_WINDOW).
class Screen {
public:
    Screen()
        : display(XOpenDisplay(nullptr))
    {
        // Windows of the program come and go while they are looked at.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        // The atoms of the window manager's protocol exist before the program starts, as with
        // a window manager: the program looks them up once, when it starts.
        if (display) {
            for (char const* name :
                 {"WM_STATE", "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING"})
                XInternAtom(display, name, False);
            XFlush(display);
        }
    }
    ~Screen()
    {
        if (display)
            XCloseDisplay(display);
    }
    bool Ok() const { return display != nullptr; }

    // The program's main window once it has the size given: the largest viewable top-level
    // window with that title (the browser shows windows of its own, and the main window is
    // made small first). Whatever is largest at the time-out, or 0.
    Window FindWindow(std::string const& title, int width, int height)
    {
        Window found = 0;
        WaitUntil(
            [&] {
                found = Search(DefaultRootWindow(display), title);
                int x, y, w = 0, h = 0;
                if (found)
                    Geometry(found, x, y, w, h);
                return w == width && h == height;
            },
            kStep);
        return found;
    }

    // Position on the screen and size of the window.
    void Geometry(Window window, int& x, int& y, int& width, int& height)
    {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, window, &attributes);
        Window child;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        width = attributes.width;
        height = attributes.height;
    }

    void Close(Window window)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    }

private:
    // The program's main window: the largest viewable top-level window with that title (the
    // browser may show windows of its own).
    Window Search(Window root, std::string const& title)
    {
        Window rootReturn, parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count))
            return 0;
        Window found = 0;
        long largest = 0;
        for (unsigned i = 0; i < count; ++i) {
            // The title as the window sets it (JUCE writes it as UTF-8).
            XTextProperty property{};
            if (!XGetWMName(display, children[i], &property) || !property.value)
                continue;
            bool match = title == reinterpret_cast<char const*>(property.value);
            XFree(property.value);
            XWindowAttributes attributes{};
            if (!match || !XGetWindowAttributes(display, children[i], &attributes) ||
                attributes.map_state != IsViewable)
                continue;
            long area = static_cast<long>(attributes.width) * attributes.height;
            if (area > largest) {
                largest = area;
                found = children[i];
            }
        }
        if (children)
            XFree(children);
        return found;
    }

    Display* display;
};

TEST(ProgramUnderX, StartsShowsThePleaseWaitPageAndClosesCleanly)
{
    std::string const program = Env("QUILLORA_PROGRAM");
    ASSERT_FALSE(program.empty()) << "QUILLORA_PROGRAM names the program";
    ASSERT_FALSE(Env("DISPLAY").empty()) << "needs an X server (run under xvfb-run)";
    ASSERT_FALSE(Env("APP_SCREENS").empty());
    fs::path const screens = Env("APP_SCREENS");
    fs::create_directories(screens);

    // An empty user folder.
    testsupport::TempFolder home("quillora-program");
    fs::path const root = home.Root();
    fs::create_directories(root / "run");
    fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
    std::vector<std::string> environment = {
        "HOME=" + root.string(), "XDG_DATA_HOME=" + (root / "share").string(),
        "XDG_CONFIG_HOME=" + (root / "config").string(), "XDG_RUNTIME_DIR=" + (root / "run").string()};

    // The local service on a free port, made the program's service through its settings.
    std::unique_ptr<testsupport::LocalService> service;
    std::string const serviceProgram = Env("QUILLORA_SERVICE");
    if (!serviceProgram.empty() && fs::exists(serviceProgram)) {
        fs::create_directories(root / "service");
        service = std::make_unique<testsupport::LocalService>((root / "service").string());
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ZEP::AppConfig config(u"Quillora", u"Quillora", ZEP::FromStdUTF8((root / "share/Quillora").string()),
                              false);
        ASSERT_EQ(config.CheckExists(false), nullptr);
        ASSERT_EQ(config.WriteProfileStr(u"Application", u"Service Host", ZEP::FromStdUTF8(service->Host())),
                  nullptr);
    } else {
        std::printf("the local service is not built: the program starts without one\n");
    }

    Screen screen;
    ASSERT_TRUE(screen.Ok());
    Program app(program, environment);
    ASSERT_TRUE(app.Started());

    // The window, 640 x 950.
    Window window = screen.FindWindow("Quillora", 640, 950);
    ASSERT_NE(window, 0u) << "no window";
    int x = 0, y = 0, width = 0, height = 0;
    screen.Geometry(window, x, y, width, height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 950);

    // The please-wait page: written into the user's "Local Web" and on the screen.
    fs::path const firstPage = root / "share/Quillora/Local Web/displaywait1.htm";
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(firstPage); }, kStep)) << "no please-wait page written";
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
    std::optional<int> status = app.WaitForExit();
    ASSERT_TRUE(status.has_value()) << "the program did not end after its window was closed";
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(app.GroupGone()) << "processes left behind";
    if (service) {
        EXPECT_TRUE(service->Running()) << "the service outlives the program it served";
    }
}

} // namespace
