// The form of "voices.htm".
#include "app/VoiceChoiceFormHandler.h"

#include "app/UnavailableAction.h"

VoiceChoiceFormHandler::VoiceChoiceFormHandler()
    : ZEP::WebFormHandler(u"tandc.htm", u"voices.htm")
{
}

ZEP::ErrorInfo* VoiceChoiceFormHandler::HandleForm(StringMap&)
{
    return UnavailableAction(*this, u"VoiceChoiceFormHandler");
}
