// Opening the display once and closing it again before the GUI framework starts.
#include "framework/DisplayConnection.h"

#include <cstdlib>

// Last: Xlib defines macros (None, Bool, ...) that clash with other headers.
#include <X11/Xlib.h>

namespace ZEP {

bool CanOpenDisplay(std::string& why)
{
    char const* const name = std::getenv("DISPLAY");
    if (Display* display = XOpenDisplay(nullptr)) {
        XCloseDisplay(display);
        return true;
    }
    std::string const which = name && *name ? "the display \"" + std::string(name) + "\"" : "a display";
    why = "Quillora: no display could be opened: " + which +
        (name && *name ? " does not answer." : " is not named (DISPLAY is not set).") +
        " Start Quillora from a desktop session, or set DISPLAY to a running X server (for a machine "
        "without a screen, run it under xvfb-run).";
    return false;
}

} // namespace ZEP
