// The form of "recordingselection.htm", submitted to "audioactions_placeholder.htm".
#pragma once

#include "framework/WebFormHandler.h"

class RecordingActionsFormHandler : public ZEP::WebFormHandler {
public:
    RecordingActionsFormHandler();

    ZEP::ErrorInfo* HandleForm(StringMap& good_values) override;
};
