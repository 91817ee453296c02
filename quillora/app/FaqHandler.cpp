// The form of "usagefaq.htm".
#include "app/FaqHandler.h"

#include "app/UnavailableAction.h"

FaqHandler::FaqHandler()
    : ZEP::WebFormHandler(u"faqhandler_placeholder.htm", u"usagefaq.htm")
{
}

ZEP::ErrorInfo* FaqHandler::HandleForm(StringMap&) { return UnavailableAction(*this, u"FaqHandler"); }
