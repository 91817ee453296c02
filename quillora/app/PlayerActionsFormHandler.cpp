// The form of "lineplayer.htm".
#include "app/PlayerActionsFormHandler.h"

#include "app/UnavailableAction.h"

PlayerActionsFormHandler::PlayerActionsFormHandler()
    : ZEP::WebFormHandler(u"player_placeholder.htm", u"lineplayer.htm")
{
}

ZEP::ErrorInfo* PlayerActionsFormHandler::HandleForm(StringMap&)
{
    return UnavailableAction(*this, u"PlayerActionsFormHandler");
}
