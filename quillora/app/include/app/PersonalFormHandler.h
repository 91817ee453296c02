// The form of "personal.htm", submitted to "audiodevices.htm"; "Name" must not be empty nor
// longer than the service keeps.
#pragma once

#include "framework/WebFormHandler.h"

class PersonalFormHandler : public ZEP::WebFormHandler {
public:
    PersonalFormHandler();

    // A name longer than the service keeps is refused before it is sent.
    void CheckParameters(StringMap const& params, StringMap& bad_messages) override;
    [[nodiscard]] ZEP::ErrorInfo* HandleForm(StringMap& good_values) override;

    // The field must not be empty.
    ZEP::WebFormHandler::EmptyCheck nameCheck{this, u"Name"};
};
