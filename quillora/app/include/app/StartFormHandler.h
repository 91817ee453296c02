// The form of "startlearning.htm", submitted to "home.htm".
#pragma once

#include "framework/WebFormHandler.h"

class StartFormHandler : public ZEP::WebFormHandler {
public:
    StartFormHandler();

    [[nodiscard]] ZEP::ErrorInfo* HandleForm(StringMap& good_values) override;

    // Pixels of one character of the interface text: the widths in em of "Please wait a few
    // seconds more" (14.3265625) at 16 pixels per em, over its 30 characters.
    static constexpr double kAverageCharacterWidth = 14.3265625 * 16 / 30;
};
