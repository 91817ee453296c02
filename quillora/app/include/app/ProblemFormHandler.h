// The form of "problem.htm", submitted to "action_placeholder.htm"; "Comments" must not be empty.
#pragma once

#include "framework/WebFormHandler.h"

class ProblemFormHandler : public ZEP::WebFormHandler {
public:
    ProblemFormHandler();

    ZEP::ErrorInfo* HandleForm(StringMap& good_values) override;

    // The field must not be empty.
    ZEP::WebFormHandler::EmptyCheck commentsCheck{this, u"Comments"};
};
