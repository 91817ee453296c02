// The form of "audiodevices.htm".
#include "app/AudioDevicesFormHandler.h"

#include "app/UnavailableAction.h"

AudioDevicesFormHandler::AudioDevicesFormHandler()
    : ZEP::WebFormHandler(u"voices.htm", u"audiodevices.htm")
{
}

ZEP::ErrorInfo* AudioDevicesFormHandler::HandleForm(StringMap&)
{
    return UnavailableAction(*this, u"AudioDevicesFormHandler");
}
