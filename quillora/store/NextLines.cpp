// The received lines the mixer steps through, per scene and character, and "nextlines.cfg",
// which keeps the position of the next line to use from one run of the program to the next.
#include "store/NextLines.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/BasicApplication.h"
#include "store/CharacterFiles.h"
#include "store/ExchangeFolder.h"
#include "store/FileSafeName.h"
#include "zepgen/Directory.h"
#include "zepgen/Files.h"
#include "zepgen/ReplaceFile.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zepxml/XML.h"

using ZEP::ErrorInfo;
using ZEP::String;
using ZEP::XMLTag;

namespace {

using Positions = ZEP::Map<ZEP::Map<int, String>, String>;
// Each saved line is scene, separator, character, separator, position, as ReadPosition splits it
// and PositionsText writes it.
char16_t const kSeparator[] = u"+++";
// Claimed as a character of its own after the production's characters in ListMixableCharacters.
char16_t const kStageManager[] = u"Stage Manager";
// The last line of a whole list; a reader that knows it not skips it, as it has no separator.
char const kEndLine[] = "End of the next lines";

// Returns the scene's character-to-position map, adding an empty one first when the scene has none
// yet.
ZEP::Map<int, String>& SceneOf(Positions& positions, String const& scene)
{
    if (positions.Find(scene) < 0) {
        ZEP::Map<int, String> characters;
        characters.SetCapacityIncrease(61);
        positions.Add(scene, characters);
    }
    return positions[scene];
}

void SetPosition(ZEP::Map<int, String>& characters, String const& character, int position)
{
    if (characters.Find(character) < 0)
        characters.Add(character, position);
    else
        characters[character] = position;
}

// For "Scene 1+++Anna+++4" the scene is "Scene 1", the character "Anna" and the position 4. The
// first separator ends the scene name. A line with only one separator still adds its scene, with
// no character.
void ReadPosition(String const& line, Positions& positions)
{
    int const first = line.Find(kSeparator);
    if (first < 0)
        return;
    ZEP::Map<int, String>& characters = SceneOf(positions, line.Left(static_cast<size_t>(first)));
    // 3 skips the separator's three characters.
    String const rest = line.Mid(static_cast<size_t>(first) + 3);
    int const second = rest.Find(kSeparator);
    if (second < 0)
        return;
    int position = 0;
    rest.Mid(static_cast<size_t>(second) + 3) >> position;
    SetPosition(characters, rest.Left(static_cast<size_t>(second)), position);
}

// Fills positions from the whole lines of the file. A missing file is logged and leaves them
// empty; a file that is no file, cannot be read, is empty, holds zero bytes or is cut short gives
// why, with the positions of the lines before the damage.
[[nodiscard]] ErrorInfo* ReadPositions(String const& path, Positions& positions)
{
    namespace fs = std::filesystem;
    // Cleared first, so after any failure positions holds only what was read this time.
    positions.RemoveAll();
    fs::path const file(ZEP::ToStdUTF8(path));
    std::error_code failed;
    // With an error_code, status does not throw. A path whose status cannot be found counts as
    // missing below.
    fs::file_status const status = fs::status(file, failed);
    if (!fs::exists(status)) {
        ErrorInfo* missing = ZEP::MakeError(String(u"No file "), path);
        ZEP::LogAndResetError(missing);
        return nullptr;
    }
    if (!fs::is_regular_file(status))
        return ZEP::MakeError(String(u"It is not a file"));
    std::ifstream in(file, std::ios::binary);
    // The whole file is read as raw bytes, so the zero byte and the CR LF ends can be checked.
    std::string const bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.is_open() || in.bad())
        return ZEP::MakeError(String(u"It cannot be read"));
    // A whole file is lines ended by CR LF, the end line, then one zero byte; a list written
    // before the end line was kept has none, and is whole when its zero byte follows a line end.
    bool const closed = !bytes.empty() && bytes.back() == '\0';
    size_t end = closed ? bytes.size() - 1 : bytes.size();
    std::string const endLine = std::string(kEndLine) + "\r\n";
    // True when the bytes before end are the end line and its CR LF, at the file's start or right
    // after a '\n'. For "A+++B+++2\r\n" plus the 23-byte end line and CR LF plus a zero, end drops
    // the zero and then the end line, leaving the first line to read.
    bool const ended = end >= endLine.size() &&
        bytes.compare(end - endLine.size(), endLine.size(), endLine) == 0 &&
        (end == endLine.size() || bytes[end - endLine.size() - 1] == '\n');
    ErrorInfo* why = nullptr;
    if (bytes.empty()) {
        why = ZEP::MakeError(String(u"It is empty"));
    } else if (bytes.find('\0') < end) {
        why = ZEP::MakeError(String(u"It holds zero bytes"));
        end = bytes.find('\0');
    } else if (ended) {
        // When the end line is there, no closing zero byte is needed.
        end -= endLine.size();
    } else if ((end > 0 && bytes[end - 1] != '\n') || !closed) {
        why = ZEP::MakeError(String(u"It is cut short"));
    }
    // Only lines ended by '\n' before end are read, so a cut-off last line is dropped; a CR before
    // the '\n' is stripped.
    for (size_t from = 0, to; from < end && (to = bytes.find('\n', from)) < end; from = to + 1) {
        size_t const length = to > from && bytes[to - 1] == '\r' ? to - from - 1 : to - from;
        ReadPosition(ZEP::FromStdUTF8(bytes.substr(from, length)), positions);
    }
    return why;
}

// Writes one line per scene and character in map order, then the end line. A scene with no
// characters writes nothing.
String PositionsText(Positions const& positions)
{
    String text;
    for (size_t s = 0; s < positions.Size(); ++s) {
        ZEP::Map<int, String> const& characters = positions.ValueAt(s);
        for (size_t c = 0; c < characters.Size(); ++c)
            text << positions.KeyAt(s) << kSeparator << characters.KeyAt(c) << kSeparator
                 << characters.ValueAt(c) << ZEP::newline;
    }
    text << ZEP::FromStdUTF8(kEndLine) << ZEP::newline;
    return text;
}

// The Scene of that name in a received role recording.
XMLTag const* ReceivedScene(ZEP::XML const& recording, String const& scene)
{
    XMLTag const* scenes = recording.TopTag()->FindNestedTag(u"Scenes");
    return scenes ? scenes->FindNestedTagOnAttrValue(scene, 0) : nullptr;
}

} // namespace

NextLines::NextLines(ZEP::BasicApplication& app, std::unique_ptr<ProductionRecord> const& production,
                     DamagedFiles const& damagedFiles)
    : app(app)
    , production(production)
    , damagedFiles(damagedFiles)
{
    unmixedLineIndexMap.SetCapacityIncrease(61);
}

String NextLines::MixingsFolder() const
{
    return ExchangeFolder(app.dataFolder, u"Mixings", production.get());
}

String NextLines::MixerEntry(char16_t const* entry) const
{
    return app.appConfig ? app.appConfig->GetString(u"Application", entry, String()) : String();
}

// The configured mixer character's name, turned into its file name. This name is the key in the
// positions and the name in the recording path.
String NextLines::MixerCharacterFile() const
{
    String const folder = MixingsFolder();
    return production
        ? CharacterFiles(production.get(), folder, production->ProductionCode)(MixerEntry(u"MixerCharacter"))
        : String();
}

String NextLines::NextLinesPath() const
{
    String const folder = MixingsFolder();
    return folder.IsEmpty() ? folder : folder + ZEP::BaseFile::GetDirSeparator() + u"nextlines.cfg";
}

// For code "ABC" and name "Anna" this is the folder, the separator and "ABC_Anna.xml"; it is empty
// without a folder or a name.
String NextLines::ReceivedRecordingPath(String safeCharacter) const
{
    String const folder = MixingsFolder();
    if (folder.IsEmpty() || safeCharacter.IsEmpty())
        return String();
    return folder + ZEP::BaseFile::GetDirSeparator() + production->ProductionCode + u"_" + safeCharacter +
        u".xml";
}

// True for a clean read or a missing file, and for a damaged file that was set aside. False only
// when the damage could not be set aside; setAside is true only in the set-aside case.
bool NextLines::ReadNextLines(String const& path, Positions& positions, bool& setAside)
{
    setAside = false;
    ErrorInfo* why = ReadPositions(path, positions);
    if (!why)
        return true;
    setAside = damagedFiles.SetAsideDamaged(
        path, why,
        ZEP::NATIVE(u"The mixer goes on from the positions that could still be read; the other characters "
                    u"start again at their first received line."));
    return setAside;
}

// Replaces the in-memory positions. After a damaged file is set aside, the positions that survived
// are written to a new file; when none survived, no file is written.
void NextLines::LoadNextLines()
{
    String const path = NextLinesPath();
    bool setAside = false;
    if (path.IsEmpty())
        unmixedLineIndexMap.RemoveAll();
    else if (ReadNextLines(path, unmixedLineIndexMap, setAside) && setAside && unmixedLineIndexMap.Size() > 0)
        damagedFiles.TellUnsaved(
            ZEP::ReplaceTextFile(path, PositionsText(unmixedLineIndexMap), true, ZEP::BaseFile::Utf8));
}

// Reads the file again rather than using the in-memory positions. Only this one position changes,
// and every other position comes from disk.
void NextLines::SaveNextLine(String scene, String character, int position)
{
    String const path = NextLinesPath();
    Positions positions;
    bool setAside = false;
    // A damaged file that stays where it is is not written over.
    if (path.IsEmpty() || !ReadNextLines(path, positions, setAside))
        return;
    SetPosition(SceneOf(positions, scene), character, position);
    damagedFiles.TellUnsaved(ZEP::ReplaceTextFile(path, PositionsText(positions), true, ZEP::BaseFile::Utf8));
}

// Lists the characters that have waves, sorted and without repeats. Production characters and the
// Stage Manager are named as they are; other file names are named from their received recording.
void NextLines::ListMixableCharacters(ZEP::VArray<String>& characters) const
{
    characters.DestroyAll();
    String const folder = MixingsFolder();
    if (folder.IsEmpty())
        return;
    ZEP::DiscDirectory directory(folder, ZEP::Directory::ListFiles, u"*.wav");
    String name;
    ZEP::DirectoryFileTime time;
    ZEP::ULARGE_INTEGER size{};
    ErrorInfo* error = nullptr;
    String const prefix = production->ProductionCode + u"_";
    std::vector<String> files;
    for (bool found = directory.FirstFile(name, time, size, error); found && !error;
         found = directory.NextFile(name, time, size, error)) {
        // A wave name counts only with the production prefix and a second underscore after it. For
        // "ABC_Anna_3.wav" with prefix "ABC_", the file name is "Anna".
        int const second = name.Left(prefix.Len()) == prefix ? name.Find(u"_", prefix.Len()) : -1;
        String const file =
            second < 0 ? String() : name.Mid(prefix.Len(), static_cast<size_t>(second) - prefix.Len());
        if (!file.IsEmpty() && std::find(files.begin(), files.end(), file) == files.end())
            files.push_back(file);
    }
    // A folder not made yet lists nothing; any other listing error is logged.
    std::error_code ignored;
    // The listing error is logged only when the folder exists.
    if (error && std::filesystem::exists(ZEP::ToStdUTF8(folder), ignored))
        ZEP::LogAndResetError(error);
    else
        delete error;

    auto add = [&](String const& character) {
        if (!character.IsEmpty() && characters.Find(character) < 0)
            characters.AddWithSort(character);
    };
    CharacterFiles names(production.get(), folder, production->ProductionCode);
    auto claim = [&](String const& character) {
        // A file is matched at most once, since a match is erased. Files that no character claims
        // are handled in the loop below.
        auto const at = std::find(files.begin(), files.end(), names(character));
        if (at == files.end())
            return;
        add(character);
        files.erase(at);
    };
    for (size_t i = 0; i < production->Characters.Size(); ++i)
        claim(production->Characters[i]);
    claim(String(kStageManager));
    for (String const& file : files) {
        ZEP::XML recording;
        ErrorInfo* unread = recording.ReadFile(ReceivedRecordingPath(file));
        XMLTag const* named = unread ? nullptr : recording.TopTag()->FindNestedTag(u"CharacterName");
        delete unread;
        // Falls back to the file name when the recording cannot be read or has no CharacterName.
        add(named && !named->GetValue().IsEmpty() ? named->GetValue() : file);
    }
}

// The number of lines in the mixer scene of the mixer character's received recording; 0 on any
// failure, with read errors logged.
int NextLines::CountUnmixedLines() const
{
    String const path = ReceivedRecordingPath(MixerCharacterFile());
    if (path.IsEmpty())
        return 0;
    ZEP::XML recording;
    if (ErrorInfo* error = recording.ReadFile(path)) {
        ZEP::LogAndResetError(error);
        return 0;
    }
    XMLTag const* scene = ReceivedScene(recording, MixerEntry(u"MixerScene"));
    return scene ? static_cast<int>(scene->NoOfNestedTags()) : 0;
}

// Step 2 becomes 0, so stepping can only go back (-1), forward (1) or show the current line.
// Jumping to the last line goes through GetUnmixedLinePath.
void NextLines::StepUnmixedLine(String& path, int step) { MoveUnmixedLine(path, step == 2 ? 0 : step); }

void NextLines::GetUnmixedLinePath(String& path) { MoveUnmixedLine(path, 2); }

void NextLines::MoveUnmixedLine(String& path, int step)
{
    // Emptied first, so any early return leaves no path. A step past either end returns with no
    // path.
    path.SetEmpty();
    String const scene = MixerEntry(u"MixerScene");
    if (scene.IsEmpty() || !production)
        return;
    ZEP::Map<int, String>& characters = SceneOf(unmixedLineIndexMap, scene);
    String const character = MixerCharacterFile();
    if (character.IsEmpty())
        return;
    int position = 0;
    if (characters.Find(character) < 0) {
        characters.Add(character, 0);
    } else {
        position = characters[character];
        // last is -1 when the scene has no lines. Then step 2 sets position -1 and no line is
        // found.
        int const last = CountUnmixedLines() - 1;
        if (step == -1) {
            if (position <= 0)
                return;
            --position;
        } else if (step == 1) {
            if (position >= last)
                return;
            ++position;
        } else if (step == 2) {
            position = last;
        }
    }
    // The position is kept in memory before the recording is read. It is saved to the file only by
    // UseUnmixedLine.
    characters[character] = position;

    ZEP::XML recording;
    if (ErrorInfo* error = recording.ReadFile(ReceivedRecordingPath(character))) {
        ZEP::LogAndResetError(error);
        return;
    }
    XMLTag const* sceneTag = ReceivedScene(recording, scene);
    XMLTag const* line =
        sceneTag && position >= 0 ? sceneTag->GetNestedTag(static_cast<size_t>(position)) : nullptr;
    // A line's tag value is its wave file name, and it must be file-safe to build the path.
    if (!line || !IsFileSafeName(line->GetValue()))
        return;
    String const folder = MixingsFolder();
    mixerText = line->GetValue();
    path = ExchangeWavePath(folder, production->ProductionCode, character, mixerText);
}

// Moves the shown character's position past the line just used and saves it. Nothing moves when
// the line is the scene's last or the recording cannot be read.
void NextLines::UseUnmixedLine()
{
    String const scene = MixerEntry(u"MixerScene");
    String const character = MixerCharacterFile();
    int const sceneIndex = unmixedLineIndexMap.Find(scene);
    // The entry exists only after MoveUnmixedLine has run for this scene and character.
    if (sceneIndex < 0 || unmixedLineIndexMap.ValueAt(static_cast<size_t>(sceneIndex)).Find(character) < 0) {
        // Only a line that has been shown can be used.
        ErrorInfo* error = ZEP::MakeError(String(u"No received line was shown for "), character);
        ZEP::LogAndResetError(error);
        return;
    }
    ZEP::XML recording;
    if (ErrorInfo* error = recording.ReadFile(ReceivedRecordingPath(character))) {
        ZEP::LogAndResetError(error);
        return;
    }
    XMLTag const* sceneTag = ReceivedScene(recording, scene);
    int const count = sceneTag ? static_cast<int>(sceneTag->NoOfNestedTags()) : 0;
    int& position = unmixedLineIndexMap[scene][character];
    if (position >= count - 1)
        return;
    ++position;
    SaveNextLine(scene, character, position);
}
