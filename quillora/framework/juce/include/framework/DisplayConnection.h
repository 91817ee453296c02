// The X server that the window goes to, checked before the GUI framework starts: without one
// the framework cannot run.
#pragma once

#include <string>

namespace ZEP {

// True when the display named by DISPLAY can be opened; otherwise false, and why gets a message
// for the user: which display could not be opened and what to do.
bool CanOpenDisplay(std::string& why);

} // namespace ZEP
