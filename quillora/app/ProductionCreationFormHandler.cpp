// The form of "createproduction.htm".
#include "app/ProductionCreationFormHandler.h"

#include "app/UnavailableAction.h"

ProductionCreationFormHandler::ProductionCreationFormHandler()
    : ZEP::WebFormHandler(u"addcharacter.htm", u"createproduction.htm")
{
}

ZEP::ErrorInfo* ProductionCreationFormHandler::HandleForm(StringMap&)
{
    return UnavailableAction(*this, u"ProductionCreationFormHandler");
}
