// The form of the registration page: a device code asked for the entered e-mail address.
#include "app/RegisterFormHandler.h"

#include "app/EntryRules.h"
#include "app/FormFields.h"
#include "app/TessaryApp.h"
#include "store/ServiceEndpoints.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zeputil/TextUtils.h"
#include "zepxml/HttpClient.h"

using ZEP::ErrorInfo;
using ZEP::String;

RegisterFormHandler::RegisterFormHandler()
    : ZEP::WebFormHandler(u"devicecode.htm", u"register1.htm")
{
}

// Only a Continue press that carries an Email field is checked. The address is lowercased and
// trimmed before EmailRefusal sees it, and a non-empty refusal becomes the Email field's message.
void RegisterFormHandler::CheckParameters(StringMap const& params, StringMap& bad_messages)
{
    int const email = params.Find(String(u"Email"));
    if (FormFields::Field(params, u"Decision") != u"Continue" || email < 0)
        return;
    String address = params.ValueAt(static_cast<size_t>(email));
    address.MakeLower();
    if (String const refusal = EmailRefusal(address.TrimAll()); !refusal.IsEmpty())
        bad_messages.Add(String(u"Email"), refusal);
}

ErrorInfo* RegisterFormHandler::HandleForm(StringMap& good_values)
{
    TessaryApp& app = TessaryApp::Current();
    LanguageRecord const& texts = app.LanguageTexts();
    ErrorInfo* shown = DisableFormButtons(good_values, String(), String(), texts.PleaseWait());
    // A failure to disable the buttons is logged and reset, never returned, so the form goes on.
    ZEP::LogAndResetError(shown);
    StringMap none("none");
    // The back button returns to the opening page, which is stored as opening screen 1.
    if (FormFields::Field(good_values, u"Decision") == u"<==") {
        app.startupLoad.WriteOpeningScreen(1);
        app.startupLoad.ShowFirstRunPage(*this, String(u"title_") + app.language + u".htm", u"opening", none);
        return nullptr;
    }

    String entered = FormFields::Field(good_values, u"Email");
    entered.TrimAll();
    entered.MakeLower();
    // A tester address sends later requests under the test/ URL prefix and records the tester
    // setting in the profile.
    if (app.addresses.IsTesterAddress(entered)) {
        if (app.httpClient)
            app.httpClient->AddUrlPrefix(u"test/");
        app.productionStore.settings.WriteProfile(u"AppleTester", u"yes");
    }

    String const storedEmail =
        app.appConfig ? app.appConfig->GetReadOnlyString(u"UserDetails", u"Email") : String();
    String const storedCode =
        app.appConfig ? app.appConfig->GetReadOnlyString(u"UserDetails", u"DeviceID") : String();
    // A stored device code counts as registered only for the same address. If no address is
    // stored, any stored code is enough.
    bool registered = !storedCode.IsEmpty();
    if (!storedEmail.IsEmpty() && storedEmail != entered) {
        // Another address: its code is forgotten before a new one is asked for.
        app.personalDetailsPage.KeepDeviceCode(String());
        registered = false;
    }

    if (registered)
        return app.startupLoad.ShowRegisteredPersonalDetails(*this);

    // The request carries the lowercased address, the app's language and name, and three mail
    // texts. A send error is returned before the address is saved or the page changes.
    ZEP::SoapHandle request = MakeServiceRequest(endpoint::kRegister,
                                                 {{u"Email", entered},
                                                  {u"Native", app.language},
                                                  {u"str1", TessaryApp::kAppName},
                                                  {u"str2", texts.MailText(0)},
                                                  {u"str3", texts.MailText(1)},
                                                  {u"str4", texts.MailText(2)}});
    if (ErrorInfo* error = app.SendRequest(request))
        return error;
    // The address is saved only when it differs from the stored one. userEmail changes only if
    // that write succeeds.
    if (entered != storedEmail) {
        if (app.productionStore.settings.WriteSetting(u"UserDetails", u"Email", entered))
            app.userEmail = entered;
    }
    // Opening screen 3 is stored, and the device-code page in the app's language is shown next.
    app.startupLoad.WriteOpeningScreen(3);
    app.startupLoad.ShowFirstRunPage(*this, String(u"devicecode_") + app.language + u".htm", u"opening",
                                     none);
    return nullptr;
}
