// The form of "native.htm", submitted to "title.htm".
#pragma once

#include "framework/WebFormHandler.h"

class NativeFormHandler : public ZEP::WebFormHandler {
public:
    NativeFormHandler();

    [[nodiscard]] ZEP::ErrorInfo* HandleForm(StringMap& good_values) override;
};
