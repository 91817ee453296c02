// The form of "mixaudioselection.htm".
#include "app/MixerActionsFormHandler.h"

#include "app/UnavailableAction.h"

MixerActionsFormHandler::MixerActionsFormHandler()
    : ZEP::WebFormHandler(u"audioactions_placeholder.htm", u"mixaudioselection.htm")
{
}

ZEP::ErrorInfo* MixerActionsFormHandler::HandleForm(StringMap&)
{
    return UnavailableAction(*this, u"MixerActionsFormHandler");
}
