// The form of "createproduction.htm", submitted to "addcharacter.htm".
#pragma once

#include "framework/WebFormHandler.h"

class ProductionCreationFormHandler : public ZEP::WebFormHandler {
public:
    ProductionCreationFormHandler();

    ZEP::ErrorInfo* HandleForm(StringMap& good_values) override;
};
