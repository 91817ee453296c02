// The form of the title page: on to the registration, or back to the language page.
#include "app/TitleFormHandler.h"

#include "app/FormFields.h"
#include "app/TessaryApp.h"

TitleFormHandler::TitleFormHandler()
    : ZEP::WebFormHandler(u"register1.htm", u"title.htm")
{
}

ZEP::ErrorInfo* TitleFormHandler::HandleForm(StringMap& good_values)
{
    TessaryApp& app = TessaryApp::Current();
    StringMap values("values");
    // Only the exact decision "Continue" leads on to registration; any other value sends the user
    // back to the language page.
    if (FormFields::Field(good_values, u"Decision") == u"Continue") {
        // This branch records opening screen 2; the other branch records 0.
        app.startupLoad.WriteOpeningScreen(2);
        values.Add(ZEP::String(u"Email"), app.userEmail);
        // The page name follows the chosen language, e.g. "French" gives "register1_French.htm",
        // and the values carry the stored email.
        app.startupLoad.ShowFirstRunPage(*this, ZEP::String(u"register1_") + app.language + u".htm",
                                         u"opening", values);
    } else {
        app.startupLoad.WriteOpeningScreen(0);
        app.startupLoad.ShowFirstRunPage(*this, u"native.htm", u"opening", values);
    }
    // Both branches return no error, so the form is always treated as handled.
    return nullptr;
}
