// The audio screens of the application object: not offered yet.
#include "app/TessaryApp.h"
#include "zeputil/ErrorLog.h"

namespace {

void NotYet(char16_t const* screen)
{
    ZEP::String line = screen;
    line << u": this screen is not available yet";
    ZEP::ErrorInfo* note = ZEP::MakeError(line);
    ZEP::LogAndResetError(note);
}

} // namespace

void TessaryApp::ShowAudioScreen(bool) { NotYet(u"ShowAudioScreen"); }
void TessaryApp::ShowLineRecordPage(bool) { NotYet(u"ShowLineRecordPage"); }
void TessaryApp::ShowLineEditPage() { NotYet(u"ShowLineEditPage"); }
