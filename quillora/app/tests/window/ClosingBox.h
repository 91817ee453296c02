// A box after which the program ends, answered as a user with the keyboard answers it: the title
// band clicked gives the page the keyboard, Tab reaches the button, Return presses it.
#pragma once

#include <chrono>
#include <optional>
#include <thread>

#include "testsupport/ChildProcess.h"
#include "testsupport/XInput.h"

namespace windowtest {

// The program's exit status once the box of its window at x, y (width wide) is answered; none
// when it did not end after three tries.
inline std::optional<int> AnswerClosingBox(testsupport::ChildProcess& app, int x, int y, int width)
{
    std::optional<int> status;
    for (int attempt = 0; attempt < 3 && !status; ++attempt) {
        testsupport::ClickAt(x + width / 2, y + 80);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        testsupport::PressKey("Tab");
        testsupport::PressKey("Return");
        status = app.WaitForExit(std::chrono::seconds(20));
    }
    return status;
}

} // namespace windowtest
