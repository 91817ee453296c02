// The form of "problem.htm", submitted to "action_placeholder.htm"; a report needs "Comments",
// cancelling does not.
#pragma once

#include "framework/WebFormHandler.h"

class ProblemFormHandler : public ZEP::WebFormHandler {
public:
    ProblemFormHandler();

    // "Comments" must hold more than blanks when the report is sent: refused beside the field.
    [[nodiscard]] ZEP::ErrorInfo* HandleForm(StringMap& good_values) override;
};
