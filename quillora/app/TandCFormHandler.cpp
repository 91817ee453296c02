// The form of "tandc.htm".
#include "app/TandCFormHandler.h"

#include "app/UnavailableAction.h"

TandCFormHandler::TandCFormHandler()
    : ZEP::WebFormHandler(u"home.htm", u"tandc.htm")
{
}

ZEP::ErrorInfo* TandCFormHandler::HandleForm(StringMap&)
{
    return UnavailableAction(*this, u"TandCFormHandler");
}
