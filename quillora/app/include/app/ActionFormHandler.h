// The form of "anysource_placeholder.htm", submitted to "action_placeholder.htm".
#pragma once

#include "framework/WebFormHandler.h"

class ActionFormHandler : public ZEP::WebFormHandler {
public:
    ActionFormHandler();

    ZEP::ErrorInfo* HandleForm(StringMap& good_values) override;
};
