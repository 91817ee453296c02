// The form of "personnelemail.htm".
#include "app/PersonnelEmailFormHandler.h"

#include "app/UnavailableAction.h"

PersonnelEmailFormHandler::PersonnelEmailFormHandler()
    : ZEP::WebFormHandler(u"officereporthandler_placeholder.htm", u"personnelemail.htm")
{
}

ZEP::ErrorInfo* PersonnelEmailFormHandler::HandleForm(StringMap&)
{
    return UnavailableAction(*this, u"PersonnelEmailFormHandler");
}
