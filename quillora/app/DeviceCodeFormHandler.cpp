// The form of the device-code page: the e-mailed code checked by the service and kept.
#include "app/DeviceCodeFormHandler.h"

#include "app/FormFields.h"
#include "app/TessaryApp.h"
#include "store/ServiceEndpoints.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"

using ZEP::ErrorInfo;
using ZEP::String;

DeviceCodeFormHandler::DeviceCodeFormHandler()
    : ZEP::WebFormHandler(u"personal.htm", u"devicecode.htm")
{
}

ErrorInfo* DeviceCodeFormHandler::HandleForm(StringMap& good_values)
{
    TessaryApp& app = TessaryApp::Current();
    LanguageRecord const& texts = app.LanguageTexts();
    String const decision = FormFields::Field(good_values, u"Decision");
    ErrorInfo* shown = DisableFormButtons(good_values, decision, String(), texts.PleaseWait());
    ZEP::LogAndResetError(shown);

    // The button's value is the English label in every language.
    if (decision == u"Request Another") {
        app.startupLoad.WriteOpeningScreen(2);
        StringMap values("values");
        values.Add(String(u"Email"), app.userEmail);
        app.startupLoad.ShowFirstRunPage(*this, String(u"register1_") + app.language + u".htm", u"tmp",
                                         values);
        return nullptr;
    }

    String code = FormFields::Field(good_values, u"DeviceID");
    code.TrimAll();
    ZEP::SoapHandle request =
        MakeServiceRequest(endpoint::kVerifyCode,
                           {{u"Email", app.userEmail},
                            {u"DeviceID", code},
                            {u"DeviceID2", app.startupLoad.DeviceIdentity(app.userEmail)}});
    if (ErrorInfo* error = SendServiceRequest(app, request)) {
        // A refusal is shown beside the field the service named; a request without an answer
        // is not the code's fault.
        bool const refused = !ServiceRefusal(request).IsEmpty();
        int const colon = error->Text().Find(u":");
        String text = colon < 0 || !refused ? String() : error->Text().Left(static_cast<size_t>(colon) + 1);
        text << (refused ? texts.CodeProblem()
                         : FailedRequestText(String(), *error, app.NoAnswer(app.language),
                                             ZEP::NATIVE(u"The request to the Quillora service failed:")));
        ZEP::LogAndResetError(error);
        return ZEP::MakeError(text);
    }

    app.personalDetailsPage.KeepDeviceCode(code);
    return app.startupLoad.ShowRegisteredPersonalDetails(*this);
}
