// A click on a role of the assign-roles page or a principal choice of the assign-principals
// page, applied at once ("rolechange_placeholder.htm"); no page follows.
#pragma once

#include "framework/WebFormHandler.h"

class TessaryApp;

class RoleChangeFormHandler : public ZEP::WebFormHandler {
public:
    explicit RoleChangeFormHandler(TessaryApp& app);

    // "Name" toggles that role of the person on the roles page; else "Radio" makes the person
    // on the principals page principal, understudy or alternate.
    [[nodiscard]] ZEP::ErrorInfo* HandleForm(StringMap& good_values) override;

private:
    TessaryApp& app;
};
