// The open production's mix: one XML file in its Mixings folder listing, per scene, the lines
// as (Character, File) pairs, each line a wave beside it; and the mixer's place in it.
#pragma once

#include <cstdint>
#include <memory>

#include "store/DamagedFiles.h"
#include "store/NextLines.h"
#include "store/ProductionRecord.h"
#include "zepgen/Containers.h"
#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"

namespace ZEP {
class BasicApplication;
class XML;
} // namespace ZEP

class MixFile {
public:
    // app gives the data folder and the profile's "MixerScene"; production is the store's open
    // production (read at each call); nextLines is loaded again with each mix file taken up;
    // damagedFiles tells of files that could not be saved or read.
    MixFile(ZEP::BasicApplication& app, std::unique_ptr<ProductionRecord> const& production,
            NextLines& nextLines, DamagedFiles const& damagedFiles);
    ~MixFile();
    MixFile(MixFile const&) = delete;
    MixFile& operator=(MixFile const&) = delete;

    // The Mixings folder, separator, production code, "_mix.xml"; empty when the open production
    // has no Mixings folder.
    void GetMixXmlPath(ZEP::String& path) const;
    // Takes up the mix of the production just opened: read from its file (a damaged one set aside
    // and told; none, an empty mix) and the next lines loaded again.
    void OpenMix();
    // Adds a Line (character, file) at the end of the scene of the mix file, or before
    // mixInsertionIndex, and writes the file. The first line of a production with no mix file
    // makes the production's scenes. Null when written or when the production has no such
    // scene; an error when the file is not file-safe or the mix file exists but is unreadable
    // (it is then left as it is).
    [[nodiscard]] ZEP::ErrorInfo* AppendMixLine(ZEP::String scene, ZEP::String character, ZEP::String file);
    [[nodiscard]] ZEP::ErrorInfo* InsertMixLine(ZEP::String scene, ZEP::String character, ZEP::String file);
    // The wave of line index of scene "MixerScene"; false, path untouched, when there is none.
    bool GetMixLinePath(int index, ZEP::String& path);
    // The lines of the scene, or of all scenes for an empty scene.
    int CountMixLines(ZEP::String scene) const;
    // Removes the mixer's current line of scene "MixerScene" and writes the mix file.
    void RemoveMixLine();
    // The first line of the mix, in document order, whose wave is not in the Mixings folder:
    // its scene, character (unchanged) and index in the scene; false when every line has its
    // wave or there is no readable mix.
    bool FindMissingMixWave(ZEP::String& scene, ZEP::String& character, int& index) const;
    // Makes that line of the scene the mixer's current mixed line.
    void SetCurrentMixLine(ZEP::String const& scene, int index);

    // The mix as last read or written; null before a production is opened.
    std::unique_ptr<ZEP::XML> document;
    // The file document was read from.
    ZEP::String mixXmlPath;
    // Scene -> index of the mixed line last shown.
    ZEP::Map<int, ZEP::String> mixedLineIndexMap{"mixedLineIndexMap"};
    uint64_t mixInsertionIndex = 0;

private:
    [[nodiscard]] ZEP::ErrorInfo* AddMixLine(ZEP::String scene, ZEP::String character, ZEP::String file,
                                             bool insert);
    // dataFolder/Mixings/<code> of the open production, or empty (ExchangeFolder).
    ZEP::String MixingsFolder() const;
    // The profile's "MixerScene"; empty without a configuration.
    ZEP::String MixerScene() const;

    ZEP::BasicApplication& app;
    std::unique_ptr<ProductionRecord> const& production;
    NextLines& nextLines;
    DamagedFiles const& damagedFiles;
};
