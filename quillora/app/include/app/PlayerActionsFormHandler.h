// The form of "lineplayer.htm", submitted to "player_placeholder.htm".
#pragma once

#include "framework/WebFormHandler.h"

class PlayerActionsFormHandler : public ZEP::WebFormHandler {
public:
    PlayerActionsFormHandler();

    ZEP::ErrorInfo* HandleForm(StringMap& good_values) override;
};
