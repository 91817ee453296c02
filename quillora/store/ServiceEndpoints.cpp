// Requests to the web service on the application's request queue.
#include "store/ServiceEndpoints.h"

#include "framework/BasicApplication.h"
#include "framework/ProxyApp.h"
#include "platform/desktop/Desktop.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zeputil/TextUtils.h"

namespace {

// The refusals of a service that does not know the caller or the production asked about.
bool UnknownToService(ZEP::String const& reason)
{
    // The whole trimmed reason, untranslated, is compared with each fixed refusal. A reason with
    // other wording or extra words does not count as one.
    for (char16_t const* stranger :
         {u"Not registered", u"You have no production of this name",
          u"You are not a member of a production with this code", u"You direct no production with this code"})
        if (reason == stranger)
            return true;
    return false;
}

// Whose local service answered, with what to do, when it is another user's; empty otherwise.
ZEP::String OthersServiceNote()
{
    // A port is found only when the application is a BasicApplication and its server host names a
    // loopback address. Any other case gives 0, and so no note.
    auto const* app = dynamic_cast<ZEP::BasicApplication const*>(ZEP::GetApplication());
    int const port = app ? LoopbackServicePort(app->serverHost) : 0;
    if (port == 0)
        return ZEP::String();
    // The platform is asked which user owns the listener on that port. An empty answer, or the
    // current user, means the service is this user's own, so no note is added.
    std::string const owner = platform::desktop::LoopbackListener(port);
    if (owner.empty() || owner == platform::desktop::CurrentUser())
        return ZEP::String();
    // The translated note's %1 is replaced by the owner's name.
    ZEP::String note = ZEP::NATIVE(localservice::kOthers);
    ZEP::HtmlReplace(u"%1", ZEP::FromStdUTF8(owner), note);
    return note;
}

} // namespace

ZEP::SoapHandle MakeServiceRequest(ZEP::String endpoint,
                                   std::initializer_list<std::pair<char16_t const*, ZEP::String>> parameters)
{
    // Parameters are added in the order given, so the caller decides the order the service
    // receives them in.
    ZEP::SoapHandle request(new ZEP::SimpleSoap(endpoint, 0, u"0"));
    for (auto const& [name, value] : parameters)
        request.GetItem()->AddParameter(name, value);
    return request;
}

ZEP::ErrorInfo* SendServiceRequest(ZEP::BasicApplication& app, ZEP::SoapHandle const& request)
{
    // Without a queue the request is not sent, and an error is returned.
    if (!app.soapQueue)
        return ZEP::MakeError(ZEP::String(u"Request queue is not running"));
    // The caller reads any reply from the same handle afterwards, as ServiceRefusal and
    // TakeServiceCopy do.
    return app.soapQueue->AddBlockingSoap(request);
}

ZEP::String MailText(char const* english) { return ZEP::NATIVE(ZEP::FromStdUTF8(english)); }

ZEP::String ServiceRefusal(ZEP::SoapHandle const& request)
{
    // A handle with no item gives an empty refusal, which the callers read as no refusal.
    return request.GetItem() ? ServiceRefusal(*request.GetItem()) : ZEP::String();
}

ZEP::String ServiceRefusal(ZEP::XML const& reply)
{
    ZEP::XMLTag const* top = reply.TopTag();
    ZEP::XMLTag const* prefix = top ? top->FindNestedTag(u"ErrorPrefix") : nullptr;
    if (!prefix)
        return ZEP::String();
    ZEP::String const text = prefix->GetValue();
    // Only the text after the first colon is the reason, so "Error: Not registered" gives "Not
    // registered" after trimming. A text without a colon is taken whole.
    int const colon = text.Find(ZEP::String(u":"));
    ZEP::String reason = colon < 0 ? text : text.Mid(static_cast<size_t>(colon) + 1);
    reason.TrimAll();
    if (reason.IsEmpty())
        return reason;
    ZEP::String told = ZEP::NATIVE(reason);
    // The check uses the untranslated reason because the list holds the service's own wording. The
    // note goes on a new line, and only when another user owns the local service.
    if (UnknownToService(reason)) {
        ZEP::String const note = OthersServiceNote();
        if (!note.IsEmpty())
            told << u"\n" << note;
    }
    return told;
}

int LoopbackServicePort(ZEP::String const& host)
{
    // Host and port are split at the last colon unless a "]" follows it, so "[::1]" keeps its
    // colons while "[::1]:8080" gives port 8080. With no port part, 80 is assumed.
    std::string const text = ZEP::ToStdUTF8(host);
    std::string name = text;
    int port = 80;
    size_t const colon = text.rfind(':');
    if (colon != std::string::npos && text.find(']', colon) == std::string::npos) {
        name = text.substr(0, colon);
        std::string const digits = text.substr(colon + 1);
        // A port part that is empty, longer than five characters or not all digits means the host
        // is not treated as a local service.
        if (digits.empty() || digits.size() > 5 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return 0;
        port = std::stoi(digits);
    }
    bool const loopback = name == "localhost" || name == "[::1]" || name.rfind("127.", 0) == 0;
    return loopback && port > 0 && port < 65536 ? port : 0;
}

ZEP::String NoAnswerText(ZEP::BasicApplication const& app)
{
    return ZEP::NATIVE(LoopbackServicePort(app.serverHost)
                           ? localservice::kNotRunning
                           : u"There was a problem. Please check your Internet connection.");
}

bool NothingListens(ZEP::ErrorInfo const& error) { return error.Text().Find(u"CANNOT CONNECT") >= 0; }

ZEP::String FailedRequestText(ZEP::String const& refusal, ZEP::ErrorInfo const& error,
                              ZEP::String const& noAnswer, ZEP::String const& lead)
{
    // Precedence: the service's refusal first, then the no-answer text when nothing listened, then
    // the error's own text after the lead, if one is given.
    if (!refusal.IsEmpty())
        return refusal;
    if (NothingListens(error))
        return noAnswer;
    return lead.IsEmpty() ? error.Text() : lead + u" " + error.Text();
}

ZEP::String FailedRequestText(ZEP::SoapHandle const& request, ZEP::ErrorInfo const& error,
                              ZEP::String const& noAnswer, ZEP::String const& lead)
{
    return FailedRequestText(ServiceRefusal(request), error, noAnswer, lead);
}

ZEP::ErrorInfo* RequestFailure(ZEP::BasicApplication const& app, ZEP::ErrorInfo* error,
                               ZEP::SoapHandle const& request, bool* refused)
{
    // When refused is given, it tells the caller whether the service itself refused.
    ZEP::String const refusal = ServiceRefusal(request);
    if (refused)
        *refused = !refusal.IsEmpty();
    // Any other failure is handed back as it came, so the caller keeps the original error.
    if (refusal.IsEmpty() && !NothingListens(*error))
        return error;
    // A refusal or a connect failure is logged, and replaced by a new error carrying the text for
    // the user.
    ZEP::String const text = FailedRequestText(refusal, *error, NoAnswerText(app));
    ZEP::LogAndResetError(error);
    return ZEP::MakeError(text);
}
