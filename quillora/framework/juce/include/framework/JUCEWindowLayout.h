// The arithmetic of the main window, kept apart from JUCE's components: where the tab buttons
// and the browser go, which tab buttons a tab state enables, the file URL of a page on disc,
// and what a change of the display's power state means for the application.
#pragma once

#include <string>
#include <vector>

#include "zepgen/String.h"

namespace ZEP {

struct WindowBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(WindowBox const& other) const
    {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
};

struct WindowLayout {
    std::vector<WindowBox> tabs; // one per tab name, in order
    WindowBox browser;
};

// Height of the row of tab buttons.
constexpr int tabButtonHeight = 40;

// Tab buttons share the width equally (integer division) in one row 40 pixels high along the top;
// the browser takes the rest. Without tabs the browser takes the whole area.
WindowLayout LayOutWindow(int width, int height, int tabCount);

// The enabled flags of the tab buttons after SetTabButtonStates(state), from their current flags:
//   state > 128: bit k disables button k (k = 0..3), other buttons keep their flag;
//   -1: all enabled; 0: all disabled;
//   otherwise: all enabled except button state - 1 (none when state is beyond the last button).
std::vector<bool> TabButtonStates(int state, std::vector<bool> const& current);

// "file://" followed by the path, its UTF-8 bytes percent-encoded except letters, digits,
// "-", ".", "_", "~" and "/".
std::string FileUrlForPath(String const& path);

// Power states of the display.
enum class DisplayPower { Off = 0, On = 1, Dimmed = 2 };

// Turns readings of the display's power state into suspend and resume calls. The first reading
// is the state at subscription: "on" then means nothing, "off" or "dimmed" suspend. After it,
// each change to "off" or "dimmed" suspends and each change to "on" resumes; a repeated reading
// of the same state does nothing.
class DisplayPowerTracker {
public:
    enum class Action { None, Suspend, Resume };
    Action Reading(DisplayPower power);

private:
    bool firstNotice = true;
    DisplayPower last = DisplayPower::On;
};

} // namespace ZEP
