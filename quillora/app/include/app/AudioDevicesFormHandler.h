// The form of "audiodevices.htm", submitted to "voices.htm".
#pragma once

#include "framework/WebFormHandler.h"

class AudioDevicesFormHandler : public ZEP::WebFormHandler {
public:
    AudioDevicesFormHandler();

    [[nodiscard]] ZEP::ErrorInfo* HandleForm(StringMap& good_values) override;
};
