// The form of "audiodevices.htm".
#include "app/AudioDevicesFormHandler.h"

#include "app/FormFields.h"
#include "app/TessaryApp.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"

using ZEP::String;

AudioDevicesFormHandler::AudioDevicesFormHandler()
    : ZEP::WebFormHandler(u"voices.htm", u"audiodevices.htm")
{
}

ZEP::ErrorInfo* AudioDevicesFormHandler::HandleForm(StringMap& values)
{
    TessaryApp& app = TessaryApp::Current();
    // A failure to disable the buttons is logged and the form is still handled.
    if (ZEP::ErrorInfo* error = DisableFormButtons(values, String(), String(), String()))
        ZEP::LogAndResetError(error);
    app.audio.OpenAudioDevices(FormFields::Field(values, u"Microphones"),
                               FormFields::Field(values, u"Speakers"));
    // In mode 0 the page returns to the customise page after opening the devices.
    if (app.audio.devicesPageMode == 0) {
        app.ShowCustomisePage();
        return nullptr;
    }
    // The flag is written back as "no" before the box is shown, so the second restart is asked for
    // once. An OK sends the quit message, and either answer ends the handling here.
    if (app.appConfig &&
        app.appConfig->GetString(u"Application", u"SecondRestartRequired", u"no") == String(u"yes")) {
        app.productionStore.settings.WriteProfile(u"SecondRestartRequired", u"no");
        if (app.AskBox(
                ZEP::NATIVE(u"Almost there! Hit OK for a second restart and Quillora will be ready to use "
                            u"the microphone."),
                true) >= 0)
            app.SendAppMessage(new ZEP::QuitAppMessage);
        return nullptr;
    }
    // The start-up load goes on; the devices just chosen are opened again by name only.
    app.startupLoad.LoadStartupData(true);
    return nullptr;
}
