// The first run of the program in Dutch under the X server named by DISPLAY (a virtual one under
// xvfb-run), driven as a user drives it: clicks into the page, Tab and Return, typing. Against
// the local service on a free port with the translations of web/; the device code comes from the
// service's outbox. Screenshots of every page stay in APP_SCREENS/first-run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ProgramUnderX.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Environment.h"
#include "testsupport/LocalService.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WaitUntil.h"
#include "testsupport/XScreen.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Env;
using testsupport::WaitUntil;

namespace {

constexpr auto kStep = 60s;

bool Has(std::string const& text, std::string const& part) { return text.find(part) != std::string::npos; }

class FirstRunUnderX {
public:
    explicit FirstRunUnderX(fs::path root)
        : root(std::move(root))
    {
    }

    // An entry of the program's settings, read from its store file as the program left it.
    std::string Profile(std::string const& section, std::string const& entry) const
    {
        std::string const text = testsupport::ReadFile((root / "config/Quillora/registry.txt").string());
        size_t const start = text.find("[Software\\Quillora\\Quillora\\" + section + "]\n");
        if (start == std::string::npos)
            return std::string();
        size_t const end = text.find("\n[", start + 1);
        std::string const key = "\n\"" + entry + "\"=\"";
        size_t const at = text.find(key, start);
        if (at == std::string::npos || at > end)
            return std::string();
        size_t const from = at + key.size();
        return text.substr(from, text.find('"', from) - from);
    }

    // The file name of the newest page the program wrote, when it holds the text; "" otherwise.
    std::string NewestPageWith(std::string const& text) const
    {
        fs::path newest;
        fs::file_time_type newestTime;
        std::error_code error;
        for (auto const& entry : fs::directory_iterator(root / "share/Quillora/Local Web", error)) {
            std::string const name = entry.path().filename().string();
            if (entry.path().extension() != ".htm" ||
                !(name.rfind("opening", 0) == 0 || name.rfind("tmp", 0) == 0))
                continue;
            fs::file_time_type const time = fs::last_write_time(entry.path(), error);
            if (newest.empty() || time > newestTime) {
                newest = entry.path();
                newestTime = time;
            }
        }
        return !newest.empty() && Has(testsupport::ReadFile(newest.string()), text)
            ? newest.filename().string()
            : std::string();
    }

    // Waits for the step and its page, written and then shown by the browser (keys pressed before
    // that go to the page before it), and keeps a screenshot.
    bool Reached(std::string const& step, std::string const& text, std::string const& shot)
    {
        std::string page;
        bool const reached = WaitUntil(
                                 [&] {
                                     page = Profile("Application", "Opening Screen") == step
                                         ? NewestPageWith(text)
                                         : std::string();
                                     return !page.empty();
                                 },
                                 kStep) &&
            WaitUntil([&] { return windowtest::PageShownInLog(shownLog, page); }, kStep);
        std::this_thread::sleep_for(500ms);
        testsupport::Screenshot(fs::path(Env("APP_SCREENS")) / "first-run" / (shot + ".png"));
        if (!reached)
            for (auto const& entry : fs::directory_iterator(root / "share/Quillora/ErrLogs"))
                std::printf("%s\n", testsupport::ReadFile(entry.path().string()).c_str());
        return reached;
    }

    fs::path ShownLog() const { return shownLog; }

    fs::path const root;
    fs::path const shownLog = root / "shown.log";
};

int Xdo(std::string const& arguments)
{
    return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str());
}

} // namespace

TEST(FirstRunUnderX, InDutchByClicksAndTyping)
{
    ASSERT_NO_FATAL_FAILURE(windowtest::RequireProgramAndScreen());
    if (!windowtest::ServiceBuilt())
        GTEST_SKIP() << "the local service is not built";
    std::string const program = Env("QUILLORA_PROGRAM");
    std::string const source = Env("QUILLORA_SOURCE_DIR");
    ASSERT_FALSE(source.empty());
    fs::create_directories(fs::path(Env("APP_SCREENS")) / "first-run");

    testsupport::TempFolder home("quillora-first-run-x");
    fs::path const root = home.Root();
    fs::create_directories(root / "service");
    testsupport::WriteFile((root / "devices.cfg").string(),
                           "[capture Mic]\nafter = noise\n[playback Speakers]\n");
    std::vector<std::string> const environment = windowtest::UserEnvironment(root, root / "devices.cfg");

    testsupport::LocalService service((root / "service").string(), {"--data", source + "/web/translations"});
    // The settings the program starts with, written into its store: the service, and the
    // simulated devices chosen before (their page is not part of this run).
    windowtest::WriteSettings(root,
                              {{u"Application", u"AudioInputDevice", "Mic"},
                               {u"Application", u"AudioOutputDevice", "Speakers"},
                               {u"Application", u"Service Host", service.Host()}});

    FirstRunUnderX run(root);
    ASSERT_EQ(run.Profile("Application", "Service Host"), service.Host());

    testsupport::XScreen screen;
    ASSERT_TRUE(screen.Ok());
    testsupport::ChildProcess app(windowtest::WithShownPages(program, run.ShownLog()), environment);
    ASSERT_TRUE(app.Started());
    Window window = screen.FindWindow("Quillora", 640, 950, kStep);
    ASSERT_NE(window, 0u) << "no window";
    int x = 0, y = 0, width = 0, height = 0;
    screen.Geometry(window, x, y, width, height);

    // A click on the page's title gives it the keyboard; Tab goes on from there.
    std::string const title = std::to_string(x + width / 2) + " " + std::to_string(y + 80);
    auto focusPage = [&] { Xdo("mousemove " + title + " click 1"); };
    auto tabs = [&](int n) {
        for (int i = 0; i < n; ++i)
            Xdo("key --clearmodifiers Tab");
    };
    auto press = [&](std::string const& key) { Xdo("key --clearmodifiers " + key); };
    auto type = [&](std::string const& text) { Xdo("type --delay 60 '" + text + "'"); };

    ASSERT_TRUE(run.Reached("0", "value=\"Nederlands\"", "1-language"));

    focusPage();
    tabs(1); // Nederlands
    press("Return");

    ASSERT_TRUE(run.Reached("1", "Welkom bij Quillora", "2-title"));
    EXPECT_EQ(run.Profile("Application", "Native"), "Dutch");
    focusPage();
    tabs(1); // Doorgaan
    press("Return");

    ASSERT_TRUE(run.Reached("2", "Voer uw e-mailadres in.", "3-registration"));
    focusPage();
    tabs(1); // the address
    type("User@Example.com");
    tabs(1); // Doorgaan
    press("Return");

    ASSERT_TRUE(run.Reached("3", "Voer de apparaatcode in", "4-device-code"));
    EXPECT_EQ(run.Profile("UserDetails", "Email"), "user@example.com");
    std::string code;
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::error_code error;
            for (auto const& entry : fs::directory_iterator(root / "service/outbox", error)) {
                std::smatch found;
                std::string const text = testsupport::ReadFile(entry.path().string());
                if (Has(text, "Kind: DeviceCode") &&
                    std::regex_search(text, found, std::regex("([0-9]{8})<br")))
                    code = found[1];
            }
            return !code.empty();
        },
        kStep));
    focusPage();
    tabs(1); // the code
    type(code);
    tabs(1); // Doorgaan
    press("Return");

    ASSERT_TRUE(run.Reached("4", "De naam waaronder de rest van het gezelschap u kent.", "5-personal"));
    EXPECT_EQ(run.Profile("UserDetails", "DeviceID"), code);
    EXPECT_TRUE(fs::is_regular_file(root / "share/Quillora/ResStrings/Dutch.txt"));
    focusPage();
    tabs(2); // past the address to the name
    type("Juliet");
    tabs(2); // past the message box to Doorgaan
    press("Return");

    ASSERT_TRUE(run.Reached("5", "Ik accepteer de voorwaarden", "6-terms"));
    EXPECT_EQ(run.Profile("UserDetails", "Name"), "Juliet");
    focusPage();
    tabs(1); // the box
    press("space");
    tabs(1); // Doorgaan
    press("Return");

    // The start page after the start-up load.
    EXPECT_TRUE(WaitUntil([&] { return run.Profile("Application", "Opening Screen") == "6"; }, kStep));
    EXPECT_TRUE(
        WaitUntil([&] { return windowtest::PageShownInLog(run.ShownLog(), "start_Dutch.htm"); }, kStep))
        << "no start page shown";
    testsupport::Screenshot(fs::path(Env("APP_SCREENS")) / "first-run" / "7-start.png");

    screen.Close(window);
    std::optional<int> status = app.WaitForExit(kStep);
    ASSERT_TRUE(status.has_value()) << "the program did not end after its window was closed";
    EXPECT_TRUE(app.WaitForGroupGone(kStep)) << "processes left behind";
}
