// The screen of the X server named by DISPLAY (a virtual one under xvfb-run), for tests that
// drive real windows: screenshots and their pixels (ImageMagick's import and convert), and the
// window manager's part: finding a top-level window by its title, its geometry, its state
// (minimised or not), and closing it as the close button of a frame does.
#pragma once

#include "testsupport/WaitUntil.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace testsupport {

struct Rgb {
    int r = -1, g = -1, b = -1;
};

// A screenshot of the whole screen.
inline bool Screenshot(std::filesystem::path const& file)
{
    return std::system(("import -window root '" + file.string() + "' 2>/dev/null").c_str()) == 0;
}

// The colours, row by row, that an ImageMagick command writes as raw RGB to its output.
inline std::vector<Rgb> RgbOf(std::string const& command)
{
    std::vector<Rgb> pixels;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return pixels;
    unsigned char bytes[3];
    while (fread(bytes, 1, 3, pipe) == 3)
        pixels.push_back(Rgb{bytes[0], bytes[1], bytes[2]});
    pclose(pipe);
    return pixels;
}

// ImageMagick's arguments that write a rectangle of the image as raw RGB.
inline std::string Crop(int x, int y, int width, int height)
{
    return " -crop " + std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
        std::to_string(y) + " -depth 8 rgb:- 2>/dev/null";
}

// The colours of a rectangle of the screenshot, row by row; fewer when it cannot be read.
inline std::vector<Rgb> Pixels(std::filesystem::path const& file, int x, int y, int width, int height)
{
    return RgbOf("convert '" + file.string() + "'" + Crop(x, y, width, height));
}

// The colours of a rectangle of the screen as it is now, row by row, with no file between (far
// quicker than a screenshot on a loaded machine); fewer when it cannot be read.
inline std::vector<Rgb> ScreenPixels(int x, int y, int width, int height)
{
    return RgbOf("import -window root" + Crop(x, y, width, height));
}

// The colour of one pixel of the screenshot; -1s when it cannot be read.
inline Rgb Pixel(std::filesystem::path const& file, int x, int y)
{
    std::vector<Rgb> const pixels = Pixels(file, x, y, 1, 1);
    return pixels.empty() ? Rgb{} : pixels.front();
}

// The colours of a column of the screenshot, from y for height pixels.
inline std::vector<Rgb> Column(std::filesystem::path const& file, int x, int y, int height)
{
    return Pixels(file, x, y, 1, height);
}

// Gives each character of the UTF-8 text that no key of the keyboard types a spare key of its
// own for the rest of the session, so that xdotool types it through the keyboard as it is: for a
// character without a key, xdotool maps a key for the one press and maps it back at once, and a
// program that reads the press after the map went back gets nothing (a busy machine drops the
// "é" of "Lévesque" so).
inline bool KeepKeysFor(std::string const& text)
{
    std::vector<KeySym> wanted;
    for (size_t i = 0; i < text.size();) {
        unsigned char const lead = static_cast<unsigned char>(text[i]);
        int const length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (length > 1 && i + length <= text.size()) {
            unsigned long point = lead & (0x7F >> length);
            for (int k = 1; k < length; ++k)
                point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            // Latin-1 keysyms are their code points; every other character has its Unicode keysym.
            wanted.push_back(point <= 0xFF ? KeySym(point) : KeySym(0x1000000 + point));
        }
        i += length;
    }
    if (wanted.empty())
        return true;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int low = 0, high = 0;
    XDisplayKeycodes(display, &low, &high);
    bool kept = true;
    for (KeySym keysym : wanted) {
        if (XKeysymToKeycode(display, keysym) != 0)
            continue;
        int width = 0;
        KeySym* map = XGetKeyboardMapping(display, KeyCode(low), high - low + 1, &width);
        int spare = 0;
        for (int code = high; code >= low && !spare && map; --code) {
            KeySym const* syms = map + (code - low) * width;
            if (std::all_of(syms, syms + width, [](KeySym s) { return s == NoSymbol; }))
                spare = code;
        }
        if (map)
            XFree(map);
        if (!spare) {
            kept = false;
            break;
        }
        KeySym both[2] = {keysym, keysym};
        XChangeKeyboardMapping(display, spare, 2, both, 1);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return kept;
}

class XScreen {
public:
    // Made before the program starts, as a window manager is: the atoms of the window manager's
    // protocol exist from then on (a program looks them up once, when it starts).
    XScreen()
        : XScreen({"WM_STATE", "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING"})
    {
    }
    // The same with the atoms given, for a test that plays more of a window manager's part.
    explicit XScreen(std::initializer_list<char const*> atoms)
        : display(XOpenDisplay(nullptr))
    {
        // Windows of the program come and go while they are looked at.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        if (display) {
            for (char const* name : atoms)
                XInternAtom(display, name, False);
            XFlush(display);
        }
    }
    ~XScreen()
    {
        if (display)
            XCloseDisplay(display);
    }
    XScreen(XScreen const&) = delete;
    XScreen& operator=(XScreen const&) = delete;

    bool Ok() const { return display != nullptr; }

    // A program's main window once it has the size given: the largest viewable top-level
    // window with that title (a program may show other windows of its own, and its main window
    // may be made small first). Whatever is largest at the time-out, or 0.
    Window FindWindow(std::string const& title, int width, int height, std::chrono::milliseconds timeout)
    {
        Window found = 0;
        WaitUntil(
            [&] {
                found = Search(title);
                int x, y, w = 0, h = 0;
                if (found)
                    Geometry(found, x, y, w, h);
                return w == width && h == height;
            },
            timeout);
        return found;
    }

    // Position on the screen and size of the window.
    void Geometry(Window window, int& x, int& y, int& width, int& height)
    {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, window, &attributes);
        Window child;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        width = attributes.width;
        height = attributes.height;
    }

    // The window's WM_STATE: IconicState when minimised, NormalState when restored.
    void SetState(Window window, long state)
    {
        Atom wmState = XInternAtom(display, "WM_STATE", False);
        long data[2] = {state, 0};
        XChangeProperty(display, window, wmState, wmState, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(data), 2);
        XFlush(display);
    }

    // The frame's close button: WM_DELETE_WINDOW sent to the window.
    void Close(Window window)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    }

private:
    // The largest viewable top-level window with that title, or 0.
    Window Search(std::string const& title)
    {
        Window rootReturn, parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parent, &children, &count))
            return 0;
        Window found = 0;
        long largest = 0;
        for (unsigned i = 0; i < count; ++i) {
            // The title as the window sets it (UTF-8 is compared byte for byte).
            XTextProperty property{};
            if (!XGetWMName(display, children[i], &property) || !property.value)
                continue;
            bool match = title == reinterpret_cast<char const*>(property.value);
            XFree(property.value);
            XWindowAttributes attributes{};
            if (!match || !XGetWindowAttributes(display, children[i], &attributes) ||
                attributes.map_state != IsViewable)
                continue;
            long area = static_cast<long>(attributes.width) * attributes.height;
            if (area > largest) {
                largest = area;
                found = children[i];
            }
        }
        if (children)
            XFree(children);
        return found;
    }

    Display* display;
};

} // namespace testsupport
