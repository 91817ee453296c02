// The form of the problem page: the report sent to the service, which confirms it by e-mail.
#include "app/ProblemFormHandler.h"

#include "app/TessaryApp.h"
#include "store/ServiceEndpoints.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"

using ZEP::ErrorInfo;
using ZEP::NATIVE;
using ZEP::String;

ProblemFormHandler::ProblemFormHandler()
    : ZEP::WebFormHandler(u"action_placeholder.htm", u"problem.htm")
{
}

ErrorInfo* ProblemFormHandler::HandleForm(StringMap& good_values)
{
    TessaryApp& app = TessaryApp::Current();
    ErrorInfo* shown = DisableFormButtons(good_values, String(), String(), String());
    ZEP::LogAndResetError(shown);
    if (TessaryApp::Field(good_values, u"Decision") == NATIVE(u"Report To Quillora")) {
        ZEP::SoapHandle request = MakeServiceRequest(
            endpoint::kProblemReport,
            {{u"Email", app.userEmail},
             {u"DeviceID", app.deviceCode},
             {u"Comments", TessaryApp::Field(good_values, u"Comments")},
             {u"Msg1", NATIVE(u"Your recent Quillora problem report")},
             {u"Msg2",
              NATIVE(u"Thank you for your recent report, which will help us make improvements in future "
                     u"updates to the Quillora app, for the benefit of all our customers.")}});
        if (ErrorInfo* error = app.SendRequest(
                request, NATIVE(u"Problem sending the feedback. Check your Internet connection.")))
            return error;
        if (app.AskBox(NATIVE(u"Thank you for your feedback!"), true) < 0)
            return nullptr;
    }
    app.ShowCustomisePage();
    return nullptr;
}
