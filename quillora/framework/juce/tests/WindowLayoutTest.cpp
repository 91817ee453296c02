// The main window's arithmetic: layout, tab states, file URLs and display power readings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/JUCEDisplayPower.h"
#include "framework/JUCEWindowLayout.h"

namespace ZEP {
namespace {

TEST(WindowLayout, TabsShareTheWidthAndTheBrowserTakesTheRest)
{
    struct Case {
        int width, height, tabs;
        std::vector<WindowBox> tabBoxes;
        WindowBox browser;
    };
    // Worked numbers: 641 / 3 = 213, so three tabs cover 639 pixels and 2 stay unused on the
    // right. The browser gets 700 − 40 = 660. In a 30-pixel-high window the tab keeps its 40
    // pixels and the browser's height is 0, not −10.
    Case const cases[] = {
        {640,
         950,
         4,
         {{0, 0, 160, 40}, {160, 0, 160, 40}, {320, 0, 160, 40}, {480, 0, 160, 40}},
         {0, 40, 640, 910}},
        {641, 700, 3, {{0, 0, 213, 40}, {213, 0, 213, 40}, {426, 0, 213, 40}}, {0, 40, 641, 660}},
        {480, 700, 0, {}, {0, 0, 480, 700}},
        {100, 30, 1, {{0, 0, 100, 40}}, {0, 40, 100, 0}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " tabs " +
                     std::to_string(c.tabs));
        WindowLayout layout = LayOutWindow(c.width, c.height, c.tabs);
        EXPECT_EQ(layout.tabs, c.tabBoxes);
        EXPECT_EQ(layout.browser, c.browser);
    }
}

TEST(WindowLayout, TabStatesEnableAndDisableTheRightButtons)
{
    using V = std::vector<bool>;
    V const all(4, true);
    V const none(4, false);
    struct Case {
        int state;
        V before;
        V after;
    };
    // Bits 0 to 3 of state − 128 set the first four buttons: 141 is 128 + 1 + 4 + 8, disabling 0,
    // 2 and 3 and enabling 1 even where it was off. 133 (128 + 1 + 4) disables 0 and 2 and enables
    // 1 and 3. Values up to 128 disable button state − 1: for −7 that is −8, no button, so all are
    // enabled.
    Case const cases[] = {
        {141, all, {false, true, false, false}},
        {139, all, {false, false, true, false}},
        {133, none, {false, true, false, true}},
        {2, none, {true, false, true, true}},
        {3, all, {true, true, false, true}},
        {-1, none, all},
        {0, all, none},
        {5, none, all}, // beyond the last button: all enabled
        {-7, none, all},
        {141, {true, true, true, true, false}, {false, true, false, false, false}}, // a fifth keeps its state
        {141, {false, false, false, false, true}, {false, true, false, false, true}},
        {1, {false, false}, {false, true}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.state));
        EXPECT_EQ(TabButtonStates(c.state, c.before), c.after);
    }
}

TEST(WindowLayout, FileUrlsCarryThePathPercentEncoded)
{
    struct Case {
        std::u16string path;
        std::string url;
    };
    Case const cases[] = {
        {u"/home/a/.local/share/Quillora/Local Web/tmp1.htm",
         "file:///home/a/.local/share/Quillora/Local%20Web/tmp1.htm"},
        {u"/tmp/R\u00e9p\u00e9tition/a#b?c%d&e+f.htm",
         "file:///tmp/R%C3%A9p%C3%A9tition/a%23b%3Fc%25d%26e%2Bf.htm"},
        {u"/x/~a-b_c.d", "file:///x/~a-b_c.d"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(FileUrlForPath(String(c.path.c_str())), c.url);
}

TEST(DisplayPower, ReadingsBecomeSuspendAndResume)
{
    using P = DisplayPower;
    struct Case {
        char const* name;
        std::vector<P> readings;
        std::string calls; // s = suspend, r = resume
    };
    Case const cases[] = {
        {"on at subscription is no resume", {P::On}, ""},
        {"off, dimmed and back on", {P::On, P::Off, P::On, P::Dimmed, P::On}, "srsr"},
        {"repeated readings act once", {P::On, P::On, P::Off, P::Off, P::Off, P::On, P::On}, "sr"},
        {"off to dimmed suspends again", {P::On, P::Off, P::Dimmed, P::On}, "ssr"},
        // Off when the program starts: suspended at once, and resumed when the display comes on.
        {"off at subscription", {P::Off, P::On}, "sr"},
        {"dimmed at subscription", {P::Dimmed, P::Dimmed, P::On}, "sr"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string calls;
        size_t next = 0;
        bool readable = true;
        // The watcher is never started, so only the explicit `Poll` calls read the probe; once the
        // readings run out, the probe reports unreadable.
        DisplayPowerWatcher watcher(
            [&](P& power) {
                if (!readable || next >= c.readings.size())
                    return false;
                power = c.readings[next++];
                return true;
            },
            [&] { calls += 's'; }, [&] { calls += 'r'; });
        for (size_t i = 0; i < c.readings.size(); ++i) {
            // An unreadable state in between changes nothing.
            readable = false;
            // An unreadable poll consumes no reading, so every reading is seen exactly once, each
            // preceded by a failed one. For "off to dimmed suspends again": On does nothing, Off
            // suspends, Dimmed suspends again, On resumes.
            watcher.Poll();
            readable = true;
            watcher.Poll();
        }
        EXPECT_EQ(calls, c.calls);
    }
}

} // namespace
} // namespace ZEP
