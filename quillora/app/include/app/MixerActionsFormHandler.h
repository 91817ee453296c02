// The form of "mixaudioselection.htm", submitted to "audioactions_placeholder.htm".
#pragma once

#include "framework/WebFormHandler.h"

class MixerActionsFormHandler : public ZEP::WebFormHandler {
public:
    MixerActionsFormHandler();

    ZEP::ErrorInfo* HandleForm(StringMap& good_values) override;
};
