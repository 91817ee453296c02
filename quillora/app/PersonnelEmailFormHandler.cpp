// The cast and crew e-mail page.
#include "app/PersonnelEmailFormHandler.h"

#include "app/EntryRules.h"
#include "app/FormFields.h"
#include "app/ProductionCreationFormHandler.h"
#include "app/TessaryApp.h"
#include "app/WizardNeighbours.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zeputil/TextUtils.h"

using ZEP::NATIVE;
using ZEP::String;

PersonnelEmailFormHandler::PersonnelEmailFormHandler(TessaryApp& app)
    : ZEP::WebFormHandler(u"officereporthandler_placeholder.htm", u"personnelemail.htm")
    , app(app)
{
}

// Checks run only when there is a person, a current production and at least one person in it.
// Leaving with Finished, Previous or Next while the field differs from the stored address is
// refused, so an unsaved edit is not lost. For example, stored "a@x" with " b@x " typed trims to
// "b@x" and Next gives the message. Save Email checks the trimmed address against EmailRefusal.
void PersonnelEmailFormHandler::CheckParameters(StringMap const& params, StringMap& bad_messages)
{
    ProductionRecord const* record = app.productionStore.currentProduction.get();
    String const person = FormFields::Field(params, u"Person");
    if (person.IsEmpty() || !record || record->Personnel.Size() == 0)
        return;
    String email = FormFields::Field(params, u"Email");
    email.TrimAll();
    String const decision = FormFields::Field(params, u"Decision");
    if (FormFields::Pressed(decision, {u"Finished", u"Previous", u"Next"})) {
        int const at = record->Personnel.Find(person);
        if (at >= 0 && record->Personnel.ValueAt(static_cast<size_t>(at)).Email != email)
            bad_messages.Add(String(u"Email"), NATIVE(u"Save or Cancel edit before continuing."));
    } else if (FormFields::Pressed(decision, {u"Save Email"})) {
        if (String const refusal = EmailRefusal(email); !refusal.IsEmpty())
            bad_messages.Add(String(u"Email"), refusal);
    }
}

// The reminder button is handled before the person and production checks, so it works without a
// current production. Every other decision first disables the form's buttons.
ZEP::ErrorInfo* PersonnelEmailFormHandler::HandleForm(StringMap& good_values)
{
    StringMap const& values = good_values;
    String const decision = FormFields::Field(values, u"Decision");
    if (FormFields::Pressed(decision, {u"Send Overdue Recordings Reminder"})) {
        ShowRecordingsProgress(app);
        return nullptr;
    }
    ProductionStore& store = app.productionStore;
    ProductionRecord const* record = store.currentProduction.get();
    String const person = FormFields::Field(values, u"Person");
    if (person.IsEmpty() || !record || record->Personnel.Size() == 0)
        return nullptr;
    String email = FormFields::Field(values, u"Email");
    email.TrimAll();
    ZEP::ErrorInfo* error = DisableFormButtons(values, String(), String(), String());
    ZEP::LogAndResetError(error);

    if (FormFields::Pressed(decision, {u"Previous", u"Next"})) {
        // GetNextPersonIndex and GetPreviousPersonIndex give a negative index past either end of
        // the personnel list.
        int const index = FormFields::Pressed(decision, {u"Next"})
            ? store.editing.GetNextPersonIndex(person)
            : store.editing.GetPreviousPersonIndex(person);
        // At either end the page stays with the same person.
        app.editingPages.ShowPersonnelEmailPage(
            index < 0 ? person : record->Personnel.KeyAt(static_cast<size_t>(index)));
    } else if (FormFields::Pressed(decision, {u"Cancel Edit"})) {
        app.editingPages.ShowPersonnelEmailPage(person);
    } else if (FormFields::Pressed(decision, {u"Save Email"})) {
        // The address is updated in the editing copy, then the production is committed.
        store.editing.UpdatePersonEmail(person, email);
        bool completed = false;
        if (ZEP::ErrorInfo* failed = CommitProductionChanges(app, completed)) {
            String text =
                NATIVE(u"The e-mail address was saved, but the production could not be committed: ");
            text << failed->Text();
            // The returned error is deleted here, once its text has been copied into the message.
            delete failed;
            // A negative answer from AskBox ends the handling without showing the page again. Any
            // other answer shows the person's page with the saved address.
            if (app.AskBox(text, true) < 0)
                return nullptr;
        }
        app.editingPages.ShowPersonnelEmailPage(person);
    } else if (FormFields::Pressed(decision, {u"Finished"})) {
        // Finished leaves the e-mail page for the office report.
        ShowOfficeReport(app);
    }
    return nullptr;
}
