// The form of "assignroles.htm".
#include "app/RoleChangeFormHandler.h"

#include "app/UnavailableAction.h"

RoleChangeFormHandler::RoleChangeFormHandler()
    : ZEP::WebFormHandler(u"rolechange_placeholder.htm", u"assignroles.htm")
{
}

ZEP::ErrorInfo* RoleChangeFormHandler::HandleForm(StringMap&)
{
    return UnavailableAction(*this, u"RoleChangeFormHandler");
}
