// The production wizard's buttons: what each changes in the open production and the page it
// leads to. Refusals are OK boxes followed by the page where the user can put them right.
#include "app/ProductionCreationFormHandler.h"

#include "app/FormFields.h"
#include "app/TessaryApp.h"
#include "app/WizardNeighbours.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"

using ZEP::NATIVE;
using ZEP::String;

namespace {

// Trims surrounding whitespace from the named field's value, so that spaces alone never count as
// an entry.
String Trimmed(ZEP::WebFormHandler::StringMap const& values, char16_t const* name)
{
    String text = FormFields::Field(values, name);
    return text.TrimAll();
}

// Linear search by exact equality. It returns the position of the first matching scene, or -1 when
// none matches.
int SceneIndex(ProductionRecord const& record, String const& scene)
{
    for (size_t i = 0; i < record.Scenes.Size(); ++i) {
        if (record.Scenes[i] == scene)
            return static_cast<int>(i);
    }
    return -1;
}

// Every method compares an AskBox answer against this value. On that answer it returns at once and
// shows no further page.
constexpr int kStopping = -1;

} // namespace

// Only a reference to the app is kept, so the app must outlive this handler.
ProductionCreationFormHandler::ProductionCreationFormHandler(TessaryApp& app)
    : ZEP::WebFormHandler(u"addcharacter.htm", u"createproduction.htm")
    , app(app)
{
}

// Callers treat an answer of 1 as yes, kStopping as stop, and anything else as no. With okOnly
// set, only kStopping is tested.
int ProductionCreationFormHandler::Ask(String text, bool okOnly) { return app.AskBox(text, okOnly); }

// After the details page, the wizard goes back to the character page until characters are marked
// finished; after that it goes to the office report.
void ProductionCreationFormHandler::ShowDetailsNextPage()
{
    if (app.productionStore.CharactersNotFinished())
        app.editingPages.ShowAddCharacterPage();
    else
        ShowOfficeReport(app);
}

// Turns the help screen number recorded by KeepHelpScreen back into the page that help was asked
// from. Screens 1, 2, 3 and 6 pass the form values saved when Get Help was pressed, so typed
// entries reappear. Screens 4 and 5 restart at the first person or character. Screen 11, and any
// number not listed, falls to the office page.
void ProductionCreationFormHandler::ShowPageOfHelpScreen(int screen)
{
    StringMap const* kept = &storedHelpScreenParameters;
    switch (screen) {
    case 1:
        app.editingPages.ShowCreateProductionPage(app.HasNoProductionOrJob(), kept);
        break;
    case 2:
        app.editingPages.ShowAddCharacterPage(kept);
        break;
    case 3:
        app.editingPages.ShowAddCastAndCrewPage(kept);
        break;
    case 4:
        app.editingPages.ShowAssignRolesPage(0);
        break;
    case 5:
        app.editingPages.ShowAssignPrincipalsPage(0, 0);
        break;
    case 6:
        app.editingPages.ShowAddScenesPage(-1, kept);
        break;
    case 7:
        ShowOfficeReport(app);
        break;
    case 8:
    case 9:
    case 10:
        app.audioScreens.ShowAudioScreen(false);
        break;
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
        // The mixer screen the help was asked from.
        app.mixerScreens.ShowCurrentProductionAudioScreen();
        break;
    case 18:
        app.audioScreens.ShowPlayerSelectionPage();
        break;
    // The line player needs a current job; without one the player selection page is shown instead.
    case 19:
        if (app.productionStore.currentJob)
            app.audioScreens.ShowLinePlayerPage();
        else
            app.audioScreens.ShowPlayerSelectionPage();
        break;
    default:
        app.editingPages.ShowOfficePage();
        break;
    }
}

// A true result from editing.AddCharacter is handled as a duplicate. Adding "Hamlet" twice shows
// "Hamlet. Character already added to production." After that notice, or after a successful add,
// the character page is redrawn.
void ProductionCreationFormHandler::AddCharacter(StringMap const& values)
{
    String const name = Trimmed(values, u"ScriptName");
    if (app.productionStore.editing.AddCharacter(name)) {
        String text = name;
        text << u". " << NATIVE(u"Character already added to production.");
        if (Ask(text, true) == kStopping)
            return;
    }
    app.editingPages.ShowAddCharacterPage();
}

// The question warns about lost recordings only when GetActorsOfCharacter finds actors for the
// character. Only an answer of 1 removes it. Other answers just redraw the page, as do an empty
// selection and no open production.
void ProductionCreationFormHandler::RemoveCharacter(StringMap const& values)
{
    String const character = FormFields::Field(values, u"AddedCharacter");
    ProductionRecord const* record = app.productionStore.currentProduction.get();
    if (!character.IsEmpty() && record) {
        ZEP::NonSortableVArray<PersonnelEntry> actors;
        record->GetActorsOfCharacter(actors, character);
        int answer =
            Ask(NATIVE(actors.Size() > 0 ? u"Actors have been assigned to the selected character. Are "
                                           u"you sure you want to delete the character? You will lose "
                                           u"any recordings made!!"
                                         : u"Sure you want to remove the selected character?"),
                false);
        if (answer == kStopping)
            return;
        if (answer == 1)
            app.productionStore.editing.RemoveCharacter(character);
    }
    app.editingPages.ShowAddCharacterPage();
}

// Refuses a name already keyed in Personnel, then an e-mail already used by another person. The
// typed address is lowercased but stored addresses are compared as they are. The refusal names the
// holder of the address. Without an open production, no page is shown at all.
void ProductionCreationFormHandler::AddPerson(StringMap const& values)
{
    ProductionRecord const* record = app.productionStore.currentProduction.get();
    if (!record)
        return;
    String const name = Trimmed(values, u"Name");
    String const email = Trimmed(values, u"Email").AsLower();
    String refusal;
    // The name check comes first, so a person matching on both name and e-mail gets only the name
    // message.
    if (record->Personnel.Find(name) >= 0) {
        refusal << name << u". " << NATIVE(u"Person already added to production.");
    } else {
        for (size_t i = 0; i < record->Personnel.Size(); ++i) {
            PersonnelEntry const& other = record->Personnel.ValueAt(i);
            if (other.Email == email) {
                refusal << name << u". "
                        << NATIVE(u"The email entered is already in use for a different cast or crew member")
                        << u": " << other.Name;
                break;
            }
        }
    }
    if (refusal.IsEmpty())
        app.productionStore.editing.AddPerson(name, email);
    else if (Ask(refusal, true) == kStopping)
        return;
    app.editingPages.ShowAddCastAndCrewPage();
}

void ProductionCreationFormHandler::RemovePerson(StringMap const& values)
{
    ProductionRecord const* record = app.productionStore.currentProduction.get();
    if (!record)
        return;
    // The option is the name, "-" and the e-mail; either may hold "-" itself, so the person is
    // the one whose option it is.
    String const option = FormFields::Field(values, u"AddedPerson");
    PersonnelEntry const* person = nullptr;
    // The loop stops at the first person whose rebuilt option matches.
    for (size_t i = 0; i < record->Personnel.Size() && !person; ++i) {
        PersonnelEntry const& candidate = record->Personnel.ValueAt(i);
        if (candidate.Name + u"-" + candidate.Email == option)
            person = &candidate;
    }
    if (person) {
        String const name = person->Name;
        int answer =
            Ask(NATIVE(person->Roles.Size() > 0 ? u"One or more character roles have been assigned to "
                                                  u"this actor. Are you sure you want to remove the "
                                                  u"actor from the list?"
                                                : u"Sure you want to remove the selected actor?"),
                false);
        if (answer == kStopping)
            return;
        if (answer == 1)
            app.productionStore.editing.RemovePerson(name);
    }
    app.editingPages.ShowAddCastAndCrewPage();
}

// With no AddedScene field, no scene was selected, and the page is redrawn with -1. Up is done
// here by removal and reinsertion; down is left to MoveSceneDown, which sets moved and returns the
// position to show.
void ProductionCreationFormHandler::MoveScene(StringMap const& values, bool up)
{
    ProductionRecord* record = app.productionStore.currentProduction.get();
    if (!record)
        return;
    if (values.Find(String(u"AddedScene")) < 0) {
        app.editingPages.ShowAddScenesPage(-1);
        return;
    }
    String const scene = FormFields::Field(values, u"AddedScene");
    int shown = 0;
    bool moved = false;
    if (up) {
        int const at = SceneIndex(*record, scene);
        // With scenes A, B, C, moving C up gives at = 2: C is removed and inserted at 1, giving A,
        // C, B with position 1 shown. For A, at = 0: nothing moves and 0 is shown. An unknown
        // scene shows the scene count.
        shown = at < 0 ? static_cast<int>(record->Scenes.Size()) : at;
        if (at > 0) {
            record->RemoveSceneAt(static_cast<size_t>(at));
            record->InsertSceneAt(scene, static_cast<size_t>(at - 1));
            shown = at - 1;
            moved = true;
        }
    } else {
        shown = record->MoveSceneDown(scene, moved);
    }
    // The production file is written only after an actual move. A write error is logged and
    // dropped, so the page still appears.
    if (moved) {
        ZEP::ErrorInfo* error = app.productionStore.WriteProductionXml();
        ZEP::LogAndResetError(error);
    }
    app.editingPages.ShowAddScenesPage(shown);
}

// Only an answer of 1 removes the scene. Without a selection, no question is asked and the list is
// simply redrawn.
void ProductionCreationFormHandler::RemoveScene(StringMap const& values)
{
    String const scene = FormFields::Field(values, u"AddedScene");
    if (!scene.IsEmpty()) {
        int answer = Ask(NATIVE(u"Sure you want to remove the selected scene?"), false);
        if (answer == kStopping)
            return;
        if (answer == 1)
            app.productionStore.editing.RemoveScene(scene);
    }
    app.editingPages.ShowAddScenesPage(-1);
}

// When commit fails, its text is copied before the error is deleted and then shown as a notice.
// The success notice appears only when CommitProductionChanges set completed. Both paths end on
// the office report unless a notice returns kStopping.
void ProductionCreationFormHandler::Commit()
{
    int answer = Ask(NATIVE(u"Sure you want to commit your changes to the production?"), false);
    if (answer == kStopping)
        return;
    if (answer == 1) {
        bool completed = false;
        if (ZEP::ErrorInfo* error = CommitProductionChanges(app, completed)) {
            String const text = error->Text();
            delete error;
            if (Ask(text, true) == kStopping)
                return;
        }
        if (completed &&
            Ask(NATIVE(u"Production changes committed. Any first time invitations to actors and crew "
                       u"will have been dispatched."),
                true) == kStopping)
            return;
    }
    ShowOfficeReport(app);
}

// Always returns nullptr; the steps report problems through boxes or the log. The help screen
// number is recorded before any button is handled. Only the five browsing buttons listed leave the
// form's buttons enabled.
ZEP::ErrorInfo* ProductionCreationFormHandler::HandleForm(StringMap& good_values)
{
    StringMap const& values = good_values;
    KeepHelpScreen(values);
    String const decision = FormFields::Field(values, u"Decision");
    if (!FormFields::Pressed(
            decision,
            {u"Previous Character", u"Next Character", u"Previous Name", u"Next Name", u"Others"})) {
        ZEP::ErrorInfo* error = DisableFormButtons(values, String(), String(), String());
        ZEP::LogAndResetError(error);
    }
    // The steps in the order their buttons are asked about: the first that knows the button acts.
    HelpOrCancel(decision, values) || ProductionDetails(decision, values) ||
        CharactersAndPersonnel(decision, values) || RolesAndPrincipals(decision, values) ||
        Scenes(decision, values) || Finished(decision) || OfficeButtons(decision);
    return nullptr;
}

// The number is read from the helpscreen field by stream extraction. Without that field, the
// previously recorded screen stays current.
void ProductionCreationFormHandler::KeepHelpScreen(StringMap const& values)
{
    int const help = values.Find(String(u"helpscreen"));
    if (help >= 0) {
        int number = 0;
        values.ValueAt(static_cast<size_t>(help)) >> number;
        app.helpPages.currentHelpScreen = number;
    }
}

// Shows a one-button notice. Returns true unless the answer is kStopping, so the caller redraws
// the page where the entry can be corrected.
bool ProductionCreationFormHandler::GoOnAfter(char16_t const* message)
{
    return Ask(NATIVE(message), true) != kStopping;
}

// Get Help saves the whole form for ShowPageOfHelpScreen, but shows help only when a positive
// screen number has been recorded. Cancel goes to the what-to-do page when the form carries a
// startup field, and to the customise page otherwise.
bool ProductionCreationFormHandler::HelpOrCancel(String const& decision, StringMap const& values)
{
    if (FormFields::Pressed(decision, {u"Get Help"})) {
        storedHelpScreenParameters = values;
        if (app.helpPages.currentHelpScreen > 0)
            app.helpPages.ShowHelp();
    } else if (FormFields::Pressed(decision, {u"Quit Help"})) {
        ShowPageOfHelpScreen(app.helpPages.currentHelpScreen);
    } else if (FormFields::Pressed(decision, {u"Cancel Production Creation"})) {
        if (values.Find(String(u"startup")) >= 0)
            app.ShowWhatToDoPage(0);
        else
            app.ShowCustomisePage();
    } else {
        return false;
    }
    return true;
}

// Change Production Details sets writer and book on the open record directly, then leaves the
// rename to the store. Without an open production, it just moves to the next page.
bool ProductionCreationFormHandler::ProductionDetails(String const& decision, StringMap const& values)
{
    ProductionStore& store = app.productionStore;
    ProductionRecord* record = store.currentProduction.get();
    if (FormFields::Pressed(decision, {u"Add More Characters", u"Go back to Add Characters"})) {
        app.editingPages.ShowAddCharacterPage();
    } else if (FormFields::Pressed(decision, {u"Add Production"})) {
        // A production that could not be saved was told; its page comes back with what was typed.
        if (store.CreateProduction(Trimmed(values, u"ProductionName"), Trimmed(values, u"Writer"),
                                   Trimmed(values, u"BookDetails")))
            app.editingPages.ShowAddCharacterPage();
        else
            app.editingPages.ShowCreateProductionPage(app.HasNoProductionOrJob(), &values);
    } else if (FormFields::Pressed(decision, {u"Change Production Details"})) {
        if (record) {
            record->Writer = Trimmed(values, u"Writer");
            record->Book = Trimmed(values, u"BookDetails");
            store.RenameProduction(*record, Trimmed(values, u"ProductionName"));
        }
        ShowDetailsNextPage();
    } else if (FormFields::Pressed(decision, {u"Cancel Edit"})) {
        ShowDetailsNextPage();
    } else if (FormFields::Pressed(decision, {u"Back to Edit Production Details"})) {
        app.editingPages.ShowEditProductionPage();
    } else {
        return false;
    }
    return true;
}

// The Add and Remove buttons go to helpers that redraw their own page. Assign Roles needs at least
// one cast or crew member; it then marks personnel finished and starts at the first person.
bool ProductionCreationFormHandler::CharactersAndPersonnel(String const& decision, StringMap const& values)
{
    ProductionStore& store = app.productionStore;
    ProductionRecord const* record = store.currentProduction.get();
    if (FormFields::Pressed(decision, {u"Add Character"})) {
        AddCharacter(values);
    } else if (FormFields::Pressed(decision, {u"Remove Character"})) {
        RemoveCharacter(values);
    } else if (FormFields::Pressed(decision, {u"Add More Personnel", u"Go back to Add Cast"})) {
        app.editingPages.ShowAddCastAndCrewPage();
    } else if (FormFields::Pressed(decision, {u"Add Cast or Crew"})) {
        AddPerson(values);
    } else if (FormFields::Pressed(decision, {u"Remove Cast or Crew"})) {
        RemovePerson(values);
    } else if (FormFields::Pressed(decision, {u"Go on to Assign Roles"})) {
        if (record && record->Personnel.Size() > 0) {
            store.SetPersonnelFinished(true);
            app.editingPages.ShowAssignRolesPage(0);
        } else if (GoOnAfter(u"You need to add at least one cast or crew before continuing")) {
            app.editingPages.ShowAddCastAndCrewPage();
        }
    } else {
        return false;
    }
    return true;
}

// The store returns -1 when the current person has no previous or next neighbour; the page is then
// not redrawn. Assign Roles and Principals marks personnel finished without the count check that
// Go on to Assign Roles applies.
bool ProductionCreationFormHandler::RolesAndPrincipals(String const& decision, StringMap const& values)
{
    ProductionStore& store = app.productionStore;
    ProductionRecord const* record = store.currentProduction.get();
    if (FormFields::Pressed(decision, {u"Assign Roles and Principals"})) {
        store.SetPersonnelFinished(true);
        app.editingPages.ShowAssignRolesPage(0);
    } else if (FormFields::Pressed(decision, {u"Previous Name", u"Next Name"})) {
        String const person = FormFields::Field(values, u"Person");
        int const index = FormFields::Pressed(decision, {u"Next Name"})
            ? store.editing.GetNextPersonIndex(person)
            : store.editing.GetPreviousPersonIndex(person);
        if (index >= 0)
            app.editingPages.ShowAssignRolesPage(index);
    } else if (FormFields::Pressed(decision, {u"Go back to Assign Principals"})) {
        app.editingPages.ShowAssignPrincipalsPage(0, 0);
    } else if (FormFields::Pressed(decision, {u"Previous Character", u"Next Character"})) {
        if (record) {
            // A character not found is treated as position 0. With 3 characters, Next pressed on
            // the third gives target 3, which is out of range, so no page is shown. Previous
            // pressed on the first gives -1, likewise.
            int const found = record->Characters.Find(FormFields::Field(values, u"Character"));
            int const position = found < 0 ? 0 : found;
            int const target =
                FormFields::Pressed(decision, {u"Next Character"}) ? position + 1 : position - 1;
            if (target >= 0 && static_cast<size_t>(target) < record->Characters.Size())
                app.editingPages.ShowAssignPrincipalsPage(target, -1);
        }
    } else if (FormFields::Pressed(decision, {u"Others"})) {
        if (record) {
            // NextActorOfCharacter returns -1 when there is no next actor for the character, and
            // the page stays as it is.
            int const next = record->NextActorOfCharacter(FormFields::Field(values, u"Person"),
                                                          FormFields::Field(values, u"Character"));
            if (next >= 0)
                app.editingPages.ShowAssignPrincipalsPage(-1, next);
        }
    } else if (FormFields::Pressed(decision, {u"Go back to Assign Roles"})) {
        app.editingPages.ShowAssignRolesPage(0);
    } else if (FormFields::Pressed(decision, {u"Go on to Add Scenes"})) {
        store.SetPrincipalsFinished(true);
        app.editingPages.ShowAddScenesPage(-1);
    } else {
        return false;
    }
    return true;
}

bool ProductionCreationFormHandler::Scenes(String const& decision, StringMap const& values)
{
    if (FormFields::Pressed(decision, {u"Add More Scenes"})) {
        app.editingPages.ShowAddScenesPage(-1);
    } else if (FormFields::Pressed(decision, {u"Add Scene"})) {
        if (!app.productionStore.editing.AddScene(Trimmed(values, u"Description")) ||
            GoOnAfter(u"A scene using the same description has already been added."))
            app.editingPages.ShowAddScenesPage(-1);
    } else if (FormFields::Pressed(decision, {u"Move Up", u"Move Down"})) {
        MoveScene(values, FormFields::Pressed(decision, {u"Move Up"}));
    } else if (FormFields::Pressed(decision, {u"Remove Scene"})) {
        RemoveScene(values);
    } else {
        return false;
    }
    return true;
}

// Counts are taken once, as 0 when no production is open. At least two characters, one person and
// one scene are needed before their stage is marked finished. With exactly one character, the
// notice turns down monologues rather than asking for two.
bool ProductionCreationFormHandler::Finished(String const& decision)
{
    ProductionStore& store = app.productionStore;
    ProductionRecord const* record = store.currentProduction.get();
    size_t const characters = record ? record->Characters.Size() : 0;
    size_t const persons = record ? record->Personnel.Size() : 0;
    if (FormFields::Pressed(decision, {u"Finished Assign Principals"})) {
        store.SetPrincipalsFinished(true);
        ShowOfficeReport(app);
    } else if (FormFields::Pressed(decision, {u"Finished Adding Scenes"})) {
        if (record && record->Scenes.Size() > 0) {
            store.SetScenesFinished(true);
            ShowOfficeReport(app);
        } else if (GoOnAfter(u"You need to add at least one scene before continuing")) {
            app.editingPages.ShowAddScenesPage(-1);
        }
    } else if (FormFields::Pressed(decision, {u"Finished Characters", u"Go on to Cast and Crew"})) {
        if (characters >= 2) {
            store.SetCharactersFinished(true);
            if (FormFields::Pressed(decision, {u"Finished Characters"}))
                ShowOfficeReport(app);
            else
                app.editingPages.ShowAddCastAndCrewPage();
        } else if (GoOnAfter(characters == 1
                                 ? u"Only one character has been added to the production. Quillora is "
                                   u"not suitable for monologues or one-person plays. "
                                 : u"You need to add at least two characters before continuing")) {
            app.editingPages.ShowAddCharacterPage();
        }
    } else if (FormFields::Pressed(decision, {u"Finished Cast and Crew"})) {
        if (persons > 0) {
            store.SetPersonnelFinished(true);
            ShowOfficeReport(app);
        } else if (GoOnAfter(u"You need to add at least one cast or crew before continuing")) {
            app.editingPages.ShowAddCastAndCrewPage();
        }
    } else if (FormFields::Pressed(decision, {u"Finished Assign Roles", u"Go on to Assign Principals"})) {
        FinishRoles(FormFields::Pressed(decision, {u"Go on to Assign Principals"}));
    } else {
        return false;
    }
    return true;
}

// ListUncastCharacters returning true means every character has an actor; otherwise it fills
// uncast with the names left. Without an open production, roles are marked finished as well.
// Finished Assign Roles with uncast characters still leads to the office report, but roles are not
// marked finished.
void ProductionCreationFormHandler::FinishRoles(bool goOn)
{
    ProductionRecord const* record = app.productionStore.currentProduction.get();
    String uncast;
    if (!record || record->ListUncastCharacters(uncast)) {
        app.productionStore.SetRolesFinished(true);
        if (goOn)
            app.editingPages.ShowAssignPrincipalsPage(0, 0);
        else
            ShowOfficeReport(app);
    } else if (goOn) {
        String text = NATIVE(u"These script characters must have been assigned at least one actor before "
                             u"continuing: ");
        text << uncast;
        if (Ask(text, true) != kStopping)
            app.editingPages.ShowAssignRolesPage(0);
    } else {
        ShowOfficeReport(app);
    }
}

// Commit and Record Roles are handled here; Get Recordings And Send Reminders goes to the
// recordings progress page. Any other decision reaches the end of the chain unhandled.
bool ProductionCreationFormHandler::OfficeButtons(String const& decision)
{
    if (FormFields::Pressed(decision, {u"Commit Changes"}))
        Commit();
    else if (FormFields::Pressed(decision, {u"Get Recordings And Send Reminders"}))
        ShowRecordingsProgress(app);
    else if (FormFields::Pressed(decision, {u"Record Roles"}))
        app.audioScreens.RecordRoles();
    else
        return false;
    return true;
}
