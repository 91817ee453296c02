// Actions not offered yet.
#include "app/UnavailableAction.h"

#include "framework/WebFormHandler.h"
#include "zeputil/ErrorLog.h"

using ZEP::String;
using ZEP::WebFormHandler;

// Logs "<handlerName>: this action is not available yet", then shows the current page's template
// again; returns null when the current page path or its template reads empty.
ZEP::ErrorInfo* UnavailableAction(WebFormHandler& handler, char16_t const* handlerName)
{
    String line = handlerName;
    line << u": this action is not available yet";
    ZEP::ErrorInfo* note = ZEP::MakeError(line);
    ZEP::LogAndResetError(note);

    // The note is logged before these checks, so it is written even when nothing is shown.
    String current = WebFormHandler::GetCurrentPagePath();
    if (current.IsEmpty())
        return nullptr;
    String html = WebFormHandler::ReadTemplateFile(current);
    if (html.IsEmpty())
        return nullptr;
    String shown;
    return handler.ShowPage(shown, u"tmp", html);
}
