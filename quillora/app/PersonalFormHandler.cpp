// The form of the personal details page: the details sent to the service and the name kept.
#include "app/PersonalFormHandler.h"

#include "app/EntryRules.h"
#include "app/FormFields.h"
#include "app/TessaryApp.h"
#include "store/ServiceEndpoints.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"

using ZEP::ErrorInfo;
using ZEP::String;

PersonalFormHandler::PersonalFormHandler()
    : ZEP::WebFormHandler(u"audiodevices.htm", u"personal.htm")
{
    // The first run's page offered when the details could not be fetched.
    AddFormKey(u"audiodevices.htm", u"personalretry.htm");
}

void PersonalFormHandler::CheckParameters(StringMap const& params, StringMap& bad_messages)
{
    String name = FormFields::Field(params, u"Name");
    name.TrimAll();
    // The service's rule for the name: a refusal of its own would reach the user only as a
    // failed request.
    if (String const refusal = EntryRefusal(rules::Entry::PersonalName, name); !refusal.IsEmpty())
        bad_messages.Add(u"Name", refusal);
}

ErrorInfo* PersonalFormHandler::HandleForm(StringMap& good_values)
{
    TessaryApp& app = TessaryApp::Current();
    ErrorInfo* shown = DisableFormButtons(good_values, String(), String(), String());
    ZEP::LogAndResetError(shown);
    if (FormFields::Field(good_values, u"src") == u"personalretry.htm") {
        app.personalDetailsPage.ShowPersonalDetailsOrRetry();
        return nullptr;
    }

    String const name = FormFields::Field(good_values, u"Name");
    bool const optIn = good_values.Find(String(u"OptIn")) >= 0;
    ZEP::SoapHandle request = MakeServiceRequest(endpoint::kPersonal,
                                                 {{u"Email", app.userEmail},
                                                  {u"DeviceID", app.deviceCode},
                                                  {u"Name", name},
                                                  {u"OptIn", String(optIn ? u"y" : u"n")}});
    if (ErrorInfo* error = app.SendRequest(request))
        return error;

    app.personalDetailsPage.userName = name;
    app.productionStore.settings.WriteSetting(u"UserDetails", u"Name", name);
    int const customising = good_values.Find(String(u"Customising"));
    if (customising < 0 || good_values.ValueAt(static_cast<size_t>(customising)) == u"yes") {
        app.ShowCustomisePage();
        return nullptr;
    }
    app.startupLoad.WriteOpeningScreen(5);
    app.ShowLocalTemplatePage(String(u"tandc_") + app.language + u".htm");
    return nullptr;
}
