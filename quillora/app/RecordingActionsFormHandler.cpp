// The form of "recordingselection.htm".
#include "app/RecordingActionsFormHandler.h"

#include "app/UnavailableAction.h"

RecordingActionsFormHandler::RecordingActionsFormHandler()
    : ZEP::WebFormHandler(u"audioactions_placeholder.htm", u"recordingselection.htm")
{
}

ZEP::ErrorInfo* RecordingActionsFormHandler::HandleForm(StringMap&)
{
    return UnavailableAction(*this, u"RecordingActionsFormHandler");
}
