// The steps of the start-up load that belong to other subsystems: the microphone permission
// of the audio back end, the help pages, the rehearsal audio hub, the voices and the office
// page. Until a subsystem fills in its hook, the hook lets the load go on.
#include "app/TessaryApp.h"

bool TessaryApp::MicrophonePermissionGranted(bool& asked)
{
    asked = false;
    return true;
}

void TessaryApp::LoadHelpPages() {}

bool TessaryApp::StartAudioDevices() { return true; }

void TessaryApp::SetRecordingScript(bool) {}

bool TessaryApp::LoadVoices(ZEP::String&) { return true; }

void TessaryApp::SetSkippingVoices(bool on) { skippingVoices = on; }

void TessaryApp::OpenOfficePage() { ShowProductionsPage(); }
