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
    // is there; its file-safe name when the role recording of that name is the character's;
    // its hashed name when that one is another character's; else CharacterFileName.
    ZEP::String operator()(ZEP::String const& character);

    // The file-safe name with "x" and eight hex digits of a hash of the name appended: a name of
    // the character's own.
    static ZEP::String HashedName(ZEP::String const& character);
    // The names the character's files may bear wherever they were made, its own first: the hashed
    // name, then the file-safe one when it is not empty.
    static std::vector<ZEP::String> PossibleNames(ZEP::String const& character);

private:
    // The CharacterName of the role recording of that name; empty when there is none or it names
    // nobody.
    ZEP::String Owner(ZEP::String const& name) const;

    ProductionRecord const* record;
    ZEP::String folder;
    ZEP::String productionCode;
    ZEP::Map<ZEP::String, ZEP::String> known{"characterFiles"};
};
