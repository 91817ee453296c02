// One user's program Quillora on the X server, driven as the user drives it: its buttons found
// on the screen and clicked, its tabs clicked, its window closed. Every wait is for what it
// means: a page written and then shown by the browser (the program's debugger output tells each
// page shown and each link or form taken), and controls that stand still on the screen.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramUnderX.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Environment.h"
#include "testsupport/WaitUntil.h"
#include "testsupport/XInput.h"
// The X headers come last.
#include "PageControls.h"
#include "testsupport/XScreen.h"

namespace windowtest {

// The labels of a page's buttons, in the order of the page.
inline std::vector<std::string> ButtonLabels(std::string const& page)
{
    std::vector<std::string> labels;
    for (size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
        std::string const tag = page.substr(at, page.find('>', at) - at);
        bool const button =
            (tag.rfind("<input", 0) == 0 && tag.find("type=\"submit\"") != std::string::npos) ||
            tag.rfind("<button", 0) == 0;
        size_t const value = tag.find(" value=\"");
        if (button && value != std::string::npos)
            labels.push_back(tag.substr(value + 8, tag.find('"', value + 8) - value - 8));
    }
    return labels;
}

// How many text fields a page has.
inline size_t TextFields(std::string const& page)
{
    size_t fields = 0;
    for (size_t at = page.find("<input"); at != std::string::npos; at = page.find("<input", at + 1)) {
        std::string const tag = page.substr(at, page.find('>', at) - at);
        if (tag.find("type=\"text\"") != std::string::npos || tag.find("type=\"email\"") != std::string::npos)
            ++fields;
    }
    return fields;
}

// The texts of the options of the page's list whose id is list, in the order of the page.
inline std::vector<std::string> ListOptions(std::string const& page, std::string const& list)
{
    std::vector<std::string> options;
    size_t const at = page.find("id=\"" + list + "\"");
    size_t const end = page.find("</select>", at);
    if (at == std::string::npos || end == std::string::npos)
        return options;
    for (size_t option = page.find("<option", at); option < end; option = page.find("<option", option + 1)) {
        size_t const text = page.find('>', option) + 1;
        options.push_back(page.substr(text, page.find("</option>", text) - text));
    }
    return options;
}

// The controls of a page that the screen shows as controls, in the order of the page: 'b' a
// button, 't' a text field, 'l' a list, as "<id>" for a list.
inline std::vector<std::string> ControlsInOrder(std::string const& page)
{
    std::vector<std::string> kinds;
    for (size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
        std::string const tag = page.substr(at, page.find('>', at) - at);
        bool const input = tag.rfind("<input", 0) == 0;
        if ((input && tag.find("type=\"submit\"") != std::string::npos) || tag.rfind("<button", 0) == 0)
            kinds.push_back("b");
        else if (input &&
                 (tag.find("type=\"text\"") != std::string::npos ||
                  tag.find("type=\"email\"") != std::string::npos))
            kinds.push_back("t");
        else if (tag.rfind("<select", 0) == 0) {
            size_t const id = tag.find("id=\"");
            kinds.push_back(id == std::string::npos ? "l"
                                                    : tag.substr(id + 4, tag.find('"', id + 4) - id - 4));
        }
    }
    return kinds;
}

class ProgramWindow {
public:
    static constexpr std::chrono::seconds kStep{60};

    // The program of the user whose home is home (made here); its screenshots are named by name.
    ProgramWindow(testsupport::XScreen& screen, std::filesystem::path home, std::string name)
        : screen(screen)
        , home(std::move(home))
        , name(std::move(name))
    {
        std::filesystem::create_directories(Data());
    }
    ~ProgramWindow()
    {
        if (process)
            Close();
    }

    std::filesystem::path Data() const { return home / "share/Quillora"; }
    // The data folder as the program sees it: through the root of the process given to
    // SeenThrough, whose mount namespace the program runs in.
    std::filesystem::path DataSeen() const
    {
        return seenThrough.empty() ? Data() : seenThrough / Data().relative_path();
    }
    std::filesystem::path LocalWeb() const { return DataSeen() / "Local Web"; }
    // The program's files are seen as the process pid sees them (0: as the test does).
    void SeenThrough(pid_t pid)
    {
        seenThrough =
            pid ? std::filesystem::path("/proc") / std::to_string(pid) / "root" : std::filesystem::path();
    }
    // What the program tells the debugger: each page shown and each link or form taken.
    std::filesystem::path ShownLog() const { return home / "shown.log"; }

    // The settings written into the program's own settings store.
    void Set(ProgramSettings const& settings) const { WriteSettings(home, settings); }

    // Started with the simulated devices of the device file; false without its window.
    bool Start(std::filesystem::path const& devices)
    {
        return StartCommand(WithShownPages(testsupport::Env("QUILLORA_PROGRAM"), ShownLog()), devices);
    }
    // Started by a command line that runs the program with its debugger output written to
    // ShownLog(), with the simulated devices of the device file when one is given; false
    // without its window.
    bool StartCommand(std::vector<std::string> const& command, std::filesystem::path const& devices = {})
    {
        // The log starts anew with the program.
        pages = std::make_unique<PageWatch>(LocalWeb(), home / "run");
        std::filesystem::remove(ShownLog());
        shownLines.clear();
        askedLines.clear();
        process = std::make_unique<testsupport::ChildProcess>(command, UserEnvironment(home, devices));
        if (!process->Started())
            return false;
        window = screen.FindWindow("Quillora", 640, 950, kStep);
        if (!window)
            return false;
        screen.Geometry(window, x, y, width, height);
        return true;
    }

    // What was written and shown so far is old.
    void Mark()
    {
        pages->Mark();
        shownLines = LogLines("Page shown: ");
        askedLines = LogLines("Page asked: ");
    }

    // The page written since the last mark that holds mark, once the browser has shown it and
    // its controls stand still on the screen, as many as the page has (buttons and text fields)
    // when counted is true; its text goes to page, its controls to controls. A screenshot of it
    // is kept as shot.
    bool WaitForPage(std::string const& mark, std::string const& shot, bool counted = true)
    {
        return WaitForShown(
            [&](std::string& text) {
                text = pages->NewPage(mark, &file,
                                      [&](std::string const& written) { return ShownSince(written); });
                return !text.empty();
            },
            shot, counted);
    }
    // The same for a page of the program's own folder that is shown as it is (file, as
    // "customisejob_English.htm").
    bool WaitForInstalledPage(std::string const& installed, std::string const& shot, bool counted = true)
    {
        return WaitForShown(
            [&](std::string& text) {
                if (!ShownSince(installed))
                    return false;
                file = installed;
                text = testsupport::ReadFile((LocalWeb() / file).string());
                return true;
            },
            shot, counted);
    }

    // Whether a page written since the last mark that holds mark has been shown by the browser.
    bool NewPageShown(std::string const& mark) const
    {
        std::string written;
        return !pages->NewPage(mark, &written, [&](std::string const& file) { return ShownSince(file); })
                    .empty();
    }
    // Whether the page of the program's own folder (as "start_English.htm") has been shown since
    // the last mark.
    bool InstalledPageShown(std::string const& file) const { return ShownSince(file); }

    // The button of the page now shown clicked, found among the page's buttons by its label
    // (as the page writes it).
    void Click(std::string const& label)
    {
        std::vector<std::string> const labels = ButtonLabels(page);
        ClickButton(std::find(labels.begin(), labels.end(), label) - labels.begin());
    }
    // The page's button of that place among its buttons clicked. A page longer than the window
    // is scrolled to its end first: the buttons on the screen are then its last ones.
    void ClickButton(size_t index)
    {
        size_t const all = ButtonLabels(page).size();
        if (Buttons().size() < all)
            ScrollToEnd();
        std::vector<Control> const buttons = Buttons();
        size_t const hidden = all - std::min(all, buttons.size());
        // A list the browser draws as a button: the page's controls taken in their order.
        std::vector<std::string> const kinds = ControlsInOrder(page);
        if (index < all && buttons.size() > all && kinds.size() == controls.size()) {
            size_t counted = 0;
            for (size_t i = 0; i < kinds.size(); ++i)
                if (kinds[i] == "b" && counted++ == index) {
                    Click(controls[i]);
                    return;
                }
        }
        if (index >= all || buttons.size() > all || index < hidden) {
            ADD_FAILURE() << name << ": no button " << index << " among " << buttons.size()
                          << " on the screen; the page:\n"
                          << page.substr(0, 3000);
            return;
        }
        Click(buttons[index - hidden]);
    }
    // The text field of that place among those on the screen clicked, and text typed over what
    // it holds, as a user selects the field's text and types.
    void Type(size_t field, std::string const& text)
    {
        std::vector<Control> const fields = Fields();
        if (field >= fields.size()) {
            ADD_FAILURE() << name << ": no text field " << field << " among " << fields.size()
                          << " on the screen; the page:\n"
                          << page.substr(0, 3000);
            return;
        }
        Control const at = fields[field];
        // The field with its border, which the browser rings in blue while the field has the
        // keyboard.
        auto face = [&] {
            std::vector<Rgb> const pixels = testsupport::ScreenPixels(at.x - 140, at.y - 16, 280, 32);
            std::vector<int> values;
            for (Rgb const& pixel : pixels)
                values.push_back(pixel.r * 65536 + pixel.g * 256 + pixel.b);
            return values;
        };
        auto ringed = [](std::vector<int> const& values) {
            int const blue = static_cast<int>(std::count_if(values.begin(), values.end(), [](int value) {
                return RingBlue(Rgb{value / 65536, value / 256 % 256, value % 256});
            }));
            return blue >= 20;
        };
        // The field has the keyboard once the screen shows the click taken (its ring, or its
        // caret, which blinks: looked for a while, the field clicked again at most three times).
        // A field that had the keyboard before the click keeps its ring.
        std::vector<int> const idle = face();
        std::vector<int> focused;
        for (int attempt = 0; attempt < 3 && focused.empty(); ++attempt) {
            EXPECT_TRUE(testsupport::ClickAt(at.x, at.y));
            testsupport::WaitUntil(
                [&] {
                    std::vector<int> const now = face();
                    if (now.empty() || (now == idle && !ringed(now)))
                        return false;
                    focused = now;
                    return true;
                },
                std::chrono::seconds(10));
        }
        EXPECT_TRUE(testsupport::KeepKeysFor(text)) << name << ": no spare key for a letter of " << text;
        std::string quoted = "'";
        for (char c : text)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        EXPECT_EQ(std::system(("xdotool key ctrl+a type --delay 40 " + quoted + "' 2>/dev/null").c_str()), 0);
        // The keys shown before the next click: the field holds text and stands still, but for
        // its blinking caret (a face seen before comes again).
        std::vector<std::vector<int>> seen;
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] {
                std::vector<int> const now = face();
                bool const still = !now.empty() && now != idle && now != focused &&
                    std::find(seen.begin(), seen.end(), now) != seen.end();
                seen.push_back(now);
                return still;
            },
            std::chrono::seconds(20)))
            << name << ": the text typed is not shown";
    }
    // The text fields of the page now shown, as the screen shows them.
    std::vector<Control> Fields() const
    {
        std::vector<Control> fields;
        for (Control const& control : controls)
            if (control.input)
                fields.push_back(control);
        return fields;
    }
    // The line of the page's form band at that place (buttons, texts and choices, from the top)
    // clicked at its start: the radio button of a choice.
    void ClickFormLine(size_t index)
    {
        std::vector<FormLine> const lines = FormLines(shown, x, y + 40, width, height - 40);
        if (index >= lines.size()) {
            ADD_FAILURE() << name << ": no line " << index << " among " << lines.size() << " in the form";
            return;
        }
        Click(Control{false, lines[index].left + 6, (lines[index].top + lines[index].bottom) / 2});
    }
    // The box at the start of the form band's line of that place ticked, as a user ticks it: it
    // takes no form, so it is clicked until the screen shows its mark (at most three times).
    bool Tick(size_t index)
    {
        std::vector<FormLine> const lines = FormLines(shown, x, y + 40, width, height - 40);
        if (index >= lines.size()) {
            ADD_FAILURE() << name << ": no line " << index << " among " << lines.size() << " in the form";
            return false;
        }
        int const left = lines[index].left, top = lines[index].top;
        int const size = std::max(8, lines[index].bottom - top + 1);
        std::vector<Rgb> const before = testsupport::Pixels(shown, left, top, size, size);
        std::filesystem::path const after = Screenshot("tick-" + std::to_string(index));
        // The mark: pixels that turned far darker or lighter, not a border lit by the pointer.
        auto marked = [&] {
            if (!testsupport::Screenshot(after))
                return false;
            std::vector<Rgb> const now = testsupport::Pixels(after, left, top, size, size);
            size_t changed = 0;
            for (size_t i = 0; i < now.size() && now.size() == before.size(); ++i)
                changed += Near(now[i], before[i].r, before[i].g, before[i].b, 60) ? 0 : 1;
            return changed >= 4;
        };
        for (int attempt = 0; attempt < 3; ++attempt) {
            EXPECT_TRUE(testsupport::ClickAt(left + size / 2, top + size / 2));
            if (testsupport::WaitUntil(marked, std::chrono::seconds(10)))
                return true;
        }
        ADD_FAILURE() << name << ": the box of line " << index << " shows no mark: " << after;
        return false;
    }
    // The page's control that is the stop of that place in the Tab order from the top (the first
    // is 1) given the key, as a user who clicks the title band and then goes by keys: a box of the
    // page that takes a link when ticked (space). Given until the browser takes it.
    void PressAtTabStop(int stop, std::string const& key)
    {
        // One command: each costs a process start, slow on a loaded machine.
        std::string command = "xdotool mousemove --sync " + std::to_string(x + width / 2) + " " +
            std::to_string(y + 75) + " click 1 key";
        for (int i = 0; i < stop; ++i)
            command += " Tab";
        command += " " + key + " 2>/dev/null";
        Act([&] { EXPECT_EQ(std::system(command.c_str()), 0); }, true);
    }
    // A control clicked until the browser takes it (a form or link asked for; the program
    // writes or shows a page): at most three times, as a click just after a page was shown
    // may be lost.
    void Click(Control const& control)
    {
        Act([&] { EXPECT_TRUE(testsupport::ClickAt(control.x, control.y)); }, true);
    }
    // The tab of the row above the page: 0 Audio ... 3 More; clicked until the program writes or
    // shows a page.
    void Tab(int tab)
    {
        Act([&] { EXPECT_TRUE(testsupport::ClickAt(x + width * (2 * tab + 1) / 8, y + 20)); }, false);
    }

    // In the page's list whose id is list, the option of that text chosen as a user does: the
    // list clicked where the screen shows it, its menu seen open, the option's row clicked, the
    // menu seen closed. Whether it was.
    bool Choose(std::string const& list, std::string const& option)
    {
        std::vector<std::string> const kinds = ControlsInOrder(page);
        std::vector<std::string> const options = ListOptions(page, list);
        size_t const place = std::find(kinds.begin(), kinds.end(), list) - kinds.begin();
        size_t const wanted = std::find(options.begin(), options.end(), option) - options.begin();
        if (place == kinds.size() || wanted == options.size() || kinds.size() != controls.size()) {
            ADD_FAILURE() << name << ": no list " << list << " with \"" << option << "\" among "
                          << controls.size() << " controls on the screen; the page:\n"
                          << page.substr(0, 3000);
            return false;
        }
        Control const at = controls[place];
        // Screenshots of the list before, with its menu open, and chosen.
        std::string const shot = "choice" + std::to_string(++choices) + "-" + list;
        std::filesystem::path const before = Screenshot(shot + "-before");
        std::filesystem::path const open = Screenshot(shot + "-open");
        std::filesystem::path const chosen = Screenshot(shot + "-chosen");
        if (!testsupport::Screenshot(before))
            return false;
        // The list as wide as the button face around its centre.
        int const from = std::max(0, at.x - x - 60), to = std::min(width, at.x - x + 60);
        MenuRows menu;
        auto menuOpen = [&] {
            if (!testsupport::Screenshot(open))
                return false;
            menu = OpenMenu(before, open, x, y, width, height, from, to, at.y);
            return menu.top >= 0 && (menu.bottom - menu.top + 1) >= 12 * static_cast<int>(options.size());
        };
        bool opened = false;
        for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
            EXPECT_TRUE(testsupport::ClickAt(at.x, at.y));
            opened = testsupport::WaitUntil(menuOpen, std::chrono::seconds(20));
        }
        if (!opened) {
            ADD_FAILURE() << name << ": the list " << list << " did not open: " << open;
            return false;
        }
        // The menu holds the options in rows of one height.
        int const row = (menu.bottom - menu.top + 1) / static_cast<int>(options.size());
        EXPECT_TRUE(testsupport::ClickAt(at.x, menu.top + row * static_cast<int>(wanted) + row / 2));
        bool const closed = testsupport::WaitUntil(
            [&] {
                // A focus ring moved from another list is no menu.
                if (!testsupport::Screenshot(chosen))
                    return false;
                MenuRows const left = OpenMenu(before, chosen, x, y, width, height, from, to, at.y);
                return left.top < 0 || left.bottom - left.top < 12;
            },
            std::chrono::seconds(20));
        EXPECT_TRUE(closed) << name << ": the menu of " << list << " stayed open: " << chosen;
        return closed;
    }

    // The box now shown answered by a click on its button of that label, after which the program
    // ends (its status goes to exitStatus); whether it and every process of its group ended. A
    // click just after the box was shown may be lost: it is given again, at most three times.
    bool AnswerClosingBox(std::string const& label)
    {
        std::vector<std::string> const labels = ButtonLabels(page);
        size_t const index = std::find(labels.begin(), labels.end(), label) - labels.begin();
        std::vector<Control> const buttons = Buttons();
        if (!process || index == labels.size() || buttons.size() != labels.size()) {
            ADD_FAILURE() << name << ": no button \"" << label << "\" among " << buttons.size()
                          << " on the screen; the page:\n"
                          << page.substr(0, 3000);
            return false;
        }
        std::optional<int> status;
        for (int attempt = 0; attempt < 3 && !status; ++attempt) {
            EXPECT_TRUE(testsupport::ClickAt(buttons[index].x, buttons[index].y));
            status = process->WaitForExit(std::chrono::seconds(20));
        }
        bool const gone = status.has_value() && process->WaitForGroupGone(kStep);
        exitStatus = status.value_or(-1);
        if (!gone) {
            testsupport::Screenshot(Screenshot("not-ended"));
            ADD_FAILURE() << name
                          << (status.has_value() ? ": processes left behind"
                                                 : ": no exit after the box was answered")
                          << "; error log:\n"
                          << ErrorLog();
        }
        process.reset();
        return gone;
    }

    // The window closed (refused while audio plays: asked again); whether the program and every
    // process of its group ended.
    bool Close()
    {
        if (!process)
            return true;
        std::optional<int> status;
        testsupport::WaitUntil(
            [&] {
                screen.Close(window);
                status = process->WaitForExit(std::chrono::seconds(5));
                return status.has_value();
            },
            kStep);
        bool const gone = status.has_value() && process->WaitForGroupGone(kStep);
        exitStatus = status.value_or(-1);
        if (!gone) {
            testsupport::Screenshot(Screenshot("not-closed"));
            ADD_FAILURE() << name
                          << (status.has_value() ? ": processes left behind"
                                                 : ": no exit after the window closed")
                          << "; error log:\n"
                          << ErrorLog();
        }
        process.reset();
        return gone;
    }

    // The program's error log so far.
    std::string ErrorLog() const
    {
        std::string text;
        std::error_code error;
        for (auto const& entry : std::filesystem::directory_iterator(DataSeen() / "ErrLogs", error))
            text += testsupport::ReadFile(entry.path().string());
        return text;
    }
    std::filesystem::path Screenshot(std::string const& shot) const
    {
        return std::filesystem::path(testsupport::Env("APP_SCREENS")) / (name + "-" + shot + ".png");
    }

    testsupport::XScreen& screen;
    std::filesystem::path const home;
    std::string const name;
    std::unique_ptr<testsupport::ChildProcess> process;
    int exitStatus = -1; // of the program last closed; -1 when it did not end
    std::string page; // the text of the page last waited for
    std::string file; // its file name in the local web folder
    std::vector<Control> controls; // its controls on the screen
    std::function<void(ProgramWindow const&, std::string const& shot)>
        onShown; // each page waited for, once shown
    Window window = 0;
    int x = 0, y = 0, width = 0, height = 0;

private:
    std::vector<Control> Buttons() const
    {
        std::vector<Control> buttons;
        for (Control const& control : controls)
            if (!control.input)
                buttons.push_back(control);
        return buttons;
    }
    // The page scrolled by the mouse wheel until it moves no more; its controls found again.
    void ScrollToEnd()
    {
        std::string before;
        bool const still = testsupport::WaitUntil(
            [&] {
                std::string const wheel = "xdotool mousemove " + std::to_string(x + 4) + " " +
                    std::to_string(y + height / 2) + " click --repeat 10 5 2>/dev/null";
                EXPECT_EQ(std::system(wheel.c_str()), 0);
                if (!testsupport::Screenshot(shown))
                    return false;
                controls = Controls(shown, x, y + 40, width, height - 40);
                std::string now;
                for (Control const& control : controls)
                    now += std::to_string(control.y) + " ";
                bool const same = !controls.empty() && now == before;
                before = now;
                return same;
            },
            kStep);
        EXPECT_TRUE(still) << name << ": the page did not come to rest at its end";
    }
    // The lines of the shown log that start with what.
    std::vector<std::string> LogLines(std::string const& what) const
    {
        std::vector<std::string> lines;
        std::string const text = testsupport::ReadFile(ShownLog().string());
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            lines.push_back(text.substr(at, text.find('\n', at) - at));
        return lines;
    }
    // Whether the browser has shown the page of that file name since the mark.
    bool ShownSince(std::string const& written) const
    {
        std::vector<std::string> const lines = LogLines("Page shown: ");
        for (size_t i = shownLines.size(); i < lines.size(); ++i)
            if (lines[i].find("/" + written) != std::string::npos)
                return true;
        return false;
    }
    // The input given until the browser took it (a form sent for a control of the page; for a
    // tab, a page written or shown), at most three times.
    void Act(std::function<void()> const& input, bool form)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            Mark();
            input();
            if (testsupport::WaitUntil(
                    [&] {
                        return form
                            ? LogLines("Page asked: ").size() > askedLines.size()
                            : LogLines("Page shown: ").size() > shownLines.size() || pages->WroteSinceMark();
                    },
                    std::chrono::seconds(20)))
                return;
        }
        ADD_FAILURE() << name << ": the window took no click; error log:\n" << ErrorLog();
    }
    bool WaitForShown(std::function<bool(std::string&)> const& found, std::string const& shot, bool counted)
    {
        std::filesystem::path const file = Screenshot(shot);
        shown = file;
        size_t before = 0;
        bool const shown = testsupport::WaitUntil(
            [&] {
                if (!found(page))
                    return false;
                // A window placed anew after it was found is looked for where it now stands.
                screen.Geometry(window, x, y, width, height);
                // Below the row of tab buttons; the screen read without a file, which is slow to
                // write on a loaded machine.
                controls = Controls(testsupport::ScreenPixels(x, y + 40, width, height - 40), x, y + 40,
                                    width, height - 40);
                size_t const wanted = ButtonLabels(page).size() + TextFields(page);
                bool const still = controls.size() == before && !controls.empty();
                before = controls.size();
                return counted ? still && controls.size() == wanted : still;
            },
            kStep);
        // The screenshot kept, and read by the helpers that look at the page's form.
        testsupport::Screenshot(file);
        EXPECT_TRUE(shown) << name << ": " << shot << " in the window at " << x << ", " << y << " has "
                           << controls.size() << " controls on the screen, " << ButtonLabels(page).size()
                           << " buttons and " << TextFields(page) << " text fields on the page found:\n"
                           << page.substr(0, 3000) << "\nerror log:\n"
                           << ErrorLog();
        if (shown && onShown)
            onShown(*this, shot);
        return shown;
    }

    std::unique_ptr<PageWatch> pages;
    std::filesystem::path seenThrough;
    std::filesystem::path shown; // the screenshot of the page last waited for
    std::vector<std::string> shownLines, askedLines;
    int choices = 0; // lists chosen in so far
};

} // namespace windowtest
