// A box asked while the program starts, under the X server named by DISPLAY (a virtual one
// under xvfb-run): a settings store damaged at its end is told in a box that the please-wait page
// does not cover; a click answers it and the start goes on. Screenshots stay in APP_SCREENS.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

} // namespace

// A settings store damaged at its end is told in a box at the start: the please-wait page does
// not cover it, a click answers it, and the start goes on to the language page of a first run.
TEST(StartupBoxUnderX, ADamagedSettingsStoreIsToldInABoxAnsweredByAClick)
{
    ASSERT_NO_FATAL_FAILURE(windowtest::RequireProgramAndScreen());
    std::string const program = Env("QUILLORA_PROGRAM");
    struct Case {
        char const* what;
        std::function<std::string(std::string const&)> damage;
    } const cases[] = {
        {"end-line-cut",
         [](std::string const& whole) { return whole.substr(0, whole.rfind('\n', whole.size() - 2) + 1); }},
        {"400-bytes-cut", [](std::string const& whole) { return whole.substr(0, whole.size() - 400); }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempFolder home("quillora-damaged-store");
        fs::path const root = home.Root();
        // A user's settings without the first run's step, so that the start shows the language page.
        windowtest::WriteSettings(root,
                                  {{u"Application", u"LastViewed", "Production"},
                                   {u"Application", u"OriginalProduction", "Le Misanthrope, Zoë & Ærø"},
                                   {u"Application", u"PlayerScene", "Acte 1, scène 2 (la salle)"},
                                   {u"Application", u"PlayerCharacter", "Célimène"},
                                   {u"Application", u"MixerScene", "Acte 3, scène 4 (le salon)"},
                                   {u"Application", u"MixerCharacter", "Alceste"},
                                   {u"Application", u"Bell", "Yes"},
                                   {u"Application", u"Prompt", "Yes"},
                                   {u"Application", u"SpeakNames", "Yes"},
                                   {u"Application", u"RecordingPlayback", "Auto"},
                                   {u"Application", u"AudioInputDevice", "Micro de bureau (USB)"},
                                   {u"Application", u"AudioOutputDevice", "Haut-parleurs (HDMI)"},
                                   {u"UserDetails", u"Email", "celimene@example.com"},
                                   {u"UserDetails", u"Name", "Célimène Dupré"}});
        ASSERT_FALSE(HasFatalFailure());
        fs::path const store = root / "config/Quillora" / platform::registry::kStoreFileName;
        std::string const whole = testsupport::ReadFile(store.string());
        ASSERT_GT(whole.size(), 500u) << whole;
        testsupport::WriteFile(store.string(), c.damage(whole));

        testsupport::XScreen screen;
        ASSERT_TRUE(screen.Ok());
        fs::path const shown = root / "shown.log";
        testsupport::ChildProcess app(windowtest::WithShownPages(program, shown),
                                      windowtest::UserEnvironment(root));
        ASSERT_TRUE(app.Started());
        Window window = screen.FindWindow("Quillora", 640, 950, kStep);
        ASSERT_NE(window, 0u) << "no window";
        int x = 0, y = 0, width = 0, height = 0;
        screen.Geometry(window, x, y, width, height);

        // The box: written, shown, and still in front while the please-wait page goes on.
        windowtest::PageWatch pages(root / "share/Quillora/Local Web");
        std::string box;
        ASSERT_TRUE(WaitUntil(
            [&] {
                pages.NewPage("askbox_placeholder", &box);
                return !box.empty() && windowtest::PageShownInLog(shown, box);
            },
            kStep))
            << testsupport::ReadFile(shown.string());
        EXPECT_NE(testsupport::ReadFile((root / "share/Quillora/Local Web" / box).string())
                      .find(store.string() + ".damaged"),
                  std::string::npos);
        std::this_thread::sleep_for(2s);
        Screenshot(fs::path(Env("APP_SCREENS")) / (std::string("damaged-store-") + c.what + ".png"));
        EXPECT_EQ(windowtest::LastPageShown(shown), box) << "the box was covered";

        // OK: the title band clicked gives the page the keyboard, Tab reaches the button; then the
        // language page of a first run.
        fs::path const localWeb = root / "share/Quillora/Local Web";
        auto onLanguagePage = [&] {
            std::string const last = windowtest::LastPageShown(shown);
            return last.rfind("opening", 0) == 0 &&
                testsupport::ReadFile((localWeb / last).string()).find("value=\"Nederlands\"") !=
                std::string::npos;
        };
        // Again only while the box is still in front: a click the window did not take yet.
        for (int attempt = 0; attempt < 3 && windowtest::LastPageShown(shown) == box; ++attempt) {
            testsupport::ClickAt(x + width / 2, y + 80);
            std::this_thread::sleep_for(300ms);
            testsupport::PressKey("Tab");
            testsupport::PressKey("Return");
            WaitUntil([&] { return windowtest::LastPageShown(shown) != box; }, 20s);
        }
        bool const languagePage = WaitUntil(onLanguagePage, 30s);
        EXPECT_TRUE(languagePage) << "the start did not go on after the box: "
                                  << windowtest::LastPageShown(shown);
        Screenshot(fs::path(Env("APP_SCREENS")) / (std::string("damaged-store-") + c.what + "-after.png"));
        EXPECT_TRUE(fs::exists(store.string() + ".damaged"));

        screen.Close(window);
        std::optional<int> status = app.WaitForExit(kStep);
        ASSERT_TRUE(status.has_value()) << "the program did not end after its window was closed";
        EXPECT_EQ(*status, 0);
        EXPECT_TRUE(app.WaitForGroupGone(kStep)) << "processes left behind";
    }
}
