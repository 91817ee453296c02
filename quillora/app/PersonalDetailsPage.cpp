// The personal details page and the user details it shows.
#include "app/PersonalDetailsPage.h"

#include "app/TessaryApp.h"
#include "store/ServiceEndpoints.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zeputil/TextUtils.h"
#include "zepxml/XML.h"

using ZEP::ErrorInfo;
using ZEP::newline;
using ZEP::String;
using ZEP::WebFormHandler;

namespace {

// Gives the value of the tag that FindNestedTag finds under top. Gives an empty string when top is
// null or no such tag exists.
String NestedText(ZEP::XMLTag* top, char16_t const* name)
{
    ZEP::XMLTag* tag = top ? top->FindNestedTag(name) : nullptr;
    return tag ? tag->GetValue() : String();
}

} // namespace

PersonalDetailsPage::PersonalDetailsPage(TessaryApp& app, ProductionStore& productionStore,
                                         String const& userEmail, String& deviceCode)
    : app(app)
    , productionStore(productionStore)
    , userEmail(userEmail)
    , deviceCode(deviceCode)
{
}

// Asks the service for the user's name and opt-in, keyed by e-mail and device code, then fills the
// personal template with them. A failed request returns its error and leaves out untouched. An
// answer without OptIn is treated as "n". Customising becomes "yes" or "no", which
// PersonalFormHandler reads back to choose the next page.
ErrorInfo* PersonalDetailsPage::BuildPersonalDetailsPage(String& out, bool customising)
{
    ZEP::SoapHandle request =
        MakeServiceRequest(endpoint::kReadUserName, {{u"Email", userEmail}, {u"DeviceID", deviceCode}});
    if (ErrorInfo* error = app.SendRequest(request))
        return error;
    ZEP::XMLTag* top = request.GetItem()->TopTag();
    String optIn = NestedText(top, u"OptIn");
    if (optIn.IsEmpty())
        optIn = u"n";

    WebFormHandler::StringMap values("param_name_value_pairs 14");
    values.SetCapacityIncrease(61);
    values.Add(String(u"Email"), userEmail);
    values.Add(String(u"Name"), NestedText(top, u"Name"));
    values.Add(String(u"OptIn"), optIn);
    values.Add(String(u"Customising"), String(customising ? u"yes" : u"no"));
    // The template is localWebFolder/personal_<language>.htm, as LocalTemplatePath builds it.
    out = WebFormHandler::FillTemplate(WebFormHandler::ReadTemplateFile(app.LocalTemplatePath(u"personal")),
                                       values, String());
    return nullptr;
}

// The filled page is written as it is: unlike ShowFormattedPage, it is not reflowed to the page
// width.
ErrorInfo* PersonalDetailsPage::ShowPersonalDetailsPage(bool customising)
{
    String page;
    if (ErrorInfo* error = BuildPersonalDetailsPage(page, customising))
        return error;
    app.WriteAndShowTempPage(page, u"tmp", true);
    return nullptr;
}

// deviceCode changes only when WriteSetting reports success, so the code in use never differs from
// the one stored.
void PersonalDetailsPage::KeepDeviceCode(String code)
{
    if (productionStore.settings.WriteSetting(u"UserDetails", u"DeviceID", code))
        deviceCode = code;
}

// When the details cannot be fetched, the cause is shown with a Try Again button. Its form goes to
// audiodevices.htm with src personalretry.htm. PersonalFormHandler answers that by calling this
// method again, so the user can retry until the request succeeds.
void PersonalDetailsPage::ShowPersonalDetailsOrRetry()
{
    ErrorInfo* error = ShowPersonalDetailsPage(false);
    if (!error)
        return;
    // The service's refusal, or why no answer came.
    String const cause = error->Text();
    ZEP::LogAndResetError(error);
    ZEP::PageWriter page = app.GetPageHeader(TessaryApp::kAppName);
    page << u"\t\t\t<div class=\"content\">" << newline;
    page << u"\t\t\t<p>" << ZEP::Lines{cause} << u"</p>" << newline;
    page << u"\t\t\t</div>" << newline;
    page << u"\t\t\t<div class=\"form\">" << newline;
    page << u"\t\t\t<form method=\"get\" action=\"http://audiodevices.htm\">" << newline;
    page << u"\t\t\t<input type=\"hidden\" name=\"src\" value=\"personalretry.htm\" />" << newline;
    page << u"\t\t\t<input type=\"submit\" class=\"button large\" name=\"Decision\" value=\""
         << ZEP::NATIVE(u"Try Again") << u"\" />" << newline;
    page << u"\t\t\t</form>" << newline;
    page << u"\t\t\t</div>" << newline;
    page << app.GetPageFooter();
    app.WriteAndShowTempPage(page.Html(), u"opening", true);
}

// userName keeps its old value when there is no configuration; a missing entry gives an empty
// name.
void PersonalDetailsPage::ReadUserName()
{
    if (app.appConfig)
        userName = app.appConfig->GetString(u"UserDetails", u"Name", String());
}
