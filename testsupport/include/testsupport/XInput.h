// Acting as the user on the X server named by DISPLAY (a virtual one under xvfb-run): pointer
// clicks and typed text through xdotool, which sends them as the X server's own input.
#pragma once

#include <cstdlib>
#include <string>

namespace testsupport {

// A click of the left button at the screen position.
inline bool ClickAt(int x, int y)
{
    std::string const command =
        "xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// The text typed into whatever has the keyboard focus; it may not hold a single quote.
inline bool TypeText(std::string const& text)
{
    if (text.find('\'') != std::string::npos)
        return false;
    return std::system(("xdotool type --delay 30 '" + text + "' 2>/dev/null").c_str()) == 0;
}

// One key or key combination by its X name ("Return", "ctrl+a").
inline bool PressKey(std::string const& key)
{
    return std::system(("xdotool key " + key + " 2>/dev/null").c_str()) == 0;
}

} // namespace testsupport
