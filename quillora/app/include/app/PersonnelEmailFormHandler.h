// The form of "personnelemail.htm", submitted to "officereporthandler_placeholder.htm".
#pragma once

#include "framework/WebFormHandler.h"

class PersonnelEmailFormHandler : public ZEP::WebFormHandler {
public:
    PersonnelEmailFormHandler();

    ZEP::ErrorInfo* HandleForm(StringMap& good_values) override;
};
