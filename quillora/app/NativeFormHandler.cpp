// The form of "native.htm": the interface language chosen by its own name.
#include "app/NativeFormHandler.h"

#include "app/FormFields.h"
#include "app/TessaryApp.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ErrorLog.h"

NativeFormHandler::NativeFormHandler()
    : ZEP::WebFormHandler(u"title.htm", u"native.htm")
{
}

ZEP::ErrorInfo* NativeFormHandler::HandleForm(StringMap& good_values)
{
    TessaryApp& app = TessaryApp::Current();
    StringMap const none("none");
    ZEP::String const chosen = app.LanguageFromLabel(FormFields::Field(good_values, u"Decision"));
    if (chosen.IsEmpty()) {
        // A label of no known language: the choice is offered again.
        app.startupLoad.ShowFirstRunPage(*this, u"native.htm", u"opening", none);
        return nullptr;
    }
    app.language = chosen;
    // The installed table until the translations are downloaded with the device code.
    app.LoadNativeStrings(chosen);
    app.productionStore.settings.WriteSetting(u"Application", u"Native", chosen);
    app.startupLoad.WriteOpeningScreen(1);
    app.startupLoad.ShowFirstRunPage(*this, ZEP::String(u"title_") + chosen + u".htm", u"opening", none);
    return nullptr;
}
