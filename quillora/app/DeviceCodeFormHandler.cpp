// The form of "devicecode.htm".
#include "app/DeviceCodeFormHandler.h"

#include "app/UnavailableAction.h"

DeviceCodeFormHandler::DeviceCodeFormHandler()
    : ZEP::WebFormHandler(u"personal.htm", u"devicecode.htm")
{
}

ZEP::ErrorInfo* DeviceCodeFormHandler::HandleForm(StringMap&)
{
    return UnavailableAction(*this, u"DeviceCodeFormHandler");
}
