// The form of "voicesneeded.htm", shown when no voice of the interface language is installed:
// the help on installing voices, or where they come from; then the program ends, telling the
// user so, and finds the new voices at its next start.
#include "app/InstallVoicesFormHandler.h"

#include "app/TessaryApp.h"
#include "framework/AppMessage.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"

using ZEP::String;

InstallVoicesFormHandler::InstallVoicesFormHandler()
    : ZEP::WebFormHandler(u"anysource_placeholder.htm", u"voicesneeded.htm")
{
}

ZEP::ErrorInfo* InstallVoicesFormHandler::HandleForm(StringMap& values)
{
    TessaryApp& app = *static_cast<TessaryApp*>(ZEP::GetApplication());
    int const at = values.Find(String(u"Decision"));
    String const decision = at < 0 ? String() : values.ValueAt(static_cast<size_t>(at));
    ZEP::LogIfFailed(DisableFormButtons(values, String(), String(), String()));

    bool const settings = decision == ZEP::NATIVE(u"Settings");
    String notice = ZEP::NATIVE(u"The app will now close. After installing voices, start it again.");
    if (decision == ZEP::NATIVE(u"Web Site"))
        app.HandoverToApp(app.addresses.VoiceInstallPage(app.language, app.localWebFolder));
    else if (settings)
        notice = ZEP::NATIVE(u"Voices come from the espeak-ng speech engine and its language data. Install "
                             u"them with your system's package manager (for example the packages espeak-ng "
                             u"and espeak-ng-data), then restart the app.");
    // A box ended by the program's own shutdown leaves nothing more to do.
    if (app.AskBox(notice, true) < 0)
        return nullptr;
    if (settings)
        app.OpenSpeechSettings();
    app.SendAppMessage(new ZEP::QuitAppMessage(ZEP::QuitAppMessage::kCannotGoOn));
    return nullptr;
}
