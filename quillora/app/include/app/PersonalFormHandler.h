// The form of "personal.htm", submitted to "audiodevices.htm"; "Name" must not be empty.
#pragma once

#include "framework/WebFormHandler.h"

class PersonalFormHandler : public ZEP::WebFormHandler {
public:
    PersonalFormHandler();

    ZEP::ErrorInfo* HandleForm(StringMap& good_values) override;

    // The field must not be empty.
    ZEP::WebFormHandler::EmptyCheck nameCheck{this, u"Name"};
};
