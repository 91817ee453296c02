// The pages of the production wizard, built from the open production, and the office page
// that leads into them.
#pragma once

#include "framework/WebFormHandler.h"
#include "zepgen/String.h"

class ProductionStore;
class TessaryApp;

class EditingPages {
public:
    EditingPages(TessaryApp& app, ProductionStore& productionStore);
    EditingPages(EditingPages const&) = delete;
    EditingPages& operator=(EditingPages const&) = delete;

    // Each disables every tab first; values (the kept form values, or none) fill the page.
    // profile "LastViewed" := "Production"; "createfirstproduction" or "createproduction".
    void ShowCreateProductionPage(bool first, ZEP::WebFormHandler::StringMap const* values = nullptr);
    // Filled from the open production's Name, Writer and Book.
    void ShowEditProductionPage();
    void ShowAddCharacterPage(ZEP::WebFormHandler::StringMap const* values = nullptr);
    // One option per person, its Name, "-" and Email, the first selected.
    void ShowAddCastAndCrewPage(ZEP::WebFormHandler::StringMap const* values = nullptr);
    // The crew and acting roles of the person at that index; nothing without such a person.
    void ShowAssignRolesPage(int personIndex);
    // From the given character and person (-1: the ones shown before) the first character with
    // an actor and the first of its actors, searching backwards for a step back; nothing
    // without characters or personnel.
    void ShowAssignPrincipalsPage(int characterIndex, int personIndex);
    // The scene at sceneIndex selected, the first for -1.
    void ShowAddScenesPage(int sceneIndex, ZEP::WebFormHandler::StringMap const* values = nullptr);
    // The person named (the first for an empty name) with the e-mail; nothing without personnel.
    void ShowPersonnelEmailPage(ZEP::String person);
    // The wizard's page for the first unfinished step of the open production, or the office
    // report; the what-to-do-next page on the first start without productions and jobs.
    void ShowOfficePage();

    // The character and person of the assign-principals page, the person of the assign-roles page.
    int selectedCharacter = 0;
    int selectedPrincipalPerson = 0;
    int selectedRolesPerson = 0;

private:
    TessaryApp& app;
    ProductionStore& productionStore;
};
