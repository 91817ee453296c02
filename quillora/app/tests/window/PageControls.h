// The controls of a page as the window shows it, found in a screenshot: buttons by the face the
// browser gives them, text fields by their white inside the green form band. Tests click them
// where they stand, as a user does.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "testsupport/XScreen.h"

namespace windowtest {

using testsupport::Rgb;

inline bool Near(Rgb c, int r, int g, int b, int tolerance)
{
    return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance && std::abs(c.b - b) <= tolerance;
}

inline bool ButtonFace(Rgb c) { return Near(c, 0xF4, 0xF4, 0xF4, 7) || Near(c, 0xEE, 0xEE, 0xEE, 3); }
inline bool White(Rgb c) { return Near(c, 0xFF, 0xFF, 0xFF, 2); }
// White, black and the greys between: the faces of controls and their labels.
inline bool Grey(Rgb c) { return std::abs(c.r - c.g) < 10 && std::abs(c.g - c.b) < 10; }
inline bool FormGreen(Rgb c) { return Near(c, 0x22, 0x88, 0x22, 12); }
// The blue of the ring the browser draws round the control that has the keyboard.
inline bool RingBlue(Rgb c) { return c.b > c.r + 60 && c.b > c.g; }

struct Control {
    bool input; // a text field, else a button
    int x, y; // its centre on the screen
};

// The buttons and text fields of the page in the window, top to bottom and left to right: bands
// of rows that start with a long run of the button face, or, inside the green form, of white,
// and go on while that stretch holds the face between grey letters.
// The same of the pixels of that rectangle of the screen, row by row.
inline std::vector<Control> Controls(std::vector<Rgb> const& pixels, int left, int top, int width, int height)
{
    std::vector<Control> controls;
    if (pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        return controls;
    struct Band {
        bool input;
        int first, last, from, to;
    };
    std::vector<Band> open;
    // A control cut by the edge of the page's view is no whole control.
    auto close = [&](Band const& band) {
        if (band.last - band.first >= 14 && band.last - band.first <= 80 && band.first > 0 &&
            band.last < height - 1)
            controls.push_back(
                {band.input, left + (band.from + band.to) / 2, top + (band.first + band.last) / 2});
    };
    for (int row = 0; row < height; ++row) {
        Rgb const* line = &pixels[static_cast<size_t>(row) * static_cast<size_t>(width)];
        bool const inForm = FormGreen(line[3]) && FormGreen(line[width - 4]);
        std::vector<Band> next;
        for (Band band : open) {
            int face = 0, grey = 0;
            for (int x = band.from; x < band.to; ++x) {
                face += (band.input ? White(line[x]) : ButtonFace(line[x])) ? 1 : 0;
                grey += Grey(line[x]) ? 1 : 0;
            }
            int const span = band.to - band.from;
            if (grey * 10 >= span * 9 && face * 10 >= span && (inForm || !band.input)) {
                band.last = row;
                next.push_back(band);
            } else {
                close(band);
            }
        }
        // A control is narrower than the page: a row all of one light colour is the page's own.
        for (bool input : {false, true}) {
            if (input && !inForm)
                continue;
            for (int x = 0; x < width;) {
                int end = x;
                while (end < width && (input ? White(line[end]) : ButtonFace(line[end])))
                    ++end;
                int const length = end - x;
                bool const taken = std::any_of(next.begin(), next.end(), [&](Band const& band) {
                    return x < band.to && end > band.from;
                });
                if (!taken && length >= (input ? 100 : 30) && length < width * 4 / 5)
                    next.push_back({input, row, row, x, end});
                x = end + 1;
            }
        }
        open = next;
    }
    for (Band const& band : open)
        close(band);
    std::sort(controls.begin(), controls.end(), [](Control const& a, Control const& b) {
        return std::abs(a.y - b.y) > 8 ? a.y < b.y : a.x < b.x;
    });
    return controls;
}
inline std::vector<Control> Controls(std::filesystem::path const& shot, int left, int top, int width,
                                     int height)
{
    return Controls(testsupport::Pixels(shot, left, top, width, height), left, top, width, height);
}

// A line of the green form band as the window shows it: rows that hold anything but the band's
// green (a button, a line of text, a choice with its label), and where on the screen it starts.
struct FormLine {
    int left, top, bottom; // its first column, its first and last rows on the screen
};

// The lines of the form band, top to bottom: a radio button stands first on its line, so a
// click at a line's start chooses it.
inline std::vector<FormLine> FormLines(std::filesystem::path const& shot, int left, int top, int width,
                                       int height)
{
    std::vector<Rgb> const pixels = testsupport::Pixels(shot, left, top, width, height);
    std::vector<FormLine> lines;
    if (pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        return lines;
    bool open = false;
    for (int row = 0; row < height; ++row) {
        Rgb const* line = &pixels[static_cast<size_t>(row) * static_cast<size_t>(width)];
        int first = -1;
        if (FormGreen(line[3]) && FormGreen(line[width - 4]))
            for (int x = 3; x < width - 3 && first < 0; ++x)
                if (!FormGreen(line[x]))
                    first = x;
        if (first < 0) {
            open = false;
            continue;
        }
        if (!open)
            lines.push_back({left + first, top + row, top + row});
        open = true;
        lines.back().left = std::min(lines.back().left, left + first);
        lines.back().bottom = top + row;
    }
    return lines;
}

// The rows of a list's open menu, found as the longest run of rows, away from the list's own
// band (rows near listY), in which most of the list's width (from, to) differs between a
// screenshot before the list was opened and one after; top and bottom are rows of the
// screenshots, both -1 without such a run.
struct MenuRows {
    int top = -1, bottom = -1;
};
inline MenuRows OpenMenu(std::filesystem::path const& before, std::filesystem::path const& after, int left,
                         int top, int width, int height, int from, int to, int listY)
{
    std::vector<Rgb> const old = testsupport::Pixels(before, left, top, width, height);
    std::vector<Rgb> const now = testsupport::Pixels(after, left, top, width, height);
    MenuRows best;
    size_t const all = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (old.size() != all || now.size() != all || from < 0 || to > width || to - from < 20)
        return best;
    int runTop = -1;
    for (int row = 0; row <= height; ++row) {
        int differ = 0;
        if (row < height && std::abs(top + row - listY) > 16)
            for (int column = from; column < to; ++column) {
                size_t const at =
                    static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column);
                differ += Near(old[at], now[at].r, now[at].g, now[at].b, 12) ? 0 : 1;
            }
        if (row < height && differ * 2 > to - from) {
            if (runTop < 0)
                runTop = row;
            continue;
        }
        if (runTop >= 0 && row - runTop > best.bottom - best.top)
            best = {runTop, row - 1};
        runTop = -1;
    }
    if (best.top >= 0) {
        best.top += top;
        best.bottom += top;
    }
    return best;
}

} // namespace windowtest
