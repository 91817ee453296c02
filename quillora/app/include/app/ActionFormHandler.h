// The main action dispatcher: most buttons of the office, start, what-to-do, productions, jobs,
// help and customise pages submit "anysource_placeholder.htm" to "action_placeholder.htm", and
// the caption of the pressed button ("Decision", in the interface language) says what to do.
#pragma once

#include "framework/WebFormHandler.h"

class TessaryApp;

// The text without any "-", then without any blank.
ZEP::String RemoveDashesAndSpaces(ZEP::String text);

class ActionFormHandler : public ZEP::WebFormHandler {
public:
    ActionFormHandler();

    // For "Accept Invitation" only: both codes are checked and both can be refused.
    void CheckParameters(StringMap const& params, StringMap& bad_messages) override;
    // Null in every case but a failed invitation, whose error the page shows.
    [[nodiscard]] ZEP::ErrorInfo* HandleForm(StringMap& good_values) override;

private:
    void ChangeToJob(TessaryApp& app, ZEP::String chosen);
    void UpdateJob(TessaryApp& app, ZEP::String chosen);
    void ChangeToProduction(TessaryApp& app, ZEP::String chosen);
    [[nodiscard]] ZEP::ErrorInfo* AcceptInvitation(TessaryApp& app, StringMap const& values);
    void ChangePromptVoice(TessaryApp& app);
    void SelectTab(TessaryApp& app, int tab);
    // The office page after an office action.
    void ShowOffice(TessaryApp& app);
};
