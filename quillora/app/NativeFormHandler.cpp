// The form of "native.htm".
#include "app/NativeFormHandler.h"

#include "app/UnavailableAction.h"

NativeFormHandler::NativeFormHandler()
    : ZEP::WebFormHandler(u"title.htm", u"native.htm")
{
}

ZEP::ErrorInfo* NativeFormHandler::HandleForm(StringMap&)
{
    return UnavailableAction(*this, u"NativeFormHandler");
}
