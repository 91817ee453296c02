// The form of the terms page: the first run ends once the terms are accepted.
#include "app/TandCFormHandler.h"

#include "app/TessaryApp.h"
#include "zeputil/Native.h"

TandCFormHandler::TandCFormHandler()
    : ZEP::WebFormHandler(u"home.htm", u"tandc.htm")
{
}

ZEP::ErrorInfo* TandCFormHandler::HandleForm(StringMap& good_values)
{
    if (good_values.Find(ZEP::String(u"Accept T&C")) < 0)
        return ZEP::MakeError(
            ZEP::NATIVE(u"You cannot continue unless you tick the box to confirm your acceptance."));
    TessaryApp& app = TessaryApp::Current();
    ZEP::DiscardError(app.displayWait.Begin(ZEP::NATIVE(u"Checking app configuration"))); // cannot fail
    app.startupLoad.WriteOpeningScreen(6);
    app.startupLoad.LoadStartupData(false);
    return nullptr;
}
