// The names that stand for characters in the files of one exchange folder. A character's name
// never changes once its files are there, whatever characters are added or removed later: the
// files it already has in the folder decide, and only a character without files there gets the
// name of CharacterFileName.
#pragma once

#include <vector>

#include "store/ProductionRecord.h"
#include "zepgen/Containers.h"
#include "zepgen/String.h"

class CharacterFiles {
public:
    // folder is a Recordings or Mixings folder of the production with that code (it may be empty:
    // nothing is there); record gives the characters (may be null).
    CharacterFiles(ProductionRecord const* record, ZEP::String folder, ZEP::String productionCode);

    // The character's name in the folder: its hashed name when its role recording of that name
    // is there (unless that one holds no line and the one of its file-safe name is the
    // character's); its file-safe name when the role recording of that name is the character's;
    // its hashed name when that one is another character's; else CharacterFileName.
    ZEP::String operator()(ZEP::String const& character);

    // The file-safe name with "x" and eight hex digits of a hash of the name appended: a name of
    // the character's own.
    static ZEP::String HashedName(ZEP::String const& character);
    // The names the character's files may bear wherever they were made, its own first: the hashed
    // name, then the file-safe one when it is not empty.
    static std::vector<ZEP::String> PossibleNames(ZEP::String const& character);

private:
    ZEP::String RecordingPath(ZEP::String const& name) const;
    // The CharacterName of the role recording of that name; empty when there is none, it cannot
    // be read or it names nobody. lines (may be null) is set when a scene holds a line.
    ZEP::String Owner(ZEP::String const& name, bool* lines) const;

    ProductionRecord const* record;
    ZEP::String folder;
    ZEP::String productionCode;
    ZEP::Map<ZEP::String, ZEP::String> known{"characterFiles"};
};

// The name that stands in file names for a character that has no files yet, among the characters
// of record (may be null): its file-safe form, which a name that is already file-safe keeps. A
// name whose file-safe form is empty or shared with another of the characters gets "x" and eight
// hex digits of a hash of the name appended (CharacterFiles::HashedName), so that every character
// has files of its own. Once its files exist, they keep their name (CharacterFiles).
ZEP::String CharacterFileName(ZEP::String const& character, ProductionRecord const* record);
