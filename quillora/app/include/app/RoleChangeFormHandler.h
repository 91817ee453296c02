// The form of "assignroles.htm", submitted to "rolechange_placeholder.htm".
#pragma once

#include "framework/WebFormHandler.h"

class RoleChangeFormHandler : public ZEP::WebFormHandler {
public:
    RoleChangeFormHandler();

    ZEP::ErrorInfo* HandleForm(StringMap& good_values) override;
};
