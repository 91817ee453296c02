// The form of "register1.htm", submitted to "devicecode.htm".
#pragma once

#include "framework/WebFormHandler.h"

class RegisterFormHandler : public ZEP::WebFormHandler {
public:
    RegisterFormHandler();

    // A continued registration needs a valid address in "Email".
    void CheckParameters(StringMap const& params, StringMap& bad_messages) override;
    [[nodiscard]] ZEP::ErrorInfo* HandleForm(StringMap& good_values) override;
};
