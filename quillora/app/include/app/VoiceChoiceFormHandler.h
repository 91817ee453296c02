// The form of "voices.htm", submitted to "tandc.htm".
#pragma once

#include "framework/WebFormHandler.h"

class VoiceChoiceFormHandler : public ZEP::WebFormHandler {
public:
    VoiceChoiceFormHandler();

    [[nodiscard]] ZEP::ErrorInfo* HandleForm(StringMap& good_values) override;
};
