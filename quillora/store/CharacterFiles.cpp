// The names of characters in the files of an exchange folder, kept as the files already bear them.
#include "store/CharacterFiles.h"

#include <cstdint>
#include <cstdio>

#include "store/DamagedFiles.h"
#include "store/FileSafeName.h"
#include "zepgen/Files.h"
#include "zepxml/XML.h"

using ZEP::String;

CharacterFiles::CharacterFiles(ProductionRecord const* record, String folder, String productionCode)
    : record(record)
    , folder(folder)
    , productionCode(productionCode)
{
}

// The result is the file-safe name, then "x", then 8 lowercase hex digits of the hash, so
// characters that share a safe name still get distinct files.
String CharacterFiles::HashedName(String const& character)
{
    // FNV-1a over the UTF-8 text: the same name gives the same files on every device.
    uint32_t hash = 2166136261u;
    for (unsigned char const byte : ZEP::ToStdUTF8(character))
        hash = (hash ^ byte) * 16777619u;
    // Eight digits plus the terminating NUL.
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(hash));
    return MakeFileSafeName(character) + u"x" + ZEP::FromStdUTF8(digits);
}

std::vector<String> CharacterFiles::PossibleNames(String const& character)
{
    // The hashed name comes first; the plain safe name is added only when it is not empty.
    std::vector<String> names{HashedName(character)};
    String const safe = MakeFileSafeName(character);
    if (!safe.IsEmpty())
        names.push_back(safe);
    return names;
}

String CharacterFiles::RecordingPath(String const& name) const
{
    return folder + ZEP::BaseFile::GetDirSeparator() + productionCode + u"_" + name + u".xml";
}

// Returns the CharacterName stored in the name's recording, or an empty String when there is no
// folder, no name, no file or the file cannot be read.
String CharacterFiles::Owner(String const& name, bool* lines) const
{
    if (folder.IsEmpty() || name.IsEmpty() || !PathExists(RecordingPath(name)))
        return String();
    ZEP::XML recording;
    ZEP::ErrorInfo* unread = recording.ReadFile(RecordingPath(name));
    bool const read = !unread;
    delete unread;
    if (!read)
        return String();
    ZEP::XMLTag const* top = recording.TopTag();
    ZEP::XMLTag const* scenes = top->FindNestedTag(u"Scenes");
    // Sets *lines true once any scene has a nested tag and then stops; it never sets it false, so
    // the caller sets the starting value.
    for (size_t i = 0; lines && scenes && !*lines && i < scenes->NoOfNestedTags(); ++i)
        *lines = scenes->GetNestedTag(i)->NoOfNestedTags() > 0;
    ZEP::XMLTag const* named = top->FindNestedTag(u"CharacterName");
    return named ? named->GetValue() : String();
}

// Each answer is cached in known, so a character keeps the name it was first given for the life of
// this object.
String CharacterFiles::operator()(String const& character)
{
    int const at = known.Find(character);
    if (at >= 0)
        return known.ValueAt(static_cast<size_t>(at));
    String const hashed = HashedName(character);
    String const safe = MakeFileSafeName(character);
    String const owner = Owner(safe, nullptr);
    bool hashedLines = false;
    bool const hashedThere = !folder.IsEmpty() && PathExists(RecordingPath(hashed));
    // The hashed file's lines are looked at only when the safe file is also this character's, the
    // one case where both could be.
    if (hashedThere && owner == character)
        Owner(hashed, &hashedLines);
    String name;
    // Both names can be the character's where an earlier program renamed its files when another
    // character came: an empty list made then does not hide the lines recorded before.
    if (hashedThere && (owner != character || hashedLines))
        name = hashed;
    else if (owner == character)
        name = safe;
    else if (!owner.IsEmpty())
        name = hashed;
    else
        name = CharacterFileName(character, record);
    known.Add(character, name);
    return name;
}

// A name already safe is kept. A safe name that is empty, or that is shared with another character
// in the record, gives the hashed name.
String CharacterFileName(String const& character, ProductionRecord const* record)
{
    String const safe = MakeFileSafeName(character);
    if (safe == character)
        return safe;
    bool shared = safe.IsEmpty();
    for (size_t i = 0; record && !shared && i < record->Characters.Size(); ++i)
        shared = record->Characters[i] != character && MakeFileSafeName(record->Characters[i]) == safe;
    return shared ? CharacterFiles::HashedName(character) : safe;
}
