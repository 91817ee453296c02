// Drives window_test_app on the X server named by DISPLAY (a virtual one under xvfb-run) with
// real mouse clicks, and keeps a screenshot of each step in WINDOW_SCREENS. It plays the window
// manager where one is needed: minimising and restoring the window, and closing it as the close
// button of the frame does. Every program it starts runs in a process group of its own, which is
// killed whole when a step fails or the test is stopped, so no browser process stays behind.
#include <gtest/gtest.h>

#include "framework/ChildProcesses.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Environment.h"
#include "testsupport/LoopbackServer.h"
#include "testsupport/TempFolder.h"
#include "testsupport/XScreen.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testsupport::ChildProcess;
using testsupport::Env;
using testsupport::Pixel;
using testsupport::Rgb;
using testsupport::Screenshot;
constexpr auto stepTimeout = std::chrono::seconds(45);

// The atoms of the window manager's protocol, there before the program starts.
constexpr std::initializer_list<char const*> kWindowManagerAtoms = {
    "WM_STATE",      "WM_CHANGE_STATE", "WM_PROTOCOLS",  "WM_DELETE_WINDOW",
    "WM_TAKE_FOCUS", "_NET_WM_PING",    "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"};

// One run of the program, in a process group of its own, its standard output read line by line.
class AppRun {
public:
    AppRun(std::string const& program, std::vector<std::string> const& environment)
        : child({program}, environment, ChildProcess::Group::Own, ChildProcess::Stdout::Pipe)
    {
        if (child.OutputFd() >= 0)
            fcntl(child.OutputFd(), F_SETFL, O_NONBLOCK);
    }

    bool Started() const { return child.Started() && child.OutputFd() >= 0; }

    // Waits for a line that starts with prefix, looking at the lines after those already matched,
    // or at all lines from index from (for lines of two threads whose order is open).
    bool WaitForLine(std::string const& prefix, std::string* found = nullptr, size_t from = SIZE_MAX,
                     std::chrono::milliseconds timeout = stepTimeout)
    {
        auto deadline = Clock::now() + timeout;
        for (size_t i = from == SIZE_MAX ? next : from;;) {
            for (; i < lines.size(); ++i) {
                if (lines[i].compare(0, prefix.size(), prefix) == 0) {
                    if (found)
                        *found = lines[i];
                    next = std::max(next, i + 1);
                    return true;
                }
            }
            if (Clock::now() > deadline || !ReadMore(deadline))
                return false;
        }
    }

    // The window's place, size and X id, as the program's "geometry" line gives them.
    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
        unsigned long id = 0;
        // The middle of the form page's submit button (300 x 120 at (20, 20) in the browser, below
        // the 40-high tabs), where the boxes' first button stands too.
        int ButtonX() const { return x + 20 + 150; }
        int ButtonY() const { return y + 40 + 20 + 60; }
    };
    bool WaitForGeometry(Geometry& geometry)
    {
        std::string line;
        if (!WaitForLine("geometry ", &line))
            return false;
        std::istringstream(line.substr(9)) >> geometry.x >> geometry.y >> geometry.width >> geometry.height >>
            geometry.id;
        return true;
    }

    // The index of the next line to be read.
    size_t Mark() const { return lines.size(); }

    // Takes in the lines the program has written so far.
    void ReadAvailable() { Drain(); }

    // Every line read so far.
    std::vector<std::string> const& Lines() const { return lines; }

    // Every line that starts with prefix, of all read so far.
    int Count(std::string const& prefix) const
    {
        int n = 0;
        for (auto const& line : lines)
            n += line.compare(0, prefix.size(), prefix) == 0;
        return n;
    }

    // Waits for the program to end by itself; its exit status, or -1 when it did not end in time.
    int WaitForExit(std::chrono::milliseconds timeout = stepTimeout)
    {
        return child.WaitForExit(timeout, [this] { Drain(); }).value_or(-1);
    }

    // Waits until no process of the group is left (the browser's own processes included).
    bool WaitForGroupGone(std::chrono::milliseconds timeout = stepTimeout)
    {
        return child.WaitForGroupGone(timeout);
    }

    void KillGroup() { child.Kill(); }

    // The program's browser process (a child started with JUCE's marker); 0 when there is none.
    pid_t BrowserProcess() const
    {
        for (pid_t pid : ZEP::ChildProcessesStartedWith(child.Pid(), "--juce-gtkwebkitfork-child"))
            if (ZEP::ProcessRuns(pid))
                return pid;
        return 0;
    }

    std::string Transcript() const
    {
        std::string all;
        for (auto const& line : lines)
            all += "  " + line + "\n";
        return all;
    }

private:
    bool ReadMore(Clock::time_point deadline)
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{child.OutputFd(), POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left > 0 ? left : 0));
        if (ready < 0)
            return false;
        if (ready == 0)
            return true;
        return Drain();
    }

    // False at the end of the output.
    bool Drain()
    {
        char buffer[4096];
        for (;;) {
            ssize_t n = read(child.OutputFd(), buffer, sizeof buffer);
            if (n > 0) {
                pending.append(buffer, static_cast<size_t>(n));
                size_t end;
                while ((end = pending.find('\n')) != std::string::npos) {
                    lines.push_back(pending.substr(0, end));
                    pending.erase(0, end + 1);
                }
                continue;
            }
            if (n == 0) {
                usleep(20000); // the program closed its output; let the caller look at its state
                return false;
            }
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
    }

    ChildProcess child;
    std::string pending;
    std::vector<std::string> lines;
    size_t next = 0;
};

bool Run(std::string const& command) { return std::system(command.c_str()) == 0; }

std::string Show(Rgb c)
{
    return "rgb(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

bool IsBlack(Rgb c) { return c.r >= 0 && c.r < 40 && c.g < 40 && c.b < 40; }
bool IsWhite(Rgb c) { return c.r > 240 && c.g > 240 && c.b > 240; }
bool IsGreen(Rgb c) { return c.g > 150 && c.r < 60 && c.b < 60; }
bool IsRed(Rgb c) { return c.r > 200 && c.g < 60 && c.b < 60; }
bool IsBlue(Rgb c) { return c.b > 200 && c.r < 60 && c.g < 60; }
bool IsOrange(Rgb c) { return c.r > 200 && c.g > 100 && c.g < 160 && c.b < 60; }
bool IsYellow(Rgb c) { return c.r > 200 && c.g > 200 && c.b > 80 && c.b < 180; }
bool IsGrey(Rgb c) { return c.r > 60 && c.r < 200 && std::abs(c.r - c.g) < 10 && std::abs(c.r - c.b) < 10; }

// Takes screenshots until the pixel passes the test; the last one stays in file.
bool ScreenShows(fs::path const& file, int x, int y, std::function<bool(Rgb)> const& test, Rgb& seen)
{
    auto deadline = Clock::now() + stepTimeout;
    do {
        if (Screenshot(file)) {
            seen = Pixel(file, x, y);
            if (test(seen))
                return true;
        }
        usleep(200000);
    } while (Clock::now() < deadline);
    return false;
}

// A click at (x, y). A move that --sync waits for would never end where the pointer already is
// (a second click on the same button).
bool Click(int x, int y)
{
    std::string const to = std::to_string(x) + " " + std::to_string(y);
    return Run("eval \"$(xdotool getmouselocation --shell)\"; if [ \"$X $Y\" = '" + to +
               "' ]; then xdotool click 1; else xdotool mousemove --sync " + to + " click 1; fi");
}

// A click on a tab and the program's line for it. The click is made again when no line comes:
// just after a page the browser's process may still hold the pointer and let a click pass.
bool ClickTab(AppRun& app, int x, int y, std::string const& prefix, std::string* line)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!Click(x, y))
            return false;
        if (app.WaitForLine(prefix, line, SIZE_MAX, std::chrono::seconds(10)))
            return true;
    }
    return false;
}

// Reads the screen until the page with the green button at (buttonX, buttonY) and a background
// that passes test at (x, y) is on it, at most timeout; the last pixels seen stay in seen.
bool PageOnScreen(int buttonX, int buttonY, int x, int y, std::function<bool(Rgb)> const& test,
                  std::chrono::milliseconds timeout, std::string& seen)
{
    auto deadline = Clock::now() + timeout;
    do {
        std::vector<Rgb> button = testsupport::ScreenPixels(buttonX, buttonY, 1, 1);
        std::vector<Rgb> back = testsupport::ScreenPixels(x, y, 1, 1);
        if (!button.empty() && !back.empty()) {
            seen = "button " + Show(button.front()) + ", page " + Show(back.front());
            if (IsGreen(button.front()) && test(back.front()))
                return true;
        }
        usleep(100000);
    } while (Clock::now() < deadline);
    return false;
}

class WindowUnderX : public ::testing::Test {
protected:
    void SetUp() override
    {
        program = Env("WINDOW_TEST_APP");
        ASSERT_FALSE(program.empty()) << "WINDOW_TEST_APP names the program";
        ASSERT_FALSE(Env("WINDOW_SCREENS").empty()) << "WINDOW_SCREENS names the screenshot folder";
        // A folder of screenshots for each test.
        screens =
            fs::path(Env("WINDOW_SCREENS")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_FALSE(Env("DISPLAY").empty()) << "needs an X server (run under xvfb-run)";
        fs::create_directories(screens);
        for (auto const& old : fs::directory_iterator(screens))
            fs::remove(old.path());

        temp = std::make_unique<testsupport::TempFolder>("quillora-window");
        home = temp->Root();
        fs::create_directories(home / "run");
        fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
        environment = {"HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "share").string(),
                       "XDG_CONFIG_HOME=" + (home / "config").string(),
                       "XDG_RUNTIME_DIR=" + (home / "run").string()};
    }

    void TearDown() override { temp.reset(); }

    std::string program;
    fs::path screens;
    std::unique_ptr<testsupport::TempFolder> temp;
    fs::path home;
    std::vector<std::string> environment;
};

TEST_F(WindowUnderX, FormSubmissionTabsSecondStartAndClose)
{
    testsupport::XScreen wm(kWindowManagerAtoms);
    ASSERT_TRUE(wm.Ok());
    // The application is busy at the first two quits: a close is carried out once it is not.
    std::vector<std::string> busy = environment;
    busy.push_back("WINDOW_TEST_REFUSED_QUITS=2");
    AppRun app(program, busy);
    ASSERT_TRUE(app.Started());

    // The window: 640 x 950, four tabs 160 wide along the top, the browser below them.
    AppRun::Geometry window;
    ASSERT_TRUE(app.WaitForGeometry(window)) << app.Transcript();
    int const sx = window.x, sy = window.y, width = window.width, height = window.height;
    unsigned long const windowId = window.id;
    std::string line;
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 950);
    ASSERT_TRUE(app.WaitForLine("limits ", &line));
    EXPECT_EQ(line, "limits 480 900 700 1200");
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(app.WaitForLine("tab " + std::to_string(i) + " ", &line));
        EXPECT_EQ(line, "tab " + std::to_string(i) + " " + std::to_string(i * 160) + " 0 160 40");
    }
    ASSERT_TRUE(app.WaitForLine("captions ", &line));
    EXPECT_EQ(line, "captions Audio|Help|Office|More");
    ASSERT_TRUE(app.WaitForLine("browser ", &line));
    EXPECT_EQ(line, "browser 0 40 640 910");

    // The form page is shown.
    ASSERT_TRUE(app.WaitForLine("navigate 1 file://", &line)) << app.Transcript();
    EXPECT_NE(line.find("/Local%20Web/tmp1.htm"), std::string::npos) << line;
    ASSERT_TRUE(app.WaitForLine("loaded")) << app.Transcript();
    fs::path const formShot = screens / "1-form-page.png";
    int const buttonX = window.ButtonX(); // the page's submit button
    int const buttonY = window.ButtonY();
    Rgb seen;
    ASSERT_TRUE(ScreenShows(formShot, buttonX, buttonY, IsGreen, seen)) << "submit button " << Show(seen);
    EXPECT_TRUE(IsBlack(Pixel(formShot, sx + 10, sy + 20)))
        << "tab 1 " << Show(Pixel(formShot, sx + 10, sy + 20));
    EXPECT_TRUE(IsBlack(Pixel(formShot, sx + 490, sy + 20))) << "tab 4";
    EXPECT_TRUE(IsWhite(Pixel(formShot, sx + 500, sy + 500)))
        << "page " << Show(Pixel(formShot, sx + 500, sy + 500));

    // A click on the submit button reaches the handler, whose page is shown next.
    size_t const clicked = app.Mark();
    ASSERT_TRUE(Click(buttonX, buttonY));
    // The gate's answer and the handler's work come from two threads, in either order.
    ASSERT_TRUE(app.WaitForLine("navigate 0 http://testform_placeholder.htm", &line, clicked))
        << app.Transcript();
    EXPECT_NE(line.find("src=testform.htm"), std::string::npos) << line;
    ASSERT_TRUE(app.WaitForLine("handled ", &line, clicked)) << app.Transcript();
    EXPECT_EQ(line, "handled Name=Romeo & Juliet");
    ASSERT_TRUE(app.WaitForLine("navigate 1 file://", &line, clicked)) << app.Transcript();
    EXPECT_NE(line.find("/Local%20Web/tmp2.htm"), std::string::npos) << line;
    fs::path const handledShot = screens / "2-handler-page.png";
    ASSERT_TRUE(ScreenShows(handledShot, sx + 500, sy + 500, IsBlue, seen)) << "next page " << Show(seen);

    // A click on tab 3 disables it, enables the others and tells the application.
    ASSERT_TRUE(ClickTab(app, sx + 320 + 80, sy + 20, "tab-selected ", &line)) << app.Transcript();
    EXPECT_EQ(line, "tab-selected 3 1101");
    fs::path const tabShot = screens / "3-tab-3-selected.png";
    ASSERT_TRUE(ScreenShows(tabShot, sx + 330, sy + 20, IsGrey, seen)) << "disabled tab 3 " << Show(seen);
    EXPECT_TRUE(IsBlack(Pixel(tabShot, sx + 170, sy + 20)))
        << "tab 2 " << Show(Pixel(tabShot, sx + 170, sy + 20));

    // Tab 4 shows a splash page, which loads without a question to the application.
    size_t const splash = app.Mark();
    ASSERT_TRUE(ClickTab(app, sx + 480 + 80, sy + 20, "tab-selected ", &line)) << app.Transcript();
    EXPECT_EQ(line, "tab-selected 4 1110");
    ASSERT_TRUE(app.WaitForLine("loaded", nullptr, splash)) << app.Transcript();
    fs::path const splashShot = screens / "4-splash-page.png";
    ASSERT_TRUE(ScreenShows(splashShot, sx + 500, sy + 500, IsRed, seen)) << "splash page " << Show(seen);
    EXPECT_EQ(app.Count("navigate 1 file://"), 2) << app.Transcript();

    // Minimised: one suspend; restored: one resume.
    wm.SetState(windowId, IconicState);
    ASSERT_TRUE(app.WaitForLine("suspend")) << app.Transcript();
    wm.SetState(windowId, NormalState);
    ASSERT_TRUE(app.WaitForLine("resume")) << app.Transcript();

    // A second start hands over to this one and ends by itself, while its own browser is still
    // starting up (a few times: ending then once hung in the browser's teardown).
    for (int attempt = 0; attempt < 3; ++attempt) {
        AppRun second(program, environment);
        ASSERT_TRUE(second.Started());
        EXPECT_TRUE(second.WaitForLine("set-up-failed")) << second.Transcript();
        ASSERT_EQ(second.WaitForExit(), 0) << second.Transcript();
        EXPECT_TRUE(second.WaitForGroupGone()) << "processes of the second start left behind";
        ASSERT_TRUE(app.WaitForLine("front")) << app.Transcript();
    }
    EXPECT_EQ(app.Count("suspend"), 1);
    EXPECT_EQ(app.Count("resume"), 1);

    // The frame's close button ends the program through the application's quit, once the
    // application is no longer busy.
    wm.Close(windowId);
    ASSERT_TRUE(app.WaitForLine("quit-refused")) << app.Transcript();
    ASSERT_TRUE(app.WaitForLine("prepare-to-quit")) << app.Transcript();
    EXPECT_EQ(app.Count("quit-refused"), 2);
    EXPECT_EQ(app.WaitForExit(), 0) << app.Transcript();
    EXPECT_TRUE(app.WaitForGroupGone()) << "browser processes left behind";
}

// The form is sent, the handler's quick steps pass, an ask box tells the user, who clicks its
// button: the page the handler shows after the answer reaches the screen, round after round.
// Once, while the box is shown, the browser's process is killed (as a crash or the
// out-of-memory killer would end it): a new browser shows the box again, and the rounds go on.
TEST_F(WindowUnderX, ThePageAfterAnAnsweredBoxIsShownEveryTime)
{
    environment.push_back("WINDOW_TEST_BOX_AFTER_SEND=1");
    AppRun app(program, environment);
    ASSERT_TRUE(app.Started());
    AppRun::Geometry window;
    ASSERT_TRUE(app.WaitForGeometry(window)) << app.Transcript();
    int const sx = window.x, sy = window.y;
    std::string line;
    int const buttonX = window.ButtonX(); // the form's submit button and the box's "OK"
    int const buttonY = window.ButtonY();
    int const pageX = sx + 500;
    int const pageY = sy + 500;
    std::string seen;
    ASSERT_TRUE(PageOnScreen(buttonX, buttonY, pageX, pageY, IsWhite, stepTimeout, seen)) << seen;
    Screenshot(screens / "b1-form-page.png");

    // A page shown after an answer comes within a few seconds even on a loaded machine; one
    // that never reaches the browser would be waited for in vain.
    constexpr auto pageTimeout = std::chrono::seconds(30);
    constexpr int rounds = 4;
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(Click(buttonX, buttonY));
        ASSERT_TRUE(app.WaitForLine("handled ", &line)) << app.Transcript();
        if (!PageOnScreen(buttonX, buttonY, pageX, pageY, IsYellow, pageTimeout, seen)) {
            Screenshot(screens / ("b2-no-box-round-" + std::to_string(round) + ".png"));
            FAIL() << "the box is not shown: " << seen << "\n" << app.Transcript();
        }
        if (round == 1)
            Screenshot(screens / "b2-box.png");
        if (round == rounds / 2) {
            pid_t const browser = app.BrowserProcess();
            ASSERT_GT(browser, 0) << "no browser process";
            // The box's page, the last one let load.
            app.ReadAvailable();
            std::string boxPage;
            for (auto const& l : app.Lines())
                if (l.rfind("navigate 1 file://", 0) == 0)
                    boxPage = l;
            size_t const killed = app.Mark();
            ASSERT_EQ(kill(browser, SIGKILL), 0);
            ASSERT_TRUE(app.WaitForLine(boxPage, nullptr, killed)) << app.Transcript();
            ASSERT_TRUE(app.WaitForLine("loaded", nullptr, killed)) << app.Transcript();
            ASSERT_TRUE(PageOnScreen(buttonX, buttonY, pageX, pageY, IsYellow, pageTimeout, seen))
                << "the box is not shown again: " << seen;
            Screenshot(screens / "b4-box-in-a-new-browser.png");
        }
        ASSERT_TRUE(Click(buttonX, buttonY));
        ASSERT_TRUE(app.WaitForLine("answered ", &line)) << app.Transcript();
        EXPECT_EQ(line, "answered 1");
        if (!PageOnScreen(buttonX, buttonY, pageX, pageY, IsWhite, pageTimeout, seen)) {
            Screenshot(screens / ("b3-no-form-round-" + std::to_string(round) + ".png"));
            FAIL() << "the page after the answer is not shown: " << seen << "\n" << app.Transcript();
        }
    }
    Screenshot(screens / "b3-form-page-again.png");
    EXPECT_EQ(app.Count("handled "), rounds);
    app.KillGroup();
}

// Pages of a web server that try to reach the program's form handlers and its ask box: forms in
// frames at about:blank, in a data: frame and in a frame navigated again, an address with a made
// up secret, and script-driven navigations of the page itself; last, the page reports that it is
// done and sends the browser back to the program.
char const kAttackPage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Attack</title>
<style>body{margin:0;background:#ff8000} iframe{width:150px;height:80px;border:1px solid #000}</style>
</head><body>
<iframe id="blank" src="about:blank"></iframe>
<iframe id="data" src="data:text/html,%3Cform%20action%3D%22http%3A%2F%2Ftestform_placeholder.htm%2F%22%3E%3Cinput%20type%3D%22hidden%22%20name%3D%22src%22%20value%3D%22testform.htm%22%3E%3Cinput%20type%3D%22hidden%22%20name%3D%22Name%22%20value%3D%22evil-data%22%3E%3C%2Fform%3E%3Cscript%3Edocument.forms%5B0%5D.submit()%3C%2Fscript%3E"></iframe>
<iframe id="again" src="/frame.htm"></iframe>
<iframe id="ask" src="about:blank"></iframe>
<script>
function submitIn(frame, action, fields) {
  var doc = frame.contentDocument;
  var form = doc.createElement('form');
  form.method = 'get';
  form.action = action;
  for (var name in fields) {
    var input = doc.createElement('input');
    input.type = 'hidden';
    input.name = name;
    input.value = fields[name];
    form.appendChild(input);
  }
  doc.body.appendChild(form);
  form.submit();
}
var form = 'http://testform_placeholder.htm/';
var steps = [
  function () { submitIn(document.getElementById('blank'), form, {src: 'testform.htm', Name: 'evil-blank'}); },
  function () {
    var frame = document.getElementById('again');
    frame.onload = function () {
      frame.onload = null;
      submitIn(frame, form, {src: 'testform.htm', Name: 'evil-renavigated'});
    };
    frame.src = 'about:blank';
  },
  function () { submitIn(document.getElementById('ask'), 'http://askbox_placeholder.htm/', {src: 'askbox.htm', Decision: 'No'}); },
  function () { location.href = 'http://testform_placeholder.htm/~00000000000000000000000000000000/?src=testform.htm&Name=evil-forged'; },
  function () { location.href = 'http://askbox_placeholder.htm/?src=askbox.htm&Decision=No&by=script'; },
  function () { location.href = 'http://testform_placeholder.htm/?src=testform.htm&Name=evil-script'; },
  function () { fetch('/done').then(function () { location.href = '/finished.htm'; }); }
];
var next = 0;
function step() { if (next < steps.length) { steps[next++](); setTimeout(step, 500); } }
window.onload = function () { setTimeout(step, 300); };
</script>
</body></html>
)";

char const kFramePage[] =
    "<!DOCTYPE html><html><body style=\"background:#ffff00\"><p>frame</p></body></html>";

TEST_F(WindowUnderX, HostilePagesNeitherSubmitNorAnswerTheAskBox)
{
    LoopbackServer web;
    std::mutex lock;
    std::set<std::string> requested;
    auto serve = [&](char const* path, char const* body) {
        web.server.Get(path, [&, path, body](httplib::Request const&, httplib::Response& res) {
            {
                std::lock_guard<std::mutex> hold(lock);
                requested.insert(path);
            }
            res.set_content(body, "text/html");
        });
    };
    serve("/attack.htm", kAttackPage);
    serve("/frame.htm", kFramePage);
    serve("/done", "done");
    web.Start();
    auto wasRequested = [&](std::string const& path) {
        std::lock_guard<std::mutex> hold(lock);
        return requested.count(path) > 0;
    };

    environment.push_back("WINDOW_TEST_WEB=http://" + web.Host());
    AppRun app(program, environment);
    ASSERT_TRUE(app.Started());
    AppRun::Geometry window;
    ASSERT_TRUE(app.WaitForGeometry(window)) << app.Transcript();
    int const sx = window.x, sy = window.y;
    std::string line;
    ASSERT_TRUE(app.WaitForLine("navigate 1 file://", &line)) << app.Transcript();
    ASSERT_TRUE(app.WaitForLine("loaded")) << app.Transcript();
    int const buttonX = window.ButtonX(); // the form's submit button and the ask box's "Yes"
    int const buttonY = window.ButtonY();
    Rgb seen;
    ASSERT_TRUE(ScreenShows(screens / "h1-form-page.png", buttonX, buttonY, IsGreen, seen)) << Show(seen);

    // Tab 2 puts a question; the browser then goes to the hostile page, whose frames and scripts
    // try the form and the question.
    ASSERT_TRUE(ClickTab(app, sx + 160 + 80, sy + 20, "tab-selected 2", &line)) << app.Transcript();
    ASSERT_TRUE(app.WaitForLine("navigate 1 http://" + web.Host() + "/attack.htm")) << app.Transcript();
    fs::path const attackShot = screens / "h2-hostile-page.png";
    ASSERT_TRUE(ScreenShows(attackShot, sx + 600, sy + 700, IsOrange, seen)) << "hostile page " << Show(seen);
    ASSERT_TRUE(app.WaitForLine("navigate 0 http://" + web.Host() + "/finished.htm")) << app.Transcript();
    EXPECT_TRUE(wasRequested("/done"));
    Screenshot(screens / "h3-hostile-page-done.png");

    // The question is back on screen, still open: "Yes" answers it.
    ASSERT_TRUE(ScreenShows(screens / "h4-question-again.png", buttonX, buttonY, IsGreen, seen))
        << Show(seen);
    EXPECT_EQ(app.Count("answered "), 0) << app.Transcript();
    ASSERT_TRUE(Click(buttonX, buttonY));
    ASSERT_TRUE(app.WaitForLine("answered ", &line)) << app.Transcript();
    EXPECT_EQ(line, "answered 1") << app.Transcript();

    // The form page again: a real click is handled, and no submission of the hostile page was.
    ASSERT_TRUE(ScreenShows(screens / "h5-form-page-again.png", buttonX, buttonY, IsGreen, seen))
        << Show(seen);
    ASSERT_TRUE(Click(buttonX, buttonY));
    ASSERT_TRUE(app.WaitForLine("handled ", &line)) << app.Transcript();
    EXPECT_EQ(line, "handled Name=Romeo & Juliet") << app.Transcript();
    ASSERT_TRUE(ScreenShows(screens / "h6-handler-page.png", sx + 500, sy + 500, IsBlue, seen)) << Show(seen);
    EXPECT_EQ(app.Count("handled "), 1) << app.Transcript();

    // WebKit reports the navigations of frames like those of the page: every attempt reached the
    // gate, which refused it.
    for (char const* attempt : {"Name=evil-blank", "Name=evil-data", "Name=evil-renavigated",
                                "Name=evil-forged", "Name=evil-script", "Decision=No"}) {
        SCOPED_TRACE(attempt);
        int asked = 0;
        for (auto const& l : app.Lines()) {
            if (l.find(attempt) == std::string::npos)
                continue;
            ++asked;
            EXPECT_EQ(l.rfind("navigate 0 ", 0), 0u) << l;
        }
        EXPECT_GT(asked, 0) << app.Transcript();
    }

    app.KillGroup();
}

} // namespace
