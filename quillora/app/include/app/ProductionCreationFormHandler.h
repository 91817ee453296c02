// The production wizard: every page of it (create, edit, characters, cast and crew, roles,
// principals, scenes) submits here; the pressed button ("Decision") decides what changes in the
// open production and which page comes next.
#pragma once

#include "framework/WebFormHandler.h"
#include "store/ListEntries.h"

class TessaryApp;

class ProductionCreationFormHandler : public ZEP::WebFormHandler {
public:
    explicit ProductionCreationFormHandler(TessaryApp& app);

    // The fields that the pressed button is about to store; a message per refused field.
    void CheckParameters(StringMap const& params, StringMap& bad_messages) override;
    [[nodiscard]] ZEP::ErrorInfo* HandleForm(StringMap& good_values) override;

    // The message of the first character of text that the program's pages, lists and files
    // cannot carry, translated; empty when there is none.
    static ZEP::String CheckTextEntry(ZEP::String text);
    // The same for a production's name, and for its writer or book.
    static ZEP::String CheckProductionNameEntry(ZEP::String text);
    static ZEP::String CheckDetailEntry(ZEP::String text);

private:
    // The checks of "Add Production" and "Change Production Details"; own is the list entry of
    // the production being changed (none when adding), which its own name may equal.
    void CheckProductionFields(StringMap const& params, StringMap& bad_messages, ProductionEntry const& own);
    // The steps of HandleForm, each over the buttons of some pages: false when decision is none
    // of its buttons.
    void KeepHelpScreen(StringMap const& values);
    bool HelpOrCancel(ZEP::String const& decision, StringMap const& values);
    bool ProductionDetails(ZEP::String const& decision, StringMap const& values);
    bool CharactersAndPersonnel(ZEP::String const& decision, StringMap const& values);
    bool RolesAndPrincipals(ZEP::String const& decision, StringMap const& values);
    bool Scenes(ZEP::String const& decision, StringMap const& values);
    bool Finished(ZEP::String const& decision);
    bool OfficeButtons(ZEP::String const& decision);
    // "Finished Assign Roles", or "Go on to Assign Principals" (goOn).
    void FinishRoles(bool goOn);
    // A refusal told in a box: true unless the application is stopping.
    bool GoOnAfter(char16_t const* message);
    // Answers of the question boxes: 1 yes, 0 no, -1 when the application is stopping.
    int Ask(ZEP::String text, bool okOnly);
    // The office report, or the add-characters page while the characters are not finished.
    void ShowDetailsNextPage();
    // The page of a help screen, shown with the kept values where it takes them.
    void ShowPageOfHelpScreen(int screen);
    // Steps that act on the open production.
    void AddCharacter(StringMap const& values);
    void RemoveCharacter(StringMap const& values);
    void AddPerson(StringMap const& values);
    void RemovePerson(StringMap const& values);
    void MoveScene(StringMap const& values, bool up);
    void RemoveScene(StringMap const& values);
    void Commit();

    TessaryApp& app;
    // The submitted values kept by "Get Help" for "Quit Help".
    StringMap storedHelpScreenParameters{"storedHelpScreenParameters"};
};
