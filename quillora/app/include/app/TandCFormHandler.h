// The form of "tandc.htm", submitted to "home.htm".
#pragma once

#include "framework/WebFormHandler.h"

class TandCFormHandler : public ZEP::WebFormHandler {
public:
    TandCFormHandler();

    [[nodiscard]] ZEP::ErrorInfo* HandleForm(StringMap& good_values) override;
};
