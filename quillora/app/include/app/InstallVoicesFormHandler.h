// The form of "voicesneeded.htm", submitted to "anysource_placeholder.htm".
#pragma once

#include "framework/WebFormHandler.h"

class InstallVoicesFormHandler : public ZEP::WebFormHandler {
public:
    InstallVoicesFormHandler();

    [[nodiscard]] ZEP::ErrorInfo* HandleForm(StringMap& good_values) override;
};
