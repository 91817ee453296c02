// The form of "personal.htm".
#include "app/PersonalFormHandler.h"

#include "app/UnavailableAction.h"

PersonalFormHandler::PersonalFormHandler()
    : ZEP::WebFormHandler(u"audiodevices.htm", u"personal.htm")
{
}

ZEP::ErrorInfo* PersonalFormHandler::HandleForm(StringMap&)
{
    return UnavailableAction(*this, u"PersonalFormHandler");
}
