// The form of "register1.htm", submitted to "devicecode.htm".
#pragma once

#include "framework/WebFormHandler.h"

class RegisterFormHandler : public ZEP::WebFormHandler {
public:
    RegisterFormHandler();

    ZEP::ErrorInfo* HandleForm(StringMap& good_values) override;
};
