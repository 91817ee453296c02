// The form of the problem page: the report sent to the service, which confirms it by e-mail.
#include "app/ProblemFormHandler.h"

#include "app/FormFields.h"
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

namespace {

// True only when the Decision field equals the translated "Report To Quillora" label. Any other
// button, or a missing field, means nothing is sent.
bool Reporting(ZEP::WebFormHandler::StringMap const& values)
{
    return FormFields::Field(values, u"Decision") == NATIVE(u"Report To Quillora");
}

} // namespace

ErrorInfo* ProblemFormHandler::HandleForm(StringMap& good_values)
{
    TessaryApp& app = TessaryApp::Current();
    String comments = FormFields::Field(good_values, u"Comments");
    // Whitespace is trimmed first, so a box holding only spaces or line breaks counts as empty and
    // is refused, and the service receives the trimmed text.
    comments.TrimAll();
    if (Reporting(good_values) && comments.IsEmpty())
        return ZEP::MakeError(String(u"Comments:") +
                              NATIVE(u"Box cannot be empty. Please enter information."));
    // Any error from disabling the buttons is logged and dropped rather than returned, so the
    // report still goes ahead.
    ErrorInfo* shown = DisableFormButtons(good_values, String(), String(), String());
    ZEP::LogAndResetError(shown);
    if (Reporting(good_values)) {
        ZEP::SoapHandle request = MakeServiceRequest(
            endpoint::kProblemReport,
            {{u"Email", app.userEmail},
             {u"DeviceID", app.deviceCode},
             {u"Comments", comments},
             {u"Msg1", NATIVE(u"Your recent Quillora problem report")},
             {u"Msg2",
              NATIVE(u"Thank you for your recent report, which will help us make improvements in future "
                     u"updates to the Quillora app, for the benefit of all our customers.")}});
        // When sending fails, its error is returned before the thank-you box, and the customise
        // page is not shown.
        if (ErrorInfo* error = app.SendRequest(request))
            return error;
        // A negative answer from the thank-you box ends the form without showing the customise
        // page.
        if (app.AskBox(NATIVE(u"Thank you for your feedback!"), true) < 0)
            return nullptr;
    }
    app.ShowCustomisePage();
    return nullptr;
}
