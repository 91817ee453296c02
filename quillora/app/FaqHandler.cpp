// The form of "usagefaq.htm".
#include "app/FaqHandler.h"

#include "app/HelpPages.h"

FaqHandler::FaqHandler(HelpPages& help)
    : ZEP::WebFormHandler(u"faqhandler_placeholder.htm", u"usagefaq.htm")
    , help(help)
{
}

ZEP::ErrorInfo* FaqHandler::HandleForm(StringMap& good_values)
{
    int const at = good_values.Find(u"Page");
    // With no "Page" field the first page is shown.
    ZEP::String const page = at < 0 ? ZEP::String(u"1") : good_values.ValueAt(static_cast<size_t>(at));
    int number = 0;
    // number starts at 0, which is the value used when the text does not give one.
    page >> number;
    help.currentFaq = number;
    help.ShowFaq(0);
    return nullptr;
}
