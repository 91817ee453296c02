// Reading the display's power state from the X server's DPMS extension.
#include "framework/JUCEDisplayPower.h"

// Last: Xlib defines macros (None, Bool, ...) that clash with other headers.
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

namespace ZEP {

DisplayPowerWatcher::Probe DisplayPowerWatcher::XServerProbe()
{
    Display* opened = XOpenDisplay(nullptr);
    if (!opened)
        return {};
    std::shared_ptr<Display> display(opened, [](Display* d) { XCloseDisplay(d); });
    int eventBase = 0;
    int errorBase = 0;
    if (!DPMSQueryExtension(display.get(), &eventBase, &errorBase) || !DPMSCapable(display.get()))
        return {};
    return [display](DisplayPower& power) {
        CARD16 level = DPMSModeOn;
        BOOL enabled = False;
        if (!DPMSInfo(display.get(), &level, &enabled))
            return false;
        if (!enabled || level == DPMSModeOn)
            power = DisplayPower::On;
        else if (level == DPMSModeOff)
            power = DisplayPower::Off;
        else
            power = DisplayPower::Dimmed; // standby and suspend: the display is dimmed
        return true;
    };
}

} // namespace ZEP
