// The form of "register1.htm".
#include "app/RegisterFormHandler.h"

#include "app/UnavailableAction.h"

RegisterFormHandler::RegisterFormHandler()
    : ZEP::WebFormHandler(u"devicecode.htm", u"register1.htm")
{
}

ZEP::ErrorInfo* RegisterFormHandler::HandleForm(StringMap&)
{
    return UnavailableAction(*this, u"RegisterFormHandler");
}
