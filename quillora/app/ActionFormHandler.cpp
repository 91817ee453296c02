// The form of "anysource_placeholder.htm".
#include "app/ActionFormHandler.h"

#include "app/UnavailableAction.h"

ActionFormHandler::ActionFormHandler()
    : ZEP::WebFormHandler(u"action_placeholder.htm", u"anysource_placeholder.htm")
{
}

ZEP::ErrorInfo* ActionFormHandler::HandleForm(StringMap&)
{
    return UnavailableAction(*this, u"ActionFormHandler");
}
