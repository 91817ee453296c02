// The form of "title.htm", submitted to "register1.htm".
#pragma once

#include "framework/WebFormHandler.h"

class TitleFormHandler : public ZEP::WebFormHandler {
public:
    TitleFormHandler();

    [[nodiscard]] ZEP::ErrorInfo* HandleForm(StringMap& good_values) override;
};
