// Layout, tab states, file URLs and display power readings of the main window.
#include "framework/JUCEWindowLayout.h"

namespace ZEP {

WindowLayout LayOutWindow(int width, int height, int tabCount)
{
    WindowLayout layout;
    if (tabCount > 0) {
        // Integer division: width 1000 with 3 tabs gives boxes 333 wide at x 0, 333 and 666,
        // leaving the last pixel column uncovered.
        int w = width / tabCount;
        for (int i = 0; i < tabCount; ++i)
            layout.tabs.push_back(WindowBox{i * w, 0, w, tabButtonHeight});
        layout.browser = WindowBox{0, tabButtonHeight, width, height - tabButtonHeight};
    } else {
        layout.browser = WindowBox{0, 0, width, height};
    }
    // A window shorter than the tab row would give a negative height, so it is clamped to 0.
    if (layout.browser.height < 0)
        layout.browser.height = 0;
    return layout;
}

std::vector<bool> TabButtonStates(int state, std::vector<bool> const& current)
{
    std::vector<bool> enabled = current;
    size_t const count = enabled.size();
    // Above 128 the low four bits each disable one of the first four buttons: 130 disables only
    // the second; later buttons keep their state.
    if (state > 128) {
        for (size_t k = 0; k < count && k < 4; ++k)
            enabled[k] = (state & (1 << k)) == 0;
    } else if (state == -1) {
        enabled.assign(count, true);
    } else if (state == 0) {
        enabled.assign(count, false);
    } else {
        // Otherwise only button state minus 1 is disabled: state 2 disables the second; a value
        // matching no button, such as -5, enables all.
        for (size_t k = 0; k < count; ++k)
            enabled[k] = static_cast<long long>(k) != static_cast<long long>(state) - 1;
    }
    return enabled;
}

std::string FileUrlForPath(String const& path)
{
    static char const hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : ToStdUTF8(path)) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

DisplayPowerTracker::Action DisplayPowerTracker::Reading(DisplayPower power)
{
    // The first reading suspends unless it is On; after that only changes act: On, Dimmed, Off, On
    // gives None, Suspend, Suspend, Resume.
    bool const first = firstNotice;
    bool const changed = power != last;
    firstNotice = false;
    last = power;
    if (!first && !changed)
        return Action::None;
    if (power == DisplayPower::On)
        return first ? Action::None : Action::Resume;
    return Action::Suspend;
}

} // namespace ZEP
