// The role clicks of the assign-roles and assign-principals pages.
#include "app/RoleChangeFormHandler.h"

#include "app/TessaryApp.h"

using ZEP::String;

RoleChangeFormHandler::RoleChangeFormHandler(TessaryApp& app)
    : ZEP::WebFormHandler(u"rolechange_placeholder.htm", u"assignroles.htm")
    , app(app)
{
}

// Only one action runs per form. A Name field toggles that role for the person selected on the
// roles page. Otherwise a Radio field assigns that acting role to the selected character and
// principal person. With neither field, nothing changes.
ZEP::ErrorInfo* RoleChangeFormHandler::HandleForm(StringMap& good_values)
{
    int const name = good_values.Find(String(u"Name"));
    int const radio = good_values.Find(String(u"Radio"));
    if (name >= 0)
        app.productionStore.editing.ToggleRole(good_values.ValueAt(static_cast<size_t>(name)),
                                               app.editingPages.selectedRolesPerson);
    else if (radio >= 0)
        app.productionStore.editing.AssignActingRole(good_values.ValueAt(static_cast<size_t>(radio)),
                                                     app.editingPages.selectedCharacter,
                                                     app.editingPages.selectedPrincipalPerson);
    // No branch reports an error, so a form carrying neither field also returns null.
    return nullptr;
}
