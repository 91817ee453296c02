// The form of "devicecode.htm", submitted to "personal.htm"; "DeviceID" must not be empty.
#pragma once

#include "framework/WebFormHandler.h"

class DeviceCodeFormHandler : public ZEP::WebFormHandler {
public:
    DeviceCodeFormHandler();

    [[nodiscard]] ZEP::ErrorInfo* HandleForm(StringMap& good_values) override;

    // The field must not be empty.
    ZEP::WebFormHandler::EmptyCheck deviceIdCheck{this, u"DeviceID"};
};
