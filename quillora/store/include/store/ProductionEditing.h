// Editing the open production: each edit changes the record and its production file together.
#pragma once

#include <memory>

#include "store/DamagedFiles.h"
#include "store/ProductionRecord.h"
#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"

class ProductionEditing {
public:
    // production and productionXmlPath are the store's open production and its file (read at each
    // call); damagedFiles tells of a file that could not be saved.
    ProductionEditing(std::unique_ptr<ProductionRecord> const& production,
                      ZEP::String const& productionXmlPath, DamagedFiles const& damagedFiles);
    ProductionEditing(ProductionEditing const&) = delete;
    ProductionEditing& operator=(ProductionEditing const&) = delete;

    // Each changes the open production's record and its production file together, either by
    // rewriting the file from the record or by editing the file's elements in place; an error of
    // the file is logged and an in-place edit whose read fails leaves the file alone. Nothing
    // happens without an open production.

    // True when the character was there already (nothing changes).
    bool AddCharacter(ZEP::String character);
    // The persons' roles for the character stay in the record.
    void RemoveCharacter(ZEP::String character);
    // Nothing for a name already in the personnel.
    void AddPerson(ZEP::String name, ZEP::String email);
    // Nothing for a name not in the personnel; a file without the person's element is rewritten.
    void UpdatePersonEmail(ZEP::String name, ZEP::String email);
    // The first other actor of each character the person was principal of becomes its principal.
    void RemovePerson(ZEP::String name);
    // role is a crew role ("SM", "ASM", "Lights", "Sound", "Props"), toggled, or a character of
    // the production, whose acting role is removed or added (principal when the character has
    // none yet). Nothing for another role or a person index out of range.
    void ToggleRole(ZEP::String role, int personIndex);
    // kind "Principal", "Understudy" or anything else (alternate) for the person's role for the
    // character; another principal of the character loses the flag. Nothing when the indices
    // name no person with a role for that character.
    void AssignActingRole(ZEP::String kind, int characterIndex, int personIndex);
    // True when a scene of that text was there already (nothing changes).
    bool AddScene(ZEP::String scene);
    // The first scene of that text.
    void RemoveScene(ZEP::String scene);
    // The index after the person's (0 taken for a name not there); -1 past the last.
    int GetNextPersonIndex(ZEP::String name) const;
    // The index before the person's; -1 for the first person or a name not there.
    int GetPreviousPersonIndex(ZEP::String name) const;

private:
    // The open production to its file; an error when none is open.
    [[nodiscard]] ZEP::ErrorInfo* WriteProductionXml() const;

    std::unique_ptr<ProductionRecord> const& production;
    ZEP::String const& productionXmlPath;
    DamagedFiles const& damagedFiles;
};
