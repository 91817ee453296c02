// The steps of the start-up load handed to the audio back end (the microphone permission), the
// help pages, the rehearsal audio hub, the speakers (the voices) and the office page.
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
