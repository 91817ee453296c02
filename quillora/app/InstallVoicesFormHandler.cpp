// The form of "voicesneeded.htm".
#include "app/InstallVoicesFormHandler.h"

#include "app/UnavailableAction.h"

InstallVoicesFormHandler::InstallVoicesFormHandler()
    : ZEP::WebFormHandler(u"anysource_placeholder.htm", u"voicesneeded.htm")
{
}

ZEP::ErrorInfo* InstallVoicesFormHandler::HandleForm(StringMap&)
{
    return UnavailableAction(*this, u"InstallVoicesFormHandler");
}
