// The form of "startlearning.htm".
#include "app/StartFormHandler.h"

#include "app/UnavailableAction.h"

StartFormHandler::StartFormHandler()
    : ZEP::WebFormHandler(u"home.htm", u"startlearning.htm")
{
}

ZEP::ErrorInfo* StartFormHandler::HandleForm(StringMap&)
{
    return UnavailableAction(*this, u"StartFormHandler");
}
