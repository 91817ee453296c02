// The user's productions and jobs: the two name lists, the open production and the open job,
// the paths of their files, the wizard's progress flags in the profile, and the documents that
// the recordings and mix exchange keep open. It reaches the data folder, the configuration
// store and the string lists through the application it is given; it knows nothing of pages.
#pragma once

#include <cstdint>
#include <memory>

#include "store/ProductionRecord.h"
#include "zepgen/Containers.h"
#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"

namespace ZEP {
class BasicApplication;
class XML;
} // namespace ZEP

// Keeps only the letters A to Z, a to z and the digits 0 to 9; the result may be empty.
ZEP::String MakeFileSafeName(ZEP::String text);

class ProductionStore {
public:
    explicit ProductionStore(ZEP::BasicApplication& app);
    ~ProductionStore();
    ProductionStore(ProductionStore const&) = delete;
    ProductionStore& operator=(ProductionStore const&) = delete;

    // The production file and the committed file of the production with that OriginalName.
    void SetProductionPaths(ZEP::String originalName);

    // Folders of the recordings and mix exchange, not created here. Each is empty when its
    // production or job is not open, or when that record's code is empty or holds anything
    // but letters and digits (the code comes from outside and must not lead out of the folder).
    void GetRecordingsFolder(ZEP::String& path) const;
    void GetMixingsFolder(ZEP::String& path) const;
    void GetPlaybacksFolder(ZEP::String& path) const;
    void GetMixXmlPath(ZEP::String& path) const;

    // The wizard's progress on the open production, "yes" or "no" in the profile; a failed
    // write is ignored.
    void SetCharactersFinished(bool finished);
    void SetPersonnelFinished(bool finished);
    void SetRolesFinished(bool finished);
    void SetPrincipalsFinished(bool finished);
    void SetScenesFinished(bool finished);
    // True while "CharactersFinished" reads "no" (a missing entry is written back as "no").
    bool CharactersNotFinished();

    // Fills record from the first element inside the document's top tag, taking element texts
    // without white space at either end, as the writer keeps them. A malformed element
    // (no Name, OriginalName, Writer or Book; a Person without its two attributes or named
    // twice) gives an error naming what is wrong and leaves record as it was.
    static ZEP::ErrorInfo* ReadProductionRecord(ZEP::XML const& document, ProductionRecord& record);
    // Appends the record's Production element to the document's top tag.
    static void WriteProductionRecord(ProductionRecord const& record, ZEP::XML& document);
    // Writes the open production to the production file under the top tag "QuilloraProduction",
    // replacing the file; the writer's error, or an error when no production is open.
    ZEP::ErrorInfo* WriteProductionXml();

    ZEP::String productionListName{u"ProductionNames"};
    ZEP::String jobListName{u"JobNames"};
    // "name+OriginalName", the most recently created first.
    ZEP::VArray<ZEP::String> productionNames;
    std::unique_ptr<ProductionRecord> currentProduction;
    ZEP::String productionXmlPath;
    ZEP::String committedXmlPath;
    // "Name PC: production code crew code", the most recently accepted first.
    ZEP::VArray<ZEP::String> jobNames;
    std::unique_ptr<ProductionRecord> currentJob;
    ZEP::String jobXmlPath;
    // Scene -> file-safe character -> position of the received line in use.
    ZEP::Map<ZEP::Map<int, ZEP::String>, ZEP::String> unmixedLineIndexMap{"unmixedLineIndexMap"};
    // Scene -> index of the mixed line last shown.
    ZEP::Map<int, ZEP::String> mixedLineIndexMap{"mixedLineIndexMap"};
    ZEP::String mixerText;
    uint64_t mixInsertionIndex = 0;
    std::unique_ptr<ZEP::XML> roleRecordingDocument;
    std::unique_ptr<ZEP::XML> mixDocument;
    ZEP::String mixXmlPath;
    std::unique_ptr<ZEP::XML> playbackDocument;
    // The ProductionCode of the job whose playback description playbackDocument holds.
    ZEP::String playbackPath;

private:
    // dataFolder/<sub>/<code>, or empty (see GetRecordingsFolder).
    ZEP::String ExchangeFolder(char16_t const* sub, ProductionRecord const* record) const;
    void WriteFlag(char16_t const* entry, bool finished);

    ZEP::BasicApplication& app;
};
