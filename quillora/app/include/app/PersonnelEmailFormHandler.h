// The cast and crew e-mail page ("personnelemail.htm", submitted to
// "officereporthandler_placeholder.htm"): one person at a time, the e-mail corrected and
// committed, and the way to the recordings page that sends reminders.
#pragma once

#include "framework/WebFormHandler.h"

class TessaryApp;

class PersonnelEmailFormHandler : public ZEP::WebFormHandler {
public:
    explicit PersonnelEmailFormHandler(TessaryApp& app);

    // An edited address must be saved or cancelled before leaving the person; a saved one must
    // be an address the production file can carry.
    void CheckParameters(StringMap const& params, StringMap& bad_messages) override;
    [[nodiscard]] ZEP::ErrorInfo* HandleForm(StringMap& good_values) override;

private:
    TessaryApp& app;
};
