// The steps of the start-up load that belong to other parts of the program: the microphone
// permission of the audio back end, the help pages, the rehearsal audio hub, the voices and the
// office page. A hook whose part is not there yet lets the load go on.
#include "app/TessaryApp.h"
#include "audio/AudioManagerImp.h"

bool TessaryApp::MicrophonePermissionGranted(bool& asked)
{
    asked = false;
    ZEP::AudioManagerImp* backEnd = audio.BackEnd();
    return !backEnd || backEnd->PreemptiveMicrophonePermissionGranted(asked);
}

void TessaryApp::LoadHelpPages()
{
    helpPages.LoadFaqPages();
    helpPages.currentHelpScreen = 11;
}

bool TessaryApp::StartAudioDevices() { return audio.StartAudioDevices(); }

void TessaryApp::SetRecordingScript(bool on) { audio.SetRecordingScript(on); }

bool TessaryApp::LoadVoices(ZEP::String& page) { return speakers.LoadVoices(language, page); }

void TessaryApp::SetSkippingVoices(bool on) { speakers.skipping = on; }

bool TessaryApp::SkippingVoices() const { return speakers.skipping; }

void TessaryApp::OpenOfficePage() { ShowOfficePage(); }
