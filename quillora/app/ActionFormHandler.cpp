// The main action dispatcher: the pressed button, by its caption in the interface language,
// chooses the page or the store operation.
#include "app/ActionFormHandler.h"

#include <initializer_list>

#include "app/FormFields.h"
#include "app/TessaryApp.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"

using ZEP::ErrorInfo;
using ZEP::NATIVE;
using ZEP::String;

namespace {

// True when the code, with dashes and spaces removed, has at least length characters and starts
// with exactly that letter. For example, "P-1234 5678" becomes "P12345678" and passes for P and 9.
// A lowercase "p" fails, and characters after the first are not checked.
bool ValidCode(String const& code, char16_t letter, size_t length)
{
    String const plain = RemoveDashesAndSpaces(code);
    return plain.Len() >= length && plain[0] == letter;
}

} // namespace

// Two passes: the first drops every '-', the second every ' ' from that result. Other whitespace
// such as tabs is kept, and empty text gives empty text.
String RemoveDashesAndSpaces(String text)
{
    String plain;
    for (char16_t const* removed : {u"-", u" "}) {
        // plain still holds the first pass's result, so it is emptied before the second pass
        // rebuilds it from text.
        plain.SetEmpty();
        for (size_t i = 0; i < text.Len(); ++i)
            if (text[i] != removed[0])
                plain << text[i];
        text = plain;
    }
    return text;
}

ActionFormHandler::ActionFormHandler()
    : ZEP::WebFormHandler(u"action_placeholder.htm", u"anysource_placeholder.htm")
{
}

// Runs only for the "Accept Invitation" decision, matched in the interface language. The two codes
// are checked independently, so both fields can get a message at once. An empty code gets the
// missing message, and any other code gets the shape message when ValidCode fails.
void ActionFormHandler::CheckParameters(StringMap const& params, StringMap& bad_messages)
{
    if (FormFields::Field(params, u"Decision") != NATIVE(u"Accept Invitation"))
        return;
    String const production = FormFields::Field(params, u"ProductionCode");
    if (RemoveDashesAndSpaces(production).IsEmpty())
        bad_messages.Add(
            u"ProductionCode",
            NATIVE(u"You must add the production code for the show you have been invited to join"));
    else if (!ValidCode(production, u'P', 9))
        bad_messages.Add(u"ProductionCode",
                         NATIVE(u"Check that the production code includes all 9-digts you were sent in the "
                                u"production invitation email and begins with a letter P"));
    String const crew = FormFields::Field(params, u"CrewCode");
    if (RemoveDashesAndSpaces(crew).IsEmpty())
        bad_messages.Add(u"CrewCode", NATIVE(u"You must add the crew code for the show you invited to join"));
    else if (!ValidCode(crew, u'C', 10))
        bad_messages.Add(u"CrewCode",
                         NATIVE(u"Check that the crew code includes all digts you were sent in the "
                                u"production invitation email and begins with a letter C"));
}

// An empty decision does nothing. Only the "Accept Invitation" branch can return an error; every
// other branch reports its own problems and returns nullptr.
ErrorInfo* ActionFormHandler::HandleForm(StringMap& values)
{
    TessaryApp& app = TessaryApp::Current();
    String const decision = FormFields::Field(values, u"Decision");
    if (decision.IsEmpty())
        return nullptr;
    String const& language = app.language;

    if (FormFields::Pressed(decision, {u"Create Production", u"Add Production"})) {
        // True only for "Create Production"; "Add Production" shows the same page with false.
        app.editingPages.ShowCreateProductionPage(decision == NATIVE(u"Create Production"));
    } else if (FormFields::Pressed(decision, {u"Go To Productions", u"Change Production"})) {
        app.ShowProductionsPage();
    } else if (FormFields::Pressed(decision, {u"Go To Jobs", u"Change Job", u"Get Jobs"})) {
        app.ShowJobsPage();
    } else if (FormFields::Pressed(decision, {u"Register For Job"})) {
        app.DisableTab(app.tabStates[0]);
        // The page name is the language appended between "productionregister_" and ".htm".
        app.ShowLocalTemplatePage(u"productionregister_" + language + u".htm");
    } else if (FormFields::Pressed(decision, {u"Change To Job"})) {
        ChangeToJob(app, FormFields::Field(values, u"JobsList"));
    } else if (FormFields::Pressed(decision, {u"Update Job"})) {
        UpdateJob(app, FormFields::Field(values, u"JobsList"));
    } else if (FormFields::Pressed(decision, {u"Change To Production"})) {
        ChangeToProduction(app, FormFields::Field(values, u"ProductionsList"));
    } else if (FormFields::Pressed(decision, {u"Go Back"})) {
        app.ShowCustomisePage();
    } else if (FormFields::Pressed(decision, {u"Accept Invitation"})) {
        return AcceptInvitation(app, values);
    } else if (FormFields::Pressed(decision, {u"Accept Later", u"Back to Instructions"})) {
        // Without a production or job the first tab state is disabled, otherwise the fourth. The
        // page is then "whattodonext_" with the language appended.
        app.DisableTab(app.HasNoProductionOrJob() ? app.tabStates[0] : app.tabStates[3]);
        app.ShowLocalTemplatePage(String(u"whattodo") + u"next" + u"_" + language + u".htm");
    } else if (FormFields::Pressed(decision, {u"Account Details"})) {
        if (ErrorInfo* error = app.personalDetailsPage.ShowPersonalDetailsPage(true)) {
            // The cause as the request tells it: the service's refusal, or no answer.
            String const cause = error->Text();
            ZEP::LogAndResetError(error);
            if (app.AskBox(NATIVE(u"Problem finding personal details:") + u" " + cause, true) >= 0)
                app.ShowCustomisePage();
        }
    } else if (FormFields::Pressed(decision, {u"Audio Devices"})) {
        app.audio.ShowAudioDevicesPage(0);
    } else if (FormFields::Pressed(decision, {u"Change Prompt Voice"})) {
        ChangePromptVoice(app);
    } else if (FormFields::Pressed(decision, {u"Report Problems"})) {
        app.ShowLocalPage(u"problem_" + language + u".htm");
    } else if (FormFields::Pressed(decision, {u"Progress Report"})) {
        app.ShowOfficeReportPage();
    } else if (FormFields::Pressed(decision, {u"Email Personnel"})) {
        app.editingPages.ShowPersonnelEmailPage(String());
    } else if (FormFields::Pressed(decision, {u"Update Recordings And Reminders"})) {
        // This button runs the store's fetch with the form's values. The "Get Recordings And Send
        // Reminders" button below only shows the progress page.
        app.productionStore.GetRecordingsAndSendReminders(values);
    } else if (FormFields::Pressed(decision, {u"Get Recordings And Send Reminders"})) {
        app.ShowRecordingsProgressPage();
    } else if (FormFields::Pressed(decision, {u"Play Production Mix", u"Get Job Mixed Audio"})) {
        ProductionStore& store = app.productionStore;
        // A downloaded mix plays at once. Otherwise only "Get Job Mixed Audio" tries
        // DownloadJobMix, and only if that returns true does playing go on. "Play Production Mix"
        // never downloads and falls to the missing-mix page.
        if (!store.HasDownloadedMix() &&
            !(decision == NATIVE(u"Get Job Mixed Audio") && store.DownloadJobMix())) {
            app.audioScreens.ShowGetMissingMixPage();
            return nullptr;
        }
        // false asks for the player side; ShowAudioScreen picks its screens by
        // audio.recordingScript.
        app.audio.SetRecordingScript(false);
        app.audioScreens.ShowAudioScreen(false);
    } else if (FormFields::Pressed(decision, {u"Record Roles"})) {
        app.audioScreens.RecordRoles();
    } else if (FormFields::Pressed(decision, {u"More", u"Cancel Report"})) {
        app.ShowCustomisePage();
    } else if (FormFields::Pressed(decision, {u"FAQs"})) {
        app.DisableTab(app.tabStates[2]);
        app.ShowLocalPage(u"faqindex_" + language + u".htm");
    } else if (FormFields::Pressed(decision, {u"Previous FAQ"})) {
        app.helpPages.ShowFaq(-1);
    } else if (FormFields::Pressed(decision, {u"Next FAQ"})) {
        app.helpPages.ShowFaq(1);
    } else if (FormFields::Pressed(decision, {u"I am the Director"})) {
        app.ShowWhatToDoPage(1);
    } else if (FormFields::Pressed(decision, {u"I am an Actor"})) {
        app.ShowWhatToDoPage(2);
    } else if (FormFields::Pressed(decision, {u"I am both Actor and Director"})) {
        app.ShowWhatToDoPage(3);
    } else if (FormFields::Pressed(decision, {u"I am Backstage Crew"})) {
        app.ShowWhatToDoPage(4);
    } else if (FormFields::Pressed(decision, {u"Audio"})) {
        SelectTab(app, 1);
    } else if (FormFields::Pressed(decision, {u"Help"})) {
        SelectTab(app, 2);
    } else if (FormFields::Pressed(decision, {u"Office"})) {
        SelectTab(app, 3);
    }
    return nullptr;
}

void ActionFormHandler::ChangeToJob(TessaryApp& app, String chosen)
{
    ProductionStore& store = app.productionStore;
    // An empty choice, or the name of the job already open, changes nothing. A job that fails to
    // open is logged, and the office page is shown as before.
    if (chosen.IsEmpty() || (store.currentJob && store.currentJob->Name == chosen))
        return;
    if (ErrorInfo* error = store.OpenJob(chosen)) {
        ZEP::LogAndResetError(error);
        ShowOffice(app);
        return;
    }
    // The lines are recorded while the job's mix has not come down into its Playbacks folder.
    ZEP::VArray<String> records;
    // Only the first member of the job's personnel is asked for principal roles.
    if (store.currentJob->Personnel.Size() > 0)
        store.currentJob->Personnel.ValueAt(0).GetPrincipalRoles(records);
    // A job opens on its office report.
    app.helpPages.currentHelpScreen = 7;
    // Recording is chosen only when that member has principal roles and no mix is downloaded. With
    // roles but a downloaded mix, the player side is chosen.
    app.audio.SetRecordingScript(records.Size() > 0 && !store.HasDownloadedMix());
    ShowOffice(app);
}

void ActionFormHandler::UpdateJob(TessaryApp& app, String chosen)
{
    ProductionStore& store = app.productionStore;
    if (chosen.IsEmpty())
        return;
    // A name not in the store's job list only shows the office page.
    if (JobEntry found; !store.jobs.Find(chosen, found)) {
        ShowOffice(app);
        return;
    }
    ErrorInfo* error = store.UpdateJob(chosen);
    // A successful update with no job open hands over to ChangeToJob, which opens the fetched job
    // and shows its own pages.
    if (!error && !store.currentJob) {
        // With no job open (its file was damaged, say) the job fetched again opens.
        ChangeToJob(app, chosen);
        return;
    }
    // Principal roles switch recording on even when the update returned an error. Nothing here
    // switches it off.
    if (store.currentJob && store.currentJob->Personnel.Size() > 0) {
        ZEP::VArray<String> principal;
        store.currentJob->Personnel.ValueAt(0).GetPrincipalRoles(principal);
        if (principal.Size() > 0)
            app.audio.SetRecordingScript(true);
    }
    if (error) {
        String const cause = error->Text();
        ZEP::LogAndResetError(error);
        // A negative answer to the box returns without showing the office page.
        if (app.AskBox(NATIVE(u"Problem updating selected jobs:") + u" " + cause, true) < 0)
            return;
    }
    ShowOffice(app);
}

void ActionFormHandler::ChangeToProduction(TessaryApp& app, String chosen)
{
    ProductionStore& store = app.productionStore;
    // Find gives the entry's index or a negative value. An empty choice is treated as not found.
    int const at = chosen.IsEmpty() ? -1 : store.productions.Find(chosen);
    if (at < 0)
        return;
    app.ShowPleaseWaitPage();
    // Productions of one name are told apart by their codes, as the page shows them.
    ProductionEntry const entry = store.productions.entries[static_cast<size_t>(at)];
    String const& originalName = entry.originalName;
    String const& code = entry.code;
    ProductionRecord const* open = store.currentProduction.get();
    // A production that is already open is not opened again, and its help screen is left as it is.
    bool const already = open && store.productions.EntryOf(*open) == at;
    if (!already) {
        // The profile is written only when there is an application config. The chosen production
        // is stored and the job entry is emptied.
        if (app.appConfig) {
            app.productionStore.settings.WriteProfile(u"Production", originalName);
            app.productionStore.settings.WriteProfile(u"Job", String());
        }
        // After a failed open, a non-negative answer still goes on to set the help screen and show
        // the office page.
        if (ErrorInfo* error = store.OpenProduction(originalName, code)) {
            String const text = error->Text();
            ZEP::LogAndResetError(error);
            if (app.AskBox(NATIVE(u"The production could not be opened:") + u" " + text, true) < 0)
                return;
        }
        app.helpPages.currentHelpScreen = 11;
    }
    ShowOffice(app);
}

ErrorInfo* ActionFormHandler::AcceptInvitation(TessaryApp& app, StringMap const& values)
{
    // A failure to disable the buttons is only logged; the invitation is still sent.
    ZEP::LogIfFailed(DisableFormButtons(values, String(), String(), String()));
    // The codes go to the store without their dashes and spaces, the same form CheckParameters
    // judged.
    String const productionCode = RemoveDashesAndSpaces(FormFields::Field(values, u"ProductionCode"));
    String const crewCode = RemoveDashesAndSpaces(FormFields::Field(values, u"CrewCode"));
    bool recordingScript = false;
    bool unsaved = false;
    bool refused = false;
    if (ErrorInfo* error = app.productionStore.AcceptInvitation(productionCode, crewCode, recordingScript,
                                                                &unsaved, &refused)) {
        // A refusal is told with the service's reason, a failed request by its cause, a job that
        // could not be written as such: the codes and the connection were good.
        String const text = refused ? error->Text()
            : !unsaved              ? NATIVE(u"The invitation could not be accepted:") + u" " + error->Text()
            : !DamagedFiles::WriteProblemText(*error).IsEmpty()
            ? DamagedFiles::WriteProblemText(*error)
            : NATIVE(u"The job could not be saved:") + u" " + error->Text();
        // The text is built before the error is reset. A new error carrying it goes back to
        // HandleForm, which returns it.
        ZEP::LogAndResetError(error);
        return ZEP::MakeError(text);
    }
    app.audio.SetRecordingScript(recordingScript);
    ShowOffice(app);
    return nullptr;
}

void ActionFormHandler::ChangePromptVoice(TessaryApp& app)
{
    String page;
    // When LoadVoices returns true the voices page is shown. Otherwise the page LoadVoices filled
    // in is shown as it stands, after every wait display has ended.
    if (app.speakers.LoadVoices(app.language, page)) {
        app.speakers.ShowVoicesPage(app.language);
        return;
    }
    app.displayWait.EndAll();
    app.ShowUnwrappedPage(page);
}

void ActionFormHandler::SelectTab(TessaryApp& app, int tab)
{
    int const disabled = app.GetDisabledTab();
    // Does nothing when tabs are inactive, when the disabled tab is 0, or when the asked tab is
    // the disabled one. For example, with tab 2 disabled, "Help" does nothing.
    if (!app.tabsActive || disabled == 0 || disabled == tab)
        return;
    app.OnTabSelected(tab);
}

void ActionFormHandler::ShowOffice(TessaryApp& app) { app.editingPages.ShowOfficePage(); }
