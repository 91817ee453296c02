// The form of "title.htm".
#include "app/TitleFormHandler.h"

#include "app/UnavailableAction.h"

TitleFormHandler::TitleFormHandler()
    : ZEP::WebFormHandler(u"register1.htm", u"title.htm")
{
}

ZEP::ErrorInfo* TitleFormHandler::HandleForm(StringMap&)
{
    return UnavailableAction(*this, u"TitleFormHandler");
}
