// The received lines the mixer steps through, per scene and character, and "nextlines.cfg" in
// the open production's Mixings folder, which keeps the position of the next line to use from
// one run of the program to the next.
#pragma once

#include <memory>

#include "store/DamagedFiles.h"
#include "store/ProductionRecord.h"
#include "zepgen/Containers.h"
#include "zepgen/String.h"

namespace ZEP {
class BasicApplication;
} // namespace ZEP

class NextLines {
public:
    // app gives the data folder and the profile's "MixerScene" and "MixerCharacter"; production
    // is the store's open production (read at each call); damagedFiles tells of files that
    // could not be saved or read.
    NextLines(ZEP::BasicApplication& app, std::unique_ptr<ProductionRecord> const& production,
              DamagedFiles const& damagedFiles);
    NextLines(NextLines const&) = delete;
    NextLines& operator=(NextLines const&) = delete;

    // The positions of "nextlines.cfg" in the Mixings folder. A damaged file (no file, unreadable,
    // empty, zero bytes in it, cut short) is set aside, told, and written again with the positions
    // read before the damage.
    void LoadNextLines();
    void SaveNextLine(ZEP::String scene, ZEP::String character, int position);
    // The characters with waves in the Mixings folder, sorted, each by its name unchanged: a
    // character of the production or "Stage Manager" whose file name the waves bear, else the
    // "CharacterName" of the received recording of that file name, else the file name itself.
    // A listing error other than a missing folder is logged.
    void ListMixableCharacters(ZEP::VArray<ZEP::String>& characters) const;
    // The received lines of "MixerCharacter" in scene "MixerScene".
    int CountUnmixedLines() const;
    // Moves the position by step (-1, 1, else stays) and gives the wave there; path is empty
    // when there is nothing to show.
    void StepUnmixedLine(ZEP::String& path, int step);
    // Moves to the last received line and gives its wave.
    void GetUnmixedLinePath(ZEP::String& path);
    // After the current line went into the mix: the next position, saved.
    void UseUnmixedLine();

    // Scene -> file-safe character -> position of the received line in use.
    ZEP::Map<ZEP::Map<int, ZEP::String>, ZEP::String> unmixedLineIndexMap{"unmixedLineIndexMap"};
    // The line of the wave last shown.
    ZEP::String mixerText;

private:
    using Positions = ZEP::Map<ZEP::Map<int, ZEP::String>, ZEP::String>;
    // dataFolder/Mixings/<code> of the open production, or empty (ExchangeFolder).
    ZEP::String MixingsFolder() const;
    // An entry of the profile's "Application" section; empty without a configuration.
    ZEP::String MixerEntry(char16_t const* entry) const;
    ZEP::String NextLinesPath() const;
    // The name of "MixerCharacter" in the files of the Mixings folder; empty without a production.
    ZEP::String MixerCharacterFile() const;
    // Reads the next-lines file into positions; a damaged one is set aside and told (setAside),
    // keeping the positions read before the damage. False when it had to stay in place.
    bool ReadNextLines(ZEP::String const& path, Positions& positions, bool& setAside);
    ZEP::String ReceivedRecordingPath(ZEP::String safeCharacter) const;
    // The common part of StepUnmixedLine and GetUnmixedLinePath; step 2 goes to the last line.
    void MoveUnmixedLine(ZEP::String& path, int step);

    ZEP::BasicApplication& app;
    std::unique_ptr<ProductionRecord> const& production;
    DamagedFiles const& damagedFiles;
};
