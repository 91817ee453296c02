// The form of "startlearning.htm", submitted to "home.htm".
#pragma once

#include "framework/WebFormHandler.h"

class StartFormHandler : public ZEP::WebFormHandler {
public:
    StartFormHandler();

    ZEP::ErrorInfo* HandleForm(StringMap& good_values) override;
};
